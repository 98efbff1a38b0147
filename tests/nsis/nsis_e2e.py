#!/usr/bin/env python3
"""End-to-end test of the plug-in inside real NSIS installers.

For every scenario the driver generates one installer script per stack width
(Unicode true / Unicode false), builds it with makensis, runs it silently under
Wine through cmake/wine-run.sh and reads back the file in which the installer
wrote, for every call, what the stack held afterwards (top first). The first
string is what the call pushed; an export must leave exactly that one string.

A scenario is a row of scenarios() below: its calls, and what it needs around the
installer (files placed beside the plug-in, environment, log level in the
registry, the setup-service peer, checks of the shared client log or of the
peer's records). A scenario whose double or peer is not built is skipped with a
message.

The setup-service peer (peers/setupService) must run as the Windows service
"VorlaSetupService" for the client to send it anything, and the installer must
meet it under the same wineserver. So for such a scenario the driver writes a
batch file that starts the peer as that service, runs the installer and removes
the service again, and runs that batch with one `wine cmd /c`. The peer writes
every request it receives into a records folder beside the installer.

Adding a case: append a Call (export, argument, expected result) to a scenario,
or a Scenario to scenarios(); each scenario runs in a fresh Wine prefix of its
own, side by side with the others. Calls ending in W go into the Unicode
installer, the others into the ANSI one.

With --target amd64-unicode the installers are 64-bit (`Target amd64-unicode`, the
64-bit plug-in of the 64-bit build): every scenario runs with its Unicode calls, since
an amd64-unicode setup has only the wide stack; the scenarios of the ANSI install alone
(the legacy setup service) are skipped. Given the 32-bit build's plug-ins, access
service double and proxy/stub DLL as well, the cross-bitness rows run: a 32-bit
installer against the 64-bit access service double and a 64-bit installer against the
32-bit one, with the proxy/stub DLL registered for both bitnesses.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional

PLUGIN = "vxInstallerClient"
AMD64 = "amd64-unicode"
LOG_NAME = "VorlaClient.log"
LOG_KEY = r"HKLM\SOFTWARE\Vorla Zidade\Logging"


@dataclass
class Call:
    export: str                  # e.g. kp_VXSetupAdvertisePackageW
    arg: Optional[str]           # the package path; None calls on an empty stack
    pushed: str                  # the only string the stack must hold afterwards
    label: str = ""

    @property
    def unicode(self) -> bool:
        return self.export.endswith("W")


@dataclass
class Scenario:
    name: str
    calls: List[Call]
    # (what, path): the scenario is skipped when a path does not exist.
    needs: List[tuple] = field(default_factory=list)
    # Reason to skip the scenario in this build, or None.
    skip_if: Callable[["Context"], Optional[str]] = lambda ctx: None
    # Files extracted into $PLUGINSDIR, i.e. beside the plug-in when it runs.
    beside_plugin: List[str] = field(default_factory=list)
    env: Dict[str, str] = field(default_factory=dict)
    log_level: Optional[int] = None   # "Level" of the logging key, 32-bit view
    setup_peer: Optional["SetupPeer"] = None   # runs around each installer
    # Extra checks after the installers ran; returns failure messages.
    check: Optional[Callable[["Context", "Scenario", "Prefix", List[str]], List[str]]] = None
    # Builds and runs installers of its own instead of generated ones (the calls are
    # then what it must report); returns failure messages.
    runner: Optional[Callable[["Context", "Scenario", "Prefix", Path, List[str]], List[str]]] = None
    access_server: Optional["AccessServer"] = None   # runs around each installer
    # "x86" (Unicode and ANSI installers) or AMD64; None: the run's own --target.
    target: Optional[str] = None
    # The user's temporary folder (TEMP and TMP) in the prefix, and so the parent of
    # $PLUGINSDIR: a Windows path on drive C:, created before the installers run.
    temp_folder: Optional[str] = None


@dataclass
class SetupPeer:
    """The setup-service peer around an installer: its options (see its README)."""
    args: List[str]
    # False: started as a plain program, which fails the client's check that the pipe's
    # server is the service; the installer then waits for the peer's ready file itself.
    as_service: bool = True


# Every wait inside a scenario is bounded by one of these (seconds / milliseconds).
PEER_LIFETIME_MS = 30000      # the peer exits after this in any case
PEER_READY_WAIT_S = 10        # the installer's own wait for a plain peer
RUN_TIMEOUT_S = 120           # one Wine command, peer and installer included


@dataclass
class Context:
    makensis: str
    plugins: Path
    wine_run: Path
    work: Path
    wine_root: Path
    test_name: str
    vxipc_double: Optional[Path]
    setup_peer: Optional[Path]
    example: Optional[Path]
    log_is_stub: bool
    services_are_stub: bool
    access_server: Optional[Path] = None   # accessServer.exe
    service_proxy: Optional[Path] = None   # vxServiceProxy.dll
    target: str = "x86"                    # or AMD64: the installers and plug-in are 64-bit
    # The 32-bit build's plug-ins, access service double and proxy/stub DLL, beside the
    # 64-bit ones of an AMD64 run.
    x86_plugins: Optional[Path] = None
    x86_access_server: Optional[Path] = None
    x86_service_proxy: Optional[Path] = None

    def target_of(self, scenario: "Scenario") -> str:
        return scenario.target or self.target

    def plugin_folder(self, target: str, unicode: bool) -> (str, Path):
        """The NSIS target of an installer and the folder of its plug-in."""
        if target == AMD64:
            return AMD64, self.plugins / AMD64
        width = "x86-unicode" if unicode else "x86-ansi"
        return width, (self.x86_plugins or self.plugins) / width


def win_path(path: Path) -> str:
    """A Unix path as a Wine program sees it (the root is drive Z:)."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


class BatchPaths:
    """The Windows paths of a batch file, each handed in through an environment variable:
    cmd reads a batch file in the OEM code page, which cannot carry every character of a
    path (the build folder may hold any), while the environment is UTF-16."""

    def __init__(self):
        self.env: Dict[str, str] = {}

    def __call__(self, path: Path) -> str:
        name = f"VX_BATCH_PATH{len(self.env)}"
        self.env[name] = win_path(path)
        return f"%{name}%"


def write_batch(path: Path, text: str):
    path.write_bytes(text.encode("ascii"))


def nsis_quote(text: str) -> str:
    return '"' + text.replace("$", "$$").replace('"', '$\\"') + '"'


# ---------------------------------------------------------------- installer

def installer_script(ctx: Context, scenario: Scenario, unicode: bool, calls: List[Call],
                     out_exe: Path, results: Path, wait_for: Optional[Path] = None) -> str:
    width, plugins = ctx.plugin_folder(ctx.target_of(scenario), unicode)
    lines = [
        f"Target {AMD64}" if width == AMD64 else f"Unicode {'true' if unicode else 'false'}",
        f"!addplugindir /{width} {nsis_quote(str(plugins))}",
        f"Name {nsis_quote('vx e2e ' + scenario.name)}",
        f"OutFile {nsis_quote(str(out_exe))}",
        "SilentInstall silent",
        "RequestExecutionLevel user",
        "Var out",
        "Var item",
        "",
        "; Empties the stack, writing each string (top first) under the label in $R9.",
        "Function Drain",
        "  loop:",
        "    ClearErrors",
        "    Pop $item",
        "    IfErrors done",
        '    FileWrite $out "$R9$\\titem$\\t$item$\\r$\\n"',
        "    Goto loop",
        "  done:",
        '  FileWrite $out "$R9$\\tend$\\r$\\n"',
        "FunctionEnd",
        "",
        "Section",
        f"  FileOpen $out {nsis_quote(win_path(results))} w",
    ]
    if wait_for:
        # A peer started in the background: wait (bounded) until it listens.
        lines += [
            "  StrCpy $R8 0",
            "  wait:",
            f"    IfFileExists {nsis_quote(win_path(wait_for))} waited",
            "    IntOp $R8 $R8 + 1",
            f"    IntCmp $R8 {PEER_READY_WAIT_S * 20} 0 0 not_ready",
            "    Sleep 50",
            "    Goto wait",
            "  not_ready:",
            '  FileWrite $out "peer$\\tnot ready$\\r$\\n"',
            "  waited:",
        ]
    if scenario.beside_plugin:
        # The folder as the installer's 8-bit text shows it (the ANSI code page), as the
        # log shows paths too.
        lines += ["  InitPluginsDir", '  FileWrite $out "pluginsdir$\\t$PLUGINSDIR$\\r$\\n"',
                  '  SetOutPath "$PLUGINSDIR"']
        lines += [f"  File {nsis_quote(str(Path(f).resolve()))}" for f in scenario.beside_plugin]
        lines += ['  SetOutPath "$TEMP"']
    for call in calls:
        lines += [
            f"  StrCpy $R9 {nsis_quote('before ' + call.label)}",
            "  Call Drain",
        ]
        if call.arg is not None:
            lines.append(f"  Push {nsis_quote(call.arg)}")
        lines += [
            f"  {PLUGIN}::{call.export}",
            f"  StrCpy $R9 {nsis_quote(call.label)}",
            "  Call Drain",
        ]
    lines += ["  FileClose $out", "SectionEnd", ""]
    return "\r\n".join(lines)


def write_script(path: Path, text: str):
    """In UTF-8 with its byte order mark, which makensis reads as such: the paths in the
    script may hold any character."""
    path.write_text(text, encoding="utf-8-sig")


def read_results(path: Path) -> Dict[str, List[str]]:
    """label -> strings found on the stack (top first); a label without its end
    line is missing."""
    found: Dict[str, List[str]] = {}
    items: Dict[str, List[str]] = {}
    for raw in path.read_text(encoding="latin-1").splitlines():
        parts = raw.split("\t")
        if len(parts) == 2 and parts[0] in ("peer", "pluginsdir"):
            found[parts[0]] = [parts[1]]
        elif len(parts) >= 2 and parts[1] == "end":
            found[parts[0]] = items.pop(parts[0], [])
        elif len(parts) >= 3 and parts[1] == "item":
            items.setdefault(parts[0], []).append(parts[2])
    return found


# ---------------------------------------------------------------- Wine

class Prefix:
    """One Wine prefix per scenario; the first program creates it fresh."""

    def __init__(self, ctx: Context, scenario: Scenario):
        self.ctx = ctx
        self.name = f"{ctx.test_name}-{scenario.name}"
        self.fresh = True
        self.path = ctx.wine_root / "prefixes" / self.name

    def env(self, extra: Optional[Dict[str, str]] = None, bits: Optional[int] = None) -> Dict[str, str]:
        env = dict(os.environ)
        env.update({"VX_WINE_ROOT": str(self.ctx.wine_root), "VX_TEST_NAME": self.name,
                    "VX_KEEP_PREFIX": "0" if self.fresh else "1"})
        # The prefix's own tools (cmd, reg, regsvr32) of the bitness asked for, by default
        # that of the run's installers; programs of ours start in their own.
        if (bits or (64 if self.ctx.target == AMD64 else 32)) == 64:
            env["VX_WINE_LOADER"] = "wine64"
        else:
            env.pop("VX_WINE_LOADER", None)
        env.update(extra or {})
        self.fresh = False
        return env

    def run(self, args: List[str], extra_env=None,
            timeout=RUN_TIMEOUT_S, bits: Optional[int] = None) -> subprocess.CompletedProcess:
        """Runs one Wine command; past the time-out it and the prefix's Wine processes
        are ended and the result has return code None."""
        cmd = [str(self.ctx.wine_run)] + args
        proc = subprocess.Popen(cmd, env=self.env(extra_env, bits), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace",
                                start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=timeout)
            return subprocess.CompletedProcess(cmd, proc.returncode, out)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, 9)
            except ProcessLookupError:
                pass
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(self.path)),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            try:
                out, _ = proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                out = ""
            return subprocess.CompletedProcess(cmd, None, f"{out}\n(ended after {timeout} s)")

    def set_temp_folder(self, folder: str) -> Optional[str]:
        """TEMP and TMP of the user's environment in the registry, which Wine gives every
        program it starts, and the folder itself."""
        for name in ("TEMP", "TMP"):
            r = self.run(["reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_SZ", "/d", folder, "/f"])
            if r.returncode != 0:
                return f"reg add {name} failed ({r.returncode}): {r.stdout}"
        drive, _, rest = folder.partition(":\\")
        (self.path / f"drive_{drive.lower()}" / rest.replace("\\", "/")).mkdir(parents=True, exist_ok=True)
        return None

    def set_log_level(self, level: int) -> Optional[str]:
        r = self.run(["reg", "add", LOG_KEY, "/v", "Level", "/t", "REG_SZ", "/d", str(level),
                      "/f", "/reg:32"])
        return None if r.returncode == 0 else f"reg add failed ({r.returncode}): {r.stdout}"

    def client_log(self) -> Optional[Path]:
        drive = self.path / "drive_c"
        default = drive / "users" / "Public" / "Vorla Zidade" / "Logging" / LOG_NAME
        if default.exists():
            return default
        return next(iter(sorted(drive.rglob(LOG_NAME))), None)


# ---------------------------------------------------------------- setup-service peer

def setup_service_batch(ctx: Context, peer: SetupPeer, installer: Path, records: Path,
                        paths: BatchPaths) -> str:
    """A batch file for `wine cmd /c` that runs the installer while the peer serves the
    pipe. It reports each step's exit code on a line of its own ("vx-<step> <code>")."""
    exe = f'"{paths(ctx.setup_peer)}"'
    common = ["--dir", paths(records), "--ready", paths(records / "ready"),
              "--timeout", str(PEER_LIFETIME_MS)] + peer.args
    options = " ".join(f'"{a}"' for a in common)
    lines = ["@echo off"]
    if peer.as_service:
        lines += [f"{exe} --start-service {options}",
                  "set vxrc=%errorlevel%",
                  "echo vx-peer-start %vxrc%",
                  'if not "%vxrc%"=="0" goto stop']
    else:
        # Not waited for; it ends with its time-out or with the wineserver.
        lines += [f'start "" /b {exe} {options}', "echo vx-peer-start 0"]
    lines += [f'"{paths(installer)}"',
              "echo vx-installer %errorlevel%",
              ":stop"]
    if peer.as_service:
        lines += [f"{exe} --stop-service", "echo vx-peer-stop %errorlevel%"]
    return "\r\n".join(lines) + "\r\n"


def run_with_setup_peer(ctx: Context, scenario: Scenario, prefix: Prefix, exe: Path,
                        work: Path, kind: str) -> (Optional[int], str, List[str]):
    """Runs the installer inside the batch; returns its exit code, the batch's output
    and failures of the peer's steps."""
    records = work / f"peer-{kind}"
    records.mkdir()
    batch = work / f"{kind}.cmd"
    paths = BatchPaths()
    write_batch(batch, setup_service_batch(ctx, scenario.setup_peer, exe, records, paths))
    ran = prefix.run(["cmd", "/c", win_path(batch)], {**scenario.env, **paths.env})
    steps = dict(l[3:].split()[:2] for l in ran.stdout.splitlines()
                 if l.startswith("vx-") and len(l.split()) == 2)
    failures = []
    for step in ["peer-start", "installer"] + (["peer-stop"] if scenario.setup_peer.as_service else []):
        if steps.get(step) != "0":
            failures.append(f"{kind}.cmd: step {step} exited {steps.get(step, 'never')}")
    installer_rc = 0 if steps.get("installer") == "0" else (ran.returncode or 1)
    return installer_rc, ran.stdout, failures


# ---------------------------------------------------------------- running

def run_scenario(ctx: Context, scenario: Scenario, say: List[str]) -> List[str]:
    """Returns failure messages, appends progress to say; raises Skip."""
    for what, path in scenario.needs:
        if not path or not Path(path).exists():
            raise Skip(f"{what} not built ({path or 'no path given'})")
    reason = scenario.skip_if(ctx)
    if reason:
        raise Skip(reason)
    if scenario.setup_peer and not ctx.setup_peer:
        raise Skip("setup-service pipe peer not built (no path given)")
    if ctx.target_of(scenario) == AMD64:
        scenario.calls = [c for c in scenario.calls if c.unicode]
        if not scenario.calls:
            raise Skip("ANSI exports only: an amd64-unicode installer has the wide stack alone")

    for i, call in enumerate(scenario.calls):
        call.label = call.label or f"{i:02d}-{call.export}"
    work = ctx.work / scenario.name
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    prefix = Prefix(ctx, scenario)
    failures: List[str] = []

    if scenario.log_level is not None:
        err = prefix.set_log_level(scenario.log_level)
        if err:
            return [err]
    if scenario.temp_folder is not None:
        err = prefix.set_temp_folder(scenario.temp_folder)
        if err:
            return [err]
    if scenario.runner:
        failures = scenario.runner(ctx, scenario, prefix, work, say)
        if not failures and scenario.check:
            failures += scenario.check(ctx, scenario, prefix, say)
        return failures
    for unicode in (True, False):
        calls = [c for c in scenario.calls if c.unicode == unicode]
        if not calls:
            continue
        kind = "unicode" if unicode else "ansi"
        script = work / f"{kind}.nsi"
        exe = work / f"{kind}.exe"
        results = work / f"{kind}.results.txt"
        plain_peer = scenario.setup_peer and not scenario.setup_peer.as_service
        wait_for = work / f"peer-{kind}" / "ready" if plain_peer else None
        write_script(script, installer_script(ctx, scenario, unicode, calls, exe, results, wait_for))
        built = subprocess.run([ctx.makensis, "-V2", str(script)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
        if built.returncode != 0:
            failures.append(f"makensis {script.name} failed:\n{built.stdout}")
            continue
        if scenario.setup_peer:
            rc, output, peer_failures = run_with_setup_peer(ctx, scenario, prefix, exe, work, kind)
            if peer_failures:
                failures += peer_failures
                failures.append(f"output of {kind}.cmd:\n{output}")
                continue
        else:
            ran = prefix.run([str(exe)], scenario.env)
            rc, output = ran.returncode, ran.stdout
        if rc != 0 or not results.exists():
            failures.append(f"{exe.name} exited {rc}, results "
                            f"{'present' if results.exists() else 'missing'}:\n{output}")
            continue
        found = read_results(results)
        if "peer" in found:
            failures.append(f"{exe.name}: the peer was {found['peer'][0]} within {PEER_READY_WAIT_S} s")
            continue
        if scenario.beside_plugin and "pluginsdir" not in found:
            failures.append(f"{exe.name}: no $PLUGINSDIR reported")
        for call in calls:
            before = found.get("before " + call.label)
            after = found.get(call.label)
            shown = repr(call.arg if call.arg is None or len(call.arg) < 40
                         else call.arg[:20] + f"...({len(call.arg)} chars)")
            if before is None or after is None:
                failures.append(f"{call.label}: no report (the installer stopped?)")
            elif before:
                failures.append(f"{call.label}: stack not empty before the call: {before}")
            elif after != [call.pushed]:
                failures.append(f"{call.label} arg={shown}: stack afterwards {after}, "
                                f"expected exactly [{call.pushed!r}]")
            else:
                say.append(f"  ok   {call.label:42} arg={shown} pushed {after[0]}")
    if not failures and scenario.check:
        failures += scenario.check(ctx, scenario, prefix, say)
    return failures


class Skip(Exception):
    pass


def run_example(ctx: Context, scenario: Scenario, prefix: Prefix, work: Path,
                say: List[str]) -> List[str]:
    """The example installer for integrators, built as shipped, in both widths. A file
    beside_plugin is embedded with the example's own VX_IPC define."""
    failures: List[str] = []
    for unicode in (True, False):
        calls = [c for c in scenario.calls if c.unicode == unicode]
        if not calls:
            continue
        kind = "unicode" if unicode else "ansi"
        exe = work / f"example-{kind}.exe"
        results = work / f"example-{kind}.results.txt"
        defines = [f"-DVX_PLUGINS={ctx.plugins}", f"-DVX_OUTFILE={exe}",
                   f"-DVX_PACKAGE={PACKAGE}", f"-DVX_RESULTS_FILE={win_path(results)}"]
        if not unicode:
            defines.append("-DVX_ANSI")
        elif ctx.target_of(scenario) == AMD64:
            defines.append("-DVX_AMD64")
        if scenario.beside_plugin:
            defines.append(f"-DVX_IPC={scenario.beside_plugin[0]}")
        built = subprocess.run([ctx.makensis, "-V2"] + defines + [str(ctx.example)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               errors="replace")
        if built.returncode != 0:
            failures.append(f"makensis of the example ({kind}) failed:\n{built.stdout}")
            continue
        ran = prefix.run([str(exe), "/S"], scenario.env)
        if ran.returncode != 0 or not results.exists():
            failures.append(f"{exe.name} exited {ran.returncode}:\n{ran.stdout}")
            continue
        got = dict(l.split("=", 1) for l in results.read_text(encoding="latin-1").splitlines() if "=" in l)
        want = {c.export: c.pushed for c in calls}
        if got != want:
            failures.append(f"example ({kind}) reported {got}, expected {want}")
        else:
            say += [f"  ok   example {kind:8} {e} = {v}" for e, v in got.items()]
    return failures


# ---------------------------------------------------------------- log checks

def log_lines_after_separator(prefix: Prefix) -> Optional[List[str]]:
    log = prefix.client_log()
    if not log:
        return None
    text = log.read_text(encoding="latin-1")
    return [line.split(" - ", 1)[1] for line in text.splitlines() if " - " in line]


def expect_begin_complete_lines(present: bool):
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        lines = log_lines_after_separator(prefix)
        # Without the log file nothing could be seen missing, so it must exist either way.
        if lines is None:
            return [f"no {LOG_NAME} under {prefix.path / 'drive_c'}"]
        mine = [l for l in lines if l.startswith("'InstallerClient' kp_VXSetup")]
        if not present:
            # The level-3 progress line shows that this log took the calls' lines.
            progress = f"'InstallerClient' installing package {PACKAGE}"
            if progress not in lines:
                return [f"no line {progress!r} in {LOG_NAME}: the log did not take the calls' lines"]
            return [f"lines written below level 4: {mine}"] if mine else []
        expected = []
        for unicode in (True, False):
            for c in scenario.calls:
                if c.unicode == unicode:
                    expected += [f"'InstallerClient' {c.export} begin",
                                 f"'InstallerClient' {c.export} complete, result {c.pushed}"]
        if mine != expected:
            return ["begin/complete lines differ:\n  got      " + "\n           ".join(mine) +
                    "\n  expected " + "\n           ".join(expected)]
        say += [f"  log  {l}" for l in mine]
        return []
    return check


def expect_ipc_record_paths(path: str):
    """Every package operation that reached the vxIpc.dll double got this path, and every
    call with this path but the ANSI install reached it."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        record = ctx.work / scenario.name / "ipc-record.txt"
        if not record.exists():
            return [f"the vxIpc.dll double recorded nothing ({record})"]
        ops = [l.split("\t") for l in record.read_text(encoding="utf-8").splitlines()]
        ops = [o for o in ops if o[0] in ("install", "advertise", "unadvertise")]
        expected = len([c for c in scenario.calls if c.export != "kp_VXSetupServiceInstallPackage" and c.arg == path])
        failures = []
        if len(ops) != expected:
            failures.append(f"{len(ops)} package operations reached the double, expected {expected}")
        failures += [f"{o[0]} got a path of {len(o[1])} characters, expected {len(path)}"
                     for o in ops if len(o) < 2 or o[1] != path]
        if not failures:
            say.append(f"  ok   {len(ops)} operations reached the double with the path's first {len(path)} characters")
        return failures
    return check


def all_of(*checks):
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        return [f for c in checks for f in c(ctx, scenario, prefix, say)]
    return check


def expect_setup_requests(count: int, path: str):
    """The peer received `count` requests (attempts), each as the client must send an
    install: 796 bytes, the length in clear, the rest enciphered, deciphering to type 1
    with the package path and the caller's session."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        records = ctx.work / scenario.name / "peer-ansi"
        wire = sorted(records.glob("request-*.bin"), key=lambda p: int(p.stem.split("-")[1]))
        if len(wire) != count:
            return [f"the peer received {len(wire)} requests, expected {count}"]
        failures = []
        for n in range(1, count + 1):
            name = f"request-{n}"
            sent = (records / f"{name}.bin").read_bytes()
            plain_file = records / f"{name}.plain"
            if len(sent) != 796 or sent[:4] != b"\x1c\x03\x00\x00":
                failures.append(f"{name}: {len(sent)} bytes starting {sent[:4].hex(' ')}, "
                                f"expected 796 starting 1c 03 00 00")
                continue
            if not plain_file.exists():
                failures.append(f"{name}: the peer could not decipher it")
                continue
            plain = plain_file.read_bytes()
            if plain[4:] == sent[4:]:
                failures.append(f"{name}: sent in clear")
            kind = int.from_bytes(plain[4:8], "little")
            text1 = plain[8:268].decode("utf-16-le").split("\0", 1)[0]
            session_id = plain[268:276].split(b"\0", 1)[0].decode("latin-1")
            desktop = plain[276:536].split(b"\0", 1)[0].decode("latin-1")
            if kind != 1:
                failures.append(f"{name}: type {kind}, expected 1")
            if text1 != path[:129]:
                failures.append(f"{name}: path {text1!r}, expected {path[:129]!r}")
            if not session_id.isdigit() or "\\" not in desktop:
                failures.append(f"{name}: session {session_id!r} {desktop!r}, expected "
                                f"'<id>' '<station>\\<desktop>'")
            if not failures:
                say.append(f"  ok   {name}: 796 bytes, type 1, {text1!r}, session {session_id} {desktop}")
        if not failures and count == 0:
            say.append("  ok   the peer received no request")
        return failures
    return check


def expect_setup_log(expected: List[str]):
    """The setup-service client's lines in the shared log, in order, after the
    component; a `*` at the end of an expected line matches any rest."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        lines = log_lines_after_separator(prefix)
        if lines is None:
            return [f"no {LOG_NAME} under {prefix.path / 'drive_c'}"]
        mine = [l for l in lines if l.startswith("'CalvorinSetupService::")]
        fits = len(mine) == len(expected) and all(
            got.startswith(want[:-1]) if want.endswith("*") else got == want
            for got, want in zip(mine, expected))
        if not fits:
            return ["setup-service client lines differ:\n  got      " + "\n           ".join(mine) +
                    "\n  expected " + "\n           ".join(expected)]
        say += [f"  log  {l}" for l in mine]
        return []
    return check


def skip_with_stub_log(ctx: Context) -> Optional[str]:
    return "the log is a development stub in this build (writes no file)" if ctx.log_is_stub else None


def skip_with_stub_services(ctx: Context) -> Optional[str]:
    return ("the service paths are development stubs in this build"
            if ctx.services_are_stub else None)


# ---------------------------------------------------------------- access service in its own process
#
# The route the plug-in takes first: the access service double (accessServer.exe) runs as
# a process of its own beside the installer, under the same wineserver, with its factory
# in the running object table; vxServiceProxy.dll, registered in the prefix's 32-bit view
# with regsvr32, carries the interfaces across. A batch starts the server in the
# background, runs the installer (which waits, bounded, for the server's ready file) and
# stops the server; the server ends by itself after ACCESS_SERVER_LIFETIME_MS in any case,
# and a frozen server (the lookup then blocks) is ended with the prefix after RUN_TIMEOUT_S.

ACCESS_SERVER_LIFETIME_MS = 60000
ACCESS_SERVER_STOP_MS = 10000
REPO = Path(__file__).resolve().parents[2]
IPC_FACTORY_CLASS = "{C964FB07-08BA-40B6-8767-8753448BE04E}"   # CLSID_CompatibilityIpcFactory


@dataclass
class AccessServer:
    """The out-of-process access service double around each installer."""
    args: List[str]                       # accessServer serve options (see accessServer.cpp)
    # vxIpc.dll double registered as the in-process server of CLSID_CompatibilityIpcFactory
    register_ipc_class: bool = False
    # Contents of an options file handed to the server with --options ("name=value" lines).
    options_file: Optional[str] = None
    # The server program; None: the run's own (--access-server).
    server: Optional[Path] = None


def source_position(relative: str, text: str) -> str:
    """"file:line" of the one line of a product source that holds `text`."""
    lines = (REPO / relative).read_text(encoding="utf-8").splitlines()
    hits = [n for n, l in enumerate(lines, 1) if text in l]
    if len(hits) != 1:
        raise ValueError(f"{text!r} found {len(hits)} times in {relative}")
    return f"{Path(relative).name}:{hits[0]}"


def log_record(line: str) -> Optional[tuple]:
    """(level, module, source position, text after " - ") of a shared-log line."""
    head, sep, text = line.partition(" - ")
    fields = head.split()
    if fields and re.fullmatch(r"\d{5},\d{2}", fields[0]):
        fields = fields[1:]   # the file's record header
    if not sep or len(fields) < 9:
        return None
    return fields[2], fields[5], fields[-1], text


def access_log_line(relative: str, fmt: str, message: str, level: str = "1") -> tuple:
    return level, PLUGIN, source_position(relative, f'"{fmt}"'), message


ACCESS_API = "access/libs/vxaccess/win/accessServiceApi.cpp"
CLIENT_SOURCE = "access/installer/service/win/vxInstallerClient.cpp"


def fallback_lines(start_status: int) -> List[tuple]:
    """The access service route failing with that status, then vxIpc.dll beside the
    plug-in serving the call."""
    return [access_log_line(CLIENT_SOURCE, "Failed to start: %d", f"'InstallerService' Failed to start: {start_status}"),
            access_log_line(CLIENT_SOURCE, "Started through vxIpc.dll beside the plug-in: %s",
                            "'InstallerService' Started through vxIpc.dll beside the plug-in: {pluginsdir}\\vxIpc.dll",
                            level="3")]


def plugins_dir(ctx: Context, scenario: Scenario, kind: str) -> str:
    """$PLUGINSDIR of the scenario's installer of that kind, as it reported it."""
    results = ctx.work / scenario.name / f"{kind}.results.txt"
    found = read_results(results) if results.exists() else {}
    return found.get("pluginsdir", ["<no $PLUGINSDIR reported>"])[0]


def expect_route_log(expected_per_call: Dict[str, List[tuple]]):
    """The lines of components 'AccessService', 'AccessServiceProxy' and 'InstallerService' in the shared
    log, whole (level, module, source position, message), call by call in the order the
    installers ran. "{pluginsdir}" in a message stands for that installer's $PLUGINSDIR."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        log = prefix.client_log()
        if not log:
            return [f"no {LOG_NAME} under {prefix.path / 'drive_c'}"]
        got = [r for r in map(log_record, log.read_text(encoding="latin-1").splitlines())
               if r and r[3].startswith(("'AccessService' ", "'AccessServiceProxy' ", "'InstallerService' "))]
        folder = {u: plugins_dir(ctx, scenario, "unicode" if u else "ansi") for u in (True, False)}
        expected = [l[:3] + (l[3].replace("{pluginsdir}", folder[unicode]),)
                    for unicode in (True, False) for c in scenario.calls if c.unicode == unicode
                    for l in expected_per_call.get(c.export, [])]
        if got != expected:
            show = lambda rs: "\n           ".join(" ".join(r) for r in rs) or "(none)"
            return [f"access route lines differ:\n  got      {show(got)}\n  expected {show(expected)}"]
        say += [f"  log  {' '.join(r)}" for r in got]
        return []
    return check


def register_in_prefix(ctx: Context, scenario: Scenario, prefix: Prefix) -> List[str]:
    """vxServiceProxy.dll through its DllRegisterServer, by regsvr32 of the DLL's own
    bitness into that bitness's view: in an AMD64 run the 64-bit one and, when given,
    the 32-bit one as well, as a machine with 32-bit and 64-bit processes has them. When
    asked, the vxIpc.dll double as the legacy factory's class, in the view of the
    plug-in's bitness."""
    proxies = [(ctx.service_proxy, 64 if ctx.target == AMD64 else 32)]
    if ctx.target == AMD64 and ctx.x86_service_proxy:
        proxies.append((ctx.x86_service_proxy, 32))
    for proxy, bits in proxies:
        r = prefix.run(["regsvr32", "/s", win_path(proxy)], bits=bits)
        if r.returncode != 0:
            return [f"regsvr32 ({bits}-bit) {proxy} exited {r.returncode}: {r.stdout}"]
    if scenario.access_server.register_ipc_class:
        key = rf"HKLM\SOFTWARE\Classes\CLSID\{IPC_FACTORY_CLASS}\InprocServer32"
        view = "/reg:64" if ctx.target_of(scenario) == AMD64 else "/reg:32"
        for value in (["/ve", "/d", win_path(ctx.vxipc_double)], ["/v", "ThreadingModel", "/d", "Both"]):
            r = prefix.run(["reg", "add", key] + value + ["/t", "REG_SZ", "/f", view])
            if r.returncode != 0:
                return [f"reg add {key} exited {r.returncode}: {r.stdout}"]
    return []


STATE_PROBE = [
    # The installer thread's apartment (CoGetApartmentType: status, type, qualifier) and
    # whether vxIpc.dll is loaded, written as "<label>\t<status> <type> <qualifier>\t<module>".
    "  System::Call 'ole32::CoGetApartmentType(*i 0 r1, *i 0 r2) i .r0'",
    "  System::Call 'kernel32::GetModuleHandle(t \"vxIpc.dll\") p .r3'",
    '  FileWrite $out "state$\\t{label}$\\t$0 $1 $2$\\t$3$\\r$\\n"',
]


def with_state_probes(script: str) -> str:
    """The generated installer with the state written before the first call and after
    the last one."""
    lines = script.split("\r\n")
    first = next(i for i, l in enumerate(lines) if l.startswith("  StrCpy $R9 \"before "))
    last = lines.index("  FileClose $out")
    after = [l.replace("{label}", "after") for l in STATE_PROBE]
    before = [l.replace("{label}", "before") for l in STATE_PROBE]
    return "\r\n".join(lines[:first] + before + lines[first:last] + after + lines[last:])


def read_state(results: Path) -> Dict[str, List[str]]:
    found = {}
    for raw in results.read_text(encoding="latin-1").splitlines():
        parts = raw.split("\t")
        if len(parts) == 4 and parts[0] == "state":
            found[parts[1]] = parts[2:]
    return found


def access_server_batch(ctx: Context, server: AccessServer, installer: Path, folder: Path,
                        paths: BatchPaths) -> str:
    exe = f'"{paths(server.server or ctx.access_server)}"'
    ready = ["--ready", paths(folder / "ready")]
    serve = ready + ["--record", paths(folder / "record.txt"),
                     "--timeout", str(ACCESS_SERVER_LIFETIME_MS)] + server.args
    if server.options_file is not None:
        (folder / "options.txt").write_text(server.options_file, encoding="latin-1")
        serve += ["--options", paths(folder / "options.txt")]
    return "\r\n".join([
        "@echo off",
        f'start "" /b {exe} serve ' + " ".join(f'"{a}"' for a in serve),
        f'"{paths(installer)}"',
        "echo vx-installer %errorlevel%",
        f'{exe} stop ' + " ".join(f'"{a}"' for a in ready + ["--timeout", str(ACCESS_SERVER_STOP_MS)]),
        "echo vx-server-stop %errorlevel%",
    ]) + "\r\n"


def run_with_access_server(ctx: Context, scenario: Scenario, prefix: Prefix, work: Path,
                           say: List[str]) -> List[str]:
    failures = register_in_prefix(ctx, scenario, prefix)
    if failures:
        return failures
    for unicode in (True, False):
        calls = [c for c in scenario.calls if c.unicode == unicode]
        if not calls:
            continue
        kind = "unicode" if unicode else "ansi"
        folder = work / f"server-{kind}"
        folder.mkdir()
        script, exe, results = work / f"{kind}.nsi", work / f"{kind}.exe", work / f"{kind}.results.txt"
        write_script(script, with_state_probes(installer_script(ctx, scenario, unicode, calls, exe, results,
                                                                folder / "ready")))
        built = subprocess.run([ctx.makensis, "-V2", str(script)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
        if built.returncode != 0:
            failures.append(f"makensis {script.name} failed:\n{built.stdout}")
            continue
        batch = work / f"{kind}.cmd"
        paths = BatchPaths()
        write_batch(batch, access_server_batch(ctx, scenario.access_server, exe, folder, paths))
        ran = prefix.run(["cmd", "/c", win_path(batch)], {**scenario.env, **paths.env})
        if ran.returncode is not None and not ran.stdout.strip() and not results.exists():
            # The batch echoes every step: no output at all is a command that Wine did not
            # start (seen once on a loaded two-core machine). It is run once more, afresh.
            shutil.rmtree(folder)
            folder.mkdir()
            paths = BatchPaths()
            write_batch(batch, access_server_batch(ctx, scenario.access_server, exe, folder, paths))
            ran = prefix.run(["cmd", "/c", win_path(batch)], {**scenario.env, **paths.env})
        steps = dict(l[3:].split()[:2] for l in ran.stdout.splitlines()
                     if l.startswith("vx-") and len(l.split()) == 2)
        if steps.get("installer") != "0" or steps.get("server-stop") != "0" or not results.exists():
            failures.append(f"{kind}.cmd: installer {steps.get('installer', 'never')}, server stop "
                            f"{steps.get('server-stop', 'never')} (exit code {ran.returncode}):\n{ran.stdout}")
            continue
        found = read_results(results)
        if "peer" in found:
            failures.append(f"{exe.name}: the access server was {found['peer'][0]} within {PEER_READY_WAIT_S} s")
            continue
        for call in calls:
            before, after = found.get("before " + call.label), found.get(call.label)
            if before is None or after is None:
                failures.append(f"{call.label}: no report (the installer stopped?)")
            elif before or after != [call.pushed]:
                failures.append(f"{call.label}: stack before {before}, afterwards {after}, "
                                f"expected [] and [{call.pushed!r}]")
            else:
                say.append(f"  ok   {call.label:42} pushed {after[0]}")
        state = read_state(results)
        if "before" not in state or state.get("after") != [state["before"][0], "0"]:
            failures.append(f"{kind}: apartment and vxIpc.dll before {state.get('before')}, after "
                            f"{state.get('after')}: expected the same apartment and vxIpc.dll not loaded")
        else:
            say.append(f"  ok   {kind}: apartment (status type qualifier) {state['after'][0]} before and "
                       f"after, vxIpc.dll not loaded afterwards")
    return failures


def server_record(ctx: Context, scenario: Scenario, kind: str) -> List[str]:
    path = ctx.work / scenario.name / f"server-{kind}" / "record.txt"
    return path.read_text(encoding="utf-8").splitlines() if path.exists() else []


def route_calls(export: str, path: str, status: str = "0", create: str = "0") -> List[str]:
    """What the server records for one export that it serves through to the operation."""
    op = {"kp_VXSetupServiceInstallPackageW": f"install\t{path}\t\t\t-1",
          "kp_VXSetupAdvertisePackageW": f"advertise\t{path}", "kp_VXSetupAdvertisePackage": f"advertise\t{path}",
          "kp_VXSetupUnadvertisePackageW": f"unadvertise\t{path}",
          "kp_VXSetupUnadvertisePackage": f"unadvertise\t{path}"}[export]
    return ["getService\t0", f"createInstance\tInstallerService\t1\t{create}", f"{op}\t{status}",
            "release installer"]


def expect_server_record(per_call: Callable[[Call], List[str]], ending: str = "stop"):
    """The server's record per installer: its start in a process of its own, then for each
    call what crossed the boundary, then how it ended."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        failures = []
        for unicode in (True, False):
            calls = [c for c in scenario.calls if c.unicode == unicode]
            if not calls:
                continue
            kind = "unicode" if unicode else "ansi"
            got = server_record(ctx, scenario, kind)
            expected = [l for c in calls for l in per_call(c)] + [ending]
            if not got or not got[0].startswith("serve\t") or got[1:] != expected:
                failures.append(f"server record ({kind}) differs:\n  got      " + "\n           ".join(got) +
                                "\n  expected serve\t<pid>\n           " + "\n           ".join(expected))
            else:
                say.append(f"  ok   server ({kind}) in process {got[0].split(chr(9))[1]} recorded "
                           f"{len(got) - 2} calls, then {ending!r}")
        return failures
    return check


def expect_ipc_record(per_kind: Dict[str, List[str]]):
    """The vxIpc.dll double's record (VXIPC_RECORD, one file per scenario) equals the
    lines given for both installers, in the order they ran."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        record = ctx.work / scenario.name / "ipc-record.txt"
        got = record.read_text(encoding="utf-8").splitlines() if record.exists() else []
        ran = {"unicode" if c.unicode else "ansi" for c in scenario.calls}
        expected = [l for kind in ("unicode", "ansi") if kind in ran for l in per_kind.get(kind, [])]
        if got != expected:
            return ["vxIpc.dll record differs:\n  got      " + ("\n           ".join(got) or "(nothing)") +
                    "\n  expected " + ("\n           ".join(expected) or "(nothing)")]
        say.append(f"  ok   vxIpc.dll double recorded {len(got)} lines" if got else
                   "  ok   vxIpc.dll double recorded nothing (it was beside the plug-in)")
        return []
    return check


ROUTE_EXPORTS = ["kp_VXSetupServiceInstallPackageW", "kp_VXSetupAdvertisePackageW",
                 "kp_VXSetupUnadvertisePackageW", "kp_VXSetupAdvertisePackage", "kp_VXSetupUnadvertisePackage"]


def ipc_lines(export: str, path: str) -> List[str]:
    """The vxIpc.dll double's record of one export served by it (see its README)."""
    op = route_calls(export, path)[2].rsplit("\t", 1)[0]
    lines = ["load", "DllGetClassObject\t{C964FB07-08BA-40B6-8767-8753448BE04E}\t"
             "{00000001-0000-0000-C000-000000000046}\t0",
             "CreateInstance\tnull\t{A889D7A6-7257-417D-A99F-D26049A89E37}\t0",
             "createProxy\tInstallerService\t{9383E8DC-D966-4A51-83B0-30AA62A29288}\t0"]
    return lines + ["release factory", op, "release installer", "unload"]


def access_server_scenarios(ctx: Context) -> List[Scenario]:
    server = [("access service double (accessServer.exe)", str(ctx.access_server) if ctx.access_server else None),
              ("proxy/stub DLL (vxServiceProxy.dll)", str(ctx.service_proxy) if ctx.service_proxy else None)]
    ipc = str(ctx.vxipc_double) if ctx.vxipc_double else None
    ipc_needs = [("vxIpc.dll double", ipc)]

    def record_env(name):
        return {"VXIPC_RECORD": win_path(ctx.work / name / "ipc-record.txt")}

    def row(name, calls, args, check, beside_ipc=True, log_level=None, register_ipc_class=False,
            options_file=None):
        return Scenario(name, calls, needs=server + ipc_needs, skip_if=skip_with_stub_services,
                        beside_plugin=[ipc] if ipc and beside_ipc else [], env=record_env(name),
                        log_level=log_level, runner=run_with_access_server, check=check,
                        access_server=AccessServer(args, register_ipc_class, options_file))

    failing = {"kp_VXSetupServiceInstallPackageW": ("0x80070643", "1603"),
               "kp_VXSetupAdvertisePackageW": ("0x80070002", "2"), "kp_VXSetupAdvertisePackage": ("0x80070002", "2"),
               "kp_VXSetupUnadvertisePackageW": ("0x80070005", "5"),
               "kp_VXSetupUnadvertisePackage": ("0x80070005", "5")}
    whole = {"kp_VXSetupServiceInstallPackageW": ("0x80070000", "-2147024896"),
             "kp_VXSetupAdvertisePackageW": ("0x80040000", "-2147221504"),
             "kp_VXSetupAdvertisePackage": ("0x80040000", "-2147221504"),
             "kp_VXSetupUnadvertisePackageW": ("0x800a0000", "-2146828288"),
             "kp_VXSetupUnadvertisePackage": ("0x800a0000", "-2146828288")}
    facility1 = {e: [access_log_line(ACCESS_API, "createInstance of plugin %s failed with error %#x",
                                     "'AccessServiceProxy' createInstance of plugin InstallerService failed "
                                     "with error 0x80010005"),
                     access_log_line(CLIENT_SOURCE, "Failed to start: %d", "'InstallerService' Failed to start: 5")]
                 for e in ROUTE_EXPORTS}
    def lookup_failure(line: tuple, start_status: int) -> Dict[str, List[tuple]]:
        return {e: [line] + fallback_lines(start_status) for e in ROUTE_EXPORTS}

    unregistered = lookup_failure(access_log_line(
        ACCESS_API, "Unable to load legacy IPC factory. Error %#x",
        "'AccessServiceProxy' Unable to load legacy IPC factory. Error 0x80040154"), -2147221164)

    lacks_interface = lookup_failure(access_log_line(
        ACCESS_API, "QI on plugin %s failed with error %#x",
        "'AccessServiceProxy' QI on plugin InstallerService failed with error 0x80004002"), -2147467262)
    not_a_factory = lookup_failure(access_log_line(
        ACCESS_API, "QI(IVXAccessServiceFactory) failed with code %#x",
        "'AccessService' QI(IVXAccessServiceFactory) failed with code 0x80004002", level="4"), -2147467262)
    get_service_fails = lookup_failure(access_log_line(
        ACCESS_API, "IVXAccessServiceFactory::getService failed with code %#x",
        "'AccessService' IVXAccessServiceFactory::getService failed with code 0x80070005", level="4"), -2147024891)
    ok_calls = lambda: [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS]
    first_of = lambda calls, unicode: [c for c in calls if c.unicode == unicode][0]
    ends_calls = [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS]
    return [
        # Every call reaches the server and its installer service in the other process; the
        # vxIpc.dll double beside the plug-in is never touched.
        row("access_server_success", [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS], [],
            all_of(expect_server_record(lambda c: route_calls(c.export, PACKAGE)), expect_ipc_record({}))),
        # A 259-character path crosses the boundary whole; a 300-character one is refused
        # with 206 before any service is asked, so nothing of it reaches the server.
        row("access_server_long_path", [Call(e, LONGEST_PATH, "0") for e in ROUTE_EXPORTS] +
            [Call(e, LONG_PATH, PATH_TOO_LONG) for e in ROUTE_EXPORTS], [],
            all_of(expect_server_record(lambda c: route_calls(c.export, LONGEST_PATH) if c.arg == LONGEST_PATH
                                        else []), expect_ipc_record({}))),
        # Failing statuses of the installer service: their low 16 bits are pushed.
        row("access_server_failing_status", [Call(e, PACKAGE, failing[e][1]) for e in ROUTE_EXPORTS],
            ["--install", "0x80070643", "--advertise", "0x80070002", "--unadvertise", "0x80070005"],
            all_of(expect_server_record(lambda c: route_calls(c.export, PACKAGE, failing[c.export][0])),
                   expect_ipc_record({}))),
        # Failing statuses whose low 16 bits are 0: reduced they would read as success, so
        # each is pushed whole, as a negative number.
        row("access_server_failing_status_low_zero", [Call(e, PACKAGE, whole[e][1]) for e in ROUTE_EXPORTS],
            ["--install", "0x80070000", "--advertise", "0x80040000", "--unadvertise", "0x800a0000"],
            all_of(expect_server_record(lambda c: route_calls(c.export, PACKAGE, whole[c.export][0])),
                   expect_ipc_record({}))),
        # The legacy answer: the client creates the legacy factory through COM (the vxIpc.dll
        # double registered as its in-process server) and reaches the double there.
        row("access_server_legacy_answer", [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS],
            ["--createinstance", "0x200103F6"],
            all_of(expect_server_record(lambda c: ["getService\t0", "createInstance\tInstallerService\t1\t0x200103f6"]),
                   expect_ipc_record({k: [l for c in ends_calls if c.unicode == (k == "unicode")
                                          for l in ipc_lines(c.export, PACKAGE)]
                                      for k in ("unicode", "ansi")})),
            beside_ipc=False, register_ipc_class=True),
        # The legacy answer with the class not registered: the status (facility 4) stays
        # whole, and the client falls back to vxIpc.dll beside the plug-in.
        row("access_server_legacy_unregistered", [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS],
            ["--createinstance", "0x200103F6"],
            all_of(expect_server_record(lambda c: ["getService\t0", "createInstance\tInstallerService\t1\t0x200103f6"]),
                   expect_route_log(unregistered)),
            log_level=3),
        # A facility-1 failure of createInstance is reduced to its low 16 bits; with no
        # vxIpc.dll beside the plug-in the calls then find no service. (The server reads
        # this answer from an options file.)
        row("access_server_facility1", [Call(e, PACKAGE, UNREACHABLE[e]) for e in ROUTE_EXPORTS],
            [],
            all_of(expect_server_record(lambda c: ["getService\t0", "createInstance\tInstallerService\t1\t0x80010005"]),
                   expect_route_log(facility1)),
            beside_ipc=False, log_level=3,
            options_file="; answers of the access service double\r\ncreateinstance=0x80010005\r\n"),
        # Failures of the lookup across the boundary: each is logged as the lookup fails and
        # the calls fall back to vxIpc.dll beside the plug-in. The lookup's own statuses
        # (of other facilities than 1) reach "Failed to start" whole.
        row("access_server_plugin_lacks_interface", ok_calls(), ["--plugin-lacks-interface"],
            all_of(expect_server_record(lambda c: ["getService\t0", "createInstance\tInstallerService\t1\t0"]),
                   expect_route_log(lacks_interface)), log_level=3),
        row("access_server_not_a_factory", ok_calls(), ["--not-a-factory"],
            all_of(expect_server_record(lambda c: []), expect_route_log(not_a_factory)), log_level=4),
        row("access_server_get_service_fails", ok_calls(), ["--getservice", "0x80070005"],
            all_of(expect_server_record(lambda c: ["getService\t0x80070005"]), expect_route_log(get_service_fails)),
            log_level=4),
        # The server ends (as a crashed service: no revocation) when the client has released
        # the first installer service; the next calls fall back to vxIpc.dll, without a hang.
        row("access_server_ends_between_calls", ends_calls, ["--end-after", "1"],
            all_of(expect_server_record(lambda c: route_calls(c.export, PACKAGE)
                                        if c is first_of(ends_calls, c.unicode) else [], ending="end"),
                   expect_ipc_record({k: [l for c in ends_calls if c.unicode == (k == "unicode")
                                          and c is not first_of(ends_calls, c.unicode)
                                          for l in ipc_lines(c.export, PACKAGE)]
                                      for k in ("unicode", "ansi")}))),
    ] + cross_bitness_scenarios(ctx, row, failing)


MACHINES = {0x14C: "i386", 0x8664: "x86-64"}


def pe_machine(path: Path) -> str:
    data = path.read_bytes()[:4096]
    at = int.from_bytes(data[0x3C:0x40], "little")
    code = int.from_bytes(data[at + 4:at + 6], "little") if data[at:at + 4] == b"PE\0\0" else -1
    return MACHINES.get(code, f"machine {code:#x}")


def expect_other_bitness(plugin: Path, server: Path):
    """The plug-in and the program serving it really are of different bitnesses."""
    def check(ctx: Context, scenario: Scenario, prefix: Prefix, say: List[str]) -> List[str]:
        mine, theirs = pe_machine(plugin), pe_machine(server)
        if mine == theirs or "machine" in mine + theirs:
            return [f"plug-in {plugin} is {mine}, {server} is {theirs}: not a cross-bitness pair"]
        say.append(f"  ok   the plug-in is {mine}, {server.name} {theirs}")
        return []
    return check


def cross_bitness_scenarios(ctx: Context, row, failing) -> List[Scenario]:
    """In an AMD64 run: the access service double in a process of the other bitness. Its
    interfaces then cross between a 32-bit and a 64-bit process, the proxy in the one and
    the stub in the other; both proxy/stub DLLs are registered, each for its bitness."""
    if ctx.target != AMD64:
        return []
    x86 = [("32-bit plug-ins", str(ctx.x86_plugins / "x86-unicode") if ctx.x86_plugins else None),
           ("32-bit access service double", str(ctx.x86_access_server) if ctx.x86_access_server else None),
           ("32-bit proxy/stub DLL", str(ctx.x86_service_proxy) if ctx.x86_service_proxy else None)]

    def cross(name, target, server, calls, args, check):
        plugin = ctx.plugin_folder(target, True)[1] / f"{PLUGIN}.dll"
        check = all_of(expect_other_bitness(plugin, server or ctx.access_server), check)
        scenario = row(name, calls, args, check, beside_ipc=False)
        scenario.needs += x86
        scenario.target = target
        scenario.access_server.server = server
        return scenario

    succeed = lambda: [Call(e, PACKAGE, "0") for e in ROUTE_EXPORTS]
    fail = lambda: [Call(e, PACKAGE, failing[e][1]) for e in ROUTE_EXPORTS]
    fail_args = ["--install", "0x80070643", "--advertise", "0x80070002", "--unadvertise", "0x80070005"]
    served = expect_server_record(lambda c: route_calls(c.export, PACKAGE))
    served_failing = expect_server_record(lambda c: route_calls(c.export, PACKAGE, failing[c.export][0]))
    return [
        # A 32-bit setup (both widths, the 32-bit plug-in) and a 64-bit access service.
        cross("cross_x86_setup_x64_server", "x86", None, succeed(), [], served),
        cross("cross_x86_setup_x64_server_failing", "x86", None, fail(), fail_args, served_failing),
        # A 64-bit setup (amd64-unicode, the 64-bit plug-in) and a 32-bit access service.
        cross("cross_amd64_setup_x86_server", AMD64, ctx.x86_access_server, succeed(), [], served),
        cross("cross_amd64_setup_x86_server_failing", AMD64, ctx.x86_access_server, fail(), fail_args,
              served_failing),
        # The ANSI install of a 32-bit setup and the setup service as a 64-bit process: both
        # derive the same message key, so the service deciphers the request.
        Scenario("cross_x86_setup_x64_setup_service", [Call(SETUP_INSTALL, PACKAGE, "0")],
                 needs=[("setup-service pipe peer", str(ctx.setup_peer) if ctx.setup_peer else None)] + x86[:1],
                 skip_if=skip_with_stub_services, target="x86",
                 setup_peer=SetupPeer(["--reply", "word", "--result", "0"]),
                 check=all_of(expect_other_bitness(ctx.plugin_folder("x86", False)[1] / f"{PLUGIN}.dll",
                                                   ctx.setup_peer or Path("-")),
                              expect_setup_requests(1, PACKAGE))),
    ]


# ---------------------------------------------------------------- scenarios

PACKAGE = r"C:\pkgs\demo.msi"
LONG_PATH = "C:\\pkgs\\" + "p" * 288 + ".msi"   # 300 characters
LONGEST_PATH = "C:\\pkgs\\" + "p" * 247 + ".msi"   # 259 characters, the most that fits
PATH_TOO_LONG = "206"
ALL_EXPORTS = ["kp_VXSetupServiceInstallPackageW", "kp_VXSetupAdvertisePackageW",
               "kp_VXSetupUnadvertisePackageW", "kp_VXSetupServiceInstallPackage",
               "kp_VXSetupAdvertisePackage", "kp_VXSetupUnadvertisePackage"]

# What each export pushes when neither the access service, nor vxIpc.dll beside the
# plug-in, nor the setup service's pipe can be reached.
UNREACHABLE = {"kp_VXSetupServiceInstallPackageW": "1", "kp_VXSetupAdvertisePackageW": "1",
               "kp_VXSetupUnadvertisePackageW": "-1", "kp_VXSetupServiceInstallPackage": "-1",
               "kp_VXSetupAdvertisePackage": "1", "kp_VXSetupUnadvertisePackage": "-1"}


SETUP_INSTALL = "kp_VXSetupServiceInstallPackage"
# What every attempt of the ANSI install writes at level 3 (the session is queried anew).
SETUP_ATTEMPT_LINES = ["'CalvorinSetupService::VXSetupGetUserSession' session->sessionId: *"]
SETUP_INSTALLING_LINE = ("'CalvorinSetupService::VXSetupServiceInstallPackage()' Installing:  "
                         + PACKAGE)


def scenarios(ctx: Context) -> List[Scenario]:
    ipc = str(ctx.vxipc_double) if ctx.vxipc_double else None
    setup_peer = [("setup-service pipe peer", str(ctx.setup_peer) if ctx.setup_peer else None)]
    ipc_exports = [e for e in ALL_EXPORTS if e != "kp_VXSetupServiceInstallPackage"]
    return [
        Scenario("no_service",
                 [Call(e, PACKAGE, UNREACHABLE[e]) for e in ALL_EXPORTS]),
        Scenario("empty_stack",
                 [Call(e, None, UNREACHABLE[e]) for e in ALL_EXPORTS]),
        # A path that does not fit is refused whole, before any service is asked.
        Scenario("long_path",
                 [Call(e, LONG_PATH, PATH_TOO_LONG) for e in ALL_EXPORTS]),
        Scenario("log_level_4",
                 [Call(e, PACKAGE, UNREACHABLE[e]) for e in ALL_EXPORTS],
                 skip_if=skip_with_stub_log, log_level=4,
                 check=expect_begin_complete_lines(True)),
        Scenario("log_level_3",
                 [Call(e, PACKAGE, UNREACHABLE[e]) for e in ALL_EXPORTS],
                 skip_if=skip_with_stub_log, log_level=3,
                 check=expect_begin_complete_lines(False)),
        # The shipped include file and example, as an integrator uses them.
        Scenario("example",
                 [Call(e, PACKAGE, UNREACHABLE[e]) for e in ALL_EXPORTS],
                 needs=[("example installer script", str(ctx.example) if ctx.example else None)],
                 runner=run_example),
        # The example with vxIpc.dll embedded by the include file's macro: every call
        # but the ANSI install reaches the double beside the plug-in.
        Scenario("example_with_ipc",
                 [Call(e, PACKAGE, "0" if e in ipc_exports else UNREACHABLE[e]) for e in ALL_EXPORTS],
                 needs=[("example installer script", str(ctx.example) if ctx.example else None),
                        ("vxIpc.dll double", ipc)],
                 skip_if=skip_with_stub_services, beside_plugin=[ipc] if ipc else [],
                 env={"VXIPC_RECORD": win_path(ctx.work / "example_with_ipc" / "ipc-record.txt")},
                 runner=run_example, check=expect_ipc_record_paths(PACKAGE)),
        # The legacy route: no access service, vxIpc.dll beside the plug-in.
        Scenario("legacy_ipc_success",
                 [Call(e, PACKAGE, "0") for e in ipc_exports],
                 needs=[("vxIpc.dll double", ipc)], skip_if=skip_with_stub_services,
                 beside_plugin=[ipc] if ipc else []),
        # NSIS unpacks the plug-in into $PLUGINSDIR under the user's temporary folder. One
        # named in a script that the ANSI code page lacks still leads to vxIpc.dll beside
        # the plug-in, and the log names that route with the path in the code page.
        Scenario("legacy_ipc_non_ansi_temp",
                 [Call(e, PACKAGE, "0") for e in ipc_exports if e.endswith("W")],
                 needs=[("vxIpc.dll double", ipc)], skip_if=skip_with_stub_services,
                 beside_plugin=[ipc] if ipc else [], temp_folder="C:\\\u0422\u0435\u043c\u043f \u00fc",
                 log_level=3, env={"VXIPC_RECORD": win_path(ctx.work / "legacy_ipc_non_ansi_temp" / "ipc-record.txt")},
                 check=all_of(expect_ipc_record_paths(PACKAGE),
                              expect_route_log({e: fallback_lines(-2147221021) for e in ipc_exports}))),
        Scenario("legacy_ipc_failing_status",
                 [Call("kp_VXSetupServiceInstallPackageW", PACKAGE, "1603"),
                  Call("kp_VXSetupAdvertisePackageW", PACKAGE, "2"),
                  Call("kp_VXSetupAdvertisePackage", PACKAGE, "2"),
                  Call("kp_VXSetupUnadvertisePackageW", PACKAGE, "5"),
                  Call("kp_VXSetupUnadvertisePackage", PACKAGE, "5")],
                 needs=[("vxIpc.dll double", ipc)], skip_if=skip_with_stub_services,
                 beside_plugin=[ipc] if ipc else [],
                 env={"VXIPC_INSTALL": "0x80070643", "VXIPC_ADVERTISE": "0x80070002",
                      "VXIPC_UNADVERTISE": "0x80070005"}),
        # A 259-character path reaches the service whole; a 300-character one is refused
        # and never reaches the double.
        Scenario("legacy_ipc_long_path",
                 [Call(e, LONGEST_PATH, "0") for e in ipc_exports] +
                 [Call(e, LONG_PATH, PATH_TOO_LONG) for e in ipc_exports],
                 needs=[("vxIpc.dll double", ipc)], skip_if=skip_with_stub_services,
                 beside_plugin=[ipc] if ipc else [],
                 env={"VXIPC_RECORD": win_path(ctx.work / "legacy_ipc_long_path" / "ipc-record.txt")},
                 check=expect_ipc_record_paths(LONGEST_PATH)),
        # The ANSI install against the setup service's pipe, served by the peer running
        # as the service. Every attempt reaches the peer and is checked there.
        Scenario("setup_service_accepts", [Call(SETUP_INSTALL, PACKAGE, "0")],
                 needs=setup_peer, skip_if=skip_with_stub_services,
                 setup_peer=SetupPeer(["--reply", "word", "--result", "0"]),
                 check=expect_setup_requests(1, PACKAGE)),
        Scenario("setup_service_rejects", [Call(SETUP_INSTALL, PACKAGE, "1603")],
                 needs=setup_peer, skip_if=skip_with_stub_services,
                 setup_peer=SetupPeer(["--reply", "word", "--result", "1603"]),
                 check=expect_setup_requests(1, PACKAGE)),
        # The first attempt gets no answer; the retry is answered.
        Scenario("setup_service_retry", [Call(SETUP_INSTALL, PACKAGE, "0")],
                 needs=setup_peer, skip_if=skip_with_stub_services,
                 setup_peer=SetupPeer(["--drop", "1", "--reply", "word", "--result", "0"]),
                 check=expect_setup_requests(2, PACKAGE)),
        # 8 bytes do not fit the 4-byte result word: both attempts fail (more data), and
        # the word keeps the answer's first four bytes; a word of 0 there is no result.
        Scenario("setup_service_long_reply", [Call(SETUP_INSTALL, PACKAGE, "1603")],
                 needs=setup_peer, skip_if=skip_with_stub_services, log_level=4,
                 setup_peer=SetupPeer(["--reply", "long", "--result", "1603"]),
                 check=all_of(expect_setup_requests(2, PACKAGE),
                              expect_setup_log([SETUP_INSTALLING_LINE] + SETUP_ATTEMPT_LINES * 2 + [
                                  "'CalvorinSetupService::VXSetupServiceInstallPackage()' "
                                  "CallNamedPipe() failed; 234"]))),
        Scenario("setup_service_long_reply_zero", [Call(SETUP_INSTALL, PACKAGE, "-1")],
                 needs=setup_peer, skip_if=skip_with_stub_services,
                 setup_peer=SetupPeer(["--reply", "long", "--result", "0"]),
                 check=expect_setup_requests(2, PACKAGE)),
        # A pipe server that is not the running service is sent nothing: the client
        # opens the pipe, refuses the server (access denied) and tries once more.
        Scenario("setup_service_impostor", [Call(SETUP_INSTALL, PACKAGE, "-1")],
                 needs=setup_peer, skip_if=skip_with_stub_services, log_level=4,
                 setup_peer=SetupPeer(["--reply", "word", "--result", "0"], as_service=False),
                 check=all_of(expect_setup_requests(0, PACKAGE),
                              expect_setup_log([SETUP_INSTALLING_LINE] + SETUP_ATTEMPT_LINES * 2 + [
                                  "'CalvorinSetupService::VXSetupServiceInstallPackage()' "
                                  "CallNamedPipe() failed; 5"]))),
        # No pipe at all: both attempts fail, each after building its request anew.
        Scenario("setup_service_no_pipe", [Call(SETUP_INSTALL, PACKAGE, "-1")],
                 skip_if=skip_with_stub_log, log_level=4,
                 check=expect_setup_log([SETUP_INSTALLING_LINE] + SETUP_ATTEMPT_LINES * 2 + [
                     "'CalvorinSetupService::VXSetupServiceInstallPackage()' "
                     "CallNamedPipe() failed; 2"])),
    ]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--makensis", default="makensis")
    ap.add_argument("--plugins", required=True, type=Path,
                    help="folder with x86-unicode and x86-ansi, or amd64-unicode for --target amd64-unicode")
    ap.add_argument("--wine-run", required=True, type=Path)
    ap.add_argument("--work", required=True, type=Path)
    ap.add_argument("--vxipc-double", type=Path)
    ap.add_argument("--setup-peer", type=Path)
    ap.add_argument("--example", type=Path, help="the example installer script")
    ap.add_argument("--log-is-stub", action="store_true")
    ap.add_argument("--services-are-stub", action="store_true")
    ap.add_argument("--only", nargs="*", help="scenario names to run")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--access-server", type=Path, help="accessServer.exe, the access service double")
    ap.add_argument("--service-proxy", type=Path, help="vxServiceProxy.dll, the proxy/stub DLL")
    ap.add_argument("--target", choices=["x86", AMD64], default="x86",
                    help="the installers' target: x86 (Unicode and ANSI) or amd64-unicode")
    ap.add_argument("--x86-plugins", type=Path, help="the 32-bit build's Plugins folder (AMD64 runs)")
    ap.add_argument("--x86-access-server", type=Path, help="the 32-bit accessServer.exe (AMD64 runs)")
    ap.add_argument("--x86-service-proxy", type=Path, help="the 32-bit vxServiceProxy.dll (AMD64 runs)")
    args = ap.parse_args()

    ctx = Context(
        makensis=args.makensis, plugins=args.plugins.resolve(), wine_run=args.wine_run.resolve(),
        work=args.work.resolve(),
        wine_root=Path(os.environ.get("VX_WINE_ROOT", args.work / "wine")).resolve(),
        test_name=os.environ.get("VX_TEST_NAME", "nsis_e2e"),
        vxipc_double=args.vxipc_double, setup_peer=args.setup_peer, example=args.example,
        log_is_stub=args.log_is_stub, services_are_stub=args.services_are_stub)
    ctx.access_server, ctx.service_proxy = args.access_server, args.service_proxy
    ctx.target = args.target
    ctx.x86_plugins = args.x86_plugins.resolve() if args.x86_plugins else None
    ctx.x86_access_server, ctx.x86_service_proxy = args.x86_access_server, args.x86_service_proxy
    for width in ([AMD64] if ctx.target == AMD64 else ["x86-unicode", "x86-ansi"]):
        if not (ctx.plugins / width / f"{PLUGIN}.dll").exists():
            print(f"missing {ctx.plugins / width / (PLUGIN + '.dll')}")
            return 1

    def run(scenario: Scenario):
        say: List[str] = [f"[{scenario.name}]"]
        try:
            failures = run_scenario(ctx, scenario, say)
        except Skip as skip:
            say.append(f"  SKIPPED: {skip}")
            failures = []
        except Exception as error:  # a broken scenario must not hide the others
            failures = [f"{type(error).__name__}: {error}"]
        say += [f"  FAIL {f}" for f in failures]
        return say, bool(failures)

    # Every scenario has a prefix of its own, so they can run side by side.
    chosen = [s for s in scenarios(ctx) + access_server_scenarios(ctx) if not args.only or s.name in args.only]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        outcomes = list(pool.map(run, chosen))
    failed = 0
    for say, bad in outcomes:
        print("\n".join(say))
        failed += bad
    print(f"FAILED ({failed} scenarios)" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
