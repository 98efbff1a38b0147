#!/usr/bin/env python3
"""Runs every command that the README and the guides show, as written, from where they say.

A fenced block is marked by the HTML comment on the line before it:

    <!-- check: run PLACE [slow] -->    a command block (sh: bash; bat: cmd under Wine)
    <!-- check: file PLACE/PATH -->     a file the reader writes (a program, a script)
    <!-- check: log PLACE/PROGRAM -->   the log records that program writes when run

PLACE is where the reader stands: "clone" (the root of a fresh copy of the repository),
"clone/build" (its build folder), "package" (the unpacked NSIS package), "nsis" (a folder
of the author's scripts, with the package unpacked into a copy of the NSIS folder),
"program" (the folder of the library guide's program), "windows" (a command prompt, in a
fresh Wine prefix). Every folder's name holds a blank and a non-ASCII letter. HOME is a
fresh folder of the same kind. Every sh and bat block must be marked, so that no command
goes unchecked; "slow" blocks (the scripts that build and test everything) run only with
--all. The blocks run in the order of GUIDES, each guide from top to bottom."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from logRecords import LOG_NAME, RECORD, client_logs, read_records  # noqa: E402

GUIDES = ["README.md", "docs/nsis-authors.md", "docs/library.md", "docs/reference.md", "docs/developers.md"]
COMMAND_LANGUAGES = {"sh", "bash", "shell", "console", "bat", "cmd", "batch"}
PLACES = {"clone", "clone/build", "package", "nsis", "program", "windows"}
QUICK_TIMEOUT_S = 1800
SLOW_TIMEOUT_S = 4 * 3600
MARK = re.compile(r"^<!-- check: (run|file|log) (\S+)( slow)? -->$")
FENCE = re.compile(r"^```(\S*)")


@dataclass
class Block:
    guide: str
    line: int
    kind: str          # run, file, log
    target: str        # PLACE or PLACE/PATH
    slow: bool
    language: str
    text: str

    def where(self) -> str:
        return f"{self.guide}:{self.line}"


def parse(guide: str, text: str, problems: List[str]) -> List[Block]:
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        start = i
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        body = "\n".join(lines[start + 1:end]) + "\n"
        language = fence.group(1)
        mark = MARK.match(lines[start - 1]) if start > 0 else None
        if mark:
            kind, target, slow = mark.group(1), mark.group(2), bool(mark.group(3))
            place = target if kind == "run" else target.split("/", 1)[0]
            if place not in PLACES or (kind != "run" and "/" not in target):
                problems.append(f"{guide}:{start + 1}: unknown check target {target}")
            else:
                blocks.append(Block(guide, start + 1, kind, target, slow, language, body))
        elif language in COMMAND_LANGUAGES:
            problems.append(f"{guide}:{start + 1}: a {language} block without a check mark")
        i = end + 1
    return blocks


def tree_files(root: Path, folder: Path) -> List[str]:
    """The files below the folder, relative to root, without .git and without any build
    folder (one that holds a CMakeCache.txt)."""
    names = []
    for here, folders, files in os.walk(folder):
        if "CMakeCache.txt" in files:
            folders[:] = []
            continue
        folders[:] = [f for f in folders if f != ".git"]
        names += [(Path(here) / f).relative_to(root).as_posix() for f in files]
    return names


def win_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


class Guides:
    def __init__(self, args):
        self.args = args
        self.work: Path = args.work.resolve()
        self.clone = self.work / "fresh clone ü"
        self.home = self.work / "home ü"
        self.package = self.work / "package ü"
        self.nsis_dir = self.work / "nsis ü" / "NSIS"
        self.author = self.work / "nsis ü" / "author scripts"
        self.program = self.work / "program ü"
        self.wine_root = Path(os.environ.get("VX_WINE_ROOT", self.work / "wine"))
        self.test_name = os.environ.get("VX_TEST_NAME", "guide_commands")
        self.windows_runs = 0
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VX_") and k not in ("CXXFLAGS", "CFLAGS", "LDFLAGS", "NSISDIR")}
        env["HOME"] = str(self.home)
        # Parallel builds and nproc in the scripts take what the machine can spare.
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(args.jobs)
        env["OMP_NUM_THREADS"] = str(args.jobs)
        self.env = env

    def fresh_clone(self):
        """The files a clone of the repository holds, as they are in the source tree: those
        git tracks or would add; in a tree without git (itself such a copy) every file but
        the build folders'. A build folder inside the tree is never copied, whatever its name
        (VX_BUILD_DIR="rel build" is not ignored by git): it holds this run's own work folder."""
        tree = self.args.source
        listed = subprocess.run(["git", "-C", str(tree), "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard", "--directory"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        if listed.returncode == 0:
            names = []
            for name in listed.stdout.decode("utf-8", "surrogateescape").split("\0"):
                if name.endswith("/"):
                    # A folder that git does not track: its files, but no build folder's.
                    names += tree_files(tree, tree / name)
                elif name:
                    names.append(name)
        else:
            names = [n for n in tree_files(tree, tree) if not re.match(r"(build|build-[^/]*)(/|$)", n)]
        for name in sorted(set(names)):
            source = self.args.source / name
            if not source.is_file():
                continue   # deleted in the tree, not yet in the index
            target = self.clone / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)

    def place(self, name: str) -> Path:
        if name == "clone":
            return self.clone
        if name == "clone/build":
            return self.clone / "build"
        if name in ("package", "nsis"):
            self.unpack()
            return self.package if name == "package" else self.author
        if name == "program":
            return self.program
        raise ValueError(name)

    def unpack(self):
        if self.package.exists():
            return
        zips = sorted((self.clone / "build").glob("vxInstallerClient-nsis-*.zip"))
        if len(zips) != 1:
            raise RuntimeError(f"expected one package zip in the fresh clone's build folder, found {zips}")
        with zipfile.ZipFile(zips[0]) as z:
            z.extractall(self.package)
            shutil.copytree(self.args.nsis_dir, self.nsis_dir)
            z.extractall(self.nsis_dir)
        self.author.mkdir(parents=True, exist_ok=True)

    def run_process(self, command, cwd: Path, timeout: int, env=None) -> subprocess.CompletedProcess:
        return subprocess.run(command, cwd=cwd, env=env or self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout)

    def wine(self, command: List[str], prefix: str, timeout: int) -> subprocess.CompletedProcess:
        env = dict(self.env, VX_WINE_ROOT=str(self.wine_root), VX_TEST_NAME=prefix)
        return self.run_process([str(self.args.wine_run)] + command, self.work, timeout, env)

    def run(self, block: Block) -> Optional[str]:
        timeout = SLOW_TIMEOUT_S if block.slow else QUICK_TIMEOUT_S
        if block.kind == "file":
            place, path = block.target.split("/", 1)
            target = self.place(place) / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(block.text, encoding="utf-8")
            return None
        if block.kind == "log":
            return self.check_log(block, timeout)
        if block.target == "windows":
            return self.run_windows(block, timeout)
        env = dict(self.env)
        if block.target == "nsis":
            env["NSISDIR"] = str(self.nsis_dir)
        if block.target == "program":
            # A consumer whose flags ask for an older standard: the package's targets raise it.
            env["CXXFLAGS"] = "-std=c++14"
        folder = self.place(block.target)
        folder.mkdir(parents=True, exist_ok=True)
        ran = self.run_process(["bash", "-e", "-o", "pipefail", "-c", block.text], folder, timeout, env)
        if ran.returncode != 0:
            return f"exit code {ran.returncode}:\n{tail(ran.stdout)}"
        return None

    def run_windows(self, block: Block, timeout: int) -> Optional[str]:
        # Each line as typed at the prompt; the batch stops at the first that fails.
        self.windows_runs += 1
        lines = [l for l in block.text.split("\n") if l.strip()]
        batch = self.work / f"windows-{self.windows_runs}.cmd"
        script = ["@echo off"]
        for n, line in enumerate(lines, 1):
            script += [line, f"if errorlevel 1 (echo vx-failed {n} & exit /b 1)"]
        batch.write_bytes(("\r\n".join(script) + "\r\n").encode("utf-8"))
        ran = self.wine(["cmd", "/c", win_path(batch)], f"{self.test_name}_windows_{self.windows_runs}", timeout)
        if ran.returncode != 0 or "vx-failed" in ran.stdout:
            return f"exit code {ran.returncode}:\n{tail(ran.stdout)}"
        return None

    def check_log(self, block: Block, timeout: int) -> Optional[str]:
        place, path = block.target.split("/", 1)
        program = self.place(place) / path
        prefix = f"{self.test_name}_log"
        ran = self.wine([win_path(program)], prefix, timeout)
        if ran.returncode != 0:
            return f"{program.name} exited {ran.returncode}:\n{tail(ran.stdout)}"
        logs = client_logs(self.wine_root / "prefixes" / prefix)
        if len(logs) != 1:
            return f"expected one {LOG_NAME} in the prefix, found {logs}"
        got, _, problems = read_records(logs[0])
        want = [r for r in block.text.split("\n") if r]
        if [stable(r) for r in got] != [stable(r) for r in want]:
            problems.append("records differ from the guide's:\n  got:\n    " + "\n    ".join(got) +
                            "\n  guide:\n    " + "\n    ".join(want))
        return "\n".join(problems) or None


def stable(record: str):
    """What a record says that does not change from run to run: field count, level,
    executable, module, source position and message."""
    m = RECORD.match(record)
    if not m:
        return record
    return (m.group(2), m.group(4), m.group(6), m.group(7), m.group(10), m.group(11))


def tail(text: str, lines: int = 60) -> str:
    return "\n".join(text.rstrip().split("\n")[-lines:])


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--source", type=Path, required=True, help="the repository's root")
    ap.add_argument("--work", type=Path, required=True, help="a folder for the run (emptied first)")
    ap.add_argument("--wine-run", type=Path, help="cmake/wine-run.sh (default: the source's)")
    ap.add_argument("--nsis-dir", type=Path, default=Path("/usr/share/nsis"), help="makensis's own folder")
    ap.add_argument("--jobs", type=int, default=2, help="parallel jobs of the builds the commands start")
    ap.add_argument("--all", action="store_true", help="also the slow blocks (the whole build and suite)")
    args = ap.parse_args()
    args.source = args.source.resolve()
    args.wine_run = (args.wine_run or args.source / "cmake" / "wine-run.sh").resolve()

    problems: List[str] = []
    listed = set(GUIDES)
    for extra in sorted((args.source / "docs").glob("*.md")):
        if extra.relative_to(args.source).as_posix() not in listed:
            problems.append(f"{extra.relative_to(args.source)} is not in GUIDES: its commands would go unchecked")
    blocks: List[Block] = []
    for guide in GUIDES:
        blocks += parse(guide, (args.source / guide).read_text(encoding="utf-8"), problems)

    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    guides = Guides(args)
    guides.home.mkdir()
    guides.fresh_clone()
    print(f"fresh clone in {guides.clone}")

    passed = skipped = 0
    failed: List[str] = list(problems)
    for block in blocks:
        first = block.text.strip().split("\n")[0]
        if block.slow and not args.all:
            skipped += 1
            print(f"skip {block.where()} ({block.target}, slow): {first}")
            continue
        try:
            problem = guides.run(block)
        except (OSError, RuntimeError, subprocess.SubprocessError) as e:
            problem = f"{type(e).__name__}: {e}"
        if problem:
            failed.append(f"{block.where()} ({block.target}): {first}\n{problem}")
            print(f"FAIL {block.where()} ({block.target}): {first}\n{problem}")
        else:
            passed += 1
            print(f"ok   {block.where()} ({block.kind} {block.target}): {first}")
        sys.stdout.flush()
    for p in problems:
        print("FAIL", p)
    print(f"{passed} passed, {len(failed)} failed, {skipped} slow skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
