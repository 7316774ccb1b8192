#!/usr/bin/env bash
# The whole benchmark: builds splyce in build-bench, an earlier build of it
# (the "today" column) and the floor program, installs the npm peer into a
# scratch folder, then times everything on tmpfs and on disk and prints the
# tables.
#   bench/run.sh            full run (7 interleaved runs per command, least and median)
#   bench/run.sh --quick    no peers on the big page, no section sweep
# On disk the floors include one that syncs each new file in turn and one
# that spreads the syncs over 16 threads and renames in page order
# (floor --sync-parallel); perl -0777 -pi is among the peers on both file
# systems (--peers perl picks it alone, without node and npm).
#   bench/run.sh --check    only splyce-check on a nested site of 10,000 pages
#                           against find + cat of the same pages (bench/check_bench.py)
# SPLYCE_BENCH_TODAY=<git revision> picks the earlier build (default below);
# SPLYCE_BENCH_DIR and SPLYCE_BENCH_SHM set the scratch folders on disk and on
# tmpfs; SPLYCE_BENCH_FS=disk or tmpfs runs only one of them. Further options
# go to bench.py (see bench/bench.py --help).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
disk_dir="${SPLYCE_BENCH_DIR:-/tmp/splyce-bench}"
shm_dir="${SPLYCE_BENCH_SHM:-/dev/shm/splyce-bench}"
today_rev="${SPLYCE_BENCH_TODAY:-788a2fb}"

cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DSPLYCE_TESTS=OFF >/dev/null
cmake --build "$repo/build-bench" -j2 >/dev/null
fs="${SPLYCE_BENCH_FS:-both}"

# splyce-check reads every page of a nested site once and writes nothing: its
# floor is reading the same pages with find and cat.
check_site() {
  if [ "$fs" != disk ]; then
    python3 "$here/check_bench.py" --splyce-check "$repo/build-bench/splyce-check" --dir "$shm_dir/check"
  fi
  if [ "$fs" != tmpfs ]; then
    python3 "$here/check_bench.py" --splyce-check "$repo/build-bench/splyce-check" --dir "$disk_dir/check"
  fi
}
if [ "${1:-}" = --check ]; then
  for tool in python3 hyperfine find cat; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian: python3, hyperfine, findutils)" >&2; exit 1; }
  done
  check_site
  exit
fi

for tool in perl python3 node npm gnuplot hyperfine strace cc cat; do
  command -v "$tool" >/dev/null || {
    echo "bench: $tool is missing (Debian: perl, python3, nodejs, npm, gnuplot-nox, hyperfine, strace, gcc)" >&2
    exit 1
  }
done

cc -O2 -pthread -o "$repo/build-bench/floor" "$here/floor.c"
cc -O2 -shared -fPIC -o "$repo/build-bench/nosync.so" "$here/nosync.c"

# The earlier build, from its own copy of the sources.
mkdir -p "$disk_dir"
today_src="$disk_dir/today-$today_rev"
if [ ! -x "$today_src/build/splyce" ]; then
  rm -rf "$today_src"
  mkdir -p "$today_src"
  git -C "$repo" archive "$today_rev" | tar -x -C "$today_src"
  cmake -S "$today_src" -B "$today_src/build" -DCMAKE_BUILD_TYPE=Release -DSPLYCE_TESTS=OFF >/dev/null
  cmake --build "$today_src/build" -j2 >/dev/null
fi

npm_dir="$disk_dir/npm"
if [ ! -f "$npm_dir/node_modules/replace-in-file/package.json" ]; then
  mkdir -p "$npm_dir"
  # 8.x is the newest line that runs on Debian's node 20.
  (cd "$npm_dir" && npm init -y >/dev/null && npm install --no-audit --no-fund --silent replace-in-file@8.3.1)
fi

common=(--splyce "$repo/build-bench/splyce" --today "$today_src/build/splyce" --floor "$repo/build-bench/floor"
        --nosync "$repo/build-bench/nosync.so" --npm-dir "$npm_dir")
if [ "$fs" != disk ]; then
  python3 "$here/bench.py" "${common[@]}" --dir "$shm_dir" --label "tmpfs ($shm_dir)" "$@"
fi
if [ "$fs" != tmpfs ]; then
  python3 "$here/bench.py" "${common[@]}" --dir "$disk_dir" --label "disk ($disk_dir)" --disk "$@"
fi
check_site
