#!/usr/bin/env bash
# scripts/run.sh prints its usage line and exits 2 on an argument it does not understand
# (and on --help), before it sets up or builds anything; scripts/test.sh fails when its
# ctest selection holds no test, and passes when it holds one. Both run as copies in a
# scratch repository whose set-up installs nothing and whose project holds one test, from
# a build folder given as a relative path with a blank in it.
#   argumentTests.sh <scratch folder>
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/scripts" "$scratch/cmake"
cp "$here/scripts/run.sh" "$here/scripts/test.sh" "$scratch/scripts/"
cp "$here/cmake/toolchain-i686-w64-mingw32.cmake" "$here/cmake/mingwToolchain.cmake" "$here/cmake/testSigners.cmake" \
   "$scratch/cmake/"
printf '#!/usr/bin/env bash\necho "scratch set-up"\n' >"$scratch/scripts/setup.sh"
cat >"$scratch/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(scratch NONE)
enable_testing()
add_test(NAME the_only_test COMMAND ${CMAKE_COMMAND} -E echo the only test ran)
CMAKE
cd "$scratch" || exit 1
export VX_BUILD_DIR="rel build"

usage="usage: bash scripts/run.sh [--imports]"
# <arguments> <where the usage line goes: stdout or stderr>
while read -r where args; do
  before=$failures
  out=$(timeout 60 bash scripts/run.sh $args 2>/dev/null); rc=$?
  err=$(timeout 60 bash scripts/run.sh $args 2>&1 >/dev/null)
  shown=$([ "$where" = stdout ] && printf '%s' "$out" || printf '%s' "$err")
  [ "$rc" = 2 ] || fail "run.sh $args exited $rc, expected 2"
  case $shown in "$usage"*|*$'\n'"$usage"*) ;; *) fail "run.sh $args: no usage line on $where: $shown" ;; esac
  case $out$err in *"scratch set-up"*|*"== "*) fail "run.sh $args went on: $out$err" ;; esac
  [ -e "rel build" ] && fail "run.sh $args made its build folder"
  [ "$failures" = "$before" ] && echo "ok   run.sh $args: exit 2, usage on $where"
done <<'CASES'
stdout --help
stdout -h
stderr --import
stderr extra
stderr --imports extra
CASES

# <arguments> <expected exit: 0 or nonzero> <text the output must hold>
while read -r expect text args; do
  out=$(timeout 240 bash scripts/test.sh $args 2>&1); rc=$?
  if [ "$expect" = 0 ] && [ "$rc" != 0 ]; then fail "test.sh $args exited $rc: $out"; continue; fi
  if [ "$expect" != 0 ] && [ "$rc" = 0 ]; then fail "test.sh $args succeeded: $out"; continue; fi
  case $out in *"${text//_/ }"*) ;; *) fail "test.sh $args: no '${text//_/ }' in: $out" ;; esac
  echo "ok   test.sh $args: exit $rc"
done <<'CASES'
nonzero No_tests_were_found -R nomatch
0 100%_tests_passed -R the_only_test
0 100%_tests_passed
CASES
[ -f "$scratch/rel build/CMakeCache.txt" ] || fail "test.sh did not build into ./rel build"

[ "$failures" = 0 ] && echo "scripts ok" || echo "FAILED ($failures)"
