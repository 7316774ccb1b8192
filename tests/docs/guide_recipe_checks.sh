# How guide_recipes.sh takes a recipe from the guide, runs it and checks
# what it did; sourced by it, which sets guide, scratch and failed.

skip() {
  echo "skipped: $1"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

block() {
  awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }
  ' "$guide"
}

# Runs a transcript in the current folder and compares what it prints.
transcript() {
  local name=$1 line script expected actual
  script=$(mktemp)
  expected=$(mktemp)
  actual=$(mktemp)
  block "$name" >"$scratch/block"
  [ -s "$scratch/block" ] || { fail "no recipe $name in the guide"; return; }
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      printf 'printf "%%s\\n" %q\n%s\n' "$line" "${line#\$ }" >>"$script"
    fi
    printf '%s\n' "$line" >>"$expected"
  done <"$scratch/block"
  bash "$script" >"$actual" 2>&1
  if cmp -s "$expected" "$actual"; then
    echo "transcript $name: as in the guide"
  else
    fail "transcript $name differs from the guide (- guide, + program):"
    diff -u "$expected" "$actual" | tail -n +3 >&2
  fi
  rm -f "$script" "$expected" "$actual"
}

# Runs a shell block in the current folder; its output goes to a file.
run_block() {
  block "$1" >"$scratch/$1.sh"
  [ -s "$scratch/$1.sh" ] || { fail "no recipe $1 in the guide"; return 1; }
  bash "$scratch/$1.sh" >"$scratch/$1.out" 2>&1
}

expect_output() {
  local name=$1 want=$2
  if [ "$(sort "$scratch/$name.out")" == "$(printf '%s\n' "$want" | sort)" ]; then
    echo "$name: prints what was expected"
  else
    fail "$name printed:"
    cat "$scratch/$name.out" >&2
    echo "expected (in any order):" >&2
    printf '%s\n' "$want" >&2
  fi
}

# The same bytes in two files.
same() {
  cmp -s "$1" "$2" || fail "$1 and $2 differ"
}

# The same text, whatever the line ends: splyce-check --fix keeps a page's LF.
same_text() {
  cmp -s <(tr -d '\r' <"$1") <(tr -d '\r' <"$2") || fail "$1 and $2 hold different text"
}

# An edit of the footer in the source, which every page must follow.
next_year() {
  sed -i 's/&copy; 2026/\&copy; 2027/' site/menu.txt
}

# Is a page's footer the source's?
footer_is() {
  grep -q "&copy; $2 The Example" "$1" || fail "$1 does not have the $2 footer"
}
