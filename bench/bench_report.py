"""The benchmark's report: the tables of ratios and figures printed and written
to results.md and results.json, and the plot of the page-size sweep."""
import json
import os
import subprocess

from bench_sites import MB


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
