#!/usr/bin/env bash
# Benchmark of the shared client log, in both builds. Builds what is missing, runs
# logbench.exe of the 32-bit build (build/benchmarks/logbench) and then that of the
# 64-bit build (build/x64/benchmarks/logbench) under Wine, each in a fresh prefix of its
# own, and prints the figures of each, one "name: value unit" a line, under a heading
# that names the build.
#
#   scripts/bench.sh [seconds-per-figure]     (default 1; each run takes about ten
#                                              times as long)
# VX_BUILD_DIR selects another build folder (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -ms -- "${VX_BUILD_DIR:-$here/build}")

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -C "$here/cmake/testSigners.cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target logbench logbench_worker vx_x64-configure >/dev/null
cmake --build "$build/x64" -j"$(nproc)" --target logbench logbench_worker >/dev/null

export VX_WINE_ROOT=$build/wine
for side in "32-bit (i686)|$build|bench" "64-bit (x86_64)|$build/x64|bench_x64"; do
  IFS='|' read -r title folder name <<< "$side"
  printf '== %s\n' "$title"
  VX_TEST_NAME=$name VX_KEEP_PREFIX=0 "$here/cmake/wine-run.sh" "$folder/benchmarks/logbench/logbench.exe" "$@" |
    tr -d '\r'
done
