#!/bin/sh
# The man pages against the help texts: every option of the help texts is
# described in the English and in the German page, both pages render without
# a single warning, and they carry the project's version.
# Arguments: help_texts.cc, the project version, the English page, the German page.
set -eu
help=$1 version=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

command -v groff >/dev/null || {
  echo "skipped: no groff"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}

# The option lines of the help texts: "    -s=START_MARK", "    --wait --warten".
options=$(grep -E '^    -' "$help" | tr ' ' '\n' | grep -E '^-' | sed 's/=.*/=/' | sort -u)
[ -n "$options" ] || { echo "no options found in $help" >&2; exit 1; }
# The help texts' own version, "splyce 0.6", is the project's major.minor.
help_version=$(sed -nE 's/^    splyce(-check)? ([0-9.]+) - .*/\2/p' "$help" | sort -u)
# A help text that takes the version from the build has the project's own.
if grep -q 'SPLYCE_VERSION R"HELP( - ' "$help"; then help_version=$version; fi
case $version in
  "$help_version" | "$help_version".*) ;;
  *)
    echo "the help texts say version $help_version, the project $version" >&2
    status=1
    ;;
esac

for page in "$@"; do
  echo "== $page"
  if ! grep -qE "^\.TH SPLYCE(-CHECK)? 1 [^ ]* \"splyce $version\"" "$page"; then
    echo "$page: the .TH line does not name version $version" >&2
    status=1
  fi
  if ! groff -ww -man -Tutf8 "$page" >"$scratch/utf8" 2>"$scratch/warnings" || [ -s "$scratch/warnings" ]; then
    echo "$page: groff -ww warns:" >&2
    cat "$scratch/warnings" >&2
    status=1
  fi
  if command -v man >/dev/null; then
    if ! MANWIDTH=80 man --warnings=all -l "$page" >/dev/null 2>"$scratch/warnings" || [ -s "$scratch/warnings" ]; then
      echo "$page: man -l warns:" >&2
      cat "$scratch/warnings" >&2
      status=1
    fi
  elif [ "${CI:-}" = true ]; then
    echo "no man to check $page with" >&2
    status=1
  fi
  # Plain ASCII text: no overstriking, every \- a plain hyphen.
  groff -man -Tascii -P-cbou "$page" 2>/dev/null >"$scratch/text"
  for option in $options --; do
    # Described as an item of its own: the option at the start of a tag.
    if grep -qE -e "^ {7}$option([A-Z_]+)?( |\$)" "$scratch/text"; then
      echo "describes $option"
    else
      echo "$page does not describe $option" >&2
      status=1
    fi
  done
done
exit $status
