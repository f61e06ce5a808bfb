#!/usr/bin/env bash
# The colour label menu over a thumbnail cell and the colour label dialog
# under Xvfb, captured with ImageMagick's import. The menu capture must
# show the swatch of "Winner" (150, 0, 150), the dialog capture the
# swatches of the Lightroom preset, whose "Red" is (150, 0, 0).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
report=$(timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$outdir") || fail "the demo failed"
echo "$report"
[ "$(echo "$report" | wc -l)" -eq 2 ] || fail "expected two captures"
while read -r shot swatch; do
  [ -f "$shot" ] || fail "no capture at $shot"
  colours=$(convert "$shot" -format '%k' info:)
  [ "$colours" -gt 50 ] || fail "$shot shows $colours colours"
  [ "$swatch" -gt 30 ] || fail "$shot lacks its swatch colour ($swatch pixels)"
done <<<"$report"
echo "captures in $outdir"
