#!/usr/bin/env python3
"""Checks the NSIS authors' zip: exactly the expected files (no test double), the 32-bit
DLL in both x86 plug-in folders and the 64-bit one in amd64-unicode, each the same as the
built one and of its architecture, the unpacked example building for all three targets
with nothing but the package's own folders, and, unpacked into a copy of the NSIS folder,
a script of one !include line building for all three."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import zipfile
from pathlib import Path

EXPECTED = {
    "Plugins/x86-unicode/vxInstallerClient.dll",
    "Plugins/x86-ansi/vxInstallerClient.dll",
    "Plugins/amd64-unicode/vxInstallerClient.dll",
    "Include/vxInstallerClient.nsh",
    "Docs/vxInstallerClient/README.md",
    "Examples/vxInstallerClient/vxInstallerClientExample.nsi",
}


# The PE machine of each NSIS target: i386 for both x86 targets, AMD64 for amd64-unicode.
MACHINES = {"x86-unicode": 0x14C, "x86-ansi": 0x14C, "amd64-unicode": 0x8664}


def machine(path: Path) -> int:
    data = path.read_bytes()
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0] if data[at:at + 4] == b"PE\0\0" else -1


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True, type=Path)
    ap.add_argument("--dll", required=True, type=Path, help="the 32-bit plug-in")
    ap.add_argument("--dll64", required=True, type=Path, help="the 64-bit plug-in")
    ap.add_argument("--makensis", default="makensis")
    ap.add_argument("--nsis-dir", type=Path, default=Path("/usr/share/nsis"),
                    help="makensis's own folder (Include, Plugins, Stubs)")
    args = ap.parse_args()

    failures = []
    with zipfile.ZipFile(args.zip) as z:
        names = set(n for n in z.namelist() if not n.endswith("/"))
        if names != EXPECTED:
            failures.append(f"unexpected contents: extra {sorted(names - EXPECTED)}, "
                            f"missing {sorted(EXPECTED - names)}")
        if any("vxipc" in n.lower() or "double" in n.lower() for n in names):
            failures.append("a test double is in the package")
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            z.extractall(root)
            for target, built in (("x86-unicode", args.dll), ("x86-ansi", args.dll), ("amd64-unicode", args.dll64)):
                dll = root / "Plugins" / target / "vxInstallerClient.dll"
                if not dll.exists() or dll.read_bytes() != built.read_bytes():
                    failures.append(f"{dll.relative_to(root)} is not the built DLL {built}")
                elif machine(dll) != MACHINES[target]:
                    failures.append(f"{dll.relative_to(root)} is for machine {machine(dll)}, not {MACHINES[target]}")
            example = root / "Examples" / "vxInstallerClient" / "vxInstallerClientExample.nsi"
            for define in ([], ["-DVX_ANSI"], ["-DVX_AMD64"]):
                out = root / f"example{''.join(define)}.exe"
                run = subprocess.run([args.makensis, "-V2", *define, f"-DVX_OUTFILE={out}", str(example)],
                                     capture_output=True, text=True)
                if run.returncode != 0 or not out.exists():
                    failures.append(f"the unpacked example {' '.join(define) or '(Unicode)'} does not build:\n"
                                    + run.stdout + run.stderr)
        # Unpacked into the NSIS folder: no !addplugindir, no !addincludedir.
        if (args.nsis_dir / "Stubs").is_dir():
            with tempfile.TemporaryDirectory() as tmp:
                nsis = Path(tmp) / "nsis"
                shutil.copytree(args.nsis_dir, nsis)
                z.extractall(nsis)
                for target in ("x86-unicode", "x86-ansi", "amd64-unicode"):
                    script = Path(tmp) / f"one-line-{target}.nsi"
                    out = Path(tmp) / f"one-line-{target}.exe"
                    script.write_text(f'Target {target}\n!include "vxInstallerClient.nsh"\nOutFile "{out}"\n'
                                      'Section\n  !insertmacro VXAdvertisePackage "C:\\p.msi" $0\n'
                                      '  !insertmacro VXUnadvertisePackage "C:\\p.msi" $1\nSectionEnd\n')
                    run = subprocess.run([args.makensis, "-V2", str(script)], capture_output=True, text=True,
                                         env=dict(os.environ, NSISDIR=str(nsis)))
                    if run.returncode != 0 or not out.exists():
                        failures.append(f"Target {target}: a one-line include in the NSIS folder does not build:\n"
                                        + run.stdout + run.stderr)
                    elif machine(out) != MACHINES[target]:
                        failures.append(f"Target {target}: the installer is for machine {machine(out)}")
        else:
            print(f"note: no NSIS folder at {args.nsis_dir}; the one-line include was not tried")
    for f in failures:
        print("FAIL:", f)
    print("package ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
