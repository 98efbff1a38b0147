#!/usr/bin/env bash
# Builds the plug-in, its test doubles and the example installer, runs the example
# silently under Wine with vxIpc.dll (the double) beside the plug-in and the log at
# level 4, and shows what each call returned, what the calls wrote into the shared
# client log, and what the built DLL is made of.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
example=$here/nsis/examples/vxInstallerClientExample.nsi
work=$build/run
dll=$build/vxInstallerClient.dll
ipc=$build/testdoubles/vxIpc/vxIpc.dll
objdump=i686-w64-mingw32-objdump
strip=i686-w64-mingw32-strip

section() { printf '\n== %s\n' "$*"; }
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

section "Setting up"
bash "$here/scripts/setup.sh"

section "Building"
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
echo "built $dll"

rm -rf "$work"
mkdir -p "$work"
ipc_define=()
if [ -f "$ipc" ]; then
  echo "embedding the vxIpc.dll double $ipc as the default service beside the plug-in"
  ipc_define=("-DVX_IPC=$ipc")
else
  echo "NOTE: no vxIpc.dll double at $ipc; the installer runs without it (no service reachable)"
fi

kinds=(unicode ansi)
for kind in "${kinds[@]}"; do
  defines=("-DVX_PLUGINS=$build/Plugins" "-DVX_OUTFILE=$work/example-$kind.exe"
           "-DVX_RESULTS_FILE=$(winpath "$work/example-$kind.results.txt")" "${ipc_define[@]}")
  [ "$kind" = ansi ] && defines+=(-DVX_ANSI)
  makensis -V2 "${defines[@]}" "$example" >/dev/null
  echo "built $work/example-$kind.exe"
done

section "Running the example installers under Wine"
export VX_WINE_ROOT=$build/wine VX_TEST_NAME=run
wine_run=$here/cmake/wine-run.sh
prefix=$VX_WINE_ROOT/prefixes/$VX_TEST_NAME
# A fresh prefix with the shared client log at level 4 (32-bit registry view).
VX_KEEP_PREFIX=0 "$wine_run" reg add 'HKLM\SOFTWARE\Vorla Zidade\Logging' /v Level /t REG_SZ /d 4 \
  /f /reg:32 >/dev/null
default_log="$prefix/drive_c/users/Public/Vorla Zidade/Logging/VorlaClient.log"
find_log() {
  if [ -f "$default_log" ]; then echo "$default_log"; return; fi
  find "$prefix/drive_c" -name VorlaClient.log -print -quit 2>/dev/null || true
}
log=$(find_log)
lines_before=0
[ -n "$log" ] && lines_before=$(wc -l <"$log")

for kind in "${kinds[@]}"; do
  rc=0
  VX_KEEP_PREFIX=1 "$wine_run" "$work/example-$kind.exe" /S || rc=$?
  echo "example-$kind.exe exited $rc; pushed results:"
  if [ -f "$work/example-$kind.results.txt" ]; then
    tr -d '\r' <"$work/example-$kind.results.txt" | sed 's/^/  /; s/=/ pushed /'
  else
    echo "  (no results written)"
  fi
done

section "Lines the calls added to the shared client log"
log=$(find_log)
if [ -n "$log" ]; then
  echo "$log"
  tail -n +"$((lines_before + 1))" "$log" | tr -d '\r' | sed 's/^/  /'
else
  echo "no VorlaClient.log under $prefix/drive_c"
fi

section "The DLL"
file "$dll"
cp "$dll" "$work/stripped.dll"
"$strip" "$work/stripped.dll"
echo "stripped size: $(stat -c %s "$work/stripped.dll") bytes"
echo "imports:"
"$objdump" -p "$dll" | sed -n '/^The Import Tables/,/^The Export Tables/p' | awk '
  /^\tDLL Name: / { if (dll) print "  " dll ": " names; dll = $3; names = ""; next }
  dll && /^\t[0-9a-f]+\t/ { names = names (names ? " " : "") $NF }
  END { if (dll) print "  " dll ": " names }' | fold -s -w 110 | sed '2,$s/^\([^ ]\)/      \1/'
echo "exports:"
"$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\t\[ *[0-9]*\] /  /p'
echo "version strings:"
python3 "$here/scripts/versionStrings.py" "$dll" | sed 's/^/  /'
