#!/usr/bin/env python3
"""Checks the NSIS authors' zip: exactly the expected files (no test double), the 32-bit
DLL in both x86 plug-in folders and the 64-bit one in amd64-unicode, each the same as the
built one and of its architecture; one version in the zip's name, the include file, both
DLLs' version resources and the change log's newest entry; the author's guide as its README;
the example building for all three targets from any working folder, with and without -NOCD,
from the unpacked package, from the package unpacked into a copy of the NSIS folder and from
the source tree; a script of one !include line building there for all three targets; and a
macro of the other width stopping the build with what the author must decide."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import versionStrings  # noqa: E402

EXPECTED = {
    "Plugins/x86-unicode/vxInstallerClient.dll",
    "Plugins/x86-ansi/vxInstallerClient.dll",
    "Plugins/amd64-unicode/vxInstallerClient.dll",
    "Include/vxInstallerClient.nsh",
    "Docs/vxInstallerClient/README.md",
    "Docs/vxInstallerClient/CHANGELOG.md",
    "Examples/vxInstallerClient/vxInstallerClientExample.nsi",
}
EXAMPLE = "Examples/vxInstallerClient/vxInstallerClientExample.nsi"
TARGETS = ("x86-unicode", "x86-ansi", "amd64-unicode")
# The example's define of each target.
TARGET_DEFINES = {"x86-unicode": [], "x86-ansi": ["-DVX_ANSI"], "amd64-unicode": ["-DVX_AMD64"]}
# The PE machine of each NSIS target: i386 for both x86 targets, AMD64 for amd64-unicode.
MACHINES = {"x86-unicode": 0x14C, "x86-ansi": 0x14C, "amd64-unicode": 0x8664}
INSTALL_DECISION = ("decide which service your product installs this package with, the installer service "
                    "(VXSetupServiceInstallPackageW, Unicode true) or the legacy setup service "
                    "(VXSetupServiceInstallPackage, Unicode false), and build the installer in that width")
PICK_WIDTH = ("use VXAdvertisePackage or VXUnadvertisePackage, which call the export of the installer's width "
              "(both widths reach the installer service)")
# (the script's width or target line, macro, the !error it must stop the build with)
WRONG_WIDTH = [
    ("Unicode true", "VXSetupServiceInstallPackage", "VXSetupServiceInstallPackage installs through the legacy "
     "setup service and exists only in installers with Unicode false: " + INSTALL_DECISION),
    ("Target amd64-unicode", "VXSetupServiceInstallPackage", "VXSetupServiceInstallPackage installs through the "
     "legacy setup service and exists only in installers with Unicode false: " + INSTALL_DECISION),
    ("Unicode false", "VXSetupServiceInstallPackageW", "VXSetupServiceInstallPackageW installs through the installer "
     "service and exists only in Unicode installers: " + INSTALL_DECISION),
    ("Unicode true", "VXSetupAdvertisePackage", "VXSetupAdvertisePackage reads 8-bit text, so it works only in "
     "installers with Unicode false: " + PICK_WIDTH),
    ("Unicode true", "VXSetupUnadvertisePackage", "VXSetupUnadvertisePackage reads 8-bit text, so it works only in "
     "installers with Unicode false: " + PICK_WIDTH),
    ("Target amd64-unicode", "VXSetupUnadvertisePackage", "VXSetupUnadvertisePackage reads 8-bit text, so it works "
     "only in installers with Unicode false: " + PICK_WIDTH),
    ("Unicode false", "VXSetupAdvertisePackageW", "VXSetupAdvertisePackageW reads UTF-16 text, so it works only in "
     "Unicode installers: " + PICK_WIDTH),
    ("Unicode false", "VXSetupUnadvertisePackageW", "VXSetupUnadvertisePackageW reads UTF-16 text, so it works only in "
     "Unicode installers: " + PICK_WIDTH),
]


def machine(path: Path) -> int:
    data = path.read_bytes()
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0] if data[at:at + 4] == b"PE\0\0" else -1


def makensis(args, folder, argv, env=None):
    """makensis started in the folder with these arguments."""
    return subprocess.run([args.makensis, "-V2", *argv], cwd=folder, capture_output=True, text=True,
                          errors="replace", env=env)


def check_versions(args, root: Path, failures):
    """One version everywhere: the zip's name, the include file, the DLL, the change log."""
    m = re.fullmatch(r"vxInstallerClient-nsis-(\d+\.\d+\.\d+)\.zip", args.zip.name)
    named = m.group(1) if m else None
    if named != args.version:
        failures.append(f"the zip is named {args.zip.name}, not for version {args.version}")
    nsh = (root / "Include" / "vxInstallerClient.nsh").read_text(encoding="latin-1")
    defined = re.findall(r'^!define VX_INSTALLER_CLIENT_VERSION "([^"]*)"', nsh, re.M)
    if defined != [args.version]:
        failures.append(f"the include file defines VX_INSTALLER_CLIENT_VERSION {defined}, not {args.version}")
    for width in TARGETS:
        res = versionStrings.version_resource((root / "Plugins" / width / "vxInstallerClient.dll").read_bytes())
        strings = dict(versionStrings.version_strings(res)) if res else {}
        for name in ("FileVersion", "ProductVersion"):
            if strings.get(name) != args.version:
                failures.append(f"{width}: the DLL's {name} is {strings.get(name)!r}, not {args.version}")
        numbers = tuple(int(n) for n in args.version.split(".")) + (0,)
        fixed = versionStrings.fixed_versions(res) if res else None
        if fixed != (numbers, numbers):
            failures.append(f"{width}: the DLL's fixed file and product versions are {fixed}, not {numbers}")
    changes = (root / "Docs" / "vxInstallerClient" / "CHANGELOG.md").read_text(encoding="utf-8")
    entries = re.findall(r"^## (\S+)", changes, re.M)
    if not entries or entries[0] != args.version:
        failures.append(f"the change log's newest entry is {entries[:1]}, not {args.version}")


def check_guide(args, root: Path, failures):
    shipped = (root / "Docs" / "vxInstallerClient" / "README.md").read_bytes()
    if shipped != args.guide.read_bytes():
        failures.append(f"Docs/vxInstallerClient/README.md is not {args.guide}")
    if args.zip.name.encode() not in shipped:
        failures.append(f"the author's guide does not name the zip {args.zip.name}")


def check_example_from_any_folder(args, root: Path, failures):
    """The unpacked example, started from every kind of working folder."""
    example = root / EXAMPLE
    elsewhere = root.parent / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    starts = [
        ("the package's root, relative path", root, EXAMPLE),
        ("the script's folder, bare name", example.parent, example.name),
        ("another folder, relative path", elsewhere, os.path.relpath(example, elsewhere)),
        ("another folder, absolute path", elsewhere, str(example)),
    ]
    for label, cwd, script in starts:
        for nocd in ([], ["-NOCD"]):
            for width in TARGET_DEFINES.values():
                out = root.parent / "example-out.exe"
                out.unlink(missing_ok=True)
                run = makensis(args, cwd, [*nocd, *width, f"-DVX_OUTFILE={out}", script])
                if run.returncode != 0 or not out.exists():
                    failures.append(f"the example from {label} {' '.join(nocd + width)} does not build:\n"
                                    + run.stdout + run.stderr)
    # Without VX_OUTFILE the installer goes beside the script, whatever the working folder.
    for stale in example.parent.glob("*.exe"):
        stale.unlink()
    run = makensis(args, elsewhere, ["-NOCD", os.path.relpath(example, elsewhere)])
    if run.returncode != 0 or not (example.parent / "vxInstallerClientExampleW.exe").exists():
        failures.append("without VX_OUTFILE the example's installer is not beside it:\n" + run.stdout)
    # A relative VX_PLUGINS names a folder from the script's: the error says to give it absolute.
    run = makensis(args, root, ["-DVX_PLUGINS=Plugins", EXAMPLE])
    if run.returncode == 0 or "give VX_PLUGINS as an absolute path" not in run.stdout + run.stderr:
        failures.append("a VX_PLUGINS the example cannot find is not refused clearly:\n" + run.stdout)


def check_source_tree_example(args, failures):
    """The source tree's example with the build's plug-ins, from the repository's root."""
    source = args.example.resolve().parents[2]
    with tempfile.TemporaryDirectory() as tmp:
        for width in TARGET_DEFINES.values():
            out = Path(tmp) / "source-example.exe"
            run = makensis(args, source, [f"-DVX_PLUGINS={args.plugins.resolve()}", *width, f"-DVX_OUTFILE={out}",
                                          os.path.relpath(args.example, source)])
            if run.returncode != 0 or not out.exists():
                failures.append(f"the source tree's example {' '.join(width)} does not build from the root:\n"
                                + run.stdout + run.stderr)


def check_in_nsis_folder(args, z: zipfile.ZipFile, failures):
    """Unpacked into the NSIS folder: no !addplugindir, no !addincludedir."""
    if not (args.nsis_dir / "Stubs").is_dir():
        print(f"note: no NSIS folder at {args.nsis_dir}; the NSIS folder install was not tried")
        return
    with tempfile.TemporaryDirectory() as tmp:
        nsis = Path(tmp) / "nsis"
        shutil.copytree(args.nsis_dir, nsis)
        z.extractall(nsis)
        env = dict(os.environ, NSISDIR=str(nsis))
        for target in TARGETS:
            script = Path(tmp) / f"one-line-{target}.nsi"
            out = Path(tmp) / f"one-line-{target}.exe"
            script.write_text(f'Target {target}\n!include "vxInstallerClient.nsh"\nOutFile "{out}"\n'
                              'Section\n  !insertmacro VXAdvertisePackage "C:\\p.msi" $0\n'
                              '  !insertmacro VXUnadvertisePackage "C:\\p.msi" $1\nSectionEnd\n')
            run = makensis(args, Path(tmp), [str(script)], env)
            if run.returncode != 0 or not out.exists():
                failures.append(f"Target {target}: a one-line include in the NSIS folder does not build:\n"
                                + run.stdout + run.stderr)
            elif machine(out) != MACHINES[target]:
                failures.append(f"Target {target}: the installer is for machine {machine(out):#x}")
            run = makensis(args, Path(tmp), [f"-DVX_OUTFILE={out}", *TARGET_DEFINES[target], str(nsis / EXAMPLE)], env)
            if run.returncode != 0:
                failures.append(f"Target {target}: the example in the NSIS folder does not build:\n" + run.stdout)
        # A macro of the other width: the build stops with what the author must decide.
        for setting, macro, message in WRONG_WIDTH:
            script = Path(tmp) / "wrong-width.nsi"
            out = Path(tmp) / "wrong-width.exe"
            out.unlink(missing_ok=True)
            script.write_text(f'{setting}\n!include "vxInstallerClient.nsh"\nOutFile "{out}"\n'
                              f'Section\n  !insertmacro {macro} "C:\\p.msi" $0\nSectionEnd\n')
            run = makensis(args, Path(tmp), [str(script)], env)
            if run.returncode == 0 or out.exists() or f"!error: {message}\n" not in run.stdout + run.stderr:
                failures.append(f"{setting} with {macro}: expected the build to stop with\n  {message}\n"
                                f"got (exit {run.returncode}):\n{run.stdout}{run.stderr}")


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True, type=Path)
    ap.add_argument("--dll", required=True, type=Path, help="the 32-bit plug-in")
    ap.add_argument("--dll64", required=True, type=Path, help="the 64-bit plug-in")
    ap.add_argument("--version", required=True, help="the build's version (CMake's PROJECT_VERSION)")
    ap.add_argument("--guide", required=True, type=Path, help="the author's guide, docs/nsis-authors.md")
    ap.add_argument("--example", required=True, type=Path, help="the source tree's example")
    ap.add_argument("--plugins", required=True, type=Path, help="the build's Plugins folder")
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
            root = Path(tmp) / "unpacked package ü"
            z.extractall(root)
            for target, built in (("x86-unicode", args.dll), ("x86-ansi", args.dll), ("amd64-unicode", args.dll64)):
                dll = root / "Plugins" / target / "vxInstallerClient.dll"
                if not dll.exists() or dll.read_bytes() != built.read_bytes():
                    failures.append(f"{dll.relative_to(root)} is not the built DLL {built}")
                elif machine(dll) != MACHINES[target]:
                    failures.append(f"{dll.relative_to(root)} is for machine {machine(dll):#x}, not {MACHINES[target]:#x}")
            if not failures:
                check_versions(args, root, failures)
                check_guide(args, root, failures)
                check_example_from_any_folder(args, root, failures)
        check_in_nsis_folder(args, z, failures)
    check_source_tree_example(args, failures)
    for f in failures:
        print("FAIL:", f)
    print("package ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
