#!/usr/bin/env python3
"""How long each answered question of the Windows build of the uninstall program stays on
screen under Wine, answered by mouse clicks as a user gives them.

    DISPLAY=:91 bench/uninstall_answers.py BUILD_DIR [--runs N]

Needs an X display with a window manager (Xvfb and openbox), xdotool and Wine. Makes a Wine
prefix of its own under /tmp, lays out a product there whose uninstall asks seven questions (a
self-registering server and five plain files, each the last user of its shared count, and the
confirmation) and ends with a message, starts its removal with `wine uninstaller --remove`,
clicks "Yes" in each question and "OK" in the message, and prints per answer the time from the
click until the answered window is off the screen.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PRODUCT = "AnswerBench"
TITLE = "Uninstall"
SHARED = ["a.dll", "b.dll", "c.dll", "d.dll", "e.dll"]
SERVER = "server.dll"
UNINSTALL_KEY = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT
SHARED_KEY = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"


def run(*args, env=None):
    return subprocess.run(args, capture_output=True, text=True, env=env).stdout


def visible_windows():
    return run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE).split()


def reg_text(text):
    return '"%s"' % text.replace("\\", "\\\\")


def lay_out_product(prefix, build, env):
    folder = os.path.join(prefix, "drive_c", PRODUCT, "Shared")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(build, "src", "programs", "uninstall.exe"), os.path.join(prefix, "drive_c", PRODUCT))
    shutil.copy(os.path.join(build, "fixtures", "com", "server64.dll"), os.path.join(folder, SERVER))
    for name in SHARED:
        with open(os.path.join(folder, name), "w") as f:
            f.write("shared\n")
    windows = lambda name: "C:\\%s\\Shared\\%s" % (PRODUCT, name)
    lines = ["REGEDIT4", "", "[%s]" % UNINSTALL_KEY, '"DisplayName"=%s' % reg_text(PRODUCT),
             '"UninstallString"=%s' % reg_text("C:\\%s\\uninstall.exe %s" % (PRODUCT, PRODUCT)), "",
             "[%s\\ActiveX]" % UNINSTALL_KEY, '"File1"=%s' % reg_text(windows(SERVER) + ";1"), "",
             "[%s\\Files]" % UNINSTALL_KEY]
    lines += ['"File%d"=%s' % (i + 1, reg_text(windows(name))) for i, name in enumerate(SHARED)]
    lines += ["", "[%s]" % SHARED_KEY]
    lines += ["%s=dword:00000001" % reg_text(windows(name)) for name in SHARED + [SERVER]]
    script = os.path.join(prefix, "bench.reg")
    with open(script, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    run("wine", "regedit", "/S", "Z:" + script.replace("/", "\\"), env=env)
    run("wine", "regsvr32", "/s", windows(SERVER), env=env)
    run("wineserver", "-w", env=env)


def answer_all(env, questions, deadline):
    """Seconds from each click to its window's leaving the screen."""
    program = subprocess.Popen(["wine", "uninstaller", "--remove", PRODUCT], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reactions = []
    try:
        while True:
            end = time.monotonic() + deadline
            windows = []
            while not windows and program.poll() is None and time.monotonic() < end:
                windows = visible_windows()
                time.sleep(0 if windows else 0.02)
            if not windows:
                break
            window = windows[0]
            shell = run("xdotool", "getwindowgeometry", "--shell", window).split()
            geometry = dict(line.split("=", 1) for line in shell)
            width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
            # Wine's message box: its buttons centred 41 pixels above its bottom, "Yes" left of "No".
            x = int(geometry["X"]) + width // 2 - (33 if len(reactions) < questions else 0)
            run("xdotool", "mousemove", str(x), str(int(geometry["Y"]) + height - 41))
            clicked = time.monotonic()
            run("xdotool", "click", "1")
            while window in visible_windows():
                if time.monotonic() - clicked > deadline:
                    raise RuntimeError("window %s stayed after its answer" % window)
                time.sleep(0.005)
            reactions.append(time.monotonic() - clicked)
        program.wait(timeout=deadline)
    finally:
        if program.poll() is None:
            program.kill()
    return reactions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="the build folder (uninstall.exe and the COM server fixture)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--deadline", type=float, default=30.0, help="seconds to wait for a window")
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no DISPLAY: run it on an X display with a window manager (Xvfb and openbox)")
    prefix = tempfile.mkdtemp(prefix="uninstall-answers-")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d")
    try:
        run("wineboot", "--init", env=env)
        run("wineserver", "-w", env=env)
        everything = []
        for n in range(options.runs):
            lay_out_product(prefix, options.build, env)
            reactions = answer_all(env, 7, options.deadline)
            everything += reactions
            print("run %d: %s" % (n + 1, " ".join("%.2f" % r for r in reactions)), flush=True)
            if len(reactions) != 8:
                print("expected 8 answers (7 questions and the message), got %d" % len(reactions))
                return 1
        print("answers: %d, slowest %.2f s, median %.2f s" %
              (len(everything), max(everything), sorted(everything)[len(everything) // 2]))
        return 0
    finally:
        run("wineserver", "-k", env=env)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
