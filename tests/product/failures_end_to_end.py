#!/usr/bin/env python3
"""The product's distribution started as a user starts it where things go wrong, or where the
folders' names are unusual: each run either installs, or ends naming the cause and leaves nothing
half-done.

  failures_end_to_end.py DIST UNINSTALL
      DIST: the distribution "setup -b" built (its self-extracting setup.exe is used);
      UNINSTALL: the Linux build of the uninstall program.
"""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PRODUCT = ("drive_c", "Program Files", "Quorvane", "Sonabird32")

MACHINE_CHECKS = """answer No unable to locate COMCTL32.DLL
answer No WinASPI
answer No enhanced CPU
"""
GOOD_RUN = MACHINE_CHECKS + """answer Yes right mouse click in Explorer
answer No main CDPlayer
click SetupFrm.SetupBtn
click WelcomeForm.ProceedBtn
click LicenseForm.ProceedBtn
click InstallTypeForm.ProceedBtn
click SelectFolderForm.ProceedBtn
click GoodInstallForm.FinishBtn
"""


def setup_env(prefix, script_text, work):
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write(script_text)
    env = dict(os.environ, WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script,
               TMPDIR=os.path.join(work, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    # No Windows program starts: the runs need nothing of the PATH.
    env["PATH"] = os.path.join(work, "no-programs")
    return env


def start(setup_exe, prefix, script_text, work):
    env = setup_env(prefix, script_text, work)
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


def lock_held(prefix, byte):
    """Whether a program holds that byte of the prefix's run lock (only looked at, never taken)."""
    fd = os.open(os.path.join(prefix, "install.lock"), os.O_RDONLY)
    try:
        probe = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, byte, 1, 0))
        return struct.unpack("hhqqi", probe)[0] != fcntl.F_UNLCK
    finally:
        os.close(fd)


def wait_for_lock(prefix, holder_byte):
    end = time.monotonic() + 120
    while time.monotonic() < end:
        if os.path.exists(os.path.join(prefix, "install.lock")) and lock_held(prefix, 0) and \
                lock_held(prefix, holder_byte):
            return True
        time.sleep(0.05)
    return False


def last_write(prefix):
    """When a file of the prefix (its run lock's file left out) was last written."""
    latest = 0.0
    for folder, dirs, files in os.walk(prefix):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.relpath(path, prefix) != "install.lock" and not os.path.islink(path):
                latest = max(latest, os.stat(path).st_mtime)
    return latest


def lock_to_the_last_write(dist, work, failures):
    """Setup holds the prefix from its first write to its last: what its closing pages and its
    end write (the registry's last fold among them) is written before the lock goes."""
    setup_exe = copy_distribution(dist, os.path.join(work, "dist"))
    prefix = os.path.join(work, "pfx")
    running = subprocess.Popen([setup_exe], env=setup_env(prefix, GOOD_RUN, work), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    held, released = False, None
    while running.poll() is None:
        if os.path.exists(os.path.join(prefix, "install.lock")):
            if lock_held(prefix, 1):
                held, released = True, None
            elif held and released is None:
                released = time.time()
        time.sleep(0.005)
    err = running.stderr.read()
    if running.returncode != 0:
        failures.append(f"lock to the last write: the installation ended with {running.returncode}: {err[-2000:]}")
        return
    if released is not None and last_write(prefix) > released:
        failures.append(f"lock to the last write: setup wrote the prefix {last_write(prefix) - released:.3f} s "
                        "after it let its lock go")


def overlapping_runs(dist, work, failures, uninstall_program):
    """Setup and the uninstall on one prefix: whichever comes second is refused and changes nothing."""
    setup_exe = copy_distribution(dist, os.path.join(work, "dist"))
    prefix = os.path.join(work, "pfx")
    if start(setup_exe, prefix, GOOD_RUN, work).returncode != 0:
        failures.append("overlapping runs: the first installation failed")
        return
    program = os.path.join(prefix, *PRODUCT, "Sonabird32.exe")
    env = dict(os.environ, WINEPREFIX=prefix)

    # Setup while the uninstall waits at its first question.
    held = subprocess.Popen([uninstall_program, "Sonabird32"], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if not wait_for_lock(prefix, 2):
        failures.append("overlapping runs: the uninstall did not take the lock")
    # Told before any question, and the program ends.
    refused = start(setup_exe, prefix, "answer OK The uninstall program is removing a product\n", work)
    if refused.returncode != 1 or "user script" in refused.stderr:
        failures.append(f"overlapping runs: setup during the uninstall ended with {refused.returncode}: "
                        f"{refused.stderr[-2000:]}")
    out, err = held.communicate("y\n" * 20, timeout=300)
    if held.returncode != 0 or os.path.exists(os.path.dirname(program)):
        failures.append(f"overlapping runs: the uninstall ended with {held.returncode}, the product's folder "
                        f"{'stayed' if os.path.exists(os.path.dirname(program)) else 'went'}: {out[-500:]}{err}")

    # The uninstall while setup waits on its first page.
    if start(setup_exe, prefix, GOOD_RUN, work).returncode != 0:
        failures.append("overlapping runs: the second installation failed")
        return
    on_first_page = MACHINE_CHECKS + "click SetupFrm.SetupBtn\nwait WelcomeForm\n"
    running = subprocess.Popen([setup_exe], env=setup_env(prefix, on_first_page, work), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not wait_for_lock(prefix, 1):
            failures.append("overlapping runs: setup did not take the lock")
        early = subprocess.run([uninstall_program, "Sonabird32"], env=dict(env, SONABIRD_UNINSTALL_ANSWERS="yes," * 20),
                               capture_output=True, text=True, timeout=300)
        if early.returncode != 1 or "Setup is installing" not in early.stderr or not os.path.isfile(program):
            failures.append(f"overlapping runs: the uninstall during setup ended with {early.returncode}: "
                            f"{early.stdout}{early.stderr}")
    finally:
        running.send_signal(signal.SIGTERM)
        running.wait(timeout=300)
    final = subprocess.run([uninstall_program, "Sonabird32"], env=dict(env, SONABIRD_UNINSTALL_ANSWERS="yes," * 20),
                           capture_output=True, text=True, timeout=300)
    if final.returncode != 0 or os.path.exists(os.path.dirname(program)):
        failures.append(f"overlapping runs: the uninstall after setup ended with {final.returncode}: {final.stderr}")


def main(dist, uninstall_program):
    failures = []
    checks = (unusual_names, refused_prefix, damaged_program, lock_to_the_last_write,
              lambda d, w, f: overlapping_runs(d, w, f, uninstall_program))
    for check in checks:
        with tempfile.TemporaryDirectory(prefix="sonabird-failures-") as work:
            check(dist, work, failures)
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("every run installed, or named its cause and installed nothing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
