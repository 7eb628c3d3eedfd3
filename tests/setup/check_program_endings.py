"""The setup program ended by its exit button (code 1) and by its window's close box (255):
what it wrote before is in the prefix afterwards, read by the registry parser of
tests/support. The uninstall button gives the audio CD's AutoPlay back from its backup (its
uninstaller cannot start: no wine on the PATH), then the program ends.

Usage: check_program_endings.py SETUP
"""
import os
import subprocess
import sys
import tempfile

from wine_registry import parse, text

PLAY = r"Software\\Classes\\AudioCD\\shell\\play\\command"
BACKUP = PLAY + r"\\OrginalCommand"
MACHINE = f"""WINE REGISTRY Version 2
;; All keys relative to \\\\Machine

#arch=win32

[{PLAY}] 1700000000
@="\\"C:\\\\Quorvane\\\\Sonabird32.exe\\" -play \\"%1\\""

[{BACKUP}] 1700000000
@="C:\\\\windows\\\\cdplayer.exe /play %1"
"""

ENDINGS = [("exit button", "click SetupFrm.ExitBtn", 1), ("close box", "close SetupFrm", 255)]


def run(setup, ending, step, code, work):
    prefix = os.path.join(work, "prefix")
    os.makedirs(os.path.join(prefix, "drive_c", "windows"))
    os.makedirs(os.path.join(prefix, "drive_c", "Quorvane"))
    with open(os.path.join(prefix, "system.reg"), "w", newline="\n") as f:
        f.write(MACHINE)
    with open(os.path.join(prefix, "drive_c", "windows", "Sonabird.ini"), "w", newline="\r\n") as f:
        f.write("[Global]\nUnInstallFileName=C:\\Quorvane\\uninstall.exe\n")
    with open(os.path.join(prefix, "drive_c", "Quorvane", "uninstall.exe"), "w") as f:
        f.write("an earlier uninstaller")
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write(f"click SetupFrm.UnInstallBtn\n{step}\n")
    nothing = os.path.join(work, "bin")
    tmp = os.path.join(work, "tmp")
    os.makedirs(nothing)
    os.makedirs(tmp)
    env = dict(os.environ, WINEPREFIX=prefix, PATH=nothing, TMPDIR=tmp, QT_QPA_PLATFORM="offscreen",
               SONABIRD_USER_SCRIPT=script)
    done = subprocess.run([setup], env=env, capture_output=True, text=True, errors="replace", timeout=300)
    failures = []
    if done.returncode != code or "user script:" in done.stderr:
        failures.append(f"ended with {done.returncode}, expected {code}: {done.stderr[-2000:]}")
    keys = parse(os.path.join(prefix, "system.reg"))
    play = keys.get(PLAY.replace("\\\\", "\\").lower(), {}).get("")
    if play is None or text(play) != r"C:\windows\cdplayer.exe /play %1":
        failures.append(f"the AutoPlay command given back is lost: {text(play) if play else None!r}")
    if BACKUP.replace("\\\\", "\\").lower() in keys:
        failures.append("the AutoPlay backup removed before the end is back")
    return [f"{ending}: {f}" for f in failures]


def main(setup):
    failures = []
    for ending, step, code in ENDINGS:
        with tempfile.TemporaryDirectory(prefix="sonabird-ending-") as work:
            failures += run(setup, ending, step, code, work)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(ENDINGS)} endings checked; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
