"""The setup program refused at its start: while another program holds the prefix (a live
holder whose registry journal waits beside the hive) or while an installation waits for its
resume after the restart, it says so before anything else (in its message box, or on the
error output where it has no display), ends with 1 and changes no byte of the prefix.

Usage: check_run_lock.py SETUP
"""
import fcntl
import os
import struct
import subprocess
import sys
import tempfile

RUN_ONCE = "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\RunOnce] 1700000000\n" \
           "\"KestrineUnfinished\"=\"C:\\\\Dist\\\\SETUP.EXE -r\"\n"


def snapshot(prefix):
    """Every file, folder and link of the prefix with its bytes, but the run lock's file."""
    out = {}
    for folder, dirs, files in os.walk(prefix):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, prefix)
            if rel == "install.lock":
                continue
            if os.path.islink(path):
                out[rel] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    out[rel] = f.read()
            else:
                out[rel] = "folder"
    return out


def lock_bytes(prefix, kind_byte):
    """Holds the run lock as another program does: its kind's byte, then the run's."""
    fd = os.open(os.path.join(prefix, "install.lock"), os.O_RDWR | os.O_CREAT, 0o666)
    for byte in (kind_byte, 0):
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, byte, 1, 0))
    return fd


def run(setup, prefix, work, script_text):
    """The program with a scripted user offscreen; without a script, as a terminal user without a
    display starts it."""
    nothing = os.path.join(work, "bin")
    tmp = os.path.join(work, "tmp")
    os.makedirs(nothing, exist_ok=True)
    os.makedirs(tmp, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SONABIRD_USER_SCRIPT")}
    env.update(WINEPREFIX=prefix, PATH=nothing, TMPDIR=tmp)
    if script_text is not None:
        script = os.path.join(work, "script.txt")
        with open(script, "w") as f:
            f.write(script_text)
        env.update(QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script)
    try:
        return subprocess.run([setup], env=env, capture_output=True, text=True, errors="replace", timeout=120)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(e.cmd, -1, "", f"still running after {e.timeout} s")


def refused(setup, prefix, work, what, message, scripted=True):
    before = snapshot(prefix)
    # Only the refusal may be asked; a question before it is unexpected and ends the program with 70.
    # A terminal user without a display reads it on the error output.
    done = run(setup, prefix, work, f"timeout 30\nanswer OK {message}\n" if scripted else None)
    failures = []
    if done.returncode != 1 or "user script:" in done.stderr or (not scripted and message not in done.stderr):
        failures.append(f"ended with {done.returncode}, not at once with the refusal: {done.stderr[-2000:]}")
    after = snapshot(prefix)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    if changed:
        failures.append(f"the refused program changed {changed}")
    return [f"{what}: {f}" for f in failures]


def main(setup):
    failures = []
    with tempfile.TemporaryDirectory(prefix="sonabird-runlock-") as work:
        prefix = os.path.join(work, "prefix")
        first = run(setup, prefix, work, "click SetupFrm.ExitBtn\n")
        if first.returncode != 1:
            print(f"FAILED: the prefix could not be made: {first.returncode} {first.stderr[-2000:]}")
            return 1
        journal = os.path.join(prefix, "system.reg.journal")
        for what, kind_byte, message in [("setup runs", 1, "Another installation is running in the Windows prefix"),
                                         ("the uninstall runs", 2, "The uninstall program is removing a product")]:
            # The holder's changes not yet folded into the hive: only the holder may fold them.
            with open(journal, "wb") as f:
                f.write(b"a live holder's journal, not a killed one's\n")
            fd = lock_bytes(prefix, kind_byte)
            try:
                failures += refused(setup, prefix, work, what, message)
                failures += refused(setup, prefix, work, what + ", no display", message, scripted=False)
            finally:
                os.close(fd)
            if os.path.exists(journal):
                os.remove(journal)
        with open(os.path.join(prefix, "system.reg"), "a", newline="\n") as f:
            f.write("\n" + RUN_ONCE)
        failures += refused(setup, prefix, work, "a resume waits", "An installation waits for Windows to restart")
    for f in failures:
        print("FAILED:", f)
    print(f"5 refusals checked; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
