"""A prefix the setup program has Wine make is the prefix Wine makes: Wine's own settings
(HKCU\\Software\\Wine) and the shell folders of the user and the machine, read by
"wine reg query", are those of a prefix "wineboot --init" made, value for value and spelt
alike, and so are its folders on disk (no folder that Wine's lacks, none spelt otherwise, as
"Startup" beside Wine's "StartUp"). The setup program is closed at once; skipped without Wine.

Usage: check_wine_made_prefix.py SETUP
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SHELL_FOLDERS = r"Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
KEYS = [r"HKCU\Software\Wine", "HKCU\\" + SHELL_FOLDERS, "HKLM\\" + SHELL_FOLDERS]


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="", WAYLAND_DISPLAY="")


def wait_for_wine(prefix):
    subprocess.run(["wineserver", "-w"], env=wine_env(prefix), capture_output=True, timeout=600)


def values(prefix, key):
    """The key's own values as Wine reads them: (name, type, data), in Wine's order."""
    run = subprocess.run(["wine", "reg", "query", key], env=wine_env(prefix), capture_output=True, text=True,
                         errors="replace", timeout=600)
    if run.returncode != 0:
        raise SystemExit(f"FAILED: wine reg query {key} in {prefix}: {run.stdout}{run.stderr}")
    found = []
    for line in run.stdout.splitlines():
        parts = line.strip().split("    ")
        if line.startswith("    ") and len(parts) >= 2 and parts[1].startswith("REG_"):
            found.append((parts[0], parts[1], parts[2] if len(parts) > 2 else ""))
    return found


def folders(prefix):
    """Every folder below drive_c as a path relative to it, spelt as on disk."""
    root = os.path.join(prefix, "drive_c")
    found = set()
    for path, names, _ in os.walk(root):
        found.update(os.path.relpath(os.path.join(path, name), root) for name in names)
    return found


def main(setup):
    if not shutil.which("wine") or not shutil.which("wineserver"):
        print("skipped: Wine is not installed")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="sonabird-wine-prefix-") as work:
        booted, made = os.path.join(work, "wineboot"), os.path.join(work, "setup")
        os.makedirs(made)  # an empty folder: no prefix yet
        reference = subprocess.Popen(["wine", "wineboot", "--init"], env=wine_env(booted),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        script, tmp = os.path.join(work, "script.txt"), os.path.join(work, "tmp")
        os.makedirs(tmp)
        with open(script, "w") as f:
            f.write("click SetupFrm.ExitBtn\n")
        env = dict(os.environ, WINEPREFIX=made, TMPDIR=tmp, QT_QPA_PLATFORM="offscreen", SONABIRD_USER_SCRIPT=script)
        run = subprocess.run([setup], env=env, capture_output=True, text=True, errors="replace", timeout=900)
        reference.wait(timeout=900)
        wait_for_wine(booted)
        wait_for_wine(made)
        if run.returncode != 1:
            print(run.stdout[-2000:], run.stderr[-2000:])
            print(f"FAILED: setup closed at once ended with {run.returncode}")
            return 1
        if not os.path.exists(os.path.join(made, ".update-timestamp")):
            print("FAILED: the setup program's prefix was not made by wineboot")
            return 1
        failures = []
        for key in KEYS:
            want, got = values(booted, key), values(made, key)
            if key != KEYS[0] and not want:
                failures.append(f"{key}: Wine's own prefix has no values there")
            for extra in sorted(set(got) - set(want)):
                failures.append(f"{key}: setup's prefix has {extra}, Wine's none such")
            for missing in sorted(set(want) - set(got)):
                failures.append(f"{key}: setup's prefix lacks {missing}")
        for extra in sorted(folders(made) - folders(booted)):
            failures.append(f"setup's prefix has the folder {extra}, Wine's none such")
        wait_for_wine(booted)
        wait_for_wine(made)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(KEYS)} keys and the folders compared with a prefix wineboot made; {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
