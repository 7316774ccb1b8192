#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz and runs each, as a CTest test,
# for FUZZ_SECONDS (default 60) from the committed seed corpus. Any finding
# fails the test; the input that found it is kept in build-fuzz/fuzz/findings/.
#   FUZZ_SECONDS=600 bash tests/run_fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
[ ! -f build-fuzz/CMakeCache.txt ] || generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' build-fuzz/CMakeCache.txt)
CMAKE_GENERATOR=$generator cmake --preset fuzz -DSPLYCE_FUZZ_SECONDS="${FUZZ_SECONDS:-60}" >/dev/null
cmake --build --preset fuzz -j 2
ctest --preset fuzz -j 2
