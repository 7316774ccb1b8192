#!/usr/bin/env bash
# Builds the tool and runs every test, each kind in a build folder of its own
# (CMakePresets.json), so it can run again after itself and after any other
# build:
#   build-test      unit, crash, e2e, real-disk, docs and install tests; then the
#                   end-to-end tests against splyce.exe under wine (windows)
#   build-sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-tsan      the sync threads, the page pipeline and the runs with pages
#                   in flight, saves beside them and signals, under ThreadSanitizer
#   build-fuzz      each libFuzzer target for FUZZ_SECONDS (default 60)
# Every stage runs, even after one failed; the run ends with one line per
# stage, passed or failed, and fails when any stage did.
set -euo pipefail
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# A build folder keeps the generator it was made with; a new one gets Ninja
# when there is one.
generator() {
  if [ -f "$1/CMakeCache.txt" ]; then
    sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$1/CMakeCache.txt"
  elif command -v ninja >/dev/null; then
    echo Ninja
  else
    echo "Unix Makefiles"
  fi
}

build() {
  local preset=$1 folder=$2
  shift 2
  echo "== $preset: configure and build in $folder"
  CMAKE_GENERATOR=$(generator "$folder") cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# One stage: its build and its tests. Each runs in a bash of its own, so
# that a stage that fails ends there and the next one still runs.
run_stage() {
  case $1 in
    test)
      build test build-test
      ctest --preset test -j "$jobs"
      # Most of a run under wine is waiting: twice as many tests side by side.
      ctest --preset windows -j $((jobs * 2))
      ;;
    sanitize)
      build sanitize build-sanitize
      ctest --preset sanitize -j "$jobs"
      ;;
    tsan)
      build tsan build-tsan
      ctest --preset tsan -j "$jobs"
      ;;
    fuzz)
      build fuzz build-fuzz -DSPLYCE_FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
      ctest --preset fuzz -j "$jobs"
      ;;
  esac
}

if [ "${1:-}" = --stage ]; then
  run_stage "$2"
  exit
fi

stages=(test sanitize tsan fuzz)
results=()
failed=0
for stage in "${stages[@]}"; do
  if bash "$script" --stage "$stage"; then
    results+=("$stage: passed")
  else
    results+=("$stage: failed")
    failed=1
  fi
done
echo "== stages"
printf '%s\n' "${results[@]}"
exit $failed
