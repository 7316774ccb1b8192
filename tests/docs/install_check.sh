#!/bin/sh
# Installs the build, or packs it, into a scratch folder and runs the
# installed program from there.
# Arguments: prefix|deb|tgz|lintian, cmake, cpack, the build folder, a scratch folder.
# lintian: Debian's checks of the .deb, which must report no error and no warning.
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
  lintian)
    command -v lintian >/dev/null || missing "no lintian (apt-get install lintian)"
    command -v dpkg-shlibdeps >/dev/null || missing "no dpkg-shlibdeps (apt-get install dpkg-dev)"
    pack DEB
    # Errors and warnings only; the informational tags are shown, not counted.
    lintian --display-info "$out"/*.deb >"$out/lintian.txt" 2>&1
    cat "$out/lintian.txt"
    errors=$(grep -c '^E: ' "$out/lintian.txt" || true)
    warnings=$(grep -c '^W: ' "$out/lintian.txt" || true)
    echo "lintian: $errors errors, $warnings warnings"
    [ "$errors" = 0 ] && [ "$warnings" = 0 ]
    exit
    ;;
  tgz)
    pack TGZ
    mkdir "$out/root"
    tar -xzf "$out"/*.tar.gz -C "$out/root" --strip-components=1
    root=$out/root
    ;;
esac

for file in bin/splyce bin/splyce-check share/man/man1/splyce.1.gz share/man/de/man1/splyce.1.gz \
  share/man/man1/splyce-check.1.gz share/man/de/man1/splyce-check.1.gz \
  share/bash-completion/completions/splyce share/bash-completion/completions/splyce-check \
  share/doc/splyce/README.md share/doc/splyce/guide.md share/doc/splyce/reliability.md \
  share/doc/splyce/LICENSE share/doc/splyce/copyright share/doc/splyce/changelog.gz; do
  [ -f "$root/$file" ] || {
    echo "not installed: $file" >&2
    (cd "$out" && find . -type f) >&2
    exit 1
  }
  echo "installed: $file"
done
# The man pages name the guide where this install put it.
case $kind in
  prefix) guide=$root/share/doc/splyce/guide.md ;;
  deb) guide=/usr/share/doc/splyce/guide.md ;;
  tgz) guide=share/doc/splyce/guide.md ;;
esac
for page in man1/splyce.1.gz de/man1/splyce.1.gz man1/splyce-check.1.gz de/man1/splyce-check.1.gz; do
  gzip -dc "$root/share/man/$page" | grep -qxF ".IR $guide ." || {
    echo "$page does not name $guide in SEE ALSO:" >&2
    gzip -dc "$root/share/man/$page" | grep -A1 -e '^the user' -e '^das Handbuch' >&2
    exit 1
  }
done
echo "the man pages name $guide"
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
# And the installed check, on the same site.
printf '<p>SPLYCE_BLOCK_a old SPLYCE_BLOCK_a</p>\n' >"$out/site/stale.html"
if "$root/bin/splyce-check" "$out/site/menu.txt" >"$out/check.txt"; then
  echo "the installed splyce-check passes a stale page" >&2
  exit 1
fi
cat "$out/check.txt"
[ "$(tail -n 1 "$out/check.txt")" = "splyce-check: 1 of 2 pages needs attention (1 out of date); 0 pages hold no block" ]
echo "the installed splyce-check runs"
