#!/bin/sh
# Reports why the Windows tests cannot run: a skip, except on CI.
echo "Windows tests skipped: $1"
if [ "${CI:-}" = true ]; then
  echo "CI=true: the Windows tests must run here" >&2
  exit 1
fi
exit 77
