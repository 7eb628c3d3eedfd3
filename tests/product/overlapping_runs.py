#!/usr/bin/env python3
"""Setup, the uninstall and the restart tool started over one another: while one of them (the
holder) is stopped alive at a point inside its work, each other one (a newcomer) is refused, says
who holds the prefix, ends within HANG_GUARD seconds and leaves every file of the prefix as it was
(bytes and names, the registry files and their journals included; only the run lock's own file
is left out). Then the holder goes on, completes, and the prefix is consistent: the product
installed whole, or nothing of it left.

  overlapping_runs.py DIST TOOLS SHIM
      DIST: the distribution; TOOLS: the "name=path" lines of install_end_to_end.py; SHIM: the
      preloaded library that stops a program at the Nth call of a kind on a path.

The holders, each at its points (a prefix of its own, copied from one installation or one that
waits for the restart, both laid out without Wine), with the newcomers setup.exe (S), the native
uninstall (U) and the restart tool (R) started over each:
  setup.exe, into a new prefix, before its first write (its first folder in the prefix);
  setup.exe over an installation, inside its journal write of an Explorer verb (a closing page's
      write, late in its run, with much of its registry work still in the journal);
  the uninstall, before its first write (its registry journal made, empty) and inside its
      journal write;
  the restart tool, before its first write and inside its journal write of taking the entry that
      brings the resume back;
  between the restart and the resume: the resumed setup stopped at its start.
Besides: a setup run while a resume waits for the restart is refused and the restart's resume then
finishes; and, where Wine is installed, uninstall.exe under Wine ("wine uninstaller --remove", U/W)
started over the native uninstall stopped before its first write in a prefix Wine made, after setup
under Wine there was stopped at its good end (writing the settings file) with U started over it. Wine
rewrites the registry files' time stamps at each start whatever the program it runs does, so there
the registry files are compared by their keys and values.
"""
import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

from failures_end_to_end import lock_held
from install_end_to_end import (UNINSTALL_ANSWERS, Prefix, check_installed, check_registry, check_removed,
                                isolated, user_script, wait_for_cleanup, wait_for_wine, wine_env)
from restart_end_to_end import HELD, RESUME_SCRIPT, check_finished, first_run_script, hold_product_file
from wine_registry import parse

SKIP = 77
# Not a speed check: a refused program that has not ended by then waits without a word.
HANG_GUARD = 60
RUN_LIMIT = 600
BYTE = {"setup": 1, "uninstall": 2, "restart": 3}

# A point to stop the holder at: the call, the pattern of its path ("{prefix}" stands for the
# prefix), which matching call, the text a write's bytes hold, the program it counts in.
Point = namedtuple("Point", "what call pattern at data program", defaults=(1, None, None))
JOURNAL = "{prefix}/system.reg.journal"
BEFORE_FIRST_WRITE = {
    "setup": Point("before its first write", "mkdir", "{prefix}/*"),
    "uninstall": Point("before its first write", "create", JOURNAL),
    "restart": Point("before its first write", "create", JOURNAL, program="*/restart"),
}
INSIDE_JOURNAL_WRITE = {
    "setup": Point("inside its journal write", "write", JOURNAL, data="cdafile\\shell\\Rip", program="*/setup"),
    "uninstall": Point("inside its journal write", "write", JOURNAL),
    "restart": Point("inside its journal write", "write", JOURNAL, data="KestrineUnfinished", program="*/restart"),
}
# The resumed setup's first file in the prefix, whatever it is (its lock's file, if it opens one).
BETWEEN_RESTART_AND_RESUME = Point("between the restart and the resume", "create", "{prefix}/*",
                                   program="*/sonabird-loader-*/setup")

# What each newcomer says of each holder: setup's message box (the user script answers it), the
# uninstall's and the restart tool's error output. The resumed setup holds the prefix for the
# restart: either name will do.
SAYS = {
    "setup": {"S": ["Another installation is running"], "U": ["Setup is installing into this computer"],
              "R": ["nothing was done: an installation"]},
    "uninstall": {"S": ["The uninstall program is removing a product"], "U": ["Another uninstall is running"],
                  "W": ["Another uninstall is running"], "R": ["nothing was done: an uninstall"]},
    "restart": {"S": ["The work of a restart of Windows is being done"],
                "U": ["The work of a restart of Windows is being done"], "R": ["nothing was done: another restart"]},
    "resume": {"S": ["then start Setup again"],
               "U": ["Setup is installing into this computer", "The work of a restart of Windows is being done"],
               "R": ["nothing was done: an installation", "nothing was done: another restart"]},
}


class Runs:
    """The programs of the check, each started as its user starts it on a machine without Wine."""

    def __init__(self, dist, tools, shim, work):
        self.dist, self.tools, self.shim, self.work = dist, tools, shim, work
        self.count = 0

    def folder(self, name):
        self.count += 1
        path = os.path.join(self.work, f"{name}-{self.count}")
        os.makedirs(path)
        return path

    def env(self, prefix, script_text=None, tmp=None, stop=None):
        """The environment of a run; a stopped holder's steps wait as long as the run may take."""
        env = dict(wine_env(prefix.root), QT_QPA_PLATFORM="offscreen", SONABIRD_UNINSTALL_ANSWERS=UNINSTALL_ANSWERS)
        here = self.folder("run")
        env["TMPDIR"] = tmp or os.path.join(here, "tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        if script_text is not None:
            env["SONABIRD_USER_SCRIPT"] = os.path.join(here, "script.txt")
            with open(env["SONABIRD_USER_SCRIPT"], "w") as f:
                f.write(f"timeout {RUN_LIMIT}\n" + script_text.replace("{pictures}", here))
        if stop:
            env.update(LD_PRELOAD=self.shim, SONABIRD_KILL_CALL=stop.call, SONABIRD_KILL_AT=str(stop.at),
                       SONABIRD_KILL_PATTERN=stop.pattern.replace("{prefix}", glob.escape(prefix.root)),
                       SONABIRD_KILL_DATA=stop.data or "", SONABIRD_KILL_SIGNAL="STOP")
            # A sanitized build's programs start with the preload before the sanitizer's runtime.
            env["ASAN_OPTIONS"] = ":".join(o for o in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)
            if stop.program:
                env["SONABIRD_KILL_PROGRAM"] = stop.program
        return env, here

    def command(self, program, prefix):
        return {"setup": [os.path.join(self.dist, "setup.exe")], "uninstall": [self.tools["uninstall"], "Sonabird32"],
                "restart": [self.tools["restart"], prefix.root]}[program]

    def start(self, program, prefix, script_text=None, tmp=None, stop=None, no_wine=True):
        """The program in a session of its own, its output into files of its folder."""
        env, here = self.env(prefix, script_text, tmp, stop)
        out, err = open(os.path.join(here, "out"), "w"), open(os.path.join(here, "err"), "w")
        started = subprocess.Popen(isolated(self.command(program, prefix), [], no_wine, False), env=env, stdout=out,
                                   stderr=err, start_new_session=True)
        started.outputs = (out.name, err.name)
        return started

    def run(self, program, prefix, script_text=None, tmp=None, limit=RUN_LIMIT):
        """The program to its end: (exit code, output), or (None, output) past the limit."""
        started = self.start(program, prefix, script_text, tmp)
        return finish(started, limit)


def output(started):
    text = ""
    for name in started.outputs:
        with open(name, errors="replace") as f:
            text += f.read()
    return text


def finish(started, limit):
    try:
        code = started.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        end_session(started.pid)
        started.wait()
        code = None
    return code, output(started)


def end_session(session):
    for pid in in_session(session):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def in_session(session):
    """The processes of the session with their states, as /proc shows them."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == session:
            found[int(pid)] = fields[0]
    return found


def stopped_one(started, deadline=RUN_LIMIT):
    """The process of the holder's session that the shim stopped; None when the holder ended first."""
    end = time.monotonic() + deadline
    while time.monotonic() < end and started.poll() is None:
        stopped = [pid for pid, state in in_session(started.pid).items() if state == "T"]
        if stopped:
            return stopped[0]
        time.sleep(0.02)
    return None


def holds_lock(prefix, byte):
    """Whether a program holds the prefix's run lock, and the byte of its kind."""
    if not os.path.exists(os.path.join(prefix.root, "install.lock")):
        return False
    return lock_held(prefix.root, 0) and lock_held(prefix.root, byte)


def prefix_files(prefix):
    """Every name under the prefix with its bytes (a link: its target), the run lock's file apart."""
    found = {}
    for here, dirs, files in os.walk(prefix.root):
        for name in dirs + files:
            path = os.path.join(here, name)
            relative = os.path.relpath(path, prefix.root)
            if relative == "install.lock":
                continue
            if os.path.islink(path):
                found[relative] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = "folder"
            else:
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


# What Wine itself writes at each start of a program: its display driver's date.
WINE_STAMPS = [(r"system\currentcontrolset\control\class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000",
                "driverdatedata")]


def registry_of(prefix):
    """The prefix's files, its registry files by their keys and values: Wine rewrites their time
    stamps, and its own stamps, whatever the program it runs does."""
    found = prefix_files(prefix)
    for hive in ("system.reg", "user.reg", "userdef.reg"):
        if hive in found:
            found[hive] = parse(os.path.join(prefix.root, hive))
            for key, value in WINE_STAMPS:
                found[hive].get(key, {}).pop(value, None)
    return found


def changes(before, after):
    gone = sorted(set(before) - set(after))
    new = sorted(set(after) - set(before))
    changed = sorted(n for n in set(before) & set(after) if before[n] != after[n])
    return [f"{what}: {names[:8]}" for what, names in (("gone", gone), ("new", new), ("changed", changed)) if names]


def copy_prefix(base, folder):
    prefix = Prefix(os.path.join(folder, "prefix"))
    shutil.copytree(base.root, prefix.root, symlinks=True)
    return prefix


class Check:
    def __init__(self, runs):
        self.runs = runs
        self.failures = []
        self.newcomers = 0

    def fail(self, text):
        print("FAILED:", text, flush=True)
        self.failures.append(text)

    def refused(self, scenario, holder, newcomer, prefix, snapshot=prefix_files):
        """A newcomer started while the holder is stopped: refused at once, nothing changed."""
        self.newcomers += 1
        says = SAYS[holder][newcomer]
        before = snapshot(prefix)
        started = time.monotonic()
        if newcomer == "S":
            # Only the refusal is answered: a question before it ends the run (70).
            code, text = self.runs.run("setup", prefix, f"answer OK {says[0]}\n", limit=HANG_GUARD)
            expected = 1
        elif newcomer == "U":
            code, text = self.runs.run("uninstall", prefix, limit=HANG_GUARD)
            expected = 1
        elif newcomer == "R":
            code, text = self.runs.run("restart", prefix, limit=HANG_GUARD)
            expected = 2
        else:
            code, text = wine_uninstall(prefix)
            expected = None
        what = f"{scenario}: {newcomer} over the {holder}"
        if code is None:
            self.fail(f"{what} had not ended after {time.monotonic() - started:.0f} s, without a refusal: "
                      f"{text[-1500:]}")
        # Setup's refusal is a message box: the script's answer holding its text was taken when the
        # script has nothing to say ("user script: ..." otherwise).
        elif (expected is not None and code != expected) or \
                (newcomer == "S" and "user script:" in text) or \
                (newcomer != "S" and not any(s in text for s in says)):
            self.fail(f"{what} ended with {code}, not refused naming the holder ({' or '.join(says)!r}): "
                      f"{text[-1500:]}")
        if newcomer == "W":
            wait_for_wine(prefix.root)
        for change in changes(before, snapshot(prefix)):
            self.fail(f"{what} changed the prefix: {change}")

    def hold(self, scenario, holder, started, prefix, byte, newcomers, snapshot=prefix_files):
        """Stopped at its point, the holder must hold the lock; each newcomer is refused meanwhile."""
        stopped = stopped_one(started)
        if stopped is None:
            code, text = finish(started, 0)
            self.fail(f"{scenario}: the {holder} never reached the point (ended with {code}): {text[-1500:]}")
            return None
        try:
            if not holds_lock(prefix, byte):
                self.fail(f"{scenario}: the {holder} writes without holding the prefix's run lock")
            for newcomer in newcomers:
                self.refused(scenario, holder, newcomer, prefix, snapshot)
        except BaseException:
            end_session(started.pid)
            raise
        os.kill(stopped, signal.SIGCONT)
        code, text = finish(started, RUN_LIMIT)
        if code is None:
            self.fail(f"{scenario}: the {holder} did not end after it went on: {text[-1500:]}")
        return code, text


def base_installation(check, folder):
    """A prefix laid out by setup (no Wine) with the product installed, and its Start-menu links."""
    prefix = Prefix(os.path.join(folder, "installed"))
    code, text = check.runs.run("setup", prefix, user_script("english", "{pictures}"))
    if code != 0 or "user script:" in text:
        raise SystemExit(f"FAILED: the first installation ended with {code}: {text[-3000:]}")
    return prefix


def base_waiting_for_restart(check, folder):
    """A prefix whose installation waits for the restart, with the loader's folder the resume needs."""
    prefix = Prefix(os.path.join(folder, "waiting"))
    hold_product_file(prefix)
    tmp = os.path.join(folder, "tmp")
    os.makedirs(tmp)
    code, text = check.runs.run("setup", prefix, first_run_script("{pictures}"), tmp=tmp)
    if code != 1 or "user script:" in text:
        raise SystemExit(f"FAILED: the installation for the restart ended with {code}: {text[-3000:]}")
    os.chmod(prefix.find(HELD), stat.S_IRUSR | stat.S_IWUSR)  # the restart ends the program that held it
    kept = os.path.join(folder, "loader-kept")
    shutil.copytree(tmp, kept, symlinks=True)
    return prefix, tmp, kept


def installed_whole(check, scenario, prefix, code, text):
    failures = []
    if code != 0:
        failures.append(f"setup ended with {code}: {text[-1500:]}")
    links = check_installed(prefix, check.runs.tools["files"], check.runs.tools["lnkinfo"], failures, False, False)
    check_registry(prefix, links, True, False, failures)
    for f in failures:
        check.fail(f"{scenario}, at the end: {f}")


def links_of(check, prefix):
    ignored = []
    return check_installed(prefix, check.runs.tools["files"], check.runs.tools["lnkinfo"], ignored, False, False)


def removed_whole(check, scenario, prefix, links, code, text):
    failures = []
    if code != 0:
        failures.append(f"the uninstall ended with {code}: {text[-1500:]}")
    check_removed(prefix, links, failures)
    for f in failures:
        check.fail(f"{scenario}, at the end: {f}")


def restart_finished(check, scenario, prefix, tmp, code, text):
    failures = []
    # Without Wine the controls' registrations wait for its first start.
    unexpected = [line for line in text.splitlines()
                  if line.startswith("restart:") and "waits for Wine's next start" not in line]
    if code is None or unexpected or "user script:" in text:
        failures.append(f"the restart ended with {code}: {text[-1500:]}")
    check_finished(prefix, tmp, check.runs.tools["files"], failures)
    links = check_installed(prefix, check.runs.tools["files"], check.runs.tools["lnkinfo"], failures, False, False)
    check_registry(prefix, links, True, False, failures)
    for f in failures:
        check.fail(f"{scenario}, at the end: {f}")


def setup_holds(check, installed):
    for point, fresh in ((BEFORE_FIRST_WRITE["setup"], True), (INSIDE_JOURNAL_WRITE["setup"], False)):
        scenario = f"setup {point.what}"
        folder = check.runs.folder("setup")
        prefix = Prefix(os.path.join(folder, "prefix")) if fresh else copy_prefix(installed, folder)
        started = check.runs.start("setup", prefix, user_script("english", "{pictures}"), stop=point)
        ended = check.hold(scenario, "setup", started, prefix, BYTE["setup"], "SUR")
        if ended:
            installed_whole(check, scenario, prefix, *ended)


def uninstall_holds(check, installed):
    for point in (BEFORE_FIRST_WRITE["uninstall"], INSIDE_JOURNAL_WRITE["uninstall"]):
        scenario = f"the uninstall {point.what}"
        prefix = copy_prefix(installed, check.runs.folder("uninstall"))
        links = links_of(check, prefix)
        started = check.runs.start("uninstall", prefix, stop=point)
        ended = check.hold(scenario, "uninstall", started, prefix, BYTE["uninstall"], "SUR")
        if ended:
            removed_whole(check, scenario, prefix, links, *ended)


def waiting_copy(check, waiting, name):
    """A copy of the prefix that waits for the restart, the loader's folder put back for its resume."""
    base, tmp, kept = waiting
    prefix = copy_prefix(base, check.runs.folder(name))
    shutil.rmtree(tmp)
    shutil.copytree(kept, tmp, symlinks=True)
    return prefix


def restart_holds(check, waiting):
    tmp = waiting[1]
    points = [(BEFORE_FIRST_WRITE["restart"], "restart"), (INSIDE_JOURNAL_WRITE["restart"], "restart"),
              (BETWEEN_RESTART_AND_RESUME, "resume")]
    for point, holder in points:
        scenario = f"the restart {point.what}"
        prefix = waiting_copy(check, waiting, "restart")
        started = check.runs.start("restart", prefix, RESUME_SCRIPT, tmp=tmp, stop=point)
        # The resumed setup holds the prefix for the restart: its lock's kind byte is either.
        byte = BYTE["restart"] if holder == "restart" else 0
        ended = check.hold(scenario, holder, started, prefix, byte, "SUR")
        if ended:
            restart_finished(check, scenario, prefix, tmp, *ended)


def setup_while_a_resume_waits(check, waiting):
    """A new run would take the install record and the loader's folder the resume needs."""
    tmp = waiting[1]
    scenario = "setup while a resume waits"
    prefix = waiting_copy(check, waiting, "waits")
    before = prefix_files(prefix)
    # The refusal says to restart Windows first ("Restart" or "restart").
    code, text = check.runs.run("setup", prefix, "answer OK estart\n", limit=HANG_GUARD)
    if code != 1 or "user script:" in text:
        check.fail(f"{scenario}: setup ended with {code}, not refused for the restart: {text[-1500:]}")
    for change in changes(before, prefix_files(prefix)):
        check.fail(f"{scenario}: the refused setup changed the prefix: {change}")
    code, text = check.runs.run("restart", prefix, RESUME_SCRIPT, tmp=tmp)
    restart_finished(check, scenario, prefix, tmp, code, text)


def wine_uninstall(prefix):
    """Wine's uninstaller starting the installed uninstall.exe, as install_end_to_end.py runs it."""
    env = dict(wine_env(prefix.root), SONABIRD_UNINSTALL_ANSWERS=UNINSTALL_ANSWERS)
    started = subprocess.Popen(["wine", "uninstaller", "--remove", "Sonabird32"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace", start_new_session=True)
    try:
        out, _ = started.communicate(timeout=HANG_GUARD)
        return started.returncode, out
    except subprocess.TimeoutExpired:
        end_session(started.pid)
        out, _ = started.communicate()
        return None, out


def under_wine(check):
    """Setup under Wine (Wine makes its prefix) stopped late in its run, with the native uninstall
    started over it; then uninstall.exe under Wine over the native uninstall."""
    if not shutil.which("wine"):
        print("skipped the part under Wine: Wine is not installed (scripts/install-deps.sh installs it)")
        return
    folder = check.runs.folder("wine")
    prefix = Prefix(os.path.join(folder, "prefix"))
    os.makedirs(prefix.root)  # new and empty: setup has Wine make it
    tmp = os.path.join(folder, "tmp")
    os.makedirs(tmp)
    scenario = "setup under Wine at its good end (the settings file)"
    late = Point("at its good end", "create", "{prefix}/drive_c/windows/.Sonabird.ini.~ksb*", program="*/setup")
    started = check.runs.start("setup", prefix, user_script("wine", "{pictures}"), tmp=tmp, stop=late, no_wine=False)
    def settled_registry(at):
        # The Wine server of setup's registrations writes the hive files when it ends, whatever
        # the newcomer does: the prefix is compared once it has (a bounded wait, not a check).
        try:
            subprocess.run(["wineserver", "-w"], env=dict(wine_env(at.root), TMPDIR=tmp), timeout=30)
        except subprocess.TimeoutExpired:
            pass
        return registry_of(at)
    ended = check.hold(scenario, "setup", started, prefix, BYTE["setup"], "U", settled_registry)
    wait_for_cleanup(prefix, tmp)
    if not ended:
        return
    failures = []
    if ended[0] != 0:
        failures.append(f"setup ended with {ended[0]}: {ended[1][-1500:]}")
    links = check_installed(prefix, check.runs.tools["files"], check.runs.tools["lnkinfo"], failures, True, False)
    check_registry(prefix, links, False, False, failures)
    for f in failures:
        check.fail(f"{scenario}, at the end: {f}")
    if failures:
        return

    scenario = "under Wine, the uninstall before its first write"
    # Where Wine made the prefix, the uninstall writes the machine's hive whole before Wine
    # unregisters the controls.
    point = Point("before its first write", "create", "{prefix}/.system.reg.*")
    started = check.runs.start("uninstall", prefix, stop=point, no_wine=False)
    ended = check.hold(scenario, "uninstall", started, prefix, BYTE["uninstall"], "W", registry_of)
    # The Wine server that the uninstall's registration helper started writes the hive files
    # when it ends, a few seconds after the uninstall: it keeps its lock under the uninstall's
    # own temporary folder, where the check waits for it.
    own_tmp = os.path.join(os.path.dirname(started.outputs[0]), "tmp")
    subprocess.run(["wineserver", "-w"], env=dict(wine_env(prefix.root), TMPDIR=own_tmp), timeout=300)
    wait_for_wine(prefix.root)
    if ended:
        removed_whole(check, scenario, prefix, links, *ended)


def main(dist, tools_file, shim):
    tools = dict(line.strip().split("=", 1) for line in open(tools_file) if "=" in line)
    # Wine may still write its own files into a prefix as the folder goes.
    with tempfile.TemporaryDirectory(prefix="sonabird-overlap-", ignore_cleanup_errors=True) as work:
        check = Check(Runs(dist, tools, shim, work))
        installed = base_installation(check, check.runs.folder("base"))
        waiting = base_waiting_for_restart(check, check.runs.folder("base"))
        setup_holds(check, installed)
        uninstall_holds(check, installed)
        restart_holds(check, waiting)
        setup_while_a_resume_waits(check, waiting)
        under_wine(check)
    print(f"{check.newcomers} programs started over a stopped holder; {len(check.failures)} failures")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
