#!/usr/bin/env bash
# The preset manager and the settings selection dialog under Xvfb in the
# default theme, captured with ImageMagick's import. Each capture must show
# a dialog (more than a few colours).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"
shots=$(timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$outdir") || fail "the demo failed"
for shot in $shots; do
  [ -f "$shot" ] || fail "no capture at $shot"
  colours=$(convert "$shot" -format '%k' info:)
  [ "$colours" -gt 8 ] || fail "$shot shows $colours colours"
done
echo "captures: $shots"
