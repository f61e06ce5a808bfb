#!/usr/bin/env bash
# The render dialog's form under Xvfb, captured with ImageMagick's import in
# its JPEG and its TIFF state. Each capture must show the form (more than a
# few colours), and the quality row of the JPEG state must look different in
# the TIFF state, where that place shows the bit depth.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1600x1000
jpeg=$outdir/render_dialog_jpeg_xvfb.png
tiff=$outdir/render_dialog_tiff_xvfb.png
check_colours "$jpeg" 8
check_colours "$tiff" 8
read -r _ x y w h <<<"$(echo "$report" | head -1)"
crop="${w}x${h}+${x}+${y}"
a=$(convert "$jpeg" -crop "$crop" +repage -format '%#' info:)
b=$(convert "$tiff" -crop "$crop" +repage -format '%#' info:)
[ "$a" != "$b" ] || fail "the quality row looks the same in both states"
echo "captures: $jpeg, $tiff"
