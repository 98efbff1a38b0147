#!/usr/bin/env python3
"""Checks the NSIS authors' zip: exactly the expected files (no test double), the DLL
in both plug-in folders the same as the built one, the unpacked example building in
both widths with nothing but the package's own folders, and, unpacked into a copy of
the NSIS folder, a script of one !include line building in both widths."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

EXPECTED = {
    "Plugins/x86-unicode/vxInstallerClient.dll",
    "Plugins/x86-ansi/vxInstallerClient.dll",
    "Include/vxInstallerClient.nsh",
    "Docs/vxInstallerClient/README.md",
    "Examples/vxInstallerClient/vxInstallerClientExample.nsi",
}


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True, type=Path)
    ap.add_argument("--dll", required=True, type=Path)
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
            built = args.dll.read_bytes()
            for width in ("x86-unicode", "x86-ansi"):
                dll = root / "Plugins" / width / "vxInstallerClient.dll"
                if not dll.exists() or dll.read_bytes() != built:
                    failures.append(f"{dll.relative_to(root)} is not the built DLL")
            example = root / "Examples" / "vxInstallerClient" / "vxInstallerClientExample.nsi"
            for define in ([], ["-DVX_ANSI"]):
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
                for unicode in ("true", "false"):
                    script = Path(tmp) / f"one-line-{unicode}.nsi"
                    out = Path(tmp) / f"one-line-{unicode}.exe"
                    script.write_text(f'Unicode {unicode}\n!include "vxInstallerClient.nsh"\nOutFile "{out}"\n'
                                      'Section\n  !insertmacro VXAdvertisePackage "C:\\p.msi" $0\n'
                                      '  !insertmacro VXUnadvertisePackage "C:\\p.msi" $1\nSectionEnd\n')
                    run = subprocess.run([args.makensis, "-V2", str(script)], capture_output=True, text=True,
                                         env=dict(os.environ, NSISDIR=str(nsis)))
                    if run.returncode != 0 or not out.exists():
                        failures.append(f"Unicode {unicode}: a one-line include in the NSIS folder does not build:\n"
                                        + run.stdout + run.stderr)
        else:
            print(f"note: no NSIS folder at {args.nsis_dir}; the one-line include was not tried")
    for f in failures:
        print("FAIL:", f)
    print("package ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
