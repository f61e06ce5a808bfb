#!/usr/bin/env bash
# The file-list confirmation, the ingest dialog, the "Browser caches"
# preference page and the folder view's context menu under Xvfb, captured
# with ImageMagick's import. The file-list capture must show its chosen
# image rows in their colour, the others the style's text colour.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
check_swatches 4 50 10
echo "captures in $outdir"
