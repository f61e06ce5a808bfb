#!/usr/bin/env bash
# The help window over a main window under Xvfb, captured with
# ImageMagick's import. The page's text must stand out from the page by a
# contrast ratio of 4.5 or more (the guidelines' measure for body text) in
# more than 200 pixels, the window must open centred on the main window,
# and Escape must close it.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 120 1280x800
read -r shot ratio readable offset closed <<<"$report"
check_colours "$shot" 20
awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' || fail "the help text's contrast is $ratio"
[ "$readable" -gt 200 ] || fail "only $readable pixels of readable text"
[ "$offset" -le 2 ] || fail "the help window is $offset pixels off the main window's centre"
[ "$closed" -eq 1 ] || fail "Escape left the help window open"
echo "captures in $outdir"
