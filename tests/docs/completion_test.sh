#!/usr/bin/env bash
# The bash completion: options up to SOURCE, file names from SOURCE on.
# Argument: the completion script.
set -u
source "$1"
# compopt works only while readline completes; here it is a no-op.
compopt() { :; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch menu.txt index.htm about.html && mkdir sub
status=0

expect() {
  local line=$1 want=$2
  COMP_LINE=$line
  COMP_POINT=${#line}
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
exit $status
