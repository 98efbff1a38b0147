#!/usr/bin/env python3
"""The library as the product's other processes use it.

Installs the build into a folder of its own, checks that the package's version file serves
the consumers it should (the same major version, the same architecture), builds the example
programs against that folder alone (a fresh CMake project that finds the package with
find_package, with the installed toolchain file, asking for C++14), and runs
them under Wine in one prefix: the log service example in service mode, so that it
creates the shared log buffer, and the client example while it runs. The client's lines
must reach the shared client log as whole records in the log's line format."""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from logRecords import LOG_NAME, client_logs, read_records  # noqa: E402

CLIENT_TEXTS = ["first line of the example client", "second line, 100% whole"]
STEP_TIMEOUT_S = 300
VERSION = ""   # the build's, from the command line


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

    # The package says its version and brings the toolchain that builds a consumer.
    package_dir = installed / "lib" / "cmake" / "vxInstallerClient"
    toolchain = package_dir / "toolchain-i686-w64-mingw32.cmake"
    for name in ("vxInstallerClientConfig.cmake", "vxInstallerClientConfigVersion.cmake", toolchain.name):
        if not (package_dir / name).is_file():
            failures.append(f"{name} is not installed beside the package file")
    # Which consumers the version file serves: (requested version, consumer's pointer size,
    # served). A consumer of another pointer size is another architecture.
    consumer = args.work / "version-consumer"
    consumer.mkdir(parents=True)
    (consumer / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.20)\nproject(versionConsumer LANGUAGES NONE)\n"
        "find_package(vxInstallerClient ${WANT} CONFIG)\n"
        'message(STATUS "vx-found=${vxInstallerClient_FOUND} vx-version=${vxInstallerClient_VERSION}")\n')
    for want, pointer, served in [("1.0", 4, True), ("1", 4, True), (VERSION, 4, True), ("1.1", 4, False),
                                  ("2.0", 4, False), ("0.9", 4, False), ("1.0", 8, False)]:
        rc, out = run(["cmake", "-S", str(consumer), "-B", str(consumer / f"build-{want}-{pointer}"),
                       f"-DWANT={want}", f"-DCMAKE_SIZEOF_VOID_P={pointer}", f"-DCMAKE_PREFIX_PATH={installed}"])
        found = f"vx-found=1 vx-version={VERSION}" in out
        refused = "vx-found=0" in out and (pointer == 4 or f"version: {VERSION} (32bit)" in out)
        if rc != 0 or (served and not found) or (not served and not refused):
            failures.append(f"find_package(vxInstallerClient {want}) by a consumer of {pointer}-byte pointers: "
                            f"expected {'served' if served else 'refused'}, got:\n{out}")
    print("the version file serves the consumers it should")

    # Every installed header compiles on its own, with nothing but the installed folder.
    include = installed / "include"
    headers = sorted(include.rglob("*.h"))
    if not headers:
        failures.append("no headers installed")
    for h in headers:
        rel = h.relative_to(include).as_posix()
        r = subprocess.run(["i686-w64-mingw32-g++-posix", "-std=c++17", "-fsyntax-only",
                            "-I", str(include), "-x", "c++", "-"], input=f"#include <{rel}>\n",
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=STEP_TIMEOUT_S)
        if r.returncode != 0:
            failures.append(f"<{rel}> does not compile on its own:\n{r.stdout}")
    print(f"{len(headers)} installed headers compile on their own")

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
    rc, out = run(["cmake", "-S", str(everything), "-B", str(everything / "build"),
                   f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DCMAKE_PREFIX_PATH={installed}"],
                  env=dict(os.environ, CXXFLAGS="-std=c++14"))
    if rc == 0:
        rc, out = run(["cmake", "--build", str(everything / "build")])
    if rc != 0:
        failures.append(f"every header through vx::access with -std=c++14 does not compile:\n{out}")
    else:
        print("every header compiles through vx::access with -std=c++14 in the flags")

    # Built with the installed toolchain file, asking for C++14: the targets raise it to 17.
    examples = args.work / "examples"
    rc, out = run(["cmake", "-S", str(args.source / "examples"), "-B", str(examples),
                   f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DCMAKE_PREFIX_PATH={installed}",
                   "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_STANDARD=14"])
    if rc == 0:
        rc, out = run(["cmake", "--build", str(examples)])
    if rc != 0:
        print(out)
        for f in failures + ["building the examples against the installed package"]:
            print("FAILED:", f)
        return 1
    print("examples built against", installed)

    service = examples / "logService.exe"
    client = examples / "logClient.exe"
    # A batch file reads %% as one %. It is read in the OEM code page, which cannot carry
    # every character of a path, so the programs' paths come in through the environment.
    quoted = " ".join('"' + t.replace("%", "%%") + '"' for t in CLIENT_TEXTS)
    batch = args.work / "examples.cmd"
    batch.write_bytes("\r\n".join([
        "@echo off",
        'start "" /b "%VX_EXAMPLE_SERVICE%"',
        '"%VX_EXAMPLE_SERVICE%" wait',
        "echo vx-wait %errorlevel%",
        f'"%VX_EXAMPLE_CLIENT%" {quoted}',
        "echo vx-client %errorlevel%",
        '"%VX_EXAMPLE_SERVICE%" stop',
        "echo vx-stop %errorlevel%", ""]).encode("ascii"))
    env = dict(os.environ, VX_TEST_NAME=os.environ.get("VX_TEST_NAME", "package_examples"),
               VX_EXAMPLE_SERVICE=win_path(service), VX_EXAMPLE_CLIENT=win_path(client))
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
    for f in failures:
        print("FAILED:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
