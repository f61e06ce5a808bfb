#!/usr/bin/env bash
# The thumbnail grid demo under Xvfb, captured with ImageMagick's import.
# The capture must show many colours (the pictures), the green and the
# yellow state marks (settings dots, link mark).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
read -r shot green yellow <<<"$report"
check_colours "$shot" 200
[ "$green" -gt 20 ] || fail "no green state marks ($green pixels)"
[ "$yellow" -gt 20 ] || fail "no yellow state marks ($yellow pixels)"
echo "capture in $shot"
