#!/usr/bin/env bash
# The file-list confirmation, the ingest dialog and the "Browser caches"
# preference page under Xvfb, captured with ImageMagick's import. The
# file-list capture must show its chosen image rows in their colour, the
# others the style's text colour.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
report=$(timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$outdir") || fail "the demo failed"
echo "$report"
[ "$(echo "$report" | wc -l)" -eq 3 ] || fail "expected three captures"
while read -r shot swatch; do
  [ -f "$shot" ] || fail "no capture at $shot"
  colours=$(convert "$shot" -format '%k' info:)
  [ "$colours" -gt 50 ] || fail "$shot shows $colours colours"
  [ "$swatch" -gt 10 ] || fail "$shot lacks its colour ($swatch pixels)"
done <<<"$report"
echo "captures in $outdir"
