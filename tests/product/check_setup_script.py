"""scripts/setup.sh, run from a copy of the project whose tools are stand-ins that record
their calls: without a display it says so with the xvfb-run hint before it installs or
builds anything; with one it builds the distribution and starts the distribution's
setup.exe with the script's arguments, untouched.

Usage: check_setup_script.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

RECORDER = """#!/bin/sh
printf '%s' "$(basename "$0")" >> "$CALLS"
for a in "$@"; do printf ' [%s]' "$a" >> "$CALLS"; done
printf '\\n' >> "$CALLS"
"""


def tool(path, text=RECORDER):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def run(source, display, extra_env=None):
    work = tempfile.mkdtemp(prefix="setup-script-")
    try:
        root, bin_dir, calls = os.path.join(work, "root"), os.path.join(work, "bin"), os.path.join(work, "calls")
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(source, "scripts", "setup.sh"), os.path.join(root, "scripts"))
        tool(os.path.join(root, "scripts", "install-deps.sh"))
        tool(os.path.join(root, "build", "product", "distribution", "setup.exe"))
        for name in ("cmake", "apt-get", "sudo", "dpkg-query"):
            tool(os.path.join(bin_dir, name))
        open(calls, "w").close()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(PATH=bin_dir + ":/usr/bin:/bin", CALLS=calls)
        if display:
            env["DISPLAY"] = ":7"
        env.update(extra_env or {})
        done = subprocess.run(["bash", os.path.join(root, "scripts", "setup.sh"), "-x", "a b"], env=env,
                              capture_output=True, text=True)
        with open(calls) as f:
            return done, f.read().splitlines()
    finally:
        shutil.rmtree(work)


def main():
    source = sys.argv[1]
    failures = []

    done, calls = run(source, display=False)
    if done.returncode != 1 or "no display" not in done.stderr or "xvfb-run -a" not in done.stderr:
        failures.append("without a display: code %d, stderr %r" % (done.returncode, done.stderr))
    if calls:
        failures.append("without a display it still ran: %r" % calls)

    done, calls = run(source, display=True)
    builds = [c for c in calls if c.startswith("cmake") and "[--build]" in c]
    if done.returncode != 0 or not builds or "[distribution]" not in builds[-1]:
        failures.append("with a display the distribution was not built: %r %s" % (calls, done.stderr))
    if not calls or calls[-1] != "setup.exe [-x] [a b]":
        failures.append("setup.exe was not the last step with the script's arguments: %r" % calls)
    # The tools the README sends the user to after an installation are built with it.
    for target in ("[restart]", "[uninstall_native]"):
        if builds and target not in builds[-1]:
            failures.append("the build leaves out %s: %r" % (target, builds[-1]))

    # The usual CMake variable limits the parallel build.
    done, calls = run(source, display=True, extra_env={"CMAKE_BUILD_PARALLEL_LEVEL": "2"})
    builds = [c for c in calls if c.startswith("cmake") and "[--build]" in c]
    if done.returncode != 0 or not builds or "[-j] [2]" not in builds[-1]:
        failures.append("CMAKE_BUILD_PARALLEL_LEVEL=2 did not limit the build: %r %s" % (calls, done.stderr))

    if failures:
        print("\n".join(failures))
        return 1
    print("every case passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
