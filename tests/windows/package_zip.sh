#!/bin/sh
# Makes the Windows zip from the cross build and checks what it holds.
# Arguments: cpack, cmake, the cross build folder, a scratch folder.
set -eu
cpack=$1 cmake=$2 build=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
"$cpack" -G ZIP -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
zip=$(ls "$out"/*.zip)
echo "$zip:"
"$cmake" -E tar tf "$zip" | tee "$out/contents.txt"
for want in splyce.exe splyce-check.exe LICENSE docs/README.md docs/guide.md docs/reliability.md \
  docs/man/splyce.1 docs/man/de/splyce.1 docs/man/splyce-check.1 docs/man/de/splyce-check.1; do
  grep -q "^splyce-[^/]*-windows-x86_64/$want\$" "$out/contents.txt" || {
    echo "missing from the zip: $want" >&2
    exit 1
  }
done
