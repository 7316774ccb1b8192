#!/usr/bin/env bash
# Runs the recipes of docs/guide.md, taken from the guide's own text, against
# the built program in a scratch folder. A recipe is the fenced block after a
# line "<!-- recipe: NAME -->". A console block is a transcript: its "$ "
# lines are run in order in one shell, and everything they print must be
# exactly the lines that follow them.
# Arguments: the test (a group of recipes), the program, the guide.
set -uo pipefail
test=$1
program=$(realpath "$2")
guide=$(realpath "$3")
repository=$(cd "$(dirname "$guide")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

skip() {
  echo "skipped: $1"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The program as "splyce" on the PATH. Standard output is line-buffered, as
# on a terminal, so that both streams of a transcript keep their order.
mkdir "$scratch/bin"
if command -v stdbuf >/dev/null; then
  printf '#!/bin/sh\nexec stdbuf -oL %q "$@"\n' "$program" >"$scratch/bin/splyce"
  chmod +x "$scratch/bin/splyce"
else
  ln -s "$program" "$scratch/bin/splyce"
fi
export PATH="$scratch/bin:$PATH"
ln -s "$repository/examples" "$scratch/examples"
mkdir "$scratch/work"
cd "$scratch/work" || exit 1
ln -s "$repository/examples" examples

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

# An edit of the footer in the source, which every page must follow.
next_year() {
  sed -i 's/&copy; 2026/\&copy; 2027/' site/menu.txt
}

# Is a page's footer the source's?
footer_is() {
  grep -q "&copy; $2 The Example" "$1" || fail "$1 does not have the $2 footer"
}

case $test in
  setup)
    transcript setup
    ;;

  subfolders)
    transcript setup
    transcript subfolders-from-outside
    transcript subfolders-pattern
    # Pages a level and two levels down that lag behind the source.
    cp examples/site/index.htm site/news/2026.htm
    mkdir site/news/archive
    cp examples/site/contact.htm site/news/archive/2025.html
    run_block subfolders
    expect_output subfolders "splyce: Identical about.html
splyce: Identical contact.htm
splyce: Identical index.htm
splyce: Updated news/2026.htm
splyce: Updated news/archive/2025.html"
    same site/index.htm site/news/2026.htm
    same site/contact.htm site/news/archive/2025.html
    cp examples/site/index.htm site/news/2026.htm
    run_block subfolders-absolute
    grep -qx "splyce: Updated $PWD/site/news/2026.htm" "$scratch/subfolders-absolute.out" ||
      fail "the absolute names did not update news/2026.htm: $(cat "$scratch/subfolders-absolute.out")"
    same site/index.htm site/news/2026.htm
    ;;

  ci-check)
    command -v make >/dev/null || skip "no make"
    transcript setup
    block check-script >check-pages && chmod +x check-pages
    block makefile >site/Makefile
    # Up to date: both pass.
    (cd site && ../check-pages >/dev/null) || fail "check-pages fails on pages that are up to date"
    make -s -C site check-pages >/dev/null || fail "make check-pages fails on pages that are up to date"
    # The source changed, the pages did not: both fail, and nothing is written.
    next_year
    cp site/index.htm before.htm
    if (cd site && ../check-pages >"$scratch/check.out" 2>&1); then
      fail "check-pages passes while pages lag behind"
    fi
    grep -qx 'splyce: Updated index.htm' "$scratch/check.out" || fail "check-pages does not name the page"
    if make -s -C site check-pages >/dev/null 2>&1; then fail "make check-pages passes while pages lag behind"; fi
    same before.htm site/index.htm
    # make pages brings them up to date.
    make -s -C site pages >"$scratch/pages.out" || fail "make pages failed"
    footer_is site/index.htm 2027
    make -s -C site check-pages >/dev/null || fail "make check-pages fails after make pages"
    # A page that lost a mark fails the check, though splyce's exit status is 0.
    sed -i '0,/SPLYCE_BLOCK_nav/{/SPLYCE_BLOCK_nav/d}' site/about.html
    if (cd site && ../check-pages >"$scratch/check.out" 2>&1); then
      fail "check-pages passes with a mark not in pairs"
    fi
    grep -qx 'splyce: Mark "_nav" not in pairs in about.html' "$scratch/check.out" ||
      fail "check-pages does not show the lost mark: $(cat "$scratch/check.out")"
    if make -s -C site check-pages >/dev/null 2>&1; then fail "make check-pages passes with a mark not in pairs"; fi
    echo "check-pages and make check-pages pass and fail as they should"
    ;;

  pre-commit)
    command -v git >/dev/null || skip "no git"
    transcript setup
    cd site || exit 1
    git init -q . && git config user.email guide@example.org && git config user.name guide || fail "git init"
    git add -A && git commit -qm "The site" || fail "first commit"
    block pre-commit >.git/hooks/pre-commit && chmod +x .git/hooks/pre-commit
    # Pages up to date: the commit goes through.
    echo "<p>new</p>" >>contact.htm
    git commit -qam "A new line" >/dev/null 2>&1 || fail "the hook refused pages that are up to date"
    # The menu changed and the pages lag behind: the commit is refused.
    head=$(git rev-parse HEAD)
    sed -i 's/&copy; 2026/\&copy; 2027/' menu.txt
    if git commit -qam "The menu only" >"$scratch/commit.out" 2>&1; then
      fail "the hook let a commit through while pages lag behind"
    fi
    [ "$(git rev-parse HEAD)" = "$head" ] || fail "a commit was made"
    grep -q 'pre-commit: pages are not up to date' "$scratch/commit.out" || fail "the hook does not say why"
    grep -qx 'splyce: Updated about.html' "$scratch/commit.out" || fail "the hook does not name the pages"
    # After a run of splyce it goes through.
    splyce --need-border-marks menu.txt >/dev/null
    git commit -qam "The menu and the pages" >/dev/null 2>&1 || fail "the hook refused the updated pages"
    [ -z "$(git status --porcelain)" ] || fail "files left over: $(git status --porcelain)"
    echo "the pre-commit hook refuses lagging pages and lets updated ones through"
    ;;

  preview)
    transcript setup
    next_year
    cp -R site before
    run_block preview
    out=$scratch/preview.out
    [ "$(grep -c '^diff ' "$out")" = 3 ] || fail "the preview does not show three pages: $(cat "$out")"
    grep -qx -e '-<footer>&copy; 2026 The Example Garden Club</footer>' "$out" || fail "the preview lacks the old line"
    grep -qx -e '+<footer>&copy; 2027 The Example Garden Club</footer>' "$out" || fail "the preview lacks the new line"
    [ "$(grep -c '^[-+][^-+]' "$out")" = 6 ] || fail "the preview shows more than the changed lines: $(cat "$out")"
    diff -r before site >/dev/null || fail "the preview changed the site"
    ls -A "${TMPDIR:-/tmp}" | grep -q "$(basename "$(sed -n 's/^diff .* \([^ ]*\)\/about.html$/\1/p' "$out")")" &&
      fail "the preview left its copy behind"
    echo "the preview shows the changed lines and leaves the site as it was"
    ;;

  line-ends)
    transcript line-ends
    command -v git >/dev/null || skip "no git"
    # Pages with LF line ends in git, rewritten by splyce with CR LF.
    for attributes in with without; do
      rm -rf repo && mkdir repo && cd repo || exit 1
      git init -q . && git config user.email guide@example.org && git config user.name guide
      git config core.autocrlf false
      [ $attributes = with ] && block gitattributes >.gitattributes
      printf 'SPLYCE_BLOCK_a new\nSPLYCE_BLOCK_a\n' >menu.txt
      printf 'one\nSPLYCE_BLOCK_a old\nSPLYCE_BLOCK_a\ntwo\nthree\n' >page.htm
      printf 'one\nSPLYCE_BLOCK_a new\nSPLYCE_BLOCK_a\ntwo\n' >same.htm
      git add -A && git commit -qm "LF pages" || fail "commit"
      splyce menu.txt >/dev/null
      stat=$(git diff --numstat -- page.htm | cut -f1,2 | tr '\t' ' ')
      if [ $attributes = with ]; then
        [ "$stat" = "1 1" ] || fail "with .gitattributes git diff counts '$stat' changed lines, not '1 1'"
        [ "$(git status --porcelain)" = " M page.htm" ] || fail "git status: $(git status --porcelain)"
      else
        [ "$stat" = "5 5" ] || fail "without .gitattributes git diff counts '$stat', not every line"
      fi
      cd .. || exit 1
    done
    echo "with .gitattributes git shows only the changed line; without it, every line"
    ;;

  border-marks | options-order | exit-status)
    transcript "$test"
    ;;

  ctrl-z)
    transcript ctrl-z
    transcript utf-16
    ;;

  messages)
    # Every message the program can print has its row in the guide's tables.
    rows=$(grep '^| `splyce: ' "$guide")
    grep -rhoE '"splyce: ([^"\\]|\\.)*"' "$repository/src" | sed 's/^"//; s/"$//; s/\\"/"/g; s/\\n/\n/g' |
      grep '^splyce: ' | sed 's/ *$//' | sort -u >"$scratch/messages"
    [ -s "$scratch/messages" ] || fail "no messages found in the sources"
    while IFS= read -r message; do
      # The message as a pattern: each conversion stands for a placeholder.
      pattern=$(printf '%s' "$message" | sed -e 's/%[-+]*l*[si]/@/g' -e 's/[][\.*^$+?(){}|/]/\\&/g' -e 's/@/[A-Z]+/g')
      if printf '%s\n' "$rows" | grep -qE "^\| \`$pattern"; then
        echo "in the guide: $message"
      else
        fail "not in the guide's tables: $message"
      fi
    done <"$scratch/messages"
    ;;

  readme)
    # The README's recipes are lines of the guide's, which the tests above run.
    awk '/^## Two recipes/ { on = 1; next } on && /^## / { exit } on && /^```sh$/ { code = 1; next }
      code && /^```$/ { code = 0; next } code { print }' "$repository/README.md" >"$scratch/readme"
    [ -s "$scratch/readme" ] || fail "no recipes in the README"
    while IFS= read -r line; do
      grep -Fxq -e "$line" "$guide" || fail "README line not in the guide: $line"
    done <"$scratch/readme"
    echo "the README's $(wc -l <"$scratch/readme") recipe lines are the guide's"
    ;;

  *)
    echo "unknown test $test" >&2
    exit 2
    ;;
esac
exit $failed
