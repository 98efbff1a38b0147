#!/usr/bin/env bash
# Builds the plug-in, its test doubles and the example installer, runs the example
# silently under Wine with the log at level 4: first against the access service double
# in a process of its own (found in the running object table, its interfaces carried by
# vxServiceProxy.dll registered in the prefix), then once more without it, so that the
# calls fall back to vxIpc.dll (the double) beside the plug-in. It shows what each call
# returned and which route it took, what the calls wrote into the shared client log, and
# what the built DLL is made of.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
example=$here/nsis/examples/vxInstallerClientExample.nsi
work=$build/run
dll=$build/vxInstallerClient.dll
ipc=$build/testdoubles/vxIpc/vxIpc.dll
server=$build/testdoubles/accessServer/accessServer.exe
proxy=$build/testdoubles/serviceProxy/vxServiceProxy.dll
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

# --- The access service in a process of its own, and the route of each call.
# A batch starts the access service double in the background, waits (bounded) until its
# factory is registered, runs the installer and stops the double, all under one
# wineserver; the double ends by itself after 60 s in any case.
server_batch() {  # <installer> <folder for the double's files>
  local exe="\"$(winpath "$server")\"" ready="\"$(winpath "$2/ready")\""
  printf '@echo off\r\n'
  printf 'start "" /b %s serve --ready %s --record "%s" --timeout 60000\r\n' "$exe" "$ready" "$(winpath "$2/record.txt")"
  printf '%s wait --ready %s --timeout 10000\r\n' "$exe" "$ready"
  printf 'if errorlevel 1 goto stop\r\n"%s" /S\r\n' "$(winpath "$1")"
  printf ':stop\r\n%s stop --ready %s --timeout 10000\r\n' "$exe" "$ready"
}

# Prints each call's result and the route it took, from what the doubles recorded.
show_routes() {  # <results file> <access service record> <vxIpc.dll record>
  local export value op route pid
  pid=$(sed -n 's/^serve\t//p' "$2" 2>/dev/null | head -n1 || true)
  tr -d '\r' <"$1" | while IFS='=' read -r export value; do
    case $export in
      *Install*W) op=install ;; *Unadvertise*) op=unadvertise ;; *Advertise*) op=advertise ;; *) op="" ;;
    esac
    if [ -z "$op" ]; then
      route="legacy setup service, pipe \\\\.\\pipe\\VorlaSetupService"
      [ "$value" = -1 ] && route="$route (the pipe call failed)"
    elif grep -q "^$op"$'\t' "$2" 2>/dev/null; then
      route="access service double in process $pid (running object table, cross-process)"
    elif grep -q "^$op"$'\t' "$3" 2>/dev/null; then
      route="vxIpc.dll beside the plug-in"
    else
      route="no service reached"
    fi
    printf '  %-34s pushed %-5s via %s\n' "$export" "$value" "$route"
  done
}

run_example() {  # <kind> <route: access-service | fallback>
  local kind=$1 route=$2 folder=$work/$1-$2 rc=0
  mkdir -p "$folder"
  rm -f "$work/example-$kind.results.txt"
  export VXIPC_RECORD; VXIPC_RECORD=$(winpath "$folder/vxIpc-record.txt")
  # Bounded: a frozen access service would make the client's lookup block.
  if [ "$route" = access-service ]; then
    server_batch "$work/example-$kind.exe" "$folder" >"$folder/run.cmd"
    VX_KEEP_PREFIX=1 timeout 120 "$wine_run" cmd /c "$(winpath "$folder/run.cmd")" || rc=$?
  else
    VX_KEEP_PREFIX=1 timeout 120 "$wine_run" "$work/example-$kind.exe" /S || rc=$?
  fi
  if [ "$rc" = 124 ]; then
    echo "example-$kind.exe ($route) did not finish within 120 s; ending the prefix's processes"
    WINEPREFIX=$prefix wineserver -k || true
  fi
  echo "example-$kind.exe ($route) exited $rc; pushed results and routes:"
  if [ -f "$work/example-$kind.results.txt" ]; then
    show_routes "$work/example-$kind.results.txt" "$folder/record.txt" "$folder/vxIpc-record.txt"
  else
    echo "  (no results written)"
  fi
  if [ -f "$folder/record.txt" ]; then
    echo "  what the access service double received (its record):"
    sed 's/^/    /' "$folder/record.txt"
  fi
}

routes=(fallback)
if [ -f "$server" ] && [ -f "$proxy" ]; then
  # The proxy/stub DLL registers itself in the prefix's 32-bit registry view.
  VX_KEEP_PREFIX=1 "$wine_run" regsvr32 /s "$(winpath "$proxy")"
  echo "registered $proxy in the prefix (32-bit view)"
  routes=(access-service fallback)
else
  echo "NOTE: no access service double or proxy/stub DLL built; only the vxIpc.dll fallback runs"
fi
for route in "${routes[@]}"; do
  for kind in "${kinds[@]}"; do
    run_example "$kind" "$route"
  done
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
