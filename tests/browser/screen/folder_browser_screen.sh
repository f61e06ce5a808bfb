#!/usr/bin/env bash
# The folder browser under Xvfb on each page and with the folder tree's
# context menu open, captured with ImageMagick's import. Each capture must
# show the panel (more than a few colours); the folder page must show
# folders tinted for images (hue 120) and without (hue 200); the four
# captures must look different.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
read -r folders green blue <<<"$(echo "$report" | sed -n 1p)"
[ "$green" -gt 20 ] || fail "no folder tinted for images on the folder page ($green pixels)"
[ "$blue" -gt 20 ] || fail "no folder tinted for no images on the folder page ($blue pixels)"
sums=""
for shot in $(echo "$report" | cut -d' ' -f1); do
  check_colours "$shot" 8
  sums="$sums $(convert "$shot" -format '%#' info:)"
done
[ "$(echo $sums | tr ' ' '\n' | sort -u | wc -l)" -eq 4 ] || fail "two captures look the same"
echo "captures in $outdir"
