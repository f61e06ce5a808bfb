#!/usr/bin/env bash
# Builds a libFuzzer corpus for an entry that takes its file's suffix as a
# leading byte (FuzzSuffixes.h): each file under the given folders whose
# suffix the table knows is copied into OUT with that byte in front.
#   fuzz/make_named_corpus.sh OUT ../shared/samples/raw ../shared/samples/meta
set -euo pipefail
out=$1
shift
mkdir -p "$out"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t suffixes < <(sed -n '/kKsFuzzSuffixes\[\] = {/,/};/p' "$here/FuzzSuffixes.h" | grep -o '"[a-z0-9]*"' | tr -d '"')
find "$@" -type f | while read -r file; do
  name=${file##*/}
  suffix=${name##*.}
  suffix=${suffix,,}
  case $suffix in jpeg|thm) suffix=jpg ;; tiff) suffix=tif ;; esac
  for i in "${!suffixes[@]}"; do
    if [[ ${suffixes[$i]} == "$suffix" ]]; then
      { printf "\\x$(printf %02x "$i")"; cat "$file"; } > "$out/$name"
      break
    fi
  done
done
