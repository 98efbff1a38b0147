#!/usr/bin/env bash
# Runs the full-drive test against a drive that is really full: a 256 KiB tmpfs,
# mounted under the build folder and given to the test's Wine prefix as drive F:.
# Mounting needs root; without it the test reports itself skipped.
# Usage: fullDrive.sh <wine-run.sh> <mount folder> <test program> [args...]
set -u
wine_run=$1 mount_dir=$2
shift 2
mkdir -p "$mount_dir"
mountpoint -q "$mount_dir" && umount "$mount_dir"
if ! mount -t tmpfs -o size=256k,mode=0777 vxfulldrive "$mount_dir" 2>/dev/null; then
  echo "SKIPPED: a small tmpfs cannot be mounted here (mounting needs root)"
  exit 0
fi
trap 'umount "$mount_dir"' EXIT
VX_WINE_DRIVES="f:=$mount_dir" VX_FULL_DRIVE=F: "$wine_run" "$@"
