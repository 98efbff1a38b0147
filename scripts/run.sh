#!/usr/bin/env bash
# Builds the plug-in, its test doubles and the example installer, and runs the example
# silently under Wine in both widths with the log at level 4, twice: first against the
# access service double in a process of its own (found in the running object table, its
# interfaces carried by vxServiceProxy.dll registered in the prefix), then without it, so
# that the calls fall back to vxIpc.dll (the double) beside the plug-in. In both runs the
# ANSI install reaches the setup-service peer running as the service "VorlaSetupService".
# For each call it prints the pushed result, its meaning, the route it took and what
# reached the double or the peer; then what the access service double received, the lines
# the calls added to the shared client log and the DLL's type, size, exports and version.
# `--imports` adds the DLL's imports.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: bash scripts/run.sh [--imports]   (VX_BUILD_DIR=<folder> selects the build folder)"; }
show_imports=0
for arg in "$@"; do
  case $arg in
    --imports) show_imports=1 ;;
    -h|--help) usage; exit 2 ;;
    *) echo "run.sh: unknown argument: $arg" >&2; usage >&2; exit 2 ;;
  esac
done
# Absolute: makensis reads its paths from the script's folder, and the batches from C:.
build=$(realpath -ms -- "${VX_BUILD_DIR:-$here/build}")
example=$here/nsis/examples/vxInstallerClientExample.nsi
work=$build/run
dll=$build/vxInstallerClient.dll
ipc=$build/testdoubles/vxIpc/vxIpc.dll
server=$build/testdoubles/accessServer/accessServer.exe
proxy=$build/testdoubles/serviceProxy/vxServiceProxy.dll
peer=$build/peers/setupService/setupServicePeer.exe

section() { printf '\n== %s\n' "$*"; }
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

section "Setting up"
bash "$here/scripts/setup.sh"

section "Building"
# A build folder that is already set up keeps its own settings.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -C "$here/cmake/testSigners.cmake" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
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

# --- Each installer in one batch under one wineserver: on the access-service route the
# access service double starts in the background first (the batch waits, bounded, until
# its factory is registered; it ends by itself after 60 s in any case); for the ANSI
# installer the setup-service peer starts as the service, because the service control
# manager of the prefix must see it as the service while the ANSI install runs.
# cmd reads a batch file in the OEM code page, which cannot carry every character of a
# path, so the paths come in through the environment (batch_paths).
run_batch() {  # <kind> <route>
  local kind=$1 route=$2
  printf '@echo off\r\n'
  if [ "$route" = access-service ]; then
    printf 'start "" /b "%%VX_RUN_SERVER%%" serve --ready "%%VX_RUN_READY%%" --record "%%VX_RUN_RECORD%%" --timeout 60000\r\n'
    printf '"%%VX_RUN_SERVER%%" wait --ready "%%VX_RUN_READY%%" --timeout 10000\r\n'
    printf 'echo vx-server-ready %%errorlevel%%\r\n'
  fi
  if [ "$kind" = ansi ] && [ -f "$peer" ]; then
    printf '"%%VX_RUN_PEER%%" --start-service --dir "%%VX_RUN_PEER_DIR%%" --ready "%%VX_RUN_PEER_READY%%" --requests 2 --timeout 60000 --reply word --result 0\r\n'
    printf 'echo vx-peer-start %%errorlevel%%\r\n'
  fi
  printf '"%%VX_RUN_INSTALLER%%" /S\r\n'
  printf 'echo vx-installer %%errorlevel%%\r\n'
  if [ "$kind" = ansi ] && [ -f "$peer" ]; then
    printf '"%%VX_RUN_PEER%%" --stop-service\r\n'
  fi
  if [ "$route" = access-service ]; then
    printf '"%%VX_RUN_SERVER%%" stop --ready "%%VX_RUN_READY%%" --timeout 10000\r\n'
    printf 'echo vx-server-stop %%errorlevel%%\r\n'
  fi
}
batch_paths() {  # <kind> <folder>
  export VX_RUN_SERVER VX_RUN_READY VX_RUN_RECORD VX_RUN_PEER VX_RUN_PEER_DIR VX_RUN_PEER_READY VX_RUN_INSTALLER
  VX_RUN_SERVER=$(winpath "$server") VX_RUN_READY=$(winpath "$2/ready") VX_RUN_RECORD=$(winpath "$2/record.txt")
  VX_RUN_PEER=$(winpath "$peer") VX_RUN_PEER_DIR=$(winpath "$2/peer") VX_RUN_PEER_READY=$(winpath "$2/peer/ready")
  VX_RUN_INSTALLER=$(winpath "$work/example-$1.exe")
}

# Each call's pushed result, its meaning, its route and what reached the double or peer,
# from the results file and what the doubles and the peer recorded.
show_calls() {  # <results file> <folder>
  python3 - "$1" "$2" <<'PY'
import sys
from pathlib import Path

results, folder = Path(sys.argv[1]), Path(sys.argv[2])
MEANING = {"0": "success", "206": "path too long, nothing sent"}
def meaning(export, value):
    if value in MEANING:
        return MEANING[value]
    if export == "kp_VXSetupServiceInstallPackage":
        return "the setup-service pipe failed" if value == "-1" else "the setup service's error code"
    if value == ("-1" if "Unadvertise" in export else "1"):
        return "no installer-service instance"
    return "the installer service's error"
def lines(path):
    return path.read_text(encoding="utf-8", errors="replace").splitlines() if path.exists() else []
OPS = ("install", "advertise", "unadvertise")
server_lines = lines(folder / "record.txt")
pid = next((l.split("\t")[1] for l in server_lines if l.startswith("serve\t")), "?")
served = [l.split("\t") for l in server_lines if l.split("\t")[0] in OPS]
ipc = [l.split("\t") for l in lines(folder / "ipc-record.txt") if l.split("\t")[0] in OPS]
peer = sorted((folder / "peer").glob("request-*.plain")) if (folder / "peer").exists() else []
if not results.exists():
    print("  (no results written)")
    sys.exit(0)
def take(ops, name):
    hit = next((o for o in ops if o[0] == name), None)
    if hit:
        ops.remove(hit)
    return hit
for line in results.read_text(encoding="latin-1").splitlines():
    export, _, value = line.strip().partition("=")
    if export == "kp_VXSetupServiceInstallPackage":
        reached = []
        for p in peer:
            plain = p.read_bytes()
            kind = int.from_bytes(plain[4:8], "little")
            path = plain[8:268].decode("utf-16-le").split("\0", 1)[0]
            reached.append(f"{p.stem} type {kind} path {path}")
        route = "setup service's pipe \\\\.\\pipe\\VorlaSetupService"
        what = "peer: " + ("; ".join(reached) or "nothing reached the setup-service peer")
    else:
        op = {"Install": "install", "Advertise": "advertise", "Unadvertise": "unadvertise"}
        name = next(v for k, v in op.items() if f"VXSetup{k}" in export or f"Service{k}" in export)
        hit = take(served, name)
        if hit:
            route = f"access service double in process {pid} (running object table, cross-process)"
            what = f"double: {' '.join(hit[:2])} status {hit[-1]}"
        else:
            hit = take(ipc, name)
            route = "vxIpc.dll beside the plug-in" if hit else "no service reached"
            what = f"double: {' '.join(hit[:2])}" if hit else "nothing reached the access service or vxIpc.dll double"
    print(f"  {export:34} pushed {value:>5}  ({meaning(export, value)})")
    print(f"  {'':34} via {route}")
    print(f"  {'':34} {what}")
PY
}

run_example() {  # <kind> <route: access-service | fallback>
  local kind=$1 route=$2 folder=$work/$1-$2 rc=0 out
  mkdir -p "$folder"
  rm -f "$work/example-$kind.results.txt"
  export VXIPC_RECORD; VXIPC_RECORD=$(winpath "$folder/ipc-record.txt")
  batch_paths "$kind" "$folder"
  run_batch "$kind" "$route" >"$folder/run.cmd"
  # Bounded: a frozen access service would make the client's lookup block.
  out=$(VX_KEEP_PREFIX=1 timeout 120 "$wine_run" cmd /c "$(winpath "$folder/run.cmd")" 2>&1) || rc=$?
  if [ "$rc" = 124 ]; then
    echo "example-$kind.exe ($route) did not finish within 120 s; ending the prefix's processes"
    WINEPREFIX=$prefix wineserver -k || true
  fi
  echo "example-$kind.exe ($route):"
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^vx-\(.*\) \([-0-9]*\)$/  \1 exited \2/p'
  show_calls "$work/example-$kind.results.txt" "$folder"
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

# Type, stripped size, imports (with --imports), exports and version of one DLL.
show_dll() {  # <dll> <mingw prefix>
  local dll=$1 objdump=$2-objdump stripped=$work/stripped-${2%%-*}.dll
  file "$dll"
  cp "$dll" "$stripped"
  "$2-strip" "$stripped"
  echo "stripped size: $(stat -c %s "$stripped") bytes"
  if [ "$show_imports" = 1 ]; then
    echo "imports:"
    "$objdump" -p "$dll" | sed -n '/^The Import Tables/,/^The Export Tables/p' | awk '
      /^\tDLL Name: / { if (dll) print "  " dll ": " names; dll = $3; names = ""; next }
      dll && /^\t[0-9a-f]+\t/ { names = names (names ? " " : "") $NF }
      END { if (dll) print "  " dll ": " names }' | fold -s -w 110 | sed '2,$s/^\([^ ]\)/      \1/'
  else
    echo "imports: shown with scripts/run.sh --imports"
  fi
  echo "exports: $("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\t\[ *[0-9]*\] //p' | tr '\n' ' ')"
  echo "version: $(python3 "$here/scripts/versionStrings.py" "$dll" | grep -E '^(FileVersion|ProductVersion)' | tr '\n' ' ')"
}

section "The DLL"
show_dll "$dll" i686-w64-mingw32
if [ -f "$build/x64/vxInstallerClient.dll" ]; then
  section "The 64-bit DLL (amd64-unicode)"
  show_dll "$build/x64/vxInstallerClient.dll" x86_64-w64-mingw32
fi
