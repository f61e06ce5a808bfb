#!/usr/bin/env bash
# End-to-end raw development beside darktable-cli and rawtherapee-cli:
#   compare.sh SORVANE_RENDER HELPER [RUNS]
# Makes a 24-megapixel DNG (6000 x 4000, RGGB, 14 bits, black 512, white
# 16383, ColorMatrix1, AsShotNeutral) from a sample JPEG, then times RUNS
# (default 5) paired runs in alternating order with GNU time ("%e %M": wall
# seconds, peak RSS in KiB) and prints the medians and the ratios to
# darktable-cli. Then the CPSNR of sorvane-render --linear and of
# dcraw_emu -q 3 (both linear camera RGB with camera white balance) against
# the photo the DNG was made from, on a smaller DNG of the same photo.
# The other developers come from the benchmark packages (tools/setup.sh
# bench); a missing one is left out with a note.
set -euo pipefail
render=$1
helper=$2
runs=${3:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
samples=${SORVANE_SAMPLES_DIR:-$here/../../../shared/samples}
photo=${SORVANE_BENCH_PHOTO:-$samples/jpeg/Canon_5DMkIII__K6A7945.jpg}
gnutime=/usr/bin/time
[[ -x $gnutime ]] || { echo "GNU time is missing (tools/setup.sh bench)" >&2; exit 1; }

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
trap 'rm -rf "$work"' EXIT
dng=$work/bench24.dng
"$helper" dng "$photo" "$dng" 6000 4000

tools=(sorvane)
command -v darktable-cli > /dev/null && tools+=(darktable) || echo "darktable-cli not installed: left out" >&2
command -v rawtherapee-cli > /dev/null && tools+=(rawtherapee) || echo "rawtherapee-cli not installed: left out" >&2

# One timed run of a tool; appends "seconds kib" to its results file.
run_one() {
  local tool=$1 out=$work/out_$1.jpg log=$work/time_$1.txt
  rm -f "$out"
  case $tool in
    sorvane)
      "$gnutime" -f "%e %M" -o "$log" "$render" "$dng" "$out" > "$work/report.txt" ;;
    darktable)
      local config=$work/dtconfig
      rm -rf "$config"; mkdir -p "$config"
      "$gnutime" -f "%e %M" -o "$log" darktable-cli "$dng" "$out" --apply-custom-presets false \
        --core --configdir "$config" --library :memory: --disable-opencl \
        --conf plugins/imageio/format/jpeg/quality=95 --conf write_sidecar_files=never > /dev/null 2>&1 ;;
    rawtherapee)
      "$gnutime" -f "%e %M" -o "$log" rawtherapee-cli -d -j95 -Y -o "$out" -c "$dng" > /dev/null 2>&1 ;;
  esac
  [[ -s $out ]] || { echo "$tool wrote no output" >&2; exit 1; }
  tail -n 1 "$log" >> "$work/results_$tool.txt"
}

for ((i = 0; i < runs; ++i)); do
  if ((i % 2 == 0)); then order=("${tools[@]}"); else order=(); for ((j = ${#tools[@]} - 1; j >= 0; --j)); do order+=("${tools[$j]}"); done; fi
  for tool in "${order[@]}"; do run_one "$tool"; done
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf "%-12s %10s %12s %10s %10s\n" tool wall_s peak_mib wall/dt rss/dt
dt_wall= dt_rss=
if [[ -f $work/results_darktable.txt ]]; then
  dt_wall=$(cut -d' ' -f1 "$work/results_darktable.txt" | median)
  dt_rss=$(cut -d' ' -f2 "$work/results_darktable.txt" | median)
fi
for tool in "${tools[@]}"; do
  wall=$(cut -d' ' -f1 "$work/results_$tool.txt" | median)
  rss=$(cut -d' ' -f2 "$work/results_$tool.txt" | median)
  if [[ -n $dt_wall ]]; then
    printf "%-12s %10.2f %12.1f %10.3f %10.3f\n" "$tool" "$wall" "$(echo "$rss / 1024" | bc -l)" \
      "$(echo "$wall / $dt_wall" | bc -l)" "$(echo "$rss / $dt_rss" | bc -l)"
  else
    printf "%-12s %10.2f %12.1f %10s %10s\n" "$tool" "$wall" "$(echo "$rss / 1024" | bc -l)" - -
  fi
done
echo "sorvane-render stages: $(awk -F'\t' '$1 == "stages" { print $2 }' "$work/report.txt")"

# Demosaic quality: linear camera RGB against the photo itself.
small=$work/cpsnr.dng
"$helper" dng "$photo" "$small" 1536 1024
"$render" "$small" "$work/linear.tif" --tiff16 --linear > /dev/null
echo "CPSNR sorvane-render --linear: $("$helper" cpsnr "$photo" "$work/linear.tif" 1536 1024) dB"
if command -v dcraw_emu > /dev/null; then
  cp "$small" "$work/dcraw.dng"
  dcraw_emu -q 3 -4 -T -o 0 -w "$work/dcraw.dng"
  echo "CPSNR dcraw_emu -q 3:          $("$helper" cpsnr "$photo" "$work/dcraw.dng.tiff" 1536 1024) dB"
fi
