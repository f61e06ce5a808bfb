#!/usr/bin/env bash
# The render dialog's form under Xvfb, captured with ImageMagick's import in
# its JPEG and its TIFF state. Each capture must show the form (more than a
# few colours), and the quality row of the JPEG state must look different in
# the TIFF state, where that place shows the bit depth.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
rects=$(timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$outdir") || fail "the demo failed"
echo "$rects"
jpeg=$outdir/render_dialog_jpeg_xvfb.png
tiff=$outdir/render_dialog_tiff_xvfb.png
for shot in "$jpeg" "$tiff"; do
  [ -f "$shot" ] || fail "no capture at $shot"
  colours=$(convert "$shot" -format '%k' info:)
  [ "$colours" -gt 8 ] || fail "$shot shows $colours colours"
done
read -r _ x y w h <<<"$(echo "$rects" | head -1)"
crop="${w}x${h}+${x}+${y}"
a=$(convert "$jpeg" -crop "$crop" +repage -format '%#' info:)
b=$(convert "$tiff" -crop "$crop" +repage -format '%#' info:)
[ "$a" != "$b" ] || fail "the quality row looks the same in both states"
echo "captures: $jpeg, $tiff"
