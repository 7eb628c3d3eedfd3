"""The distribution build step (product/build_distribution.cmake) run by cmake with a
stand-in for "setup -b": the setup program runs in the throw-away prefix, never in the
user's one, offscreen with a user script that answers nothing; only a self-extracting program with its
trailer at the end counts as built, and a failed build leaves no setup.exe behind.

Usage: check_build_distribution.py CMAKE SCRIPT"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

# The stand-in: records what it was started with, then acts as MODE says.
FAKE_SETUP = r'''#!/usr/bin/env python3
import json, os, struct, sys
mode, dist = os.environ["FAKE_MODE"], os.environ["FAKE_DIST"]
with open(os.environ["FAKE_LOG"], "w") as log:
    script = os.environ.get("SONABIRD_USER_SCRIPT")
    steps = [l for l in open(script).read().splitlines() if l.strip() and not l.startswith("#")] if script else None
    json.dump({"args": sys.argv[1:], "prefix": os.environ.get("WINEPREFIX"),
               "prefix_there": os.path.isdir(os.environ.get("WINEPREFIX", "")),
               "qpa": os.environ.get("QT_QPA_PLATFORM"), "steps": steps,
               "stale": os.path.exists(os.path.join(dist, "stale.txt"))}, log)
os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)  # as the program lays one out
exe = b"MZ loader" + b"setup archive"
trailer = b"\x0eSELFEXTRACTING\x00" + struct.pack("<4i", 9, 21, 0, 0) + bytes(24)
if mode == "built":
    exe += trailer
elif mode == "trailer-elsewhere":  # a build that stopped after copying the loader
    exe = trailer + exe
if mode != "nothing":
    with open(os.path.join(dist, "setup.exe"), "wb") as f:
        f.write(exe)
sys.exit(3 if mode == "exit-code" else 0)
'''


def run(cmake, script, work, mode, display):
    dist, prefix, log = (os.path.join(work, n) for n in ("distribution", "build-prefix", "log.json"))
    os.makedirs(dist, exist_ok=True)
    with open(os.path.join(dist, "stale.txt"), "w") as f:
        f.write("from an earlier build")
    setup = os.path.join(work, "setup")
    with open(setup, "w") as f:
        f.write(FAKE_SETUP)
    os.chmod(setup, 0o755)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(FAKE_MODE=mode, FAKE_DIST=dist, FAKE_LOG=log, WINEPREFIX=os.path.join(work, "users-prefix"))
    if display:
        env["DISPLAY"] = ":7"
    done = subprocess.run([cmake, "-DSETUP=" + setup, "-DDISTRIBUTION=" + dist, "-DPREFIX=" + prefix, "-P", script],
                          env=env, capture_output=True, text=True)
    with open(log) as f:
        seen = json.load(f)
    return done, seen, dist, prefix


def main():
    cmake, script = sys.argv[1], sys.argv[2]
    failures = []
    cases = [
        # mode, display, built
        ("built", False, True),
        ("built", True, True),
        ("nothing", False, False),
        ("trailer-elsewhere", False, False),
        ("exit-code", False, False),
    ]
    for mode, display, built in cases:
        work = tempfile.mkdtemp(prefix="build-distribution-")
        try:
            done, seen, dist, prefix = run(cmake, script, work, mode, display)
            name = "%s%s" % (mode, " (display)" if display else "")

            def expect(ok, what):
                if not ok:
                    failures.append("%s: %s\n%s%s" % (name, what, done.stdout, done.stderr))

            expect(seen["args"] == ["-b"], "setup was started with %r" % seen["args"])
            expect(seen["prefix"] == prefix, "setup ran in the prefix %r" % seen["prefix"])
            # A missing prefix would be made by Wine: a whole Windows for a build that needs none.
            expect(seen["prefix_there"], "the throw-away prefix was missing when setup started")
            expect(not os.path.exists(os.path.join(work, "users-prefix")), "the user's prefix was laid out")
            expect(not os.path.exists(prefix) and not os.path.exists(prefix + ".answers"),
                   "the throw-away prefix or its answers are left behind")
            expect(not seen["stale"], "the distribution folder still held an earlier build's file")
            # Nobody is asked, display or not: a question ends the build with an error.
            expect(seen["qpa"] == "offscreen", "QT_QPA_PLATFORM was %r" % seen["qpa"])
            expect(seen["steps"] == [], "the user script was %r" % seen["steps"])
            expect((done.returncode == 0) == built, "cmake ended with %d" % done.returncode)
            exe = os.path.join(dist, "setup.exe")
            expect(os.path.exists(exe) == built, "setup.exe is%s there" % ("" if os.path.exists(exe) else " not"))
            if not built:
                expect(dist in done.stderr, "the error does not name the distribution folder")
        finally:
            shutil.rmtree(work)
    if failures:
        print("\n\n".join(failures))
        return 1
    print("%d cases passed" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
