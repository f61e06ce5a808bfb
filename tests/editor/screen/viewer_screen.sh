#!/usr/bin/env bash
# One editor pane with its header under Xvfb, captured with ImageMagick's
# import at fit zoom and at 100 %. Each capture must show the picture (many
# colours), and the two must differ.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
timeout 150 xvfb-run -a -s "-screen 0 1000x700x24" "$program" "$outdir" || fail "the demo failed"
fit=$outdir/viewer_fit_xvfb.png
actual=$outdir/viewer_actual_xvfb.png
for shot in "$fit" "$actual"; do
  [ -f "$shot" ] || fail "no capture at $shot"
  colours=$(convert "$shot" -format '%k' info:)
  [ "$colours" -gt 64 ] || fail "$shot shows $colours colours"
done
a=$(convert "$fit" -format '%#' info:)
b=$(convert "$actual" -format '%#' info:)
[ "$a" != "$b" ] || fail "fit zoom and 100 % look the same"
echo "captures: $fit, $actual"
