#!/usr/bin/env bash
# The browser page of a main window under Xvfb, captured with ImageMagick's
# import. The capture must show many colours (the thumbnails); the busy
# indicator must have gone busy and idle again; a thumbnail dragged out of
# the grid must reach the module as a drag with a source and be refused.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
report=$(timeout 150 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$outdir") || fail "the demo failed"
echo "$report"
read -r shot busy source accepted <<<"$report"
[ -f "$shot" ] || fail "no capture at $shot"
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 500 ] || fail "$shot shows $colours colours"
[ "$busy" = 1 ] || fail "the busy indicator did not go busy and idle again"
[ "$source" = 1 ] || fail "the thumbnail drag did not reach the module"
[ "$accepted" = 0 ] || fail "a thumbnail dragged from the grid was accepted"
echo "capture in $shot"
