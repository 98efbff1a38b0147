#!/usr/bin/env bash
# Runs one Windows program under Wine in a prefix of its own.
#
# The first call of a build creates a pristine prefix under VX_WINE_ROOT (default:
# ./wine beside the current folder); every test then starts from a fresh copy of it,
# named after VX_TEST_NAME, so that registry, files and named objects start clean.
# Files of the pristine prefix are shared by hard links: tests create files, they do
# not rewrite the prefix's own ones.
# The wineserver of that copy is ended when the program has finished.
# VX_PREFIX_SYSTEM_TOOLS (paths separated by ':') names programs that the copy gets in
# its system folders (system32 and syswow64) under their own names, in place of tools
# that the prefix lacks (logman.exe).
set -u

root=${VX_WINE_ROOT:-$PWD/wine}
name=${VX_TEST_NAME:-manual}
pristine=$root/pristine
prefix=$root/prefixes/$name
mkdir -p "$root/prefixes"

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY

(
  flock 9
  if [ ! -f "$pristine/.ready" ]; then
    rm -rf "$pristine"
    WINEPREFIX=$pristine wineboot -i >/dev/null 2>&1
    # A crashing test must not open a dialog that hangs a headless run.
    WINEPREFIX=$pristine wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    WINEPREFIX=$pristine wineserver -w
    touch "$pristine/.ready"
  fi
) 9>"$root/pristine.lock"

if [ "${VX_KEEP_PREFIX:-0}" != 1 ] || [ ! -d "$prefix" ]; then
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
  # Hard links keep the copy cheap; the registry files are copied for real because
  # the wineserver rewrites them.
  cp -al "$pristine" "$prefix"
  for f in "$prefix"/*.reg; do rm -f "$f"; cp -p "$pristine/${f##*/}" "$f"; done
fi

# A fresh file, never one shared with the pristine prefix by a hard link.
IFS=: read -r -a tools <<< "${VX_PREFIX_SYSTEM_TOOLS:-}"
for tool in "${tools[@]}"; do
  for dir in system32 syswow64; do
    rm -f "$prefix/drive_c/windows/$dir/${tool##*/}"
    cp "$tool" "$prefix/drive_c/windows/$dir/"
  done
done

# Extra drive letters a test driver asks for, one "letter:=folder" a line (a folder may
# hold blanks): VX_WINE_DRIVES="f:=/some/folder".
while IFS= read -r mapping; do
  [ -n "$mapping" ] && ln -sfn "${mapping#*=}" "$prefix/dosdevices/${mapping%%=*}"
done <<< "${VX_WINE_DRIVES:-}"

# A 64-bit program (PE32+, x86-64) starts natively with Wine's 64-bit loader; anything
# else with the 32-bit one, which hands a 64-bit program it starts on to the 64-bit
# loader by itself. VX_WINE_LOADER=wine64 also runs the prefix's own tools (cmd, reg,
# regsvr32) as their 64-bit forms.
is_pe64() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$at" ] && [ "$(od -An -tx2 -j$((at + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')" = 8664 ]
}
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
loader=wine
if [ "${VX_WINE_LOADER:-}" = wine64 ] || { [ -f "${1:-}" ] && is_pe64 "$1"; }; then
  loader=$wine64
fi

export WINEPREFIX=$prefix
"$loader" "$@"
rc=$?
wineserver -k >/dev/null 2>&1
exit $rc
