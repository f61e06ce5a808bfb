#!/usr/bin/env bash
# The main window with the browser and the editor under Xvfb on three
# screens, the smallest too narrow for the editor's tool bar in one row,
# switched between the modules, captured after every switch with
# ImageMagick's import. After every switch the window's frame must lie
# within the screen with the tool bar's clock on it; on the browser its
# options button and its last column of thumbnails must be on the screen
# too, and the capture must show the thumbnails (many colours).
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
for screen in 1024x768 1280x720 1600x1000; do
  run_capture 170 "$screen"
  [ "$(echo "$report" | wc -l)" -eq 4 ] || fail "expected four captures on $screen"
  while read -r shot module fits clock options column rest; do
    [ "$fits" = 1 ] || fail "$screen, $module: the window leaves the screen ($rest)"
    [ "$clock" = 1 ] || fail "$screen, $module: the clock is off the screen ($rest)"
    if [ "$module" = BrowserModuleID ]; then
      [ "$options" = 1 ] || fail "$screen: the browser's options button is off the screen ($rest)"
      [ "$column" = 1 ] || fail "$screen: the last column of thumbnails is off the screen ($rest)"
      check_colours "$shot" 500
    else
      check_colours "$shot" 64
    fi
    echo "capture: $shot"
  done <<<"$report"
done
