#!/usr/bin/env bash
# Configures fresh 32-bit build folders (nothing cached before) as scripts/test.sh does,
# and the 64-bit build inside each (its configure step alone), then compares the build
# settings that the 64-bit build takes over: each has the 32-bit build's value, tests on
# or off alike, and with tests on, ctest of the 32-bit folder lists the 64-bit tests too.
#   freshSettings.sh <scratch folder>
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# <folder name> <extra configure arguments...>
while read -r name args; do
  build=$scratch/$name
  rm -rf "$build"
  if ! out=$(cmake -S "$here" -B "$build" -C "$here/cmake/testSigners.cmake" \
               -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
               -DCMAKE_BUILD_TYPE=Release $args 2>&1) ||
     ! out=$(cmake --build "$build" --target vx_x64-configure 2>&1); then
    fail "$name: configuring failed: $out"
    continue
  fi
  before=$failures
  for setting in VX_BUILD_TESTS VX_TEST_SIGNERS VX_SETUP_KEY_WORD VX_SIGNER_NAME_1 VX_SIGNER_NAME_2 \
                 VX_SIGNER_NAME_3 VX_SIGNER_NAME_4 VX_SIGNER_NAME_5 VX_SETUP_SERVICE_NAME CMAKE_BUILD_TYPE; do
    x86=$(cached "$build" "$setting") x64=$(cached "$build/x64" "$setting")
    [ -n "$x86" ] || fail "$name: $setting has no value in the 32-bit build"
    [ "$x86" = "$x64" ] || fail "$name: $setting is '$x86' in the 32-bit build, '$x64' in the 64-bit one"
  done
  listed=$(cd "$build" && ctest -N 2>/dev/null)
  x64_tests=$(printf '%s\n' "$listed" | grep -c '_x64$')
  all_tests=$(printf '%s\n' "$listed" | grep -c 'Test *#')
  if [ "$(cached "$build" VX_BUILD_TESTS)" = ON ]; then
    [ "$x64_tests" -gt 0 ] || fail "$name: ctest lists no 64-bit test"
  else
    [ "$all_tests" = 0 ] || fail "$name: ctest lists $all_tests tests with the tests off"
  fi
  [ "$failures" = "$before" ] && echo "ok   $name: the same settings in both builds ($x64_tests 64-bit tests of $all_tests)"
done <<'CASES'
tests-on
tests-off -DVX_BUILD_TESTS=OFF
CASES
rm -rf "$scratch"
[ "$failures" = 0 ] && echo "settings ok" || echo "FAILED ($failures)"
