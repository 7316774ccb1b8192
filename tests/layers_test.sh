#!/usr/bin/env bash
# Every include in src/ points down the layer order of src/layers.txt, and
# no platform folder of the port includes another platform's.
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
declare -A rank
level=0
while read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  for folder in $line; do rank[$folder]=$level; done
  level=$((level + 1))
done <"$src/layers.txt"

bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "src/$folder/ is not in src/layers.txt" >&2
    bad=1
    continue
  fi
  while IFS=: read -r file _ target; do
    to=${target%%/*}
    if [[ $to == "$folder" ]]; then
      # Within the port: a platform's files reach only their own platform.
      relative=${file#"$src"/$folder/}
      from_platform=${relative%%/*}
      [[ $relative == */* ]] || from_platform=""
      rest=${target#*/}
      to_platform=${rest%%/*}
      [[ $rest == */* ]] || to_platform=""
      if [[ -n $to_platform && $to_platform != "$from_platform" ]]; then
        echo "${file#"$src"/}: includes \"$target\", another platform's" >&2
        bad=1
      fi
      continue
    fi
    if [[ -z ${rank[$to]+set} ]] || ((rank[$to] <= rank[$folder])); then
      echo "${file#"$src"/}: includes \"$target\", which is not below src/$folder/" >&2
      bad=1
    fi
  done < <(grep -r -H -n -o -E '^#include "[^"]+"' "$dir" | sed -E 's/:#include "([^"]+)"$/:\1/' | sed -E 's/^([^:]+):([0-9]+):/\1:\2:/')
done
exit $bad
