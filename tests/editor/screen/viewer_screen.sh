#!/usr/bin/env bash
# One editor pane with its header under Xvfb, captured with ImageMagick's
# import at fit zoom and at 100 %. Each capture must show the picture (many
# colours), and the two must differ.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 150 1000x700
fit=$outdir/viewer_fit_xvfb.png
actual=$outdir/viewer_actual_xvfb.png
check_colours "$fit" 64
check_colours "$actual" 64
check_differ "$fit" "$actual" "fit zoom and 100 %"
echo "captures: $fit, $actual"
