#!/usr/bin/env bash
# End-to-end raw development beside darktable-cli and rawtherapee-cli:
#   compare.sh SORVANE_RENDER HELPER [RUNS [PHOTO [WIDTH HEIGHT [NOISE]]]]
# Makes a DNG (RGGB, 14 bits, black 512, white 16383, ColorMatrix1,
# AsShotNeutral) of WIDTH x HEIGHT (default 6000 x 4000) from a photo, with
# Gaussian noise of NOISE raw units (default none) held to black .. white,
# then times RUNS (default 5) paired runs in alternating order with GNU
# time ("%e %M %U %S": wall seconds, peak RSS in KiB) and prints the medians and
# the ratios to darktable-cli, with sorvane-render's stage line (each
# stage's and each whole-image analysis's seconds) of its last run.
# Without a PHOTO it runs three cases: the chart photo of the samples at
# 24 megapixels, and a photo with clipped highlights (scikit-image's coffee
# photo, whose green reaches white, with noise 8) at 24 and at 48
# megapixels; for the clipped photo at 24 megapixels it also times
# sorvane-render on one processor against all of them (taskset), and for
# the one at 48 megapixels how long the GUI thread kept events waiting
# during the render (sorvane-render --gui-latency; it must stay under
# 50 ms).
# Then the CPSNR of sorvane-render --linear and of dcraw_emu -q 3 (both
# linear camera RGB with camera white balance) against the chart photo,
# on a smaller DNG of it.
# The other developers come from the benchmark packages (tools/setup.sh
# bench); a missing one is left out with a note.
set -euo pipefail
render=$1
helper=$2
runs=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
samples=${SORVANE_SAMPLES_DIR:-$here/../../../shared/samples}
chart=${SORVANE_BENCH_PHOTO:-$samples/jpeg/Canon_5DMkIII__K6A7945.jpg}
clipped=${SORVANE_BENCH_CLIPPED_PHOTO:-/usr/lib/python3/dist-packages/skimage/data/coffee.png}
gnutime=/usr/bin/time
[[ -x $gnutime ]] || { echo "GNU time is missing (tools/setup.sh bench)" >&2; exit 1; }

# The cases, each "label|photo|width|height|noise|extra", extra 1 for the
# one-processor scaling, 2 for the GUI latency.
cases=()
if (($# >= 4)); then
  cases+=("photo|$4|${5:-6000}|${6:-4000}|${7:-0}|0")
else
  cases+=("chart-24MP|$chart|6000|4000|0|0")
  if [[ -f $clipped ]]; then
    cases+=("clipped-24MP|$clipped|6000|4000|8|1" "clipped-48MP|$clipped|8484|5656|8|2")
  else
    echo "clipped-highlight photo $clipped is missing (python3-skimage): left out" >&2
  fi
fi

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
trap 'rm -rf "$work"' EXIT
tools=(sorvane)
command -v darktable-cli > /dev/null && tools+=(darktable) || echo "darktable-cli not installed: left out" >&2
command -v rawtherapee-cli > /dev/null && tools+=(rawtherapee) || echo "rawtherapee-cli not installed: left out" >&2
all_cpus=$(taskset -pc $$ | sed 's/.*: //')
first_cpu=$(echo "$all_cpus" | sed 's/[-,].*//')

# One timed run of a tool on $dng; appends "seconds kib" to its results
# file. sorvane1 is sorvane-render on the first processor only.
run_one() {
  local tool=$1 out=$work/out_$1.jpg log=$work/time_$1.txt
  rm -f "$out"
  case $tool in
    sorvane)
      "$gnutime" -f "%e %M %U %S" -o "$log" "$render" "$dng" "$out" > "$work/report.txt" ;;
    sorvane1)
      taskset -c "$first_cpu" "$gnutime" -f "%e %M %U %S" -o "$log" "$render" "$dng" "$out" > "$work/report1.txt" ;;
    darktable)
      local config=$work/dtconfig
      rm -rf "$config"; mkdir -p "$config"
      "$gnutime" -f "%e %M %U %S" -o "$log" darktable-cli "$dng" "$out" --apply-custom-presets false \
        --core --configdir "$config" --library :memory: --disable-opencl \
        --conf plugins/imageio/format/jpeg/quality=95 --conf write_sidecar_files=never > /dev/null 2>&1 ;;
    rawtherapee)
      "$gnutime" -f "%e %M %U %S" -o "$log" rawtherapee-cli -d -j95 -Y -o "$out" -c "$dng" > /dev/null 2>&1 ;;
  esac
  [[ -s $out ]] || { echo "$tool wrote no output" >&2; exit 1; }
  tail -n 1 "$log" | awk '{ print $1, $2, $3 + $4 }' >> "$work/results_$tool.txt"
}

# Paired runs of the given tools in alternating order.
paired() {
  local list=("$@") order i j
  for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then order=("${list[@]}"); else order=(); for ((j = ${#list[@]} - 1; j >= 0; --j)); do order+=("${list[$j]}"); done; fi
    for tool in "${order[@]}"; do run_one "$tool"; done
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$2" "$work/results_$1.txt" | median; }

for entry in "${cases[@]}"; do
  IFS='|' read -r label photo width height noise extra <<< "$entry"
  dng=$work/bench.dng
  "$helper" dng "$photo" "$dng" "$width" "$height" "$noise"
  rm -f "$work"/results_*.txt
  paired "${tools[@]}"
  echo "== $label: $(basename "$photo") ${width}x${height}, noise $noise, $runs paired runs"
  printf "%-12s %10s %12s %10s %10s %10s %10s\n" tool wall_s peak_mib cpu_s wall/dt rss/dt cpu/dt
  dt_wall= dt_rss= dt_cpu=
  if [[ -f $work/results_darktable.txt ]]; then
    dt_wall=$(column_median darktable 1)
    dt_rss=$(column_median darktable 2)
    dt_cpu=$(column_median darktable 3)
  fi
  for tool in "${tools[@]}"; do
    wall=$(column_median "$tool" 1)
    rss=$(column_median "$tool" 2)
    cpu=$(column_median "$tool" 3)
    if [[ -n $dt_wall ]]; then
      printf "%-12s %10.2f %12.1f %10.2f %10.3f %10.3f %10.3f\n" "$tool" "$wall" "$(echo "$rss / 1024" | bc -l)" "$cpu" \
        "$(echo "$wall / $dt_wall" | bc -l)" "$(echo "$rss / $dt_rss" | bc -l)" "$(echo "$cpu / $dt_cpu" | bc -l)"
    else
      printf "%-12s %10.2f %12.1f %10.2f %10s %10s %10s\n" "$tool" "$wall" "$(echo "$rss / 1024" | bc -l)" "$cpu" - - -
    fi
  done
  echo "sorvane-render stages: $(awk -F'\t' '$1 == "stages" { print $2 }' "$work/report.txt")"
  if ((extra == 2)); then
    rm -f "$work/latency.txt"
    for ((i = 0; i < runs; ++i)); do
      "$render" "$dng" "$work/out_latency.jpg" --gui-latency |
        awk -F'\t' '$1 == "gui_latency_ms" { split($2, f, " "); print f[2], f[4] }' >> "$work/latency.txt"
    done
    printf "sorvane-render GUI event latency during the render: max %.1f ms, p99 %.1f ms (medians of %d runs)\n" \
      "$(cut -d' ' -f1 "$work/latency.txt" | median)" "$(cut -d' ' -f2 "$work/latency.txt" | median)" "$runs"
  fi
  if ((extra == 1)); then
    rm -f "$work"/results_sorvane*.txt
    paired sorvane1 sorvane
    one=$(column_median sorvane1 1)
    many=$(column_median sorvane 1)
    printf "sorvane-render on processor %s: %.2f s, on %s: %.2f s, speed-up %.2f\n" "$first_cpu" "$one" "$all_cpus" \
      "$many" "$(echo "$one / $many" | bc -l)"
  fi
done

# Demosaic quality: linear camera RGB against the photo itself.
small=$work/cpsnr.dng
"$helper" dng "$chart" "$small" 1536 1024
"$render" "$small" "$work/linear.tif" --tiff16 --linear > /dev/null
echo "CPSNR sorvane-render --linear: $("$helper" cpsnr "$chart" "$work/linear.tif" 1536 1024) dB"
if command -v dcraw_emu > /dev/null; then
  cp "$small" "$work/dcraw.dng"
  dcraw_emu -q 3 -4 -T -o 0 -w "$work/dcraw.dng"
  echo "CPSNR dcraw_emu -q 3:          $("$helper" cpsnr "$chart" "$work/dcraw.dng.tiff" 1536 1024) dB"
fi
