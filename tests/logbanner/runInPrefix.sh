#!/usr/bin/env bash
# Runs a banner test program in a fresh prefix set to one Windows version.
#   runInPrefix.sh <wine-run.sh> <Wine version name> <mfc42: missing|present> <program> [args...]
# The version name is Wine's own (the value Version under HKCU\Software\Wine). For
# "present", a copy of msvcrt.dll stands in for mfc42.dll in the program's system folder.
set -eu
run=$1 version=$2 mfc42=$3
shift 3
prefix=${VX_WINE_ROOT:?}/prefixes/${VX_TEST_NAME:?}

VX_KEEP_PREFIX=0 "$run" reg add 'HKCU\Software\Wine' /v Version /d "$version" /f >/dev/null
# A 32-bit program's system folder is syswow64 on a 64-bit prefix, system32 on a 32-bit
# one; a 64-bit program's is system32 (VX_SYSTEM_FOLDER=system32).
system=$prefix/drive_c/windows/${VX_SYSTEM_FOLDER:-syswow64}
[ -d "$system" ] || system=$prefix/drive_c/windows/system32
# The prefix shares the pristine prefix's files by hard links: only new names are made here.
rm -f "$system/mfc42.dll"
if [ "$mfc42" = present ]; then
  cp "$system/msvcrt.dll" "$system/mfc42.dll.new" && mv "$system/mfc42.dll.new" "$system/mfc42.dll"
fi
export VX_EXPECT_MFC42=$mfc42
VX_KEEP_PREFIX=1 exec "$run" "$@"
