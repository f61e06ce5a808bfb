#!/usr/bin/env bash
# The browser page of a main window under Xvfb, captured with ImageMagick's
# import. The capture must show many colours (the thumbnails); the busy
# indicator must have gone busy and idle again; a thumbnail dragged out of
# the grid must reach the module as a drag with a source and be refused.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 150 1280x800
read -r shot busy source accepted <<<"$report"
check_colours "$shot" 500
[ "$busy" = 1 ] || fail "the busy indicator did not go busy and idle again"
[ "$source" = 1 ] || fail "the thumbnail drag did not reach the module"
[ "$accepted" = 0 ] || fail "a thumbnail dragged from the grid was accepted"
echo "capture in $shot"
