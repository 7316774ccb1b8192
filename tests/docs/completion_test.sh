#!/usr/bin/env bash
# The bash completion: options up to SOURCE, file names from SOURCE on; then
# typed for real in an interactive bash, with escaped blanks and quotes.
# Argument: the completion script.
set -u
completion=$(realpath "$1")
source "$completion"
# compopt works only while readline completes; here it is a no-op.
compopt() { :; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch menu.txt index.htm about.html && mkdir sub
status=0

# The words as bash splits a line for a completion: at blanks outside quotes
# and escapes, with "=" and ":" (word breaks) as words of their own, and the
# word at the cursor last, empty after a blank.
split_line() {
  local line=$1 word="" quote="" c
  local -i i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ -n $quote ]]; then
      word+=$c
      [[ $c == "$quote" ]] && quote=""
      continue
    fi
    case $c in
      \\) word+=$c${line:i+1:1}; i+=1 ;;
      \" | \') quote=$c; word+=$c ;;
      ' ') [[ -n $word ]] && COMP_WORDS+=("$word"); word="" ;;
      = | :) [[ -n $word ]] && COMP_WORDS+=("$word"); COMP_WORDS+=("$c"); word="" ;;
      *) word+=$c ;;
    esac
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

expect() {
  local line=$1 want=$2
  COMP_LINE=$line
  COMP_POINT=${#line}
  split_line "$line"
  COMPREPLY=()
  _splyce
  local got=""
  if [[ ${#COMPREPLY[@]} -gt 0 ]]; then
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  fi
  if [[ $got == "$want" ]]; then
    echo "ok   [$line] -> $got"
  else
    echo "FAIL [$line] -> $got, expected $want"
    status=1
  fi
}

expect "splyce --" "-- --help --hilfe --need-border-marks --test --verbose --wait --warten "
expect "splyce --ne" "--need-border-marks "
expect "splyce -" "-- --help --hilfe --need-border-marks --test --verbose --wait --warten -a= -e= -s= "
expect "splyce -s" "-s= "
expect "splyce -s=SPLY" ""
expect "splyce me" "menu.txt "
expect "splyce --test --verbose m" "menu.txt "
expect "splyce " "about.html index.htm menu.txt sub "
# After SOURCE every word is a destination, options included.
expect "splyce menu.txt --" ""
expect "splyce menu.txt " "about.html index.htm menu.txt sub "
expect "splyce menu.txt index.htm a" "about.html "
expect "splyce -a=NAV menu.txt i" "index.htm "
expect "splyce -- " "about.html index.htm menu.txt sub "
expect "splyce --help " ""
# Escaped blanks and quotes keep the word whole.
touch "my menu.txt" "it's.htm"
expect "splyce my\\ m" "my menu.txt "
expect "splyce 'my m" "my menu.txt "
expect "splyce \"my m" "my menu.txt "
expect "splyce -s=A -e=B my\\ m" "my menu.txt "
expect "splyce my\\ menu.txt it\\'" "it's.htm "
# splyce-check: its own options, a folder after --exclude, SOURCE alone.
mkdir build
expect "splyce-check --" "-- --crlf --diff --exclude --fix --help --hilfe --list --quiet --version "
expect "splyce-check --exclude b" "build "
expect "splyce-check --exclude build m" "menu.txt my menu.txt "
expect "splyce-check menu.txt " ""
expect "/usr/bin/splyce-check --f" "--fix "

# Typed in an interactive bash, whose readline quotes what it puts in.
if ! command -v tmux >/dev/null; then
  echo "skipped: typing in an interactive bash: no tmux (apt-get install tmux)"
  [ $status -ne 0 ] && exit $status
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
socket=splyce-completion-$$
tmux -L "$socket" -f /dev/null new-session -d -x 160 -y 20 "env -i HOME=$scratch TERM=xterm PATH=$PATH bash --norc --noprofile"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
tmux -L "$socket" send-keys "PS1='> '; source '$completion'; cd '$scratch'; clear" Enter
sleep 0.5
typed() {
  local keys=$1 want=$2 got
  tmux -L "$socket" send-keys -l "$keys"
  tmux -L "$socket" send-keys Tab
  sleep 0.4
  # The screen keeps no blanks at the ends of lines.
  got=$(tmux -L "$socket" capture-pane -p | grep '^> ' | tail -n 1)
  got=${got#> }
  if [[ $got == "$want" ]]; then
    echo "ok   typed [$keys<Tab>] -> [$got]"
  else
    echo "FAIL typed [$keys<Tab>] -> [$got], expected [$want]"
    status=1
  fi
  tmux -L "$socket" send-keys C-u
  sleep 0.1
}
typed 'splyce my\ m' 'splyce my\ menu.txt'
typed "splyce 'my m" "splyce 'my menu.txt'"
typed 'splyce "my m' 'splyce "my menu.txt"'
typed 'splyce --test my\ menu.txt it\'"'" "splyce --test my\\ menu.txt it\\'s.htm"
typed 'splyce -a=NAV my\ m' 'splyce -a=NAV my\ menu.txt'
typed 'splyce -s' 'splyce -s='
typed 'splyce-check --exclude bu' 'splyce-check --exclude build/'
exit $status
