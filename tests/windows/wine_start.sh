#!/bin/sh
# Starts the one wine server of the test run: makes the wine prefix once
# (quietly: no Mono or Gecko installer), keeps the server up until the stop
# test, and checks that wine runs the executable.
# Arguments: wine, wineserver, splyce.exe. WINEPREFIX is set by the test.
set -eu
wine=$1 wineserver=$2 exe=$3
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
fi
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
if ! "$wine" "$exe" --help </dev/null >/dev/null 2>&1; then
  echo "wine cannot run $exe" >&2
  exit 1
fi
echo "wine server up, prefix $WINEPREFIX"
