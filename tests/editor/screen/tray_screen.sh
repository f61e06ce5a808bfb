#!/usr/bin/env bash
# The editor page started with three images, the tray on the inbox strip,
# under Xvfb, captured with ImageMagick's import. The capture must show the
# thumbnails (many colours).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
timeout 150 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$outdir" || fail "the demo failed"
shot=$outdir/tray_inbox_xvfb.png
[ -f "$shot" ] || fail "no capture at $shot"
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 64 ] || fail "$shot shows $colours colours"
echo "capture: $shot"
