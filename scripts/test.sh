#!/usr/bin/env bash
# Installs what is missing, builds the DLLs and every test program of the 32-bit build and
# of the 64-bit one (build/x64, built by the first), and runs the whole suite under Wine.
# Extra arguments go to ctest; a selection that holds no test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -ms -- "${VX_BUILD_DIR:-$here/build}")

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -C "$here/cmake/testSigners.cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
