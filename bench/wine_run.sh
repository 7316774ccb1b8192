#!/usr/bin/env bash
# splyce.exe under wine, against an earlier build of it: 224 pages of 8 KB,
# every one changed, then the same run once more over the pages it left
# (nothing to change). The runs of the builds take turns, each on a fresh
# copy of the site; one wine server serves them all, so its start is paid
# once, and an empty run tells wine's own start-up of each process.
#   bench/wine_run.sh NEW.exe OLD.exe [ROUNDS] [FOLDER]
# FOLDER (default /tmp/splyce-wine-bench) decides the file system.
# Prints seconds per run: least, median and most, per build and kind of run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
new="$(realpath "$1")"
old="$(realpath "$2")"
rounds="${3:-7}"
dir="${4:-/tmp/splyce-wine-bench}"
export WINEDEBUG=-all LC_ALL=C.UTF-8

rm -rf "$dir"
mkdir -p "$dir/empty"
python3 "$here/gen_site.py" pages "$dir/orig" --pages 224 --page-size 8192 --sections 3 --section-size 512 \
  --changed 224 >/dev/null
cp "$dir/orig/source.txt" "$dir/empty/"
wineserver -p 2>/dev/null || true  # already running: fine
trap 'wineserver -k 2>/dev/null || true' EXIT

# One run of a build in a fresh copy of the site; "again" times a second
# run over what the first left.
one_run() {
  local exe=$1 kind=$2
  rm -rf "$dir/s"
  cp -r "$dir/orig" "$dir/s"
  cd "$dir/s"
  if [ "$kind" = again ]; then wine "$exe" source.txt >/dev/null 2>&1; fi
  local start end
  start=$(date +%s.%N)
  wine "$exe" source.txt >"$dir/out.txt" 2>&1
  end=$(date +%s.%N)
  local want=Updated
  if [ "$kind" = again ]; then want=Identical; fi
  if [ "$(grep -c "$want" "$dir/out.txt")" != 224 ]; then
    echo "$exe ($kind): not every page told $want" >&2
    exit 1
  fi
  echo "$end - $start" | bc
}

declare -A times
for ((round = 0; round < rounds; round++)); do
  for kind in changed again; do
    for build in new old; do
      exe=$new
      if [ "$build" = old ]; then exe=$old; fi
      times[$build.$kind]+="$(one_run "$exe" "$kind") "
    done
  done
  cd "$dir/empty"
  start=$(date +%s.%N)
  wine "$new" source.txt >/dev/null 2>&1
  end=$(date +%s.%N)
  times[start]+="$(echo "$end - $start" | bc) "
done

summary() {
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { printf "least %.2f  median %.2f  most %.2f\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
for key in new.changed old.changed new.again old.again start; do
  printf '%-12s %s\n' "$key" "$(summary "${times[$key]}")"
done
