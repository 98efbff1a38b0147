#!/usr/bin/env python3
"""Runs the link tests under Wine and plants links for them from the Linux side.

Wine has no reparse points, but it follows a Unix symbolic link inside the prefix's
drive silently, as Windows follows a junction or symbolic link that somebody planted.
The test program asks for a link by writing C:\\vxlinks\\<n>.req (two lines: the link's
path and its target, both C:\\ paths); the driver moves whatever is at the link's path
to "<path>.moved", plants the link, and answers with <n>.done. A request with an empty
target takes the link at the path away again and moves "<path>.moved" back. Every wait
is bounded.
"""
import os
import subprocess
import sys
import time


def unix_path(drive_c, windows_path):
    if not windows_path[:3].lower() == "c:\\":
        raise ValueError(windows_path)
    return os.path.join(drive_c, *windows_path[3:].split("\\"))


def serve(drive_c, requests):
    if not os.path.isdir(requests):
        return
    for entry in sorted(os.listdir(requests)):
        if not entry.endswith(".req"):
            continue
        request = os.path.join(requests, entry)
        with open(request, encoding="ascii") as f:
            lines = f.read().splitlines()
        if len(lines) < 2:
            continue   # still being written
        link = unix_path(drive_c, lines[0])
        if not lines[1]:
            if os.path.islink(link):
                os.remove(link)
            if os.path.lexists(link + ".moved"):
                os.rename(link + ".moved", link)
        else:
            if os.path.lexists(link):
                os.rename(link, link + ".moved")
            os.symlink(unix_path(drive_c, lines[1]), link)
        os.rename(request, request[:-4] + ".done")


def main():
    wine_run, program = sys.argv[1], sys.argv[2]
    root = os.environ.get("VX_WINE_ROOT", os.path.join(os.getcwd(), "wine"))
    name = os.environ.get("VX_TEST_NAME", "manual")
    drive_c = os.path.join(root, "prefixes", name, "drive_c")
    requests = os.path.join(drive_c, "vxlinks")
    child = subprocess.Popen(["bash", wine_run, program] + sys.argv[3:])
    deadline = time.time() + 300
    while child.poll() is None and time.time() < deadline:
        try:
            serve(drive_c, requests)
        except FileNotFoundError:
            pass   # the prefix of an earlier run is being replaced by a fresh copy
        time.sleep(0.02)
    if child.poll() is None:
        child.kill()
        return 1
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
