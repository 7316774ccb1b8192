#!/usr/bin/env python3
"""splyce-check on a nested site against the floor of reading its pages.

Builds a site of PAGES pages (default 10,000; .htm and .html) in folders
three levels deep, every page up to date with menu.txt, then times with
hyperfine, warm caches, the same pages read two ways:
  splyce-check site/menu.txt
  find site -name '.?*' -prune -o -type f ( -name '*.htm' -o -name '*.html' ) -exec cat {} + >/dev/null
and prints both and their ratio; the target is at most 1.2.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

MENU = ("<!-- SPLYCE_BLOCK_nav -->\n<nav>\n" + "".join(
    f'  <a href="/section{i}/">Section {i}</a>\n' for i in range(12)) +
        "</nav>\n<!-- SPLYCE_BLOCK_nav -->\n\n<!-- SPLYCE_BLOCK_footer -->\n"
        "<footer>&copy; 2026 The Example Garden Club</footer>\n<!-- SPLYCE_BLOCK_footer -->\n")


def page(number):
    nav = MENU[MENU.index("<!-- SPLYCE_BLOCK_nav -->"):MENU.index("\n\n")]
    footer = MENU[MENU.index("<!-- SPLYCE_BLOCK_footer -->"):].rstrip("\n")
    body = "".join(f"<p>Paragraph {i} of page {number}: " + "text " * 20 + "</p>\n" for i in range(40))
    return (f"<!DOCTYPE html>\n<html><head><title>Page {number}</title></head>\n<body>\n"
            f"{nav}\n<main>\n{body}</main>\n{footer}\n</body></html>\n")


def make_site(root, pages):
    site = os.path.join(root, "site")
    if os.path.isdir(site) and os.path.exists(os.path.join(site, f".pages-{pages}")):
        return site
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    with open(os.path.join(site, "menu.txt"), "w", newline="") as f:
        f.write(MENU)
    for n in range(pages):
        # 10 x 10 folders, and the pages spread over the three levels.
        level = n % 3
        parts = [f"part{n % 10}", f"topic{(n // 10) % 10}"][:level]
        folder = os.path.join(site, *parts)
        os.makedirs(folder, exist_ok=True)
        name = f"page{n}.htm" if n % 2 else f"page{n}.html"
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(page(n).replace("\n", "\r\n"))
    open(os.path.join(site, f".pages-{pages}"), "w").close()
    return site


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--splyce-check", required=True)
    p.add_argument("--dir", default="/tmp/splyce-bench")
    p.add_argument("--pages", type=int, default=10000)
    p.add_argument("--runs", type=int, default=10)
    args = p.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    site = make_site(args.dir, args.pages)
    check = subprocess.run([args.splyce_check, os.path.join(site, "menu.txt")], capture_output=True, text=True)
    want = f"splyce-check: 0 of {args.pages} pages need attention; 0 pages hold no block\n"
    if check.returncode != 0 or check.stdout != want:
        sys.exit(f"splyce-check does not pass the site: {check.stdout}{check.stderr}")
    floor = (f"find {site} -name '.?*' -prune -o -type f \\( -name '*.htm' -o -name '*.html' \\) "
             f"-exec cat {{}} + >/dev/null")
    commands = {"splyce-check": f"{args.splyce_check} {site}/menu.txt", "find + cat": floor}
    export = os.path.join(args.dir, "check.json")
    subprocess.run(["hyperfine", "--warmup", "3", "--runs", str(args.runs), "-i", "--export-json", export, "--style",
                    "none"] + [f"-n={name}" for name in commands] + list(commands.values()),
                   check=True, stdout=subprocess.DEVNULL)
    with open(export) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    print(f"\nsplyce-check on a nested site of {args.pages} pages ({site}), warm caches, {args.runs} runs")
    print(f"{'command':<14} {'best':>9} {'median':>9} {'user+sys':>9}")
    for name, r in results.items():
        print(f"{name:<14} {r['min'] * 1000:8.1f}ms {r['median'] * 1000:8.1f}ms "
              f"{(r['user'] + r['system']) * 1000:8.1f}ms")
    best = results["splyce-check"]["min"] / results["find + cat"]["min"]
    median = results["splyce-check"]["median"] / results["find + cat"]["median"]
    print(f"ratio splyce-check / (find + cat): best {best:.2f}, median {median:.2f} (target: at most 1.20)")


if __name__ == "__main__":
    main()
