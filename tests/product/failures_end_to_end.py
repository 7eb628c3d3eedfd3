#!/usr/bin/env python3
"""The product's distribution started as a user starts it where things go wrong, or where the
folders' names are unusual: each run either installs, or ends naming the cause and leaves nothing
half-done.

  failures_end_to_end.py DIST
      DIST: the distribution "setup -b" built (its self-extracting setup.exe is used).
"""
import os
import shutil
import subprocess
import sys
import tempfile

PRODUCT = ("drive_c", "Program Files", "Quorvane", "Sonabird32")

GOOD_RUN = """answer No unable to locate COMCTL32.DLL
answer No WinASPI
answer No enhanced CPU
answer Yes right mouse click in Explorer
answer No main CDPlayer
click SetupFrm.SetupBtn
click WelcomeForm.ProceedBtn
click LicenseForm.ProceedBtn
click InstallTypeForm.ProceedBtn
click SelectFolderForm.ProceedBtn
click GoodInstallForm.FinishBtn
"""


def start(setup_exe, prefix, script_text, work):
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write(script_text)
    env = dict(os.environ, WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script,
               TMPDIR=os.path.join(work, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    # No Windows program starts: the runs need nothing of the PATH.
    env["PATH"] = os.path.join(work, "no-programs")
    run = subprocess.run([setup_exe], env=env, capture_output=True, text=True, timeout=600)
    left = [n for n in os.listdir(env["TMPDIR"]) if n.startswith("sonabird-loader-")]
    assert not left, f"the loader left {left} behind"
    return run


def copy_distribution(dist, folder):
    os.makedirs(folder)
    shutil.copy2(os.path.join(dist, "setup.exe"), folder)
    return os.path.join(folder, "setup.exe")


def unusual_names(dist, work, failures):
    """A distribution and a prefix in folders whose names code page 1252 or Windows cannot all hold."""
    setup_exe = copy_distribution(dist, os.path.join(work, "dist \u00fcmlaut \u65e5\u672c a?b*c:d<e>f|g\"h\\i{U+65E5}"))
    prefix = os.path.join(work, "pfx T\u00e9l\u00e9chargements \u65e5\u672c")
    run = start(setup_exe, prefix, GOOD_RUN, work)
    if run.returncode != 0:
        failures.append(f"unusual names: exit code {run.returncode}: {run.stderr[-2000:]}")
    elif not os.path.isfile(os.path.join(prefix, *PRODUCT, "Sonabird32.exe")):
        failures.append("unusual names: the product was not installed")


def refused_prefix(dist, work, failures):
    """Prefixes the program cannot use: it says why at the start and installs nothing."""
    setup_exe = copy_distribution(dist, os.path.join(work, "dist"))
    with open(os.path.join(work, "a-file"), "w") as f:
        f.write("not a folder")
    long_prefix = os.path.join(work, "long")
    while len(long_prefix) < 4000:
        long_prefix = os.path.join(long_prefix, "p" * 200)
    cases = [
        ("under a file", os.path.join(work, "a-file", "pfx"), "cannot be made: cannot make"),
        ("4,000 characters", long_prefix, "is too long (4"),
    ]
    for what, prefix, message in cases:
        run = start(setup_exe, prefix, f"answer OK {message}\n", work)
        if run.returncode != 1 or "user script" in run.stderr:
            failures.append(f"{what}: exit code {run.returncode}, not the message '{message}': {run.stderr[-2000:]}")
        if os.path.exists(os.path.join(prefix, *PRODUCT)):
            failures.append(f"{what}: something was installed")
        laid_out = [n for n in ("drive_c", "dosdevices", "system.reg") if os.path.lexists(os.path.join(prefix, n))]
        if laid_out:
            failures.append(f"{what}: the refused prefix was laid out: {laid_out}")


def damaged_program(dist, work, failures):
    """A self-extracting program with its trailer changed, or cut short."""
    for what, damage in [("trailer changed", lambda b: b[:-56] + b"\xff" * 16 + b[-40:]),
                         ("cut short", lambda b: b[:-5000])]:
        folder = os.path.join(work, what.replace(" ", "-"))
        setup_exe = copy_distribution(dist, folder)
        with open(setup_exe, "rb") as f:
            data = f.read()
        with open(setup_exe, "wb") as f:
            f.write(damage(data))
        run = start(setup_exe, os.path.join(work, "pfx-" + what.replace(" ", "-")), "", work)
        expected = setup_exe + " is damaged"
        if run.returncode != 2 or expected not in run.stderr:
            failures.append(f"{what}: exit code {run.returncode}, stderr {run.stderr[-1000:]!r}")


def main(dist):
    failures = []
    for check in (unusual_names, refused_prefix, damaged_program):
        with tempfile.TemporaryDirectory(prefix="sonabird-failures-") as work:
            check(dist, work, failures)
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("every run installed, or named its cause and installed nothing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
