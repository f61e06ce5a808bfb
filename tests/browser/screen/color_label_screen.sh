#!/usr/bin/env bash
# The colour label menu over a thumbnail cell and the colour label dialog
# under Xvfb, captured with ImageMagick's import. The menu capture must
# show the swatch of "Winner" (150, 0, 150), the dialog capture the
# swatches of the Lightroom preset, whose "Red" is (150, 0, 0).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
check_swatches 2 50 30
echo "captures in $outdir"
