#!/usr/bin/env python3
"""An installation through the self-extracting setup.exe that ends for a restart of Windows, and
the run after the restart that finishes it.

  restart_end_to_end.py DIST TOOLS ARTIFACTS
      as for install_end_to_end.py. A machine without Wine: the project's restart tool is the
      restart. (Wine's own restart starts the resumed run without the QT_ variables of the
      environment, so its windows cannot be shown offscreen there; the engine's tests run that
      restart through setup.exe with a setup program that has no windows.)

A product file that cannot be replaced (read-only, as a file in use is kept) makes the run end on
the restart page; the loader's folder must stay, since the command after the restart names the
setup program in it. Then the restart moves the new file into place and starts that command; the
resumed run finishes on the good-installation page. Afterwards the loader's folder is gone, and
the prefix holds what a good installation leaves, with no install record and nothing waiting: the
product's link to the replaced file (read by lnkinfo) and its uninstall log name the file by its own
name, not by the one its new copy waited under. The uninstall program then removes all of it.
An uninstall and a second restart started together with the restart are refused, and the resume
still finishes.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from install_end_to_end import (PRODUCT, UNINSTALL_ANSWERS, Prefix, check_installed, check_registry, check_removed,
                                check_settings, isolated, sanitizer_files_outside, snapshot, uninstall, user_script,
                                wine_env)
from wine_registry import parse, text

HELD = PRODUCT + r"\whats.new"
RUN_ONCE = r"software\microsoft\windows\currentversion\runonce"


def first_run_script(pictures):
    """The user's session until the restart page, which restarts Windows."""
    lines = user_script("english", pictures).splitlines()
    good = [i for i, line in enumerate(lines) if "GoodInstallForm" in line]
    lines[good[0]:] = [f"grab RebootForm {pictures}/restart-page.png", "click RebootForm.FinishBtn"]
    return "\n".join(lines) + "\n"


RESUME_SCRIPT = "answer Yes main CDPlayer\ngrab GoodInstallForm {pictures}/resumed-good-installation.png\n" \
                "click GoodInstallForm.FinishBtn\n"


def hold_product_file(prefix):
    """An older copy of a product file that the run cannot replace, as a file in use."""
    held = os.path.join(prefix.root, "drive_c", *HELD.split(":", 1)[1].strip("\\").split("\\"))
    os.makedirs(os.path.dirname(held), exist_ok=True)
    with open(held, "w") as f:
        f.write("the notes of an older version, open in an editor\n")
    os.utime(held, (1000000000, 1000000000))
    os.chmod(held, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    return held


def loader_folders(tmp):
    return [os.path.join(tmp, n) for n in os.listdir(tmp) if n.startswith("sonabird-loader-")]


def run_once(prefix):
    return {n: text(v) for n, v in parse(os.path.join(prefix.root, "system.reg")).get(RUN_ONCE, {}).items()}


def check_waiting_for_the_restart(prefix, tmp, failures):
    folders = loader_folders(tmp)
    if len(folders) != 1 or not os.path.isfile(os.path.join(folders[0], "setup")):
        failures.append(f"the loader's folder with the setup program did not stay for the restart: {folders}")
        return
    command = run_once(prefix).get("kestrineunfinished", "")
    if "\\" + os.path.basename(folders[0]) + "\\setup" not in command or " -r " not in command:
        failures.append(f"the command after the restart does not name the setup program in {folders[0]}: {command!r}")


def check_finished(prefix, tmp, files, failures):
    held = prefix.find(HELD)
    with open(held, "rb") as f, open(os.path.join(files, "whats.new"), "rb") as g:
        if f.read() != g.read():
            failures.append(f"{HELD} was not replaced at the restart")
    if loader_folders(tmp):
        failures.append(f"the loader's folder is left after the resumed run: {loader_folders(tmp)}")
    keys = parse(os.path.join(prefix.root, "system.reg"))
    if any(k.startswith("software\\kestrine") for k in keys):
        failures.append("the install record is left after the resumed run")
    if "kestrineunfinished" in run_once(prefix):
        failures.append("the command after the restart is still registered")
    if os.path.exists(os.path.join(prefix.root, "restart-pending")):
        failures.append("the prefix still waits for a restart")


def check_uninstall_waits_for_the_restart(prefix, uninstall_program, failures):
    """The resume after the restart would finish an installation the uninstall had taken away."""
    before = snapshot(prefix)
    early = uninstall("english", prefix, uninstall_program)
    if early.returncode != 1 or "Restart Windows first" not in early.stderr:
        failures.append(f"the uninstall before the restart ended with {early.returncode}: {early.stdout}{early.stderr}")
    after = snapshot(prefix)
    if after != before:
        failures.append(f"the refused uninstall changed the prefix: gone {sorted(before - after)[:20]}, "
                        f"new {sorted(after - before)[:20]}")


def restart_beside_others(prefix, tools, env, failures):
    """The restart tool, with an uninstall and a second restart started within 100 ms of it, as a
    user who clicks again would: nothing may come between the restart's taking of the command and
    the resume it starts. The restart that did the work, and the others' outcomes."""
    def start(command):
        return subprocess.Popen(isolated(command, [], True, False), env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, errors="replace")
    programs = [("restart", start([tools["restart"], prefix.root]))]
    time.sleep(0.05)
    env = dict(env, SONABIRD_UNINSTALL_ANSWERS=UNINSTALL_ANSWERS)
    programs.append(("uninstall", start([tools["uninstall"], "Sonabird32"])))
    time.sleep(0.04)
    programs.append(("second restart", start([tools["restart"], prefix.root])))
    ended = []
    for name, process in programs:
        out, err = process.communicate(timeout=900)
        ended.append((name, subprocess.CompletedProcess(process.args, process.returncode, out, err)))
    restarts = [run for name, run in ended if name.endswith("restart") and "nothing was done" not in run.stderr]
    if not restarts and uninstall_came_first(ended):
        # On a busy machine the uninstall may reach the lock first: it refuses for the waiting
        # resume, the restarts name it, and the user's next restart does the work.
        before = snapshot(prefix)
        again = start([tools["restart"], prefix.root])
        out, err = again.communicate(timeout=900)
        if snapshot(prefix) == before:
            failures.append("the restart run after the refused uninstall changed nothing")
        restarts = [subprocess.CompletedProcess(again.args, again.returncode, out, err)]
    if len(restarts) != 1:
        failures.append(f"not exactly one restart did the work: {[(n, r.returncode, r.stderr[-500:]) for n, r in ended]}")
    return (restarts or [ended[0][1]])[0], [(n, r) for n, r in ended if r not in restarts]


def uninstall_came_first(ended):
    """The uninstall held the prefix while both restarts asked for it, and refused for the resume."""
    said = {name: run.stderr for name, run in ended}
    return "Restart Windows first" in said["uninstall"] and all(
        "an uninstall is running" in said[name] for name in ("restart", "second restart"))


def check_others_refused(others, failures):
    """The programs beside the restart that did the work said why they did nothing."""
    for name, run in others:
        said = run.stdout + run.stderr
        if name == "uninstall":
            refused = run.returncode == 1 and ("is locked" in said or "Restart Windows first" in said)
        else:
            refused = run.returncode == 2 and "nothing was done" in said
        if not refused:
            failures.append(f"the {name} started beside the restart was not refused ({run.returncode}): {said[-2000:]}")


def main(dist, tools_file, artifacts):
    tools = dict(line.strip().split("=", 1) for line in open(tools_file) if "=" in line)
    pictures = os.path.join(artifacts, "restart")
    shutil.rmtree(pictures, ignore_errors=True)
    os.makedirs(pictures)
    failures = []
    with tempfile.TemporaryDirectory(prefix="sonabird-restart-") as work:
        prefix = Prefix(os.path.join(work, "prefix"))
        hold_product_file(prefix)
        shots = os.path.join(work, "pictures")
        os.makedirs(shots)
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        script = os.path.join(work, "first-run.txt")
        with open(script, "w") as f:
            f.write(first_run_script(shots))
        env = dict(wine_env(prefix.root), QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script, TMPDIR=tmp)
        copy = os.path.join(work, "distribution")
        shutil.copytree(dist, copy, symlinks=True)
        trees = [tools["build"], tools["source"]]
        sanitizer_files_outside(env, trees, work)
        first = subprocess.run(isolated([os.path.join(copy, "setup.exe")], trees, True, False), env=env,
                               capture_output=True, text=True, errors="replace", timeout=900)
        problems = [line for line in first.stderr.splitlines() if line.startswith("user script:")]
        # A run that ended for a restart is not yet a good installation.
        if first.returncode != 1 or problems:
            print(first.stdout[-3000:], first.stderr[-3000:])
            print(f"FAILED: setup.exe ended with {first.returncode} before the restart; {problems}")
            return 1
        check_waiting_for_the_restart(prefix, tmp, failures)
        check_uninstall_waits_for_the_restart(prefix, tools["uninstall"], failures)

        # The restart ends the program that held the file.
        os.chmod(prefix.find(HELD), stat.S_IRUSR | stat.S_IWUSR)
        resume_script = os.path.join(work, "resume.txt")
        with open(resume_script, "w") as f:
            f.write(RESUME_SCRIPT.format(pictures=shots))
        restart_env = dict(env, SONABIRD_USER_SCRIPT=resume_script)
        restarted, others = restart_beside_others(prefix, tools, restart_env, failures)
        # Without Wine the controls' registrations wait for its first start.
        unexpected = [line for line in restarted.stderr.splitlines()
                      if line.startswith("restart:") and "waits for Wine's next start" not in line]
        if unexpected or "user script:" in restarted.stderr:
            failures.append(f"the restart ended with {restarted.returncode}: {restarted.stderr[-3000:]}")
        check_others_refused(others, failures)

        shutil.copytree(shots, pictures, dirs_exist_ok=True)
        for name in ("restart-page", "resumed-good-installation"):
            if not os.path.isfile(os.path.join(pictures, name + ".png")):
                failures.append(f"no picture {name}.png")
        check_finished(prefix, tmp, tools["files"], failures)
        links = check_installed(prefix, tools["files"], tools["lnkinfo"], failures, False, False)
        check_registry(prefix, links, True, False, failures)
        check_settings(prefix, failures)
        removed = uninstall("english", prefix, tools["uninstall"])
        if removed.returncode != 0:
            failures.append(f"the uninstall ended with {removed.returncode}: {removed.stdout}{removed.stderr}")
        check_removed(prefix, links, failures)
    if failures:
        print("setup's output:", first.stdout[-2000:], first.stderr[-3000:])
    for f in failures:
        print("FAILED:", f)
    print(f"restart: ended for the restart, resumed, checked and removed; {len(failures)} failures; "
          f"pictures in {pictures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
