#!/usr/bin/env python3
"""An installation again before Windows restarts, after Wine's uninstaller removed the product.

  reinstall_end_to_end.py DIST TOOLS ARTIFACTS
      as for install_end_to_end.py; skipped (77) without Wine.

In one prefix that Wine makes and with one temporary folder: setup.exe installs the product,
`wine uninstaller --remove Sonabird32` removes it, whose running uninstall.exe (with the folders
that hold only it) waits in the pending file renames of the machine hive to be deleted at the next
start of Windows. setup.exe installs again: the uninstall.exe it places is newer than that removal,
so the delete is withdrawn before any Wine program starts (each new start of Wine carries out what
the hive names). Then `wine uninstaller --list` shows the product, `wine uninstaller --remove
Sonabird32` removes it, its uninstall key goes, and at Wine's next start the product's folders go.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from install_end_to_end import (PRODUCT, ROOT, SKIP, UNINSTALL_KEY, Prefix, isolated, sanitizer_files_outside,
                                uninstall, user_script, wait_for_cleanup, wait_for_wine, wine_env, wine_query)
from wine_registry import parse

UNINSTALLER = PRODUCT + r"\uninstall.exe"
SESSION_MANAGER = r"system\currentcontrolset\control\session manager"
NT = "\\??\\"


def pending_renames(prefix):
    """The pairs of the machine hive's pending file renames, "\\??\\" taken off; a delete's target is ""."""
    value = parse(os.path.join(prefix.root, "system.reg")).get(SESSION_MANAGER, {}).get("pendingfilerenameoperations")
    if not value:
        return []
    items = value[2].decode("utf-16-le").split("\0")
    pairs = []
    for source, target in zip(items[::2], items[1::2]):
        if not source:
            break
        pairs.append((source.removeprefix(NT).lower(), target.lstrip("!").removeprefix(NT).lower()))
    return pairs


def deletes_of(prefix, path):
    return [pair for pair in pending_renames(prefix) if pair == (path.lower(), "")]


def listed(prefix):
    run = wine_query(prefix, "uninstaller", "--list")
    wait_for_wine(prefix.root)
    return "Sonabird32|||Sonabird32" in run.stdout


def main(dist, tools_file, artifacts):
    tools = dict(line.strip().split("=", 1) for line in open(tools_file) if "=" in line)
    if not shutil.which("wine"):
        print("skipped: Wine is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    pictures = os.path.join(artifacts, "reinstall")
    shutil.rmtree(pictures, ignore_errors=True)
    failures = []
    with tempfile.TemporaryDirectory(prefix="sonabird-e2e-reinstall-") as work:
        prefix = Prefix(os.path.join(work, "prefix"))
        os.makedirs(prefix.root)  # Wine makes the prefix at the first installation
        tmp = os.path.join(work, "tmp")  # one shell, one TMPDIR
        os.makedirs(tmp)
        screen = os.path.join(work, "screen.json")
        with open(screen, "w") as f:
            f.write('{"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768}]}')
        env = dict(wine_env(prefix.root), QT_QPA_PLATFORM="offscreen:configfile=" + screen, TMPDIR=tmp,
                   SONABIRD_UNINSTALL_ANSWERS="yes,yes,yes,yes,yes,yes,yes,yes,yes,yes")
        trees = [tools["build"], tools["source"]]
        sanitizer_files_outside(env, trees, work)
        copy = os.path.join(work, "distribution")
        shutil.copytree(dist, copy, symlinks=True)
        command = isolated([os.path.join(copy, "setup.exe")], trees, False, False)

        def install(name):
            shots = os.path.join(work, name)
            os.makedirs(shots)
            script = os.path.join(work, name + ".txt")
            with open(script, "w") as f:
                f.write(user_script("wine", shots))
            run = subprocess.run(command, env=dict(env, SONABIRD_USER_SCRIPT=script), capture_output=True, text=True,
                                 errors="replace", timeout=900)
            wait_for_cleanup(prefix, tmp)
            shutil.copytree(shots, os.path.join(pictures, name), dirs_exist_ok=True)
            if run.returncode != 0:
                failures.append(f"the {name} installation ended with {run.returncode}: {run.stderr[-2000:]}")
            return run.returncode == 0

        def remove(name):
            run = uninstall("wine", prefix, tools["uninstall"])
            if run.returncode != 0:
                failures.append(f"wine uninstaller --remove after the {name} installation ended with "
                                f"{run.returncode}: {run.stdout}{run.stderr}")

        if install("first"):
            remove("first")
            # What the reinstallation meets: the uninstall's own file waits to be deleted.
            if not deletes_of(prefix, UNINSTALLER):
                failures.append(f"the uninstall queued no delete of {UNINSTALLER} for the next start: "
                                f"{pending_renames(prefix)}")
        if not failures and install("second"):
            if deletes_of(prefix, UNINSTALLER):
                failures.append(f"the delete of {UNINSTALLER} at the next start is still queued after the "
                                f"reinstallation: {pending_renames(prefix)}")
            if not prefix.find(UNINSTALLER):
                failures.append(f"{UNINSTALLER} is gone after the reinstallation")
            if not listed(prefix):
                failures.append("wine uninstaller --list does not show Sonabird32 after the reinstallation")
            remove("second")
            if UNINSTALL_KEY.lower() in parse(os.path.join(prefix.root, "system.reg")):
                failures.append("the uninstall key is left after the second wine uninstaller --remove")
            # Wine's next start carries out the deletes that the second uninstall queued.
            if listed(prefix):
                failures.append("wine uninstaller --list still shows Sonabird32 after the second removal")
            for folder in (PRODUCT, ROOT):
                if prefix.find(folder):
                    failures.append(f"folder left after the second removal and Wine's next start: {folder}")
    for f in failures:
        print("FAILED:", f)
    print(f"reinstall: installed, removed, installed again and removed; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
