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

# How a recipe is taken from the guide, run and checked.
. "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/guide_recipe_checks.sh"

# The programs as "splyce" and "splyce-check" on the PATH, as installed; the
# program flushes its output before every error line, so both streams of a
# transcript keep their order.
mkdir "$scratch/bin"
ln -s "$program" "$scratch/bin/splyce"
ln -s "$(dirname "$program")/splyce-check" "$scratch/bin/splyce-check"
export PATH="$scratch/bin:$PATH"
ln -s "$repository/examples" "$scratch/examples"
mkdir "$scratch/work"
cd "$scratch/work" || exit 1
ln -s "$repository/examples" examples

case $test in
  setup)
    transcript setup
    ;;

  subfolders)
    transcript setup
    transcript subfolders-from-outside
    transcript subfolders-pattern
    # Pages a level and two levels down that lag behind the source, both
    # extensions, and a stale page in a hidden folder, which is no page.
    lagging() {
      cp examples/site/index.htm site/news/2026.htm
      mkdir -p site/news/archive site/.drafts
      cp examples/site/contact.htm site/news/archive/2025.html
      cp examples/site/index.htm site/.drafts/draft.htm
    }
    lagging
    run_block subfolders
    expect_output subfolders "splyce-check: site/news/2026.htm: updated
splyce-check: site/news/archive/2025.html: updated
splyce-check: 2 of 5 pages need attention (2 updated); 0 pages hold no block"
    same_text site/index.htm site/news/2026.htm
    same_text site/contact.htm site/news/archive/2025.html
    # The copies had LF line ends, and keep them.
    if grep -q $'\r' site/news/2026.htm; then fail "splyce-check --fix gave an LF page CR LF line ends"; fi
    same examples/site/index.htm site/.drafts/draft.htm
    lagging
    run_block subfolders-find
    expect_output subfolders-find "splyce: Identical about.html
splyce: Identical contact.htm
splyce: Identical index.htm
splyce: Updated news/2026.htm
splyce: Updated news/archive/2025.html"
    same site/index.htm site/news/2026.htm
    same site/contact.htm site/news/archive/2025.html
    same examples/site/index.htm site/.drafts/draft.htm
    lagging
    run_block subfolders-absolute
    for page in news/2026.htm news/archive/2025.html; do
      grep -qx "splyce: Updated $PWD/site/$page" "$scratch/subfolders-absolute.out" ||
        fail "the absolute names did not update $page: $(cat "$scratch/subfolders-absolute.out")"
    done
    same site/index.htm site/news/2026.htm
    same site/contact.htm site/news/archive/2025.html
    same examples/site/index.htm site/.drafts/draft.htm
    # A page that lost a mark is reported and left as it is.
    sed -i '0,/SPLYCE_BLOCK_nav/{/SPLYCE_BLOCK_nav/d}' site/news/2026.htm
    cp site/news/2026.htm lost.htm
    for recipe in subfolders subfolders-find; do
      run_block $recipe
      lost='splyce-check: site/news/2026.htm: mark "_nav" not in pairs'
      [ $recipe = subfolders ] || lost='splyce: Mark "_nav" not in pairs in news/2026.htm'
      grep -qxF "$lost" "$scratch/$recipe.out" ||
        fail "$recipe does not report the lost mark: $(cat "$scratch/$recipe.out")"
      same lost.htm site/news/2026.htm
    done
    ;;

  ci-check)
    command -v make >/dev/null || skip "no make"
    transcript setup
    transcript check
    # The site as the transcript left it: a nested .html page that lost a
    # mark, a new page without the block. Both checks fail, the CI line too.
    block check-script >check-pages.sh
    block makefile >site/Makefile
    if bash check-pages.sh >"$scratch/check.out" 2>&1; then fail "the CI check passes with a lost mark"; fi
    grep -qx 'splyce-check: site/news/2026.html: mark "_nav" not in pairs' "$scratch/check.out" ||
      fail "the CI check does not show the lost mark: $(cat "$scratch/check.out")"
    if make -s -C site check-pages >/dev/null 2>&1; then fail "make check-pages passes with a lost mark"; fi
    if make -s -C site pages >/dev/null 2>&1; then fail "make pages passes with a lost mark"; fi
    # Mark restored: everything passes.
    cp site/index.htm site/news/2026.html
    bash check-pages.sh >/dev/null || fail "the CI check fails on pages that are up to date"
    make -s -C site check-pages >/dev/null || fail "make check-pages fails on pages that are up to date"
    # The source changed, a nested page did not: both fail, and nothing is written.
    sed -i 's/&copy; 2027/\&copy; 2028/' site/menu.txt
    cp site/news/2026.html before.html
    if bash check-pages.sh >"$scratch/check.out" 2>&1; then fail "the CI check passes while pages lag behind"; fi
    grep -qx 'splyce-check: site/news/2026.html: out of date' "$scratch/check.out" || fail "the CI check does not name the page"
    if make -s -C site check-pages >/dev/null 2>&1; then fail "make check-pages passes while pages lag behind"; fi
    same before.html site/news/2026.html
    # make pages brings them up to date, and passes.
    make -s -C site pages >"$scratch/pages.out" 2>&1 || fail "make pages failed: $(cat "$scratch/pages.out")"
    footer_is site/news/2026.html 2028
    make -s -C site check-pages >/dev/null || fail "make check-pages fails after make pages"
    echo "the CI check and make check-pages pass and fail as they should"
    ;;

  pre-commit)
    command -v git >/dev/null || skip "no git"
    transcript setup
    # A repository whose site is a subfolder with nested pages.
    mkdir repo && cp -R site repo/site && mkdir -p repo/site/news/archive && cd repo || exit 1
    cp site/index.htm site/news/2026.htm && cp site/contact.htm site/news/archive/2025.html
    git init -q . && git config user.email guide@example.org && git config user.name guide || fail "git init"
    git add -A && git commit -qm "The site" || fail "first commit"
    block pre-commit >.git/hooks/pre-commit && chmod +x .git/hooks/pre-commit
    # Pages up to date: the commit goes through.
    echo "<p>new</p>" >>site/contact.htm
    git commit -qam "A new line" >/dev/null 2>&1 || fail "the hook refused pages that are up to date"
    # The menu changed and the pages lag behind: the commit is refused.
    head=$(git rev-parse HEAD)
    sed -i 's/&copy; 2026/\&copy; 2027/' site/menu.txt
    if git commit -qam "The menu only" >"$scratch/commit.out" 2>&1; then
      fail "the hook let a commit through while pages lag behind"
    fi
    [ "$(git rev-parse HEAD)" = "$head" ] || fail "a commit was made"
    grep -q 'pre-commit: pages need attention' "$scratch/commit.out" || fail "the hook does not say why"
    grep -qx 'splyce-check: site/news/archive/2025.html: out of date' "$scratch/commit.out" || fail "the hook does not name the pages"
    # A lost mark in a nested page is refused too.
    splyce-check --fix site/menu.txt >/dev/null
    sed -i '0,/SPLYCE_BLOCK_nav/{/SPLYCE_BLOCK_nav/d}' site/news/2026.htm
    if git commit -qam "A lost mark" >"$scratch/commit.out" 2>&1; then fail "the hook let a lost mark through"; fi
    grep -qx 'splyce-check: site/news/2026.htm: mark "_nav" not in pairs' "$scratch/commit.out" ||
      fail "the hook does not name the lost mark: $(cat "$scratch/commit.out")"
    cp site/index.htm site/news/2026.htm
    # After splyce-check --fix it goes through.
    git commit -qam "The menu and the pages" >/dev/null 2>&1 || fail "the hook refused the updated pages"
    [ -z "$(git status --porcelain)" ] || fail "files left over: $(git status --porcelain)"
    # The source from the setting: a site in another folder.
    git mv site web && git commit -qm "The site moves" >/dev/null 2>&1 &&
      fail "the hook passed with no source where it looks"
    git config splyce.source web/menu.txt
    git commit -qm "The site moves" >/dev/null 2>&1 || fail "the hook does not take splyce.source"
    echo "the pre-commit hook refuses lagging pages and lost marks, and lets updated ones through"
    ;;

  pre-commit-framework)
    command -v git >/dev/null || skip "no git"
    command -v pre-commit >/dev/null || skip "no pre-commit (apt-get install pre-commit)"
    export PRE_COMMIT_HOME=$scratch/pre-commit-home
    transcript setup
    # The hooks as this repository ships them, in a repository of their own
    # that pre-commit can clone without a network.
    mkdir hooks && cp "$repository/.pre-commit-hooks.yaml" hooks/ && cd hooks || exit 1
    # As a fresh clone has it: the branch main, and no tag.
    git init -q -b main . && git config user.email guide@example.org && git config user.name guide
    git add -A && git commit -qm "hooks" && cd .. || fail "the hooks repository"
    block pre-commit-repo | grep -qx '    rev: main' || fail "the pre-commit recipe names no rev a fresh clone has"
    for config in pre-commit-repo pre-commit-config; do
      rm -rf repo && mkdir repo && cp -R site repo/site && mkdir -p repo/site/news/archive && cd repo || exit 1
      cp site/index.htm site/news/2026.htm && cp site/contact.htm site/news/archive/2025.html
      git init -q . && git config user.email guide@example.org && git config user.name guide
      block $config | sed "s|^  - repo: \.\./splyce .*|  - repo: $scratch/work/hooks|" >.pre-commit-config.yaml
      git add -A && git commit -qm "The site" --no-verify || fail "first commit"
      pre-commit install >/dev/null || fail "$config: pre-commit install"
      # All current: the commit passes.
      echo "<p>new</p>" >>site/contact.htm
      git commit -qam "A new line" >"$scratch/commit.out" 2>&1 ||
        fail "$config: the hook refused pages that are up to date: $(cat "$scratch/commit.out")"
      # A stale nested page: the commit fails.
      head=$(git rev-parse HEAD)
      sed -i 's/&copy; 2026/\&copy; 2027/' site/menu.txt
      if git commit -qam "The menu only" >"$scratch/commit.out" 2>&1; then
        fail "$config: the hook let a stale page through"
      fi
      grep -qx 'splyce-check: site/news/archive/2025.html: out of date' "$scratch/commit.out" ||
        fail "$config: the hook does not name the stale page: $(cat "$scratch/commit.out")"
      [ "$(git rev-parse HEAD)" = "$head" ] || fail "$config: a commit was made"
      splyce-check --fix site/menu.txt >/dev/null
      # A lost mark: the commit fails.
      sed -i '0,/SPLYCE_BLOCK_nav/{/SPLYCE_BLOCK_nav/d}' site/news/2026.htm
      if git commit -qam "A lost mark" >"$scratch/commit.out" 2>&1; then fail "$config: the hook let a lost mark through"; fi
      grep -qx 'splyce-check: site/news/2026.htm: mark "_nav" not in pairs' "$scratch/commit.out" ||
        fail "$config: the hook does not name the lost mark: $(cat "$scratch/commit.out")"
      cp site/index.htm site/news/2026.htm
      # All current: it passes.
      git commit -qam "The menu and the pages" >"$scratch/commit.out" 2>&1 ||
        fail "$config: the hook refused current pages: $(cat "$scratch/commit.out")"
      cd .. || exit 1
    done
    # The fixer hook: it updates the pages and fails; the next commit passes.
    cd repo || exit 1
    block pre-commit-repo | sed -e "s|^  - repo: \.\./splyce .*|  - repo: $scratch/work/hooks|" -e 's/- id: splyce-check/- id: splyce/' \
      >.pre-commit-config.yaml
    git add .pre-commit-config.yaml && git commit -qm "The fixer" >/dev/null 2>&1 || fail "the fixer on current pages"
    sed -i 's/&copy; 2027/\&copy; 2028/' site/menu.txt
    if git commit -qam "The menu only" >"$scratch/commit.out" 2>&1; then fail "the fixer passed while it changed pages"; fi
    footer_is site/news/archive/2025.html 2028
    git commit -qam "The menu and the pages" >"$scratch/commit.out" 2>&1 ||
      fail "the fixer refused the pages it updated: $(cat "$scratch/commit.out")"
    echo "pre-commit's hooks fail on a stale page and a lost mark, and pass current pages"
    ;;

  preview)
    transcript setup
    mkdir -p site/news && cp site/index.htm site/news/2026.html
    next_year
    cp -R site before
    run_block preview
    out=$scratch/preview.out
    [ "$(grep -c '^diff ' "$out")" = 4 ] || fail "the preview does not show four pages: $(cat "$out")"
    grep -q '^diff .*news/2026.html$' "$out" || fail "the preview does not reach the subfolder: $(cat "$out")"
    grep -qx -e '-<footer>&copy; 2026 The Example Garden Club</footer>' "$out" || fail "the preview lacks the old line"
    grep -qx -e '+<footer>&copy; 2027 The Example Garden Club</footer>' "$out" || fail "the preview lacks the new line"
    [ "$(grep -c '^[-+][^-+]' "$out")" = 8 ] || fail "the preview shows more than the changed lines: $(cat "$out")"
    diff -r before site >/dev/null || fail "the preview changed the site"
    grep -q "$(basename "$(sed -n 's/^diff .* \([^ ]*\)\/about.html$/\1/p' "$out")")" <<<"$(ls -A "${TMPDIR:-/tmp}")" &&
      fail "the preview left its copy behind"
    echo "the preview shows the changed lines and leaves the site as it was"
    # splyce-check --diff: the same pages, nothing written, and its diff
    # applied by patch to a copy gives what --fix writes.
    run_block diff
    out=$scratch/diff.out
    [ "$(grep -c '^diff --git ' "$out")" = 4 ] || fail "--diff does not show four pages: $(cat "$out")"
    grep -qx -e '+++ b/site/news/2026.html' "$out" || fail "--diff does not name the subfolder's page: $(cat "$out")"
    grep -qx -e '-<footer>&copy; 2026 The Example Garden Club</footer>' "$out" || fail "--diff lacks the old line"
    grep -qx -e '+<footer>&copy; 2027 The Example Garden Club</footer>' "$out" || fail "--diff lacks the new line"
    [ "$(grep -c '^[-+][^-+]' "$out")" = 8 ] || fail "--diff shows more than the changed lines: $(cat "$out")"
    diff -r before site >/dev/null || fail "--diff changed the site"
    if command -v patch >/dev/null; then
      # The example pages have CR LF; the diff applies to their text with LF.
      rm -rf patched && mkdir patched && cp -R before patched/site
      find patched/site -name '*.htm*' -exec sed -i 's/\r$//' {} +
      (cd patched && patch -p1 -s <"$out") || fail "patch -p1 did not take the diff"
      splyce-check --fix site/menu.txt >/dev/null
      for page in about.html index.htm news/2026.html; do same_text "site/$page" "patched/site/$page"; done
      echo "--diff shows the changed lines, and patch turns the pages into what --fix writes"
    fi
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
      if [ $attributes = with ]; then
        # The guide's renormalising line, where the repository holds LF already:
        # nothing to commit, and no commit that fails.
        renormalize=$(grep -o '`git add --renormalize[^`]*`' "$guide" | tr -d '`')
        [ -n "$renormalize" ] || fail "no renormalising line in the guide"
        bash -c "$renormalize" >"$scratch/renormalize.out" 2>&1 ||
          fail "the renormalising line failed: $(cat "$scratch/renormalize.out")"
        [ "$(git log --oneline | wc -l)" = 1 ] || fail "the renormalising line made a commit"
      fi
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

  border-marks | options-order | exit-status | traps)
    transcript "$test"
    ;;

  ctrl-z)
    transcript ctrl-z
    transcript utf-16
    ;;

  messages)
    # Every message the program can print has its row in the guide's tables.
    rows=$(grep '^| `splyce: ' "$guide")
    # The final messages name the program with a "%s", splyce's name among them.
    grep -rhoE '"(splyce|%s): ([^"\\]|\\.)*"' "$repository/src" |
      sed 's/^"%s: /"splyce: /; s/^"//; s/"$//; s/\\"/"/g; s/\\n/\n/g' |
      grep '^splyce: ' | sed 's/ *$//' | sort -u >"$scratch/messages"
    [ -s "$scratch/messages" ] || fail "no messages found in the sources"
    while IFS= read -r message; do
      # The message as a pattern: each conversion stands for a placeholder.
      pattern=$(printf '%s' "$message" | sed -e 's/%[-+]*l*[si]/@/g' -e 's/[][\.*^$+?(){}|/]/\\&/g' -e 's/@/[A-Z]+/g')
      # A here-string, not a pipe: grep -q leaves at its first match, and the
      # writer's SIGPIPE would fail the pipeline under pipefail.
      if grep -qE "^\| \`$pattern" <<<"$rows"; then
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
