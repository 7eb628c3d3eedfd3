"""The stand-in main program started under Wine, as a user would start the installed
product: it prints the name and version its own version resource holds, and pefile
reads the same version from the file. Skipped (exit 77) without Wine."""
import os
import shutil
import subprocess
import sys
import tempfile

import pefile

SKIP = 77


def main(program):
    wine = shutil.which("wine")
    if not wine:
        print("skipped: Wine is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    pe = pefile.PE(program)
    f = pe.VS_FIXEDFILEINFO[0]
    version = "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF)
    with tempfile.TemporaryDirectory(prefix="standin-wine-") as prefix:
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="")
        try:
            run = subprocess.run([wine, program], env=env, capture_output=True, text=True, timeout=240)
            if run.returncode != 0 and not run.stdout:
                # Wine at times fails to start its first program in a new prefix on a loaded
                # machine, before the program prints anything: once more, said aloud.
                print(f"Wine ended with {run.returncode} before the program printed; trying once more")
                subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=240)
                run = subprocess.run([wine, program], env=env, capture_output=True, text=True, timeout=240)
        finally:
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    lines = run.stdout.splitlines()
    assert run.returncode == 0, f"exit code {run.returncode}: {run.stderr[-2000:]}"
    assert lines and lines[-1] == f"Sonabird32 {version}", f"printed {run.stdout!r}, expected 'Sonabird32 {version}'"
    print(lines[-1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
