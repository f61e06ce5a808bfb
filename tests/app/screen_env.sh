# Sourced by the Xvfb capture scripts after they set $program (the capture
# program) and $outdir (where its pictures go): the program's fresh
# environment of program_env.sh on an X display instead of offscreen.
. "$(dirname "${BASH_SOURCE[0]}")/program_env.sh"
unset QT_QPA_PLATFORM
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$outdir"

# run_capture SECONDS WIDTHxHEIGHT: runs the program on a virtual screen of
# that size; its report (standard output) is in $report.
run_capture() {
  report=$(timeout "$1" xvfb-run -a -s "-screen 0 $2x24" "$program" "$outdir") || fail "the demo failed"
  [ -z "$report" ] || echo "$report"
}

# check_colours SHOT LEAST: the capture exists and shows more than LEAST colours.
check_colours() {
  [ -f "$1" ] || fail "no capture at $1"
  local colours
  colours=$(convert "$1" -format '%k' info:)
  [ "$colours" -gt "$2" ] || fail "$1 shows $colours colours"
}

# check_swatches COUNT LEAST_COLOURS LEAST_SWATCH: the report has COUNT
# lines "<capture> <pixels of its swatch colour>", each capture showing
# more than LEAST_COLOURS colours and more than LEAST_SWATCH swatch pixels.
check_swatches() {
  [ "$(echo "$report" | wc -l)" -eq "$1" ] || fail "expected $1 captures"
  local shot swatch
  while read -r shot swatch; do
    check_colours "$shot" "$2"
    [ "$swatch" -gt "$3" ] || fail "$shot lacks its swatch colour ($swatch pixels)"
  done <<<"$report"
}

# check_differ A B WHAT: the two captures are not the same picture.
check_differ() {
  [ "$(convert "$1" -format '%#' info:)" != "$(convert "$2" -format '%#' info:)" ] || fail "$3 look the same"
}
