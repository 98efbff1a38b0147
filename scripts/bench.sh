#!/usr/bin/env bash
# Benchmark of the shared client log. Builds what is missing, runs
# build/benchmarks/logbench/logbench.exe under Wine in a fresh prefix of its own
# (VX_TEST_NAME=bench), and prints its figures, one "name: value unit" a line.
#
#   scripts/bench.sh [seconds-per-figure]     (default 1; the whole run takes about
#                                              ten times as long)
# VX_BUILD_DIR selects another build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -ms -- "${VX_BUILD_DIR:-$here/build}")

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -C "$here/cmake/testSigners.cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target logbench logbench_worker >/dev/null

export VX_WINE_ROOT=$build/wine VX_TEST_NAME=bench
VX_KEEP_PREFIX=0 "$here/cmake/wine-run.sh" "$build/benchmarks/logbench/logbench.exe" "$@" | tr -d '\r'
