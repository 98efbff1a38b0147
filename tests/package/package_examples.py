#!/usr/bin/env python3
"""The library as the product's other processes use it.

Installs the build into a folder of its own, checks that the package's version file serves
the consumers it should (the same major version, an architecture whose libraries are
installed), builds the example programs against that folder alone (a fresh CMake project
that finds the package with find_package, with the installed toolchain file, asking for
C++14), and runs them under Wine in one prefix: the log service example in service mode, so
that it creates the shared log buffer, and the client example while it runs. The client's
lines must reach the shared client log as whole records in the log's line format.

With --x64 the installation holds the 64-bit libraries as well: the examples are also
built with the installed 64-bit toolchain file against the same folder (which picks
lib/x64), and run as a 64-bit pair and as a 64-bit log service with a 32-bit client."""

import argparse
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from logRecords import LOG_NAME, client_logs, read_records  # noqa: E402

CLIENT_TEXTS = ["first line of the example client", "second line, 100% whole"]
STEP_TIMEOUT_S = 300
VERSION = ""   # the build's, from the command line
# The PE machine of each toolchain's programs.
PE_MACHINES = {"i686": 0x14C, "x86_64": 0x8664}


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       errors="replace", timeout=STEP_TIMEOUT_S, **kw)
    return r.returncode, r.stdout


def win_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", type=Path, required=True)
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--work", type=Path, required=True)
    ap.add_argument("--wine-run", type=Path, required=True)
    ap.add_argument("--version", required=True, help="the build's version (CMake's PROJECT_VERSION)")
    ap.add_argument("--x64", action="store_true", help="the installation holds the 64-bit libraries too")
    args = ap.parse_args()
    global VERSION
    VERSION = args.version
    failures = []

    shutil.rmtree(args.work, ignore_errors=True)
    installed = args.work / "installed"
    rc, out = run(["cmake", "--install", str(args.build), "--prefix", str(installed)])
    if rc != 0:
        print(out)
        print("FAILED: cmake --install")
        return 1
    # The package must stand on its own: nothing in it may point back into the tree.
    for f in (installed / "lib" / "cmake").rglob("*.cmake"):
        text = f.read_text()
        for tree in (str(args.source.resolve()), str(args.build.resolve())):
            if tree in text:
                failures.append(f"{f.name} refers to {tree}")

    architectures = ["i686", "x86_64"] if args.x64 else ["i686"]
    if args.x64:
        for lib in ("libgbx1.a", "libvxlog.a", "libvxaccess.a"):
            for folder, arch, machine in (("lib", "i686", "pe-i386"), ("lib/x64", "x86_64", "pe-x86-64")):
                found = installed / folder / lib
                if not found.exists():
                    failures.append(f"{folder}/{lib} is not installed")
                elif archive_machine(found, arch) != machine:
                    failures.append(f"{folder}/{lib} holds {archive_machine(found, arch)}, not {machine} objects")

    # The package says its version and brings the toolchain files that build a consumer of
    # each installed architecture.
    package_dir = installed / "lib" / "cmake" / "vxInstallerClient"
    toolchains = {arch: package_dir / f"toolchain-{arch}-w64-mingw32.cmake" for arch in architectures}
    for name in ["vxInstallerClientConfig.cmake", "vxInstallerClientConfigVersion.cmake",
                 "mingwToolchain.cmake"] + [t.name for t in toolchains.values()]:
        if not (package_dir / name).is_file():
            failures.append(f"{name} is not installed beside the package file")
    # Which consumers the package serves: (requested version, consumer's pointer size,
    # served). A consumer of another pointer size is another architecture, served when its
    # libraries are installed and otherwise refused with a message that names them.
    consumer = args.work / "version-consumer"
    consumer.mkdir(parents=True)
    (consumer / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.20)\nproject(versionConsumer LANGUAGES NONE)\n"
        "find_package(vxInstallerClient ${WANT} CONFIG)\n"
        'message(STATUS "vx-found=${vxInstallerClient_FOUND} vx-version=${vxInstallerClient_VERSION}")\n')
    for want, pointer, served in [("1.0", 4, True), ("1", 4, True), (VERSION, 4, True), ("1.1", 4, False),
                                  ("2.0", 4, False), ("0.9", 4, False), ("1.0", 8, args.x64),
                                  ("2.0", 8, False)]:
        rc, out = run(["cmake", "-S", str(consumer), "-B", str(consumer / f"build-{want}-{pointer}"),
                       f"-DWANT={want}", f"-DCMAKE_SIZEOF_VOID_P={pointer}", f"-DCMAKE_PREFIX_PATH={installed}"])
        found = f"vx-found=1 vx-version={VERSION}" in out
        other_side_missing = pointer == 8 and want == "1.0"
        refused = "vx-found=0" in out and (not other_side_missing or "holds no 64-bit libraries" in out)
        if rc != 0 or (served and not found) or (not served and not refused):
            failures.append(f"find_package(vxInstallerClient {want}) by a consumer of {pointer}-byte pointers: "
                            f"expected {'served' if served else 'refused'}, got:\n{out}")
    print("the version file serves the consumers it should")

    # Every installed header compiles on its own, with nothing but the installed folder.
    include = installed / "include"
    headers = sorted(include.rglob("*.h"))
    if not headers:
        failures.append("no headers installed")
    def compile_alone(arch: str, header: Path) -> Optional[str]:
        rel = header.relative_to(include).as_posix()
        r = subprocess.run([f"{arch}-w64-mingw32-g++-posix", "-std=c++17", "-fsyntax-only",
                            "-I", str(include), "-x", "c++", "-"], input=f"#include <{rel}>\n",
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=STEP_TIMEOUT_S)
        return None if r.returncode == 0 else f"<{rel}> does not compile on its own ({arch}):\n{r.stdout}"

    with ThreadPoolExecutor(max_workers=4) as pool:
        for arch in architectures:
            failures += [f for f in pool.map(lambda h: compile_alone(arch, h), headers) if f]
            print(f"{len(headers)} installed headers compile on their own ({arch})")

    # A consumer whose flags ask for C++14 includes every header through the targets: they
    # raise the standard to the one the headers need.
    everything = args.work / "headers-consumer"
    everything.mkdir(parents=True)
    (everything / "all.cpp").write_text("".join(f"#include <{h.relative_to(include).as_posix()}>\n"
                                                for h in headers))
    (everything / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.20)\nproject(headersConsumer LANGUAGES CXX)\n"
        "find_package(vxInstallerClient 1.0 REQUIRED)\n"
        "add_library(allHeaders OBJECT all.cpp)\ntarget_link_libraries(allHeaders PRIVATE vx::access)\n")
    for arch in architectures:
        rc, out = run(["cmake", "-S", str(everything), "-B", str(everything / f"build-{arch}"),
                       f"-DCMAKE_TOOLCHAIN_FILE={toolchains[arch]}", f"-DCMAKE_PREFIX_PATH={installed}"],
                      env=dict(os.environ, CXXFLAGS="-std=c++14"))
        if rc == 0:
            rc, out = run(["cmake", "--build", str(everything / f"build-{arch}")])
        if rc != 0:
            failures.append(f"every header through vx::access with -std=c++14 ({arch}) does not compile:\n{out}")
        else:
            print(f"every header compiles through vx::access with -std=c++14 in the flags ({arch})")

    # Built with the installed toolchain file of each architecture, asking for C++14: the
    # targets raise it to 17.
    built = {}
    for arch in architectures:
        examples = args.work / f"examples-{arch}"
        rc, out = run(["cmake", "-S", str(args.source / "examples"), "-B", str(examples),
                       f"-DCMAKE_TOOLCHAIN_FILE={toolchains[arch]}", f"-DCMAKE_PREFIX_PATH={installed}",
                       "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_STANDARD=14"])
        if rc == 0:
            rc, out = run(["cmake", "--build", str(examples)])
        if rc != 0:
            print(out)
            for f in failures + [f"building the examples ({arch}) against the installed package"]:
                print("FAILED:", f)
            return 1
        for program in ("logService.exe", "logClient.exe"):
            if pe_machine(examples / program) != PE_MACHINES[arch]:
                failures.append(f"{program} ({arch}) was built for machine {pe_machine(examples / program):#x}")
        built[arch] = examples
        print(f"examples built for {arch} against", installed)

    pairs = [("i686", "i686")]
    if args.x64:
        pairs += [("x86_64", "x86_64"), ("x86_64", "i686")]
    for service_arch, client_arch in pairs:
        name = f"{os.environ.get('VX_TEST_NAME', 'package_examples')}-{service_arch}-{client_arch}"
        print(f"-- a {service_arch} log service with a {client_arch} client")
        failures += run_pair(args, built[service_arch] / "logService.exe", built[client_arch] / "logClient.exe",
                             name)
    for f in failures:
        print("FAILED:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


def pe_machine(path: Path) -> int:
    data = path.read_bytes() if path.exists() else b""
    if len(data) < 0x40:
        return -1
    at = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[at + 4:at + 6], "little") if data[at:at + 4] == b"PE\0\0" else -1


def archive_machine(path: Path, arch: str) -> str:
    """The object formats the toolchain's objdump names for the archive's members, e.g. pe-i386."""
    r = subprocess.run([f"{arch}-w64-mingw32-objdump", "-f", str(path)], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=STEP_TIMEOUT_S)
    formats = {line.split("file format")[1].strip() for line in r.stdout.splitlines() if "file format" in line}
    return ",".join(sorted(formats)) or "nothing"


def run_pair(args, service: Path, client: Path, test_name: str) -> list:
    """The log service example, the client example while it runs, and the shared log
    they leave, in a fresh prefix of its own."""
    failures = []
    # A batch file reads %% as one %. It is read in the OEM code page, which cannot carry
    # every character of a path, so the programs' paths come in through the environment.
    quoted = " ".join('"' + t.replace("%", "%%") + '"' for t in CLIENT_TEXTS)
    batch = args.work / f"{test_name}.cmd"
    batch.write_bytes("\r\n".join([
        "@echo off",
        'start "" /b "%VX_EXAMPLE_SERVICE%"',
        '"%VX_EXAMPLE_SERVICE%" wait',
        "echo vx-wait %errorlevel%",
        f'"%VX_EXAMPLE_CLIENT%" {quoted}',
        "echo vx-client %errorlevel%",
        '"%VX_EXAMPLE_SERVICE%" stop',
        "echo vx-stop %errorlevel%", ""]).encode("ascii"))
    env = dict(os.environ, VX_TEST_NAME=test_name, VX_EXAMPLE_SERVICE=win_path(service),
               VX_EXAMPLE_CLIENT=win_path(client))
    rc, out = run([str(args.wine_run), "cmd", "/c", win_path(batch)], env=env)
    print(out.strip())
    for step in ("wait", "client", "stop"):
        if f"vx-{step} 0" not in out:
            failures.append(f"step {step} did not exit 0")

    root = Path(env.get("VX_WINE_ROOT", Path.cwd() / "wine")) / "prefixes" / env["VX_TEST_NAME"]
    logs = client_logs(root)
    if len(logs) != 1:
        failures.append(f"expected one {LOG_NAME} in the prefix, found {logs}")
    else:
        _, parsed, problems = read_records(logs[0])
        failures += problems
        def lines(module):
            return [(m.group(4), m.group(6), m.group(7), m.group(10), m.group(11))
                    for m in parsed if m.group(7) == module]
        expected_client = [("3", "logClient.exe", "logClient", "logClient.cpp:17", f"'Example' {t}")
                           for t in CLIENT_TEXTS]
        if lines("logClient") != expected_client:
            failures.append(f"client lines {lines('logClient')} != {expected_client}")
        expected_service = [("3", "logService.exe", "logService", "logService.cpp:36", "'Example' log service started"),
                            ("3", "logService.exe", "logService", "logService.cpp:39", "'Example' log service stopping")]
        if lines("logService") != expected_service:
            failures.append(f"service lines {lines('logService')} != {expected_service}")
        # All four lines went through the one shared buffer, so the file holds them in
        # the order they were written, the service's first line before the client's.
        order = [m.group(11) for m in parsed]
        expected_order = ([expected_service[0][4]] + [c[4] for c in expected_client] +
                          [expected_service[1][4]])
        if order != expected_order:
            failures.append(f"lines in the file {order} != {expected_order}")
        print(f"{len(parsed)} records in {logs[0]}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
