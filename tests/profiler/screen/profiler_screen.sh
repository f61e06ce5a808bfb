#!/usr/bin/env bash
# The profiler's dialogs under Xvfb, captured with ImageMagick's import: the
# noise, sensor and light-source inspectors and the profile browser in its
# manage and select modes, the profiler dialog in both modes beside its
# chart tool, and the sensor inspector opened by the dialog after its build.
# Each capture must show its dialog (more than a few colours) and no two
# may be the same picture.
set -uo pipefail
program=$1
outdir=$2
. "$(dirname "$0")/../../app/screen_env.sh"
run_capture 150 1280x800
shots=()
for name in noise sensor light manage select dialog_sensor sensor_built dialog_light; do
  shot=$outdir/profiler_${name}_xvfb.png
  check_colours "$shot" 8
  shots+=("$shot")
done
for ((i = 1; i < ${#shots[@]}; ++i)); do
  check_differ "${shots[i-1]}" "${shots[i]}" "${shots[i-1]##*/} and ${shots[i]##*/}"
done
# After a build on the chart shot, the sensor inspector's response view
# shows its curves inside the plot, not only the axes.
curve=$(echo "$report" | sed -n 's/.*profiler_sensor_built_xvfb.png curve pixels \([0-9]*\)$/\1/p')
[ -n "$curve" ] || fail "no curve count for the built sensor profile"
[ "$curve" -gt 150 ] || fail "the built sensor profile's response view shows $curve curve pixels"
echo "captures: ${shots[*]}"
