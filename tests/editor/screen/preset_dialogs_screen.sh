#!/usr/bin/env bash
# The preset manager and the settings selection dialog under Xvfb in the
# default theme, captured with ImageMagick's import. Each capture must show
# a dialog (more than a few colours).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1600x1000 >/dev/null
for shot in $report; do
  check_colours "$shot" 8
done
echo "captures: $report"
