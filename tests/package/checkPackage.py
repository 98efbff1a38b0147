#!/usr/bin/env python3
"""Checks the NSIS authors' zip: exactly the expected files (no test double), the DLL
in both plug-in folders the same as the built one, and the unpacked example building
in both widths with nothing but the package's own folders."""
import argparse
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
    for f in failures:
        print("FAIL:", f)
    print("package ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
