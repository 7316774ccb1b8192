#!/bin/sh
# Installs the build, or packs it, into a scratch folder and runs the
# installed program from there.
# Arguments: prefix|deb|tgz, cmake, cpack, the build folder, a scratch folder.
set -eu
kind=$1 cmake=$2 cpack=$3 build=$4 out=$5
rm -rf "$out"
mkdir -p "$out"

missing() {
  echo "skipped: $1"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}

pack() {
  "$cpack" -G "$1" -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
  }
}

case $kind in
  prefix)
    "$cmake" --install "$build" --prefix "$out/root" >/dev/null
    root=$out/root
    ;;
  deb)
    command -v dpkg-deb >/dev/null || missing "no dpkg-deb"
    command -v dpkg-shlibdeps >/dev/null || missing "no dpkg-shlibdeps (apt-get install dpkg-dev)"
    pack DEB
    deb=$(ls "$out"/*.deb)
    dpkg-deb --info "$deb"
    echo "Depends: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -x "$deb" "$out/root"
    root=$out/root/usr
    ;;
  tgz)
    pack TGZ
    mkdir "$out/root"
    tar -xzf "$out"/*.tar.gz -C "$out/root" --strip-components=1
    root=$out/root
    ;;
esac

for file in bin/splyce share/man/man1/splyce.1 share/man/de/man1/splyce.1 \
  share/bash-completion/completions/splyce share/doc/splyce/README.md share/doc/splyce/guide.md; do
  [ -f "$root/$file" ] || {
    echo "not installed: $file" >&2
    (cd "$out" && find . -type f) >&2
    exit 1
  }
  echo "installed: $file"
done
"$root/bin/splyce" --help >"$out/help.txt"
grep -q '^    splyce 0\.6 - copy a section of a file into another file$' "$out/help.txt" || {
  echo "the installed program does not print its help" >&2
  exit 1
}
# A run on a small site, from the installed program.
mkdir "$out/site"
printf 'SPLYCE_BLOCK_a new SPLYCE_BLOCK_a\n' >"$out/site/menu.txt"
printf '<p>SPLYCE_BLOCK_a old SPLYCE_BLOCK_a</p>\n' >"$out/site/index.htm"
(cd "$out/site" && "$root/bin/splyce" menu.txt) | tee "$out/run.txt"
[ "$(cat "$out/run.txt")" = "splyce: Updated index.htm" ]
printf '<p>SPLYCE_BLOCK_a new SPLYCE_BLOCK_a</p>\r\n' | cmp - "$out/site/index.htm"
echo "the installed splyce runs"
