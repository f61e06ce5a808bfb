#!/usr/bin/env bash
# The editor page with four images in the 2 x 2 layout under Xvfb, captured
# with ImageMagick's import. The capture must show pictures (many colours).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 150 1280x800
shot=$outdir/grid_2x2_xvfb.png
check_colours "$shot" 64
echo "capture: $shot"
