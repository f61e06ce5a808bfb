#!/usr/bin/env bash
# The thumbnail grid demo under Xvfb, captured with ImageMagick's import.
# The capture must show many colours (the pictures), the green and the
# yellow state marks (settings dots, link mark).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
report=$(timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$outdir") || fail "the demo failed"
echo "$report"
read -r shot green yellow <<<"$report"
[ -f "$shot" ] || fail "no capture at $shot"
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 200 ] || fail "$shot shows $colours colours"
[ "$green" -gt 20 ] || fail "no green state marks ($green pixels)"
[ "$yellow" -gt 20 ] || fail "no yellow state marks ($yellow pixels)"
echo "capture in $shot"
