#!/usr/bin/env python3
"""An installation killed (SIGKILL) halfway, run again to its good end (or not) and uninstalled,
leaves the prefix as a clean installation and uninstall leave it: nothing of the killed run stays
behind. The same for an installation whose setup.exe is asked to end halfway (SIGTERM to it, or
SIGHUP to its whole process group as a closed terminal sends): the setup program stops its run and
ends with it, its install record kept for the rerun, and the loader ends after it with its code and
leaves no temporary folder.

  kill_and_rerun.py DIST TOOLS SHIM

DIST: the distribution; TOOLS: the "name=path" lines of install_end_to_end.py; SHIM: the
preloaded library that kills the program at the Nth rename, creation or write of a matching path.
Right after each kill, no file under a final name may be half written: every shell link holds a
link and every product file placed so far equals its source.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
from collections import namedtuple

from install_end_to_end import KEPT, PLACED, Prefix, isolated, snapshot, uninstall, untouched, user_script, wine_env

# The points to kill at: the call, the pattern of its path, which matching call, the text the
# bytes of a write must hold, and whether the installation is run again before the uninstall
# (without, the uninstall must take back what the killed run placed); with a signal ("TERM", "HUP"),
# the program is not killed but has the signal sent to "parent" (setup.exe) or to the whole
# "group" (setup.exe and itself); with reused, the killed run's temporary files name a live process
# afterwards, as when its pid was given to another process since.
Kill = namedtuple("Kill", "what call pattern at data rerun signal to reused", defaults=(None, True, None, None, False))
KILL_POINTS = [
    Kill("an extracted product file taking its place", "rename", "*/Sonabird32/*", 3),
    Kill("the machine hive taking its place", "rename", "*/system.reg", 2),
    Kill("a Start-menu link taking its place", "rename", "*.[lL][nN][kK]", 2),
    Kill("the settings file taking its place", "rename", "*/Sonabird.ini", 1),
    Kill("the first link being made", "create", "*/Sonabird32.lnk", 1),
    Kill("a Start-menu link placed", "renamed", "*.[lL][nN][kK]", 1, rerun=False),
    Kill("an Explorer verb's key written", "write", "*/system.reg.journal", 1, "Classes\\cdafile\\shell\\Rip",
         rerun=False),
    Kill("a registry component's uninstall entry written", "write", "*/system.reg.journal", 1,
         "RegistryKeys\\RegistryKey"),
    Kill("the clean-up batch written", "write", "*/bat*.bat", 1, "ERASE"),
    Kill("the desktop link being written", "create", "*/Desktop/.Sonabird32.lnk.~ksb*", 1),
    Kill("the settings file being written", "create", "*/.Sonabird.ini.~ksb*", 1),
    Kill("the desktop link being written, no rerun", "create", "*/Desktop/.Sonabird32.lnk.~ksb*", 1, rerun=False),
    Kill("the settings file being written, no rerun", "create", "*/.Sonabird.ini.~ksb*", 1, rerun=False),
    Kill("a registry component's uninstall entry written, no rerun", "write", "*/system.reg.journal", 1,
         "RegistryKeys\\RegistryKey", rerun=False),
    Kill("the first registry journal write, no rerun", "write", "*/system.reg.journal", 1, rerun=False),
    Kill("the user hive taking its place, no rerun", "rename", "*/user.reg", 1, rerun=False),
    Kill("the machine hive taking its place the second time, no rerun", "rename", "*/system.reg", 2, rerun=False),
    Kill("a Start-menu link being written, its pid reused", "create", "*/Programs/*/.*.lnk.~ksb*", 1, reused=True),
    Kill("a Start-menu link being written, its pid reused, no rerun", "create", "*/Programs/*/.*.lnk.~ksb*", 1,
         rerun=False, reused=True),
]

# Requests to end at a point where the run still has files to place.
SIGNAL_POINTS = [
    Kill("SIGTERM to setup.exe while a product file takes its place", "rename", "*/Sonabird32/*", 3, signal="TERM",
         to="parent"),
    Kill("a closed terminal while a product file takes its place", "rename", "*/Sonabird32/*", 3, signal="HUP",
         to="group"),
]

def run_setup(dist, prefix, work, kill=None, shim=None, steps=None):
    """setup.exe driven through an installation, or through the given user-script steps."""
    script = os.path.join(work, "user-script.txt")
    pictures = os.path.join(work, "pictures")
    os.makedirs(pictures, exist_ok=True)
    with open(script, "w") as f:
        f.write(steps if steps is not None else user_script("english", pictures))
    tmp = tempfile.mkdtemp(dir=work, prefix="tmp-")
    env = dict(wine_env(prefix.root), QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script, TMPDIR=tmp)
    if kill:
        env.update(LD_PRELOAD=shim, SONABIRD_KILL_CALL=kill.call, SONABIRD_KILL_PATTERN=kill.pattern,
                   SONABIRD_KILL_AT=str(kill.at), SONABIRD_KILL_DATA=kill.data or "",
                   ASAN_OPTIONS="verify_asan_link_order=0")
        if kill.signal:
            env.update(SONABIRD_KILL_SIGNAL=kill.signal, SONABIRD_KILL_TO=kill.to)
    # A machine without Wine: the prefix is laid out by the setup program and asks the same
    # questions on every machine. In a session of its own, so that its process group holds only
    # setup.exe and the setup program.
    run = subprocess.run(isolated([os.path.join(dist, "setup.exe")], [], True, False), env=env, capture_output=True,
                         text=True, errors="replace", timeout=600, start_new_session=True)
    run.tmp = tmp
    return run


def reuse_pids(prefix):
    """Makes the killed run's temporary files name pid 1, a process that lives; how many."""
    renamed = 0
    for here, _, names in os.walk(prefix.root):
        for name in names:
            parts = re.fullmatch(r"(\..+\.~ksb)\d+(\.\w{6})", name)
            if parts:
                os.rename(os.path.join(here, name), os.path.join(here, parts.group(1) + "1" + parts.group(2)))
                renamed += 1
    return renamed


def half_written(prefix, files):
    """Files under their final names that are not whole."""
    problems = []
    for here, _, names in os.walk(prefix.root):
        for name in names:
            path = os.path.join(here, name)
            if name.lower().endswith(".lnk") and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) != b"L\0\0\0":
                        problems.append(f"not a shell link: {path}")
    for windows, source in PLACED.items():
        placed = prefix.find(windows)
        if placed and os.path.isfile(placed) and os.path.getsize(placed) != os.path.getsize(os.path.join(files, source)):
            problems.append(f"half written: {windows}")
    return problems


def asked_to_end(kill, run):
    """What is wrong with how a run asked to end halfway ended."""
    if "kill_at: signalled at" not in run.stderr:
        return [f"the signal was not sent ({run.returncode}): {run.stderr[-1500:]}"]
    problems = []
    expected = 128 + getattr(signal, "SIG" + kill.signal)
    if "ended abnormally" in run.stderr:
        problems.append(f"the signal cut the setup program off instead of stopping its run: {run.stderr[-1500:]}")
    elif run.returncode != expected:
        problems.append(f"ended with {run.returncode}, not as a run asked to end ({expected}): {run.stderr[-1500:]}")
    left = [name for name in os.listdir(run.tmp) if name.startswith("sonabird-loader")]
    if left:
        problems.append(f"left in the temporary folder: {left}")
    return problems


def install_then_uninstall(dist, tools, work, failures, kill=None, shim=None):
    os.makedirs(work)
    prefix = Prefix(os.path.join(work, "prefix"))
    what = kill.what if kill else "clean run"
    run = None
    if kill and kill.signal:
        ended = run_setup(dist, prefix, work, kill, shim)
        failures += [f"{what}: {p}" for p in asked_to_end(kill, ended)]
        failures += [f"{what}: {p}" for p in half_written(prefix, tools["files"])]
    elif kill:
        killed = run_setup(dist, prefix, work, kill, shim)
        if "kill_at: killed at" in killed.stderr:
            failures += [f"{what}: {p}" for p in half_written(prefix, tools["files"])]
            if kill.reused and not reuse_pids(prefix):
                failures.append(f"{what}: the killed run left no temporary file")
        elif kill.call != "create":
            failures.append(f"{what}: the run was not killed ({killed.returncode}): {killed.stderr[-1500:]}")
        else:
            # Nothing is created under a final name: the run went to its end.
            run = killed
    if not kill or kill.rerun or run:
        run = run or run_setup(dist, prefix, work)
        problems = [line for line in run.stderr.splitlines() if line.startswith("user script:")]
        if run.returncode != 0 or problems:
            failures.append(f"{what}: the installation ended with {run.returncode}; {problems} {run.stderr[-1500:]}")
    removed = uninstall("english", prefix, tools["uninstall"])
    # A run killed before it wrote its uninstall information left nothing to uninstall.
    never_logged = kill and not kill.rerun and "is not installed" in removed.stdout + removed.stderr
    if removed.returncode != 0 and not (never_logged and removed.returncode == 1):
        failures.append(f"{what}: the uninstall ended with {removed.returncode}: {removed.stdout}{removed.stderr}")
    return snapshot(prefix)


def main(dist, tools_file, shim):
    tools = dict(line.strip().split("=", 1) for line in open(tools_file) if "=" in line)
    failures = []
    with tempfile.TemporaryDirectory(prefix="sonabird-kill-") as work:
        os.makedirs(os.path.join(work, "untouched"))
        before, closed = untouched(lambda prefix, steps: run_setup(dist, prefix, os.path.join(work, "untouched"),
                                                                   steps=steps), os.path.join(work, "untouched"))
        if closed.returncode != 1:
            failures.append(f"setup.exe closed at once ended with {closed.returncode}: {closed.stderr[-1500:]}")
        clean = install_then_uninstall(dist, tools, os.path.join(work, "clean"), failures)
        for extra in sorted(clean - before - KEPT):
            failures.append(f"a clean installation and uninstall left behind: {extra}")
        for i, kill in enumerate(KILL_POINTS + SIGNAL_POINTS):
            left = install_then_uninstall(dist, tools, os.path.join(work, f"kill{i}"), failures, kill, shim)
            for extra in sorted(left - clean - KEPT):
                # Without a rerun the killed run's install record stays for the next run of its
                # distribution, which takes it over.
                if not kill.rerun and "software\\kestrine" in extra.lower():
                    continue
                failures.append(f"{kill.what}: left behind: {extra}")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(KILL_POINTS)} killed and {len(SIGNAL_POINTS)} ended installations removed; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
