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
import os
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time

from bench_report import fmt, report
from bench_sites import MB, PAGES, SECTION_SWEEP, SIZE_SWEEP, big_site, digest, make_site, pages_of, site_bytes, site_key

HERE = os.path.dirname(os.path.abspath(__file__))

PERL_ONE_LINER = (
    r'BEGIN { open my $f, "<", shift @ARGV or die; local $/; my $s = <$f>;'
    r' $n{$1} //= $2 while $s =~ /SPLYCE_BLOCK_(\w{1,31})(.*?)SPLYCE_BLOCK_\1(?!\w)/gs }'
    r' s/SPLYCE_BLOCK_(\w{1,31})(.*?)SPLYCE_BLOCK_\1(?!\w)/'
    r'exists $n{$1} ? "SPLYCE_BLOCK_$1$n{$1}SPLYCE_BLOCK_$1" : $&/gse'
)

PEERS = ["perl", "python", "replace-in-file"]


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



if __name__ == "__main__":
    main()
