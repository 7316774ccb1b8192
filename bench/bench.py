#!/usr/bin/env python3
"""Runs the splyce benchmark on one file system: generates the synthetic sites
under a scratch folder, times splyce (and, when given, an earlier build of it),
its floors and the peers (a perl one-liner, a Python script, the npm package
replace-in-file) in interleaved runs on fresh copies of the same site, checks that
every peer left the same page bytes as splyce, and prints the table of ratios.
Started by bench/run.sh, which builds splyce, the earlier build and the floor
program and installs the npm peer first.

Floors:
  floor        per page: read it, write the same bytes to a new file beside it,
               rename that over the page (bench/floor.c)
  floor-sync   the same, with the new file synced before the rename
  floor-psync  the same, with the syncs spread over 16 threads and each file
               renamed in page order once synced (on disk only)
  cat          cat of the pages to /dev/null: the floor of a run that changes nothing

Timing: every command runs once per round, in turn, on a fresh copy of the
site, for at least 7 rounds (--runs); the tables give the least and the
median of the rounds, wall time, and the mean CPU time (user + system).

On disk, "splyce-nosync" is splyce with every sync of a file made a no-op
(bench/nosync.c, preloaded): the difference to "splyce" is what syncing costs
it, compared with floor-sync - floor.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PERL_ONE_LINER = (
    r'BEGIN { open my $f, "<", shift @ARGV or die; local $/; my $s = <$f>;'
    r' $n{$1} //= $2 while $s =~ /SPLYCE_BLOCK_(\w{1,31})(.*?)SPLYCE_BLOCK_\1(?!\w)/gs }'
    r' s/SPLYCE_BLOCK_(\w{1,31})(.*?)SPLYCE_BLOCK_\1(?!\w)/'
    r'exists $n{$1} ? "SPLYCE_BLOCK_$1$n{$1}SPLYCE_BLOCK_$1" : $&/gse'
)

MB = 1_000_000
PEERS = ["perl", "python", "replace-in-file"]
PAGES = dict(kind="pages", pages=800, page_size=32768, sections=3, section_size=1024)


def big_site(mb, sections):
    return dict(kind="big", size=int(mb * MB), sections=sections, ids=100)


# Linearity: the page size with 5,000 sections per MB, and the number of
# sections on a 100 MB page.
SIZE_SWEEP = [(25, 125_000), (50, 250_000), (100, 500_000), (200, 1_000_000)]
SECTION_SWEEP = [(100, 62_500), (100, 125_000), (100, 250_000), (100, 500_000)]


def site_key(site):
    return "-".join("%s%s" % (k, site[k]) for k in sorted(site))


def make_site(root, site):
    """The master copy of a site, generated once and kept between runs."""
    path = os.path.join(root, "sites", site_key(site))
    stamp = os.path.join(path, ".complete")
    if os.path.exists(stamp):
        return path
    shutil.rmtree(path, ignore_errors=True)
    cmd = [sys.executable, os.path.join(HERE, "gen_site.py"), site["kind"], path]
    for k, v in site.items():
        if k != "kind":
            cmd += ["--" + k.replace("_", "-"), str(v)]
    subprocess.run(cmd, check=True)
    open(stamp, "w").close()
    return path


def pages_of(directory):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(directory, "*.htm")))


def digest(directory):
    h = hashlib.sha256()
    for name in pages_of(directory):
        h.update(name.encode() + b"\0")
        with open(os.path.join(directory, name), "rb") as f:
            while True:
                chunk = f.read(1 << 22)
                if not chunk:
                    break
                h.update(chunk)
    return h.hexdigest()


def site_bytes(directory):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in pages_of(directory))


class Bench:
    def __init__(self, args):
        self.args = args
        self.root = args.dir
        self.work = os.path.join(self.root, "work")
        self.log = os.path.join(self.root, "last-output.txt")

    def commands(self):
        """name -> (shell command run inside the copy, whether it rewrites the pages)."""
        a = self.args
        q = shlex.quote
        cmds = {
            "splyce": ("%s source.txt" % q(a.splyce), True),
            "floor": ("%s *.htm" % q(a.floor), False),
            "floor-sync": ("%s --sync *.htm" % q(a.floor), False),
            "floor-psync": ("%s --sync-parallel *.htm" % q(a.floor), False),
            "cat": ("cat -- *.htm >/dev/null", False),
            "perl": ("perl -0777 -pi -e %s source.txt *.htm" % q(PERL_ONE_LINER), True),
            "python": ("%s %s source.txt *.htm" % (q(sys.executable), q(os.path.join(HERE, "peer_replace.py"))),
                       True),
            "replace-in-file": ("node %s %s source.txt '*.htm'" % (q(os.path.join(HERE, "peer_replace_in_file.mjs")),
                                                                    q(a.npm_dir)), True),
        }
        if a.today:
            cmds["today"] = ("%s source.txt" % q(a.today), True)
        if a.nosync:
            cmds["splyce-nosync"] = ("LD_PRELOAD=%s %s source.txt" % (q(a.nosync), q(a.splyce)), True)
        return cmds

    def fresh_copy(self, master):
        shutil.rmtree(self.work, ignore_errors=True)
        subprocess.run(["cp", "-a", master, self.work], check=True)
        os.sync()

    def run_once(self, command):
        with open(self.log, "wb") as out:
            proc = subprocess.run(["sh", "-c", command], cwd=self.work, stdout=out, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            with open(self.log, "rb") as f:
                tail = f.read()[-2000:].decode(errors="replace")
            raise RuntimeError("%s failed (%d):\n%s" % (command[:80], proc.returncode, tail))

    def check(self, master, names, expected_changes):
        """Runs splyce once, checks its result, and checks that every other
        rewriting command leaves the same bytes."""
        cmds = self.commands()
        self.fresh_copy(master)
        before = digest(self.work)
        self.run_once(cmds["splyce"][0])
        with open(self.log) as f:
            lines = f.read().splitlines()
        updated = sum(1 for l in lines if l.startswith("splyce: Updated "))
        if updated != expected_changes:
            raise RuntimeError("splyce updated %d pages, expected %d" % (updated, expected_changes))
        if expected_changes == 0 and lines[-1:] != ["splyce: No file has been changed."]:
            raise RuntimeError("splyce reported a change on a site that needs none")
        want = digest(self.work)
        if (want == before) != (expected_changes == 0):
            raise RuntimeError("splyce's output does not match the expected change")
        for name in names:
            if name != "splyce" and cmds[name][1]:
                self.fresh_copy(master)
                self.run_once(cmds[name][0])
                if digest(self.work) != want:
                    raise RuntimeError("%s left other page bytes than splyce" % name)

    def peak_memory(self, master, binary):
        """Peak resident memory in bytes, through GNU time."""
        self.fresh_copy(master)
        rss = os.path.join(self.root, "peak-rss.txt")
        self.run_once("/usr/bin/time -f %%M -o %s %s source.txt" % (shlex.quote(rss), shlex.quote(binary)))
        with open(rss) as f:
            return int(f.read().split()[-1]) * 1024

    def syscalls(self, master, name):
        """System calls of one run, by name, through strace -c -f."""
        self.fresh_copy(master)
        out = os.path.join(self.root, "strace.txt")
        self.run_once("strace -c -f -o %s sh -c %s" % (shlex.quote(out), shlex.quote("exec " + self.commands()[name][0])))
        counts = {}
        with open(out) as f:
            for line in f:
                m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", line)
                if m and m.group(2) != "total":
                    counts[m.group(2)] = int(m.group(1))
        return counts

    def time(self, master, names, runs):
        """name -> list of wall times in seconds, and name -> mean CPU time;
        the commands take turns run by run, each run on a fresh copy, so a
        disturbance of the machine falls on all of them alike."""
        cmds = self.commands()
        times = {n: [] for n in names}
        cpu = {n: [] for n in names}
        for _ in range(runs):
            for name in names:
                self.fresh_copy(master)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                start = time.perf_counter()
                self.run_once(cmds[name][0])
                times[name].append(time.perf_counter() - start)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                # CPU time (user + system) counts no time spent waiting for a
                # core: less disturbed by other work than wall time.
                cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
            if self.args.verbose:
                print("  " + ", ".join("%s %s" % (n, fmt(times[n][-1])) for n in names), flush=True)
        return times, {n: statistics.mean(c) for n, c in cpu.items()}


def measure_workload(bench, wl, runs):
    master = make_site(bench.root, wl["site"])
    size = site_bytes(master)
    pages = len(pages_of(master))
    print("workload (%s): %s [%d pages, %.1f MB, %d runs]" % (wl["name"], wl["title"], pages, size / MB, runs),
          flush=True)
    bench.check(master, wl["commands"], wl["changes"])
    times, cpu = bench.time(master, wl["commands"], runs)
    out = dict(name=wl["name"], title=wl["title"], bytes=size, pages=pages, times=times, cpu=cpu,
               best={n: min(t) for n, t in times.items()}, median={n: statistics.median(t) for n, t in times.items()})
    if wl.get("memory"):
        out["peak"] = {n: bench.peak_memory(master, getattr(bench.args, n)) for n in ("splyce", "today")
                       if getattr(bench.args, n)}
    if wl.get("syscalls"):
        out["syscalls"] = {n: bench.syscalls(master, n) for n in wl["commands"] if n in ("splyce", "today", "floor")}
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--splyce", required=True)
    p.add_argument("--today", help="an earlier build of splyce, timed beside it")
    p.add_argument("--floor", required=True, help="the floor program built from bench/floor.c")
    p.add_argument("--nosync", help="the preload library built from bench/nosync.c")
    p.add_argument("--npm-dir", required=True, help="folder holding node_modules/replace-in-file")
    p.add_argument("--dir", default="/tmp/splyce-bench")
    p.add_argument("--label", default="", help="what the file system is, for the table")
    p.add_argument("--disk", action="store_true", help="a real disk: also time the floor that syncs")
    p.add_argument("--quick", action="store_true", help="no peers on the big page, no section sweep")
    p.add_argument("--runs", type=int)
    p.add_argument("--only", default="", help="comma-separated parts: a,b,c,e,sizes,sections")
    p.add_argument("--no-peers", action="store_true", help="time splyce and the floors only")
    p.add_argument("--peers", default=",".join(PEERS), help="comma-separated peers to time (default: all)")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    for name in ("splyce", "today", "floor", "nosync"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    runs = max(args.runs or 7, 7)
    only = set(filter(None, args.only.split(",")))
    bench = Bench(args)
    os.makedirs(args.dir, exist_ok=True)

    splyces = ["splyce"] + (["today"] if args.today else [])
    floors = ["floor"] + (["floor-sync", "floor-psync"] if args.disk else [])
    unsynced = ["splyce-nosync"] if args.disk and args.nosync else []
    peers = [] if args.no_peers else [p for p in args.peers.split(",") if p]
    big_peers = [] if args.quick else peers
    workloads = [
        dict(name="a", title="800 pages of 32 KB, 3 sections each, all change", site=dict(PAGES, changed=800),
             changes=800, commands=splyces + unsynced + floors + peers, floor="floor", syscalls=True),
        dict(name="b", title="the same pages, nothing to change", site=dict(PAGES, changed=0), changes=0,
             commands=splyces + ["cat"] + peers, floor="cat"),
        dict(name="c", title="one 100 MB page, 500,000 growing sections", site=big_site(100, 500_000), changes=1,
             commands=splyces + unsynced + floors + big_peers, floor="floor", memory=True),
        dict(name="e", title="one 200 MB page, 1,000,000 growing sections", site=big_site(200, 1_000_000),
             changes=1, commands=splyces + floors, floor="floor", memory=True),
    ]
    results = dict(label=args.label, runs=runs, workloads=[], sizes=[], sections=[])
    done = {}  # site -> measurement, so that a sweep reuses the workloads' figures
    for wl in workloads:
        if not only or wl["name"] in only:
            # Runs of the small sites take a few milliseconds: three times as
            # many give the least disturbed one a better chance.
            n = runs * 3 if wl["site"]["kind"] == "pages" else runs
            done[site_key(wl["site"])] = measure_workload(bench, wl, n)
            results["workloads"].append(done[site_key(wl["site"])])
    for part, sweep in (("sizes", SIZE_SWEEP), ("sections", SECTION_SWEEP)):
        if (only and part not in only) or (args.quick and part == "sections"):
            continue
        for mb, sections in sweep:
            wl = dict(name=part, title="one %d MB page, %d sections" % (mb, sections),
                      site=big_site(mb, sections), changes=1, commands=splyces + ["floor"])
            key = site_key(wl["site"])
            if key not in done:
                done[key] = measure_workload(bench, wl, runs)
            results[part].append(dict(done[key], sections=sections))
    report(results, args)


def fmt(s):
    return "%.3f" % s if s >= 0.1 else "%.4f" % s


def report(results, args):
    by = {wl["name"]: wl for wl in results["workloads"]}
    label = results["label"] or args.dir
    lines = ["", "## %s" % label, "",
             "Least disturbed (fastest) of %d interleaved runs per command (three times as many on the 800-page "
             "sites), each on a fresh copy of the site; the second table gives the median too. \"today\" is the "
             "earlier build. The CPU columns compare user + system time (mean of the runs), which no wait for a "
             "busy core inflates." % results["runs"], ""]

    # The table.
    lines.append("| workload | today | new | target | today, CPU | new, CPU |")
    lines.append("|---|---:|---:|---:|---:|---:|")
    targets = []

    def row(label, today, new, target, cpu=(None, None)):
        def f(v):
            return "%.2f" % v if v is not None else "-"
        lines.append("| %s | %s | %s | <= %.1f | %s | %s |" % (label, f(today), f(new), target, f(cpu[0]), f(cpu[1])))
        targets.append((label, new, target))

    def ratio(wl, num, den, key="best"):
        return wl[key][num] / wl[key][den] if num in wl[key] and den in wl[key] else None

    def cpu(wl, num, den, today_num="today", today_den=None):
        return ratio(wl, today_num, today_den or den, "cpu"), ratio(wl, num, den, "cpu")

    if "a" in by:
        if "floor-sync" in by["a"]["best"]:
            # On disk splyce syncs each page: its floor is the one that syncs too.
            row("(a) 800 pages of 32 KB, all change: splyce / floor that syncs", ratio(by["a"], "today", "floor-sync"),
                ratio(by["a"], "splyce", "floor-sync"), 1.3, cpu(by["a"], "splyce", "floor-sync"))
            row("(a) the same: splyce / floor that syncs on 16 threads", ratio(by["a"], "today", "floor-psync"),
                ratio(by["a"], "splyce", "floor-psync"), 1.5, cpu(by["a"], "splyce", "floor-psync"))
            row("(a) the same: splyce / floor without sync", ratio(by["a"], "today", "floor"),
                ratio(by["a"], "splyce", "floor"), 1.5, cpu(by["a"], "splyce", "floor"))
            if "perl" in by["a"]["best"]:
                row("(a) the same: splyce / perl -0777 -pi", ratio(by["a"], "today", "perl"),
                    ratio(by["a"], "splyce", "perl"), 1.0, cpu(by["a"], "splyce", "perl"))
            if "splyce-nosync" in by["a"]["best"]:
                row("(a) the same without syncing: splyce with syncs stubbed out / floor", ratio(by["a"], "today", "floor"),
                    ratio(by["a"], "splyce-nosync", "floor"), 1.3, cpu(by["a"], "splyce-nosync", "floor"))
        else:
            row("(a) 800 pages of 32 KB, all change: splyce / floor", ratio(by["a"], "today", "floor"),
                ratio(by["a"], "splyce", "floor"), 1.3, cpu(by["a"], "splyce", "floor"))
    if "b" in by:
        row("(b) the same pages, nothing to change: splyce / cat", ratio(by["b"], "today", "cat"),
            ratio(by["b"], "splyce", "cat"), 1.0, cpu(by["b"], "splyce", "cat"))
    if "c" in by:
        if "floor-sync" in by["c"]["best"]:
            row("(c) one 100 MB page, 500,000 growing sections: splyce / floor that syncs",
                ratio(by["c"], "today", "floor-sync"), ratio(by["c"], "splyce", "floor-sync"), 1.8,
                cpu(by["c"], "splyce", "floor-sync"))
            row("(c) the same: splyce / floor that syncs on 16 threads", ratio(by["c"], "today", "floor-psync"),
                ratio(by["c"], "splyce", "floor-psync"), 1.8, cpu(by["c"], "splyce", "floor-psync"))
            if "splyce-nosync" in by["c"]["best"]:
                row("(c) the same without syncing: splyce with syncs stubbed out / floor",
                    ratio(by["c"], "today", "floor"), ratio(by["c"], "splyce-nosync", "floor"), 1.8,
                    cpu(by["c"], "splyce-nosync", "floor"))
        else:
            row("(c) one 100 MB page, 500,000 growing sections: splyce / floor", ratio(by["c"], "today", "floor"),
                ratio(by["c"], "splyce", "floor"), 1.8, cpu(by["c"], "splyce", "floor"))
        peak = by["c"]["peak"]
        row("(d) peak memory / page size on that page", peak["today"] / by["c"]["bytes"] if "today" in peak else None,
            peak["splyce"] / by["c"]["bytes"], 1.3)
    if "c" in by and "e" in by:
        row("(e) time with 1,000,000 sections (200 MB) / time with 500,000 (100 MB)",
            ratio_between(by["e"], by["c"], "today"), ratio_between(by["e"], by["c"], "splyce"), 2.1,
            (ratio_between(by["e"], by["c"], "today", "cpu"), ratio_between(by["e"], by["c"], "splyce", "cpu")))

    # Every command against splyce, its floor and the earlier build.
    lines += ["", "| workload | command | best s | median s | / floor | / splyce | CPU s | CPU / floor's |",
              "|---|---|---:|---:|---:|---:|---:|---:|"]
    for wl in results["workloads"]:
        floor = {"b": "cat"}.get(wl["name"], "floor")
        for name in wl["best"]:
            lines.append("| (%s) %s | %s | %s | %s | %.2f | %.2f | %s | %.2f |" % (
                wl["name"], wl["title"], name, fmt(wl["best"][name]), fmt(wl["median"][name]),
                wl["best"][name] / wl["best"][floor], wl["best"][name] / wl["best"]["splyce"],
                fmt(wl["cpu"][name]), wl["cpu"][name] / wl["cpu"][floor]))
    for wl in results["workloads"]:
        b = wl["best"]
        if "floor-sync" in b:
            lines += ["", "Syncing on this disk, (%s): floor-sync - floor = %s s for %d pages (%.2f ms a page)%s." % (
                wl["name"], fmt(b["floor-sync"] - b["floor"]), wl["pages"],
                (b["floor-sync"] - b["floor"]) * 1000 / wl["pages"],
                "; splyce - splyce-nosync = %s s (%.2f ms a page)" % (
                    fmt(b["splyce"] - b["splyce-nosync"]), (b["splyce"] - b["splyce-nosync"]) * 1000 / wl["pages"])
                if "splyce-nosync" in b else "")]

    for wl in results["workloads"]:
        if "peak" in wl:
            lines.append("")
            lines.append("Peak memory on (%s), %.1f MB page: %s" % (wl["name"], wl["bytes"] / MB, ", ".join(
                "%s %.1f MB (%.2f x page)" % (n, v / MB, v / wl["bytes"]) for n, v in wl["peak"].items())))
        if "syscalls" in wl:
            lines.append("")
            lines.append("System calls per page on (%s), strace -c -f: %s" % (wl["name"], ", ".join(
                "%s %.1f" % (n, sum(c.values()) / wl["pages"]) for n, c in wl["syscalls"].items())))
            for n, c in wl["syscalls"].items():
                top = sorted(c.items(), key=lambda kv: -kv[1])
                lines.append("- %s: %s" % (n, ", ".join("%s %.2f" % (k, v / wl["pages"]) for k, v in top if
                                                         v >= wl["pages"] / 2)))

    for part, title in (("sizes", "page size, 5,000 sections per MB"), ("sections", "sections on a 100 MB page")):
        sweep = results[part]
        if not sweep:
            continue
        lines += ["", "Linearity in the %s (best of runs):" % title, "",
                  "| page MB | sections | splyce s | today s | floor s | splyce MB/s | splyce / floor | "
                  "step ratio (work x) | splyce CPU s | CPU step ratio |",
                  "|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|"]
        prev = None
        for s in sweep:
            b = s["best"]
            step = cpu_step = ""
            if prev:
                step = "%.2f (x%.2f)" % (b["splyce"] / prev["best"]["splyce"], s[unit(part)] / prev[unit(part)])
                cpu_step = "%.2f" % (s["cpu"]["splyce"] / prev["cpu"]["splyce"])
            lines.append("| %.0f | %d | %s | %s | %s | %.0f | %.2f | %s | %s | %s |" % (
                s["bytes"] / MB, s["sections"], fmt(b["splyce"]), fmt(b["today"]) if "today" in b else "-",
                fmt(b["floor"]), s["bytes"] / MB / b["splyce"], b["splyce"] / b["floor"], step,
                fmt(s["cpu"]["splyce"]), cpu_step))
            prev = s
    if results["sizes"]:
        plot(results["sizes"], args.dir)
        lines += ["", "Plot: %s" % os.path.join(args.dir, "scaling.png")]

    lines += ["", "Targets:"]
    for label, value, target in targets:
        lines.append("- %s: %.2f (target <= %.2f) %s" % (label, value, target, "met" if value <= target else "MISSED"))
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(args.dir, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(args.dir, "results.json"), "w") as f:
        json.dump(results, f, indent=1)


def unit(part):
    return "bytes" if part == "sizes" else "sections"


def ratio_between(big, small, name, key="best"):
    if name not in big[key] or name not in small[key]:
        return None
    return big[key][name] / small[key][name]


def plot(sweep, out_dir):
    data = os.path.join(out_dir, "scaling.dat")
    with open(data, "w") as f:
        for s in sweep:
            b = s["best"]
            f.write("%.3f %.6f %.6f %.6f\n" % (s["bytes"] / MB, b["splyce"], b["floor"], b.get("today", float("nan"))))
    last = sweep[-1]
    slope = last["best"]["splyce"] / (last["bytes"] / MB)
    script = """
set terminal png size 900,600
set output '%s'
set title "splyce: one page, 5,000 growing sections per MB (best of runs)"
set xlabel 'page size (MB)'
set ylabel 'time (s)'
set key top left
set grid
set xrange [0:*]
set yrange [0:*]
set datafile missing 'nan'
plot '%s' using 1:2 with linespoints pt 7 ps 1.5 lw 2 title 'splyce', \\
     %.8f * x with lines dt 2 title 'linear through the largest size', \\
     '%s' using 1:4 with linespoints pt 9 title 'splyce, earlier build', \\
     '%s' using 1:3 with linespoints pt 5 title 'floor: read, write beside, rename'
""" % (os.path.join(out_dir, "scaling.png"), data, slope, data, data)
    subprocess.run(["gnuplot"], input=script.encode(), check=True)


if __name__ == "__main__":
    main()
