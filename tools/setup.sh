#!/usr/bin/env bash
# Sets up a Debian 12 machine for Sorvane and builds it.
#   tools/setup.sh run    install what is missing, build, run the program
#   tools/setup.sh test [CMake options...]
#                         install what is missing, build (configured with
#                         the given options too), run every test
#   tools/setup.sh bench  also install the benchmark-only packages (other raw
#                         developers to compare with), build with the
#                         benchmarks, and run the render comparison
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-run}
build=${SORVANE_BUILD_DIR:-$here/build}
jobs=$(nproc)

install_missing() {
  local list=${1:-$here/tools/packages.txt}
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# The colour-map tests read and write XMP under a comma-decimal locale.
generate_locales() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "Generating the de_DE.UTF-8 locale"
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}

configure_and_build() {
  cmake -S "$here" -B "$build" -G Ninja "$@"
  cmake --build "$build" -j "$jobs"
}

install_missing
generate_locales
case "$mode" in
  run)
    configure_and_build -DSORVANE_BUILD_TESTS=OFF
    if [ -x "$build/src/app/Sorvane64" ]; then
      exec "$build/src/app/Sorvane64" "${@:2}"
    fi
    echo "Sorvane is built in $build, but $build/src/app/Sorvane64 is missing." >&2
    exit 1
    ;;
  test)
    configure_and_build -DSORVANE_BUILD_TESTS=ON "${@:2}"
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
    ;;
  bench)
    install_missing "$here/tools/packages-bench.txt"
    configure_and_build -DSORVANE_BUILD_TESTS=OFF -DSORVANE_BUILD_BENCH=ON
    cmake --build "$build" --target bench_sorvane_render_compare
    ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
