#!/usr/bin/env bash
# A render's share of a busy machine, beside darktable-cli:
#   contention.sh SORVANE_RENDER HELPER [RUNS]
# Makes DNGs of the clipped-highlight photo (scikit-image's coffee photo,
# noise 8) at 6 and at 24 megapixels, and times each tool on four
# processors (taskset) alone, then with four normal-priority busy loops,
# one pinned to each of those processors. Each timed run is "wall seconds,
# processor seconds" (GNU time); RUNS (default 3) paired runs in
# alternating order, medians. A render the user waits for must keep its
# fair share: with the loops it takes at most 2.5 times as long as
# without them, and no longer than darktable-cli with them. A run that
# takes over SORVANE_CONTENTION_LIMIT seconds (default 300) is stopped
# and counted at the limit.
# SORVANE_BASELINE_RENDER names another build of sorvane-render to time
# in the same runs (an older one, for comparison).
set -euo pipefail
render=$1
helper=$2
runs=${3:-3}
limit=${SORVANE_CONTENTION_LIMIT:-300}
clipped=${SORVANE_BENCH_CLIPPED_PHOTO:-/usr/lib/python3/dist-packages/skimage/data/coffee.png}
gnutime=/usr/bin/time
[[ -x $gnutime ]] || { echo "GNU time is missing (tools/setup.sh bench)" >&2; exit 1; }
[[ -f $clipped ]] || { echo "clipped-highlight photo $clipped is missing (python3-skimage)" >&2; exit 1; }

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2> /dev/null || true; done
  loops=()
}
trap 'stop_loops; rm -rf "$work"' EXIT

# The first four processors of this shell's affinity mask.
cpus=$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:4]))')
(($(echo "$cpus" | tr ',' '\n' | wc -l) == 4)) || { echo "four processors are needed, found $cpus" >&2; exit 1; }

tools=(sorvane)
[[ -n ${SORVANE_BASELINE_RENDER:-} ]] && tools+=(baseline)
command -v darktable-cli > /dev/null && tools+=(darktable) || echo "darktable-cli not installed: left out" >&2

# One timed run of a tool on $dng on the four processors; appends "wall
# cpu" to its results file for the current setting.
run_one() {
  local tool=$1 out=$work/out_$1.jpg log=$work/time_$1.txt command
  rm -f "$out" "$log"
  case $tool in
    sorvane) command=("$render" "$dng" "$out") ;;
    baseline) command=("$SORVANE_BASELINE_RENDER" "$dng" "$out") ;;
    darktable)
      rm -rf "$work/dtconfig"; mkdir -p "$work/dtconfig"
      command=(darktable-cli "$dng" "$out" --apply-custom-presets false --core --configdir "$work/dtconfig"
        --library :memory: --disable-opencl --conf plugins/imageio/format/jpeg/quality=95
        --conf write_sidecar_files=never) ;;
  esac
  if taskset -c "$cpus" timeout "$limit" "$gnutime" -f "%e %U %S" -o "$log" "${command[@]}" > /dev/null 2>&1 \
      && [[ -s $out ]]; then
    tail -n 1 "$log" | awk '{ print $1, $2 + $3 }' >> "$work/results_${tool}_$setting.txt"
  else
    echo "$tool did not finish within $limit s ($setting)" >&2
    echo "$limit $limit" >> "$work/results_${tool}_$setting.txt"
  fi
}

paired() {
  local i j order
  for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then order=("${tools[@]}"); else order=(); for ((j = ${#tools[@]} - 1; j >= 0; --j)); do order+=("${tools[$j]}"); done; fi
    for tool in "${order[@]}"; do run_one "$tool"; done
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$3" "$work/results_$1_$2.txt" | median; }

status=0
for entry in "6MP|3000|2000" "24MP|6000|4000"; do
  IFS='|' read -r label width height <<< "$entry"
  dng=$work/bench.dng
  "$helper" dng "$clipped" "$dng" "$width" "$height" 8 2> /dev/null
  rm -f "$work"/results_*.txt
  setting=alone
  paired
  setting=loaded
  for cpu in ${cpus//,/ }; do
    taskset -c "$cpu" bash -c 'while :; do :; done' &
    loops+=($!)
  done
  paired
  stop_loops
  echo "== clipped-$label: coffee ${width}x${height}, noise 8, processors $cpus, $runs paired runs"
  printf "%-10s %9s %9s %11s %11s %9s %9s\n" tool alone_s cpu_s loaded_s cpu_s loaded/alone loaded/dt
  dt_loaded=
  [[ -f $work/results_darktable_loaded.txt ]] && dt_loaded=$(column_median darktable loaded 1)
  for tool in "${tools[@]}"; do
    alone=$(column_median "$tool" alone 1)
    loaded=$(column_median "$tool" loaded 1)
    slowdown=$(echo "$loaded / $alone" | bc -l)
    versus=-
    [[ -n $dt_loaded ]] && versus=$(printf "%.3f" "$(echo "$loaded / $dt_loaded" | bc -l)")
    printf "%-10s %9.2f %9.2f %11.2f %11.2f %9.2f %9s\n" "$tool" "$alone" "$(column_median "$tool" alone 2)" \
      "$loaded" "$(column_median "$tool" loaded 2)" "$slowdown" "$versus"
    if [[ $tool == sorvane ]]; then
      if (($(echo "$slowdown > 2.5" | bc -l))); then echo "sorvane-render: loaded over 2.5 x alone"; status=1; fi
      if [[ $versus != - ]] && (($(echo "$versus > 1" | bc -l))); then echo "sorvane-render: loaded slower than darktable-cli"; status=1; fi
    fi
  done
done
exit $status
