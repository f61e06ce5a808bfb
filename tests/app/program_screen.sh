#!/usr/bin/env bash
# The program's first screen under Xvfb: it saves a capture of the screen
# once its window is shown and quits; the capture must have the screen's
# size and more than one colour.
set -uo pipefail
program=$1
out=${2:-}
. "$(dirname "$0")/program_env.sh"
unset QT_QPA_PLATFORM
# Under the address sanitizer the X client libraries leave a block of a
# module they have unloaded, which no suppression can name; the start-up
# itself is leak-checked offscreen by the smoke test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
shot=${out:-$work/screen.png}

SORVANE_CAPTURE_SCREEN=$shot timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$program"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
[ -f "$shot" ] || fail "no capture at $shot"
size=$(identify -format '%wx%h' "$shot") || fail "unreadable capture"
[ "$size" = "1600x1000" ] || fail "capture of $size"
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 1 ] || fail "the capture is one colour"
echo "screen captured: $size, $colours colours"
