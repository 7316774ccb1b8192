#!/bin/sh
# Starts the one wine server of the test run: makes the wine prefix once
# (quietly: no Mono or Gecko installer), keeps the server up until the stop
# test, and checks that wine runs the executable.
# Arguments: wine, wineserver, splyce.exe. WINEPREFIX is set by the test.
set -eu
wine=$1 wineserver=$2 exe=$3
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  # The session that made the prefix ends by itself, and saves it.
  timeout 120 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
fi
# A server that is still up cannot be made a lasting one: one that wine
# started by itself (Debian's runs with -p0) ends whenever its last program
# does, and wine's whole session starts again with the next program, again
# and again through the tests. So whatever is up goes first (a server left
# by a run cut short, or this run's own when ctest repeats this test), and
# the tests run only on a server that lasts until the stop test.
"$wineserver" -k </dev/null >/dev/null 2>&1 || true
if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
  echo "cannot start a lasting wine server for $WINEPREFIX" >&2
  exit 1
fi
if ! "$wine" "$exe" --help </dev/null >/dev/null 2>&1; then
  echo "wine cannot run $exe" >&2
  exit 1
fi
echo "wine server up, prefix $WINEPREFIX"
