"""The setup program on a prefix it cannot install into says so at once, before its main form,
naming the folder and the cause, ends with 1 and changes nothing there:
  - a prefix Wine could not make, its filesystem full (a 40 MB tmpfs; real Wine);
  - a prefix it may not write (mounted read-only, or another user's).
A prefix whose folder it may write but not the machine-wide part (its "system.reg" read-only) is
no refusal: the administrator-rights question comes when setup starts its checks.

Usage: check_unusable_prefix.py SETUP
Mounts and running as another user need root; each case that cannot (or finds no Wine) says so
and is skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from check_run_lock import snapshot

SKIP = 77
# Not a speed check: a program that went on to its main form instead waits there for clicks.
HANG_GUARD = 300


def mount(*args):
    done = subprocess.run(["mount", *args], capture_output=True, text=True)
    return done.returncode == 0, done.stderr.strip()


def unmount(path):
    if subprocess.run(["umount", path], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", path], capture_output=True)


def read_only(path):
    """Binds the path over itself read-only; (done, why not)."""
    ok, why = mount("--bind", path, path)
    if not ok:
        return False, why
    ok, why = mount("-o", "remount,bind,ro", path)
    if not ok:
        unmount(path)
    return ok, why


def run(setup, prefix, work, script_text, path, as_user=()):
    """The program with a scripted user; as_user: the command that runs it as another user."""
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write("timeout 120\n" + script_text)
    tmp = os.path.join(work, "tmp-other" if as_user else "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=prefix, PATH=path, TMPDIR=tmp, QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script)
    if as_user:
        os.chmod(tmp, 0o777)
        env["HOME"] = tmp
    try:
        return subprocess.run([*as_user, setup], env=env, capture_output=True, text=True, errors="replace",
                              timeout=HANG_GUARD)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(e.cmd, -1, "", f"still running after {e.timeout} s (its main form?)")


def expect_refusal(what, done, failures):
    if done.returncode != 1 or "user script:" in done.stderr:
        failures.append(f"{what}: ended with {done.returncode}, not at once with the refusal: {done.stderr[-2000:]}")


def made_prefix(setup, work):
    """A prefix laid out by setup without Wine (it starts and is closed at once)."""
    prefix = os.path.join(work, "prefix")
    no_programs = os.path.join(work, "bin")
    os.makedirs(no_programs, exist_ok=True)
    done = run(setup, prefix, work, "click SetupFrm.ExitBtn\n", no_programs)
    if done.returncode != 1:
        raise RuntimeError(f"the prefix could not be made: {done.returncode} {done.stderr[-2000:]}")
    return prefix, no_programs


def full_disk(setup, work, failures):
    wine = shutil.which("wine")
    if not wine:
        print("skipped: a prefix Wine could not make (wine is not installed)")
        return False
    disk = os.path.join(work, "disk")
    os.makedirs(disk)
    ok, why = mount("-t", "tmpfs", "-o", "size=40m", "tmpfs", disk)
    if not ok:
        print(f"skipped: a prefix Wine could not make (cannot mount a 40 MB tmpfs: {why})")
        return False
    prefix = os.path.join(disk, "pfx")
    try:
        message = f"Wine could not make the Windows prefix {prefix}: No space left on device"
        done = run(setup, prefix, work, f"answer OK {message}\n", os.environ["PATH"])
        expect_refusal("a full disk", done, failures)
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix, TMPDIR=os.path.join(work, "tmp")),
                       capture_output=True, timeout=60)
        unmount(disk)
    return True


def read_only_prefix(setup, work, failures):
    prefix, no_programs = made_prefix(setup, work)
    ok, why = read_only(prefix)
    if not ok:
        print(f"skipped: a read-only prefix (cannot mount it read-only: {why})")
        return False
    try:
        before = snapshot(prefix)
        windows = "Z:" + prefix.replace("/", "\\")
        message = (f"Setup cannot write into the Windows prefix {windows} ({windows}\\install.lock): "
                   "Read-only file system. It can install nothing there")
        done = run(setup, prefix, work, f"answer OK {message}\n", no_programs)
        expect_refusal("a read-only prefix", done, failures)
        if snapshot(prefix) != before:
            failures.append("a read-only prefix: it changed")
    finally:
        unmount(prefix)
    return True


def another_users_prefix(setup, work, failures):
    setpriv = shutil.which("setpriv")
    if os.geteuid() != 0 or not setpriv:
        print("skipped: another user's prefix (needs root and setpriv to run setup as nobody)")
        return False
    prefix, no_programs = made_prefix(setup, work)
    os.chmod(work, 0o755)
    before = snapshot(prefix)
    windows = "Z:" + prefix.replace("/", "\\")
    message = (f"Setup cannot write into the Windows prefix {windows} ({windows}\\install.lock): "
               "Permission denied. It can install nothing there")
    done = run(setup, prefix, work, f"answer OK {message}\n", no_programs,
               as_user=(setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"))
    expect_refusal("another user's prefix", done, failures)
    if snapshot(prefix) != before:
        failures.append("another user's prefix: it changed")
    return True


def read_only_machine_hive(setup, work, failures):
    prefix, no_programs = made_prefix(setup, work)
    hive = os.path.join(prefix, "system.reg")
    ok, why = read_only(hive)
    if not ok:
        print(f"skipped: a read-only machine hive (cannot mount it read-only: {why})")
        return False
    try:
        script = ("click SetupFrm.SetupBtn\n"
                  "answer Abort Installation of this program REQUIRES the current User has Administrator rights\n"
                  "click SetupFrm.ExitBtn\n")
        done = run(setup, prefix, work, script, no_programs)
        if done.returncode != 1 or "user script:" in done.stderr:
            failures.append(f"a read-only machine hive: ended with {done.returncode}, "
                            f"not after the rights question: {done.stderr[-2000:]}")
    finally:
        unmount(hive)
    return True


def main(setup):
    failures = []
    checked = 0
    for case in (full_disk, read_only_prefix, another_users_prefix, read_only_machine_hive):
        with tempfile.TemporaryDirectory(prefix="sonabird-unusable-") as work:
            checked += case(setup, work, failures)
    for f in failures:
        print("FAILED:", f)
    if not checked:
        return SKIP
    print(f"{checked} prefixes checked; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
