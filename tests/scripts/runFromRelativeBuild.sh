#!/usr/bin/env bash
# The main job, scripts/run.sh --imports, with VX_BUILD_DIR a relative path with a blank
# in it ("../a folder/../../.." from a scratch folder inside the build folder of this test
# run, no link): it runs to its end, every call pushes 0, and the calls went through the
# access service double and then through vxIpc.dll beside the plug-in, as the log's route
# lines say too.
#   runFromRelativeBuild.sh <build folder> <scratch folder inside it>
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
scratch=$2
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/a folder"
cd "$scratch/a folder" || exit 1
relative="../a folder/$(realpath -ms --relative-to="$PWD" "$build")"
[ "$(realpath -ms "$relative")" = "$(realpath -ms "$build")" ] || fail "$relative does not name $build"
echo "VX_BUILD_DIR=$relative"
out=$(VX_BUILD_DIR=$relative timeout 800 bash "$here/scripts/run.sh" --imports 2>&1)
rc=$?
printf '%s\n' "$out"
echo "----"
[ "$rc" = 0 ] || fail "run.sh exited $rc"
pushed=$(printf '%s\n' "$out" | grep -c ' pushed ')
[ "$pushed" = 12 ] || fail "$pushed calls reported, expected 12 (6 exports, 2 routes)"
printf '%s\n' "$out" | grep ' pushed ' | grep -v ' pushed     0  (success)' | sed 's/^/FAIL not 0: /' | grep . && failures=$((failures + 1))
for text in "via access service double in process" "via vxIpc.dll beside the plug-in" \
            "'InstallerService' Started through the access service" \
            "'InstallerService' Started through vxIpc.dll beside the plug-in: " "imports:" "stripped size: "; do
  case $out in *"$text"*) ;; *) fail "no '$text' in the output" ;; esac
done
[ "$failures" = 0 ] && echo "run ok" || echo "FAILED ($failures)"
