#!/usr/bin/env bash
# The fuzz targets of the readers of other users' bytes (fuzz/), built natively with the
# host's clang, libFuzzer and the address and undefined-behaviour sanitizers, apart from
# the cross build. Each target first runs its seed corpus (fuzz/corpus/<target>) as a
# regression set, then fuzzes for the given time.
#
#   scripts/fuzz.sh [target|all] [seconds]    default: all, 60 seconds each
#   scripts/fuzz.sh build                     only builds the targets
#
# A run keeps its work in <build>/native-fuzz/runs/<target>/: the inputs it found
# (corpus/, reused by the next run), what it ran into (artifacts/: crash-*, leak-*,
# timeout-*, each a file to replay with `<build>/native-fuzz/<target> <file>`) and its
# log (fuzz.log). Exit status 0 only when every target ran its time without a finding.
# VX_BUILD_DIR: the build folder (default: build); VX_FUZZ_JOBS: targets at once with
# `all` (default: the number of cores); VX_FUZZ_TIMEOUT: seconds one input may take before
# it counts as a hang (default 25; more on a machine so loaded that a run can stall);
# VX_FUZZ_PREBUILT=1: run the targets as built; VX_FUZZ_CXX: the compiler (default clang++).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
native=$build/native-fuzz
which=${1:-all}
seconds=${2:-60}
jobs=${VX_FUZZ_JOBS:-$(nproc)}
hang=${VX_FUZZ_TIMEOUT:-25}

case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

if [ "${VX_FUZZ_PREBUILT:-0}" != 1 ]; then
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$here/fuzz" -B "$native" -DCMAKE_CXX_COMPILER="${VX_FUZZ_CXX:-clang++}" >/dev/null
  fi
  cmake --build "$native" -j"$(nproc)" >/dev/null
fi
[ "$which" = build ] && exit 0

mapfile -t known < "$native/targets.txt"
if [ "$which" = all ]; then
  targets=("${known[@]}")
else
  if ! printf '%s\n' "${known[@]}" | grep -qx -- "$which"; then
    echo "fuzz.sh: no target '$which'; the targets are: all ${known[*]}" >&2
    exit 2
  fi
  targets=("$which")
fi

# One target: the seeds, then `seconds` of fuzzing. A run that outlives its time by far
# (a hang libFuzzer did not catch) is ended.
run() {
  local target=$1 work=$native/runs/$1 rc=0
  mkdir -p "$work/corpus" "$work/artifacts"
  touch "$work/started"
  timeout --kill-after=30 $((seconds + 300)) "$native/$target" -max_total_time="$seconds" -timeout="$hang" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "$here/fuzz/corpus/$target" >"$work/fuzz.log" 2>&1 || rc=$?
  local found
  found=$(find "$work/artifacts" -type f -newer "$work/started" 2>/dev/null | head -1)
  if [ "$rc" = 0 ] && [ -z "$found" ]; then
    echo "$target: $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/fuzz.log" | grep -Eo '[0-9]+$' || echo '?') runs in ${seconds} s, no finding"
    return 0
  fi
  echo "$target: FAILED (exit $rc)${found:+, input $found}; log $work/fuzz.log"
  grep -E 'rule broken|ERROR: |SUMMARY:' "$work/fuzz.log" | head -5 | sed 's/^/  /'
  return 1
}

failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
