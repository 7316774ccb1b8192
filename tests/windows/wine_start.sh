#!/bin/sh
# Starts the one wine server of the test run: makes the wine prefix once
# (quietly: no Mono or Gecko installer), keeps the server up until the stop
# test, and checks that wine runs the executable.
# Arguments: wine, wineserver, splyce.exe. WINEPREFIX is set by the test.
set -eu
wine=$1 wineserver=$2 exe=$3
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
# A server that wine starts by itself (for the prefix above, or left by an
# earlier run) is no lasting one: Debian's wineserver runs with -p0, so it
# ends whenever its last program does, and wine's whole session starts again
# with the next program, again and again through the tests. A lasting one
# cannot be started beside it: wait for it to end, a while, and fail loudly
# when it does not (another test run in this build holds it), rather than let
# the tests run without a server of their own.
timeout 120 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
  echo "cannot start a lasting wine server for $WINEPREFIX: another one is up (a test run beside this one?)" >&2
  exit 1
fi
if ! "$wine" "$exe" --help </dev/null >/dev/null 2>&1; then
  echo "wine cannot run $exe" >&2
  exit 1
fi
echo "wine server up, prefix $WINEPREFIX"
