#!/usr/bin/env python3
"""The product's installation as its user meets it, from the self-extracting distribution to the
uninstall, checked with tools no one here wrote.

  install_end_to_end.py build SETUP DIST
      builds the product's distribution into DIST with "setup -b" (a copy of SETUP beside its
      own BUILD.INF, in a throw-away prefix).
  install_end_to_end.py VARIANT DIST TOOLS ARTIFACTS
      VARIANT: english (a machine without Wine: the setup program lays the prefix out), german
      (the prefix's user speaks German), wine (the prefix is missing and Wine, which the setup
      program has make it, finds its own common-controls library; skipped without Wine) or
      download (as english, but the user has the common controls downloaded, which
      scripts/setup.sh serves from the product's web folder). TOOLS: a file of "name=path" lines
      (uninstall, restart, lnkinfo, files, build, source). Pictures of every window go to
      ARTIFACTS/VARIANT.

Every variant runs a copy of the distribution where the build and source trees are empty (a
private mount namespace), so it reads nothing of them.

The user starts DIST/setup.exe, sees the main form, presses "Continue with Setup", answers the
machine checks, goes through the wizard Next by Next and finishes on the good-installation page;
the program ends with 0. Then the prefix must hold the product's files where they belong, the
Start-menu links (read by lnkinfo), the uninstall key, its log and the Explorer verbs (read by the
registry parser of tests/support, and by "wine reg query" under Wine), and the settings file
(configparser). The uninstall program (natively, or Wine's own uninstaller running our
uninstall.exe, then the restart tool for what goes at the next start) then removes all of it.
"""
import datetime
import filecmp
import glob
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

from ini_check import read_ini
from lnkinfo_fields import lnkinfo_fields
from wine_registry import parse, text

SKIP = 77
PRODUCT = r"C:\Program Files\Quorvane\Sonabird32"
ROOT = r"C:\Program Files\Quorvane"
SYSTEM = r"C:\windows\system32"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Sonabird32"
GERMAN = 5  # the translator's language ordinal

# Where each file of the stand-in product lands (the encoder is checked on its own).
PLACED = {
    PRODUCT + r"\uninstall.exe": "uninstall.exe",
    PRODUCT + r"\Sonabird32.exe": "Sonabird32.exe",
    PRODUCT + r"\whats.new": "whats.new",
    PRODUCT + r"\CDRipErrors.INI": "CDRipErrors.INI",
    PRODUCT + r"\Sonabird.hlp": "Sonabird.hlp",
    PRODUCT + r"\Copy_cd.txt": "Copy_cd.txt",
    ROOT + r"\Catalog.txt": "Catalog.txt",
    ROOT + r"\Support.txt": "Support.txt",
    SYSTEM + r"\ACD.ocx": "ACD.ocx",
    SYSTEM + r"\ASkin.ocx": "ASkin.ocx",
    SYSTEM + r"\ACDWRITE.ocx": "ACDWRITE.ocx",
    SYSTEM + r"\xaudio.dll": "xaudio.dll",
    SYSTEM + r"\SoXWin32.dll": "SoXWin32DLL.dll",
    SYSTEM + r"\Nviewlib.dll": "Nviewlib.dll",
}

# The Start-menu and desktop links with the installed file each starts.
LINKS = {
    r"Quorvane\Quorvane Catalog.LNK": ROOT + r"\Catalog.txt",
    r"Quorvane\Getting Support.LNK": ROOT + r"\Support.txt",
    r"Quorvane\Sonabird32\Uninstall Sonabird32.LNK": PRODUCT + r"\uninstall.exe",
    r"Quorvane\Sonabird32\Sonabird32.lnk": PRODUCT + r"\Sonabird32.exe",
    r"Quorvane\Sonabird32\What's New.LNK": PRODUCT + r"\whats.new",
    r"Quorvane\Sonabird32\Copyright Law.LNK": PRODUCT + r"\Copy_cd.txt",
    r"Quorvane\Sonabird32\Sonabird Help.LNK": PRODUCT + r"\Sonabird.hlp",
}

# Explorer verbs under the classes root, with the switch each command gives the main program.
VERBS = {
    r"cdafile\shell\Rip\command": "-Rip",
    r"AudioCD\shell\RipALL\command": "-RipALL",
    r"cdafile\shell\Encode\command": "-Encode",
    r"AudioCD\shell\EncodeALL\command": "-EncodeALL",
    r"mp3file\shell\Decode\command": "-DeEncode",
}

PAGES = [("WelcomeForm", "welcome"), ("LicenseForm", "licence"), ("InstallTypeForm", "setup-type"),
         ("SelectFolderForm", "start-menu")]


def made_by_wine(variant):
    """The variant's prefix is made by Wine: a new empty folder, and the German user's folder that
    holds only their hive where Wine is installed."""
    return variant == "wine" or (variant == "german" and bool(shutil.which("wine")))


def user_script(variant, pictures):
    """What the user does and answers; the machine checks ask in their fixed order."""
    lines = []
    if variant == "download":
        # The laid-out prefix has no common-controls library: it is fetched from the web host.
        lines += ["answer Yes unable to locate COMCTL32.DLL", "answer Yes Are you connected to the Internet now?"]
    elif not made_by_wine(variant):
        # The laid-out prefix has no common-controls library: no download.
        lines.append("answer No unable to locate COMCTL32.DLL")
    else:
        lines.append("answer No Do you want to perform the ASPI check?")
    lines += ["answer No WinASPI", "answer Yes enhanced CPU", "answer OK Optimizing for a Pentium"]
    if variant == "download":
        lines.append("answer Yes Are you currently connected to the Internet?")
    lines += ["answer Yes right mouse click in Explorer", "answer Yes main CDPlayer",
              f"grab SetupFrm {pictures}/main-form.png", "click SetupFrm.SetupBtn"]
    if variant == "german":
        lines.append("see WelcomeForm.ProceedBtn Weiter")
    lines.append(f"shown CopyFileForm {pictures}/copy-window.png")
    for form, name in PAGES:
        lines += [f"grab {form} {pictures}/{name}.png", f"click {form}.ProceedBtn"]
    lines += [f"grab GoodInstallForm {pictures}/good-installation.png", "click GoodInstallForm.FinishBtn"]
    return "\n".join(lines) + "\n"


class Prefix:
    def __init__(self, root):
        self.root = root

    def find(self, windows):
        """The file of a Windows path, its letter case as the prefix has it; None when missing."""
        here = os.path.join(self.root, "drive_c")
        for part in [p for p in windows.split(":", 1)[1].split("\\") if p]:
            if not os.path.isdir(here):
                return None
            match = [e for e in os.listdir(here) if e.lower() == part.lower()]
            if not match:
                return None
            here = os.path.join(here, match[0])
        return here


def win_path(prefix, path):
    """The Windows path of a file under the prefix's drive C."""
    return "C:\\" + os.path.relpath(path, os.path.join(prefix.root, "drive_c")).replace("/", "\\")


# The session's Unix locale: Wine names it "en-US" in the user's hive (see speak_german).
UNIX_LOCALE = "C.UTF-8"


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="", LC_ALL=UNIX_LOCALE)


def wait_for_wine(prefix):
    if shutil.which("wineserver"):
        subprocess.run(["wineserver", "-w"], env=wine_env(prefix), timeout=300)


def wine_query(prefix, *args):
    """A program that only reads the prefix, run under Wine. Now and then Wine fails to start one
    of its own programs ("Application could not be started ... Internal error") although the
    prefix is whole; that start is tried once more after Wine's server has ended, so that what is
    checked is the prefix, not Wine's start."""
    def run():
        return subprocess.run(["wine", *args], env=wine_env(prefix.root), capture_output=True, text=True,
                              errors="replace", timeout=300)
    done = run()
    if done.returncode != 0 and "Application could not be started" in done.stdout + done.stderr:
        print(f"Wine did not start {args[0]}, tried again: {done.stderr.strip()}")
        wait_for_wine(prefix.root)
        done = run()
    refused_hives(done.stdout + done.stderr)
    return done


def refused_hives(output):
    """Wine goes on without a registry file it cannot read: what it says of one ends the check."""
    refused = [line for line in output.splitlines()
               if "Mismatched architecture" in line or "not a valid registry file" in line]
    if refused:
        raise SystemExit(f"FAILED: Wine refused a registry file of the prefix: {refused}")


def cleanup_batches(prefix):
    return [os.path.join(here, name) for here, _, names in os.walk(prefix.root) for name in names
            if re.fullmatch(r"bat[0-9A-F]{1,4}\.bat", name, re.IGNORECASE)]


def wait_for_cleanup(prefix, tmp, deadline=300):
    """The clean-up batch runs under Wine after the setup program has ended, when Wine has started
    at all: its work (no batch, no loader folder) is waited for, then Wine's server."""
    end = time.monotonic() + deadline
    while time.monotonic() < end and (cleanup_batches(prefix) or
                                      any(n.startswith("sonabird-loader") for n in os.listdir(tmp))):
        time.sleep(0.05)
    wait_for_wine(prefix.root)


def build(setup, dist):
    with tempfile.TemporaryDirectory(prefix="sonabird-build-") as work:
        prog = os.path.join(work, "prog")
        os.makedirs(prog)
        shutil.copy2(setup, os.path.join(prog, "setup"))
        shutil.rmtree(dist, ignore_errors=True)
        with open(os.path.join(prog, "BUILD.INF"), "w", newline="") as f:
            f.write("Z:" + os.path.abspath(dist).replace("/", "\\") + "\r\n")
        # A machine hive makes the folder a made prefix: laid out by the program, not made by Wine.
        os.makedirs(os.path.join(work, "prefix"))
        with open(os.path.join(work, "prefix", "system.reg"), "w", newline="\n") as f:
            f.write("WINE REGISTRY Version 2\n")
        env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), QT_QPA_PLATFORM="offscreen")
        env.pop("SONABIRD_USER_SCRIPT", None)
        run = subprocess.run([os.path.join(prog, "setup"), "-b"], env=env, capture_output=True, text=True,
                             timeout=1200)
    assert run.returncode == 0, f"setup -b ended with {run.returncode}: {run.stderr[-3000:]}"
    for name in ("setup.exe", "setup.1", "files.1"):
        assert os.path.isfile(os.path.join(dist, name)), f"the distribution lacks {name}"
    print("distribution built in", dist)
    return 0


def expected_encoder():
    """The encoder build the processor question's Yes chooses on this machine."""
    family, flags = 0, set()
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key.strip() == "cpu family" and not family:
                family = int(value)
            elif key.strip() == "flags" and not flags:
                flags = set(value.split())
    if family > 5 and "mmx" in flags:
        return "bladeenc.dll.pentium3" if "sse" in flags else "bladeenc.dll.pentium2"
    return "bladeenc.dll.pentium" if family > 4 else "bladeenc.dll"


def isolated(command, trees, no_wine, own_network):
    """The command, run in a private mount namespace where each of the trees is an empty tmpfs, so
    that it can read nothing of them; no_wine: every wine on the PATH is an empty device there (a
    machine without Wine); own_network: in a network namespace of its own, whose loopback only it
    serves (port 80 is free there and its own to take)."""
    unshare = shutil.which("unshare")
    flags = "-rmn" if own_network else "-rm"
    if not unshare or subprocess.run([unshare, flags, "true"], capture_output=True).returncode != 0:
        raise SystemExit(f"FAILED: no private namespace (unshare {flags}) to hide the build tree in")
    mount, q = shutil.which("mount"), shlex.quote
    steps = []
    if own_network:
        steps.append(f"{q(shutil.which('ip'))} link set lo up")
    for wine in ({shutil.which("wine"), shutil.which("wine64")} - {None}) if no_wine else ():
        steps.append(f"{q(mount)} --bind /dev/null {q(wine)}")
    for tree in trees:  # a tree inside another one is gone with it
        steps.append(f"if [ -d {q(tree)} ]; then {q(mount)} -t tmpfs none {q(tree)}; fi")
    script = " && ".join(steps + ["exec " + " ".join(q(c) for c in command)])
    return [unshare, flags, "/bin/sh", "-c", script]


def sanitizer_files_outside(env, trees, work):
    """The sanitizers' suppression files that lie in a tree the isolated run cannot read, copied
    into work: a sanitized build's programs stop when they cannot read them."""
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        options = []
        for option in env.get(name, "").split(":"):
            key, _, path = option.partition("=")
            if key == "suppressions" and any(os.path.abspath(path).startswith(os.path.join(t, "")) for t in trees):
                copy = os.path.join(work, name.lower() + "-" + os.path.basename(path))
                shutil.copyfile(path, copy)
                option = "suppressions=" + copy
            options.append(option)
        if name in env:
            env[name] = ":".join(options)


def project_with_distribution(work, dist, tools):
    """A copy of scripts/setup.sh in a project whose build steps are stand-ins that do nothing, with
    the distribution and the product's web folder (the net files it serves) where a build puts them."""
    root = os.path.join(work, "project")
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(os.path.join(tools["source"], "scripts", "setup.sh"), os.path.join(root, "scripts"))
    bin_dir = os.path.join(work, "bin")
    for stub in (os.path.join(root, "scripts", "install-deps.sh"), os.path.join(bin_dir, "cmake")):
        os.makedirs(os.path.dirname(stub), exist_ok=True)
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
    product = os.path.join(root, "build", "product")
    shutil.copytree(dist, os.path.join(product, "distribution"), symlinks=True)
    web = os.path.join(product, "web")
    os.makedirs(web)
    shutil.copy(os.path.join(tools["build"], "product", "web", "index.html"), web)
    os.symlink(os.readlink(os.path.join(tools["build"], "product", "web", "files")), os.path.join(web, "files"))
    return root, bin_dir


def processes_naming(text):
    """The processes whose command line holds text."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def user_folder(prefix, *parts):
    """A folder of the prefix's user (the one user folder that holds it); None when none does."""
    users = os.path.join(prefix.root, "drive_c", "users")
    found = [os.path.join(users, u, *parts) for u in sorted(os.listdir(users)) if u.lower() != "public"]
    found = [f for f in found if os.path.exists(f)]
    return found[0] if found else None


def start_menu_programs(prefix):
    for parts in (("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"), ("Start Menu", "Programs")):
        found = user_folder(prefix, *parts)
        if found:
            return found
    raise AssertionError("no Start-menu folder in the prefix")


def check_installed(prefix, files, lnkinfo, failures, psapi_was_there, downloaded):
    for windows, source in PLACED.items():
        found = prefix.find(windows)
        if not found:
            failures.append(f"not installed: {windows}")
        elif not filecmp.cmp(found, os.path.join(files, source), shallow=False):
            failures.append(f"{windows} is not the product's {source}")
    encoder = prefix.find(SYSTEM + r"\bladeenc.dll")
    if not encoder or not filecmp.cmp(encoder, os.path.join(files, expected_encoder()), shallow=False):
        failures.append(f"bladeenc.dll is not {expected_encoder()}")
    psapi = prefix.find(SYSTEM + r"\Psapi.dll")
    ours = bool(psapi) and filecmp.cmp(psapi, os.path.join(files, "Psapi.dll"), shallow=False)
    if ours == psapi_was_there:
        failures.append("Psapi.dll: installed over the system's own" if ours else "Psapi.dll: missing, not installed")
    updater = prefix.find(ROOT + r"\40Comupd.exe")
    if downloaded and (not updater or not filecmp.cmp(updater, os.path.join(files, "40Comupd.exe"), shallow=False)):
        failures.append("the common-controls updater was not downloaded and installed")
    if not downloaded and updater:
        failures.append("the common-controls updater was installed though the check detached it")

    programs = start_menu_programs(prefix)
    links = {os.path.join(programs, *name.split("\\")): target for name, target in LINKS.items()}
    desktop_link = user_folder(prefix, "Desktop", "Sonabird32.lnk")
    if not desktop_link:
        failures.append("no desktop link")
    else:
        links[desktop_link] = PRODUCT + r"\Sonabird32.exe"
    for link, target in links.items():
        if not os.path.isfile(link):
            failures.append(f"no link {link}")
            continue
        fields = lnkinfo_fields(lnkinfo, link)
        if fields.get("Local path", "").lower() != target.lower():
            failures.append(f"{os.path.basename(link)} points at {fields.get('Local path')!r}, not {target}")
    return links


def check_registry(prefix, links, psapi_installed, downloaded, failures):
    keys = parse(os.path.join(prefix.root, "system.reg"))
    product = keys.get(UNINSTALL_KEY.lower())
    if product is None:
        failures.append("no uninstall key")
        return
    if text(product.get("displayname", ("", 1, b""))) != "Sonabird32":
        failures.append("uninstall key: DisplayName is not Sonabird32")
    want = f'"{PRODUCT}\\uninstall.exe" Sonabird32'
    if text(product.get("uninstallstring", ("", 1, b""))) != want:
        failures.append(f"uninstall key: UninstallString is not {want}")
    # The log names every installed file and link, the uninstall program apart (it removes itself
    # last); the ActiveX controls have their own list.
    def logged(subkey):
        values = keys.get(UNINSTALL_KEY.lower() + "\\" + subkey, {})
        return {text(v).split(";")[0].lower() for n, v in values.items() if n.startswith("file")}

    expected = {w.lower() for w in PLACED if not w.endswith((".ocx", "uninstall.exe"))}
    expected |= {(SYSTEM + r"\bladeenc.dll").lower()} | {win_path(prefix, link).lower() for link in links}
    if psapi_installed:
        expected.add((SYSTEM + r"\Psapi.dll").lower())
    if downloaded:
        expected.add((ROOT + r"\40Comupd.exe").lower())
    if logged("files") != expected:
        failures.append(f"uninstall log: missing {sorted(expected - logged('files'))}, "
                        f"not installed {sorted(logged('files') - expected)}")
    ocx = {w.lower() for w in PLACED if w.endswith(".ocx")}
    if logged("activex") != ocx:
        failures.append(f"uninstall log of ActiveX controls: {sorted(logged('activex'))}")
    for verb, switch in VERBS.items():
        value = keys.get(("software\\classes\\" + verb).lower(), {}).get("")
        want = f'"{PRODUCT}\\Sonabird32.exe" {switch} "%1"'
        if value is None or text(value) != want:
            failures.append(f"verb {verb}: {text(value) if value else None!r}, expected {want!r}")


def control_class(ocx):
    """The class id the stand-in control registers: a name-based UUID, as the build makes it."""
    return "{" + str(uuid.uuid5(uuid.NAMESPACE_URL, "Sonabird32/" + ocx)).upper() + "}"


def check_controls(variant, prefix, installed, failures):
    """The controls' own registrations: made under Wine at once, else waiting in RunOnce for
    Wine's next start; gone after the uninstall (a waiting one withdrawn)."""
    ocx = [w for w in PLACED if w.endswith(".ocx")]
    if made_by_wine(variant):
        for path in ocx:
            key = "HKCR\\CLSID\\" + control_class(PLACED[path]) + "\\InprocServer32"
            query = wine_query(prefix, "reg", "query", key)
            found = query.returncode == 0 and PLACED[path].lower() in query.stdout.lower()
            if found != installed:
                failures.append(f"wine reg query {key} ({'after the installation' if installed else 'after the uninstall'})"
                                f": {query.returncode} {query.stdout}{query.stderr}")
        wait_for_wine(prefix.root)
        return
    # Wine on the PATH may have started the prefix meanwhile (the clean-up batch): it ran them.
    keys = parse(os.path.join(prefix.root, "system.reg"))
    run_once = keys.get(r"software\microsoft\windows\currentversion\runonce", {})
    waiting = {text(v).lower() for n, v in run_once.items() if n.startswith("kestrineregserver")}
    for path in ocx:
        want = f'"c:\\windows\\kestrineregserver64.exe" "{path.lower()}"'
        server = keys.get(("software\\classes\\clsid\\" + control_class(PLACED[path]) + "\\inprocserver32").lower(),
                          {}).get("")
        registered = server is not None and text(server).lower() == path.lower()
        if (want in waiting or registered) != installed:
            failures.append(f"registration of {path} ({'after the installation' if installed else 'after the uninstall'})"
                            f": waiting {sorted(waiting)}, registered {registered}")


def reg_string(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def add_install_record(prefix, program, language, unfinished):
    """The install record a run leaves before a restart, for the program file (a Linux path),
    with the saved language (its ordinal) and the after-restart list, appended to the hive."""
    mtime = time.localtime(int(os.stat(program).st_mtime))
    stamp = datetime.datetime(*mtime[:5], mtime.tm_sec // 2 * 2)  # a DOS date keeps even seconds
    days = (stamp - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
    key = r"Software\\Kestrine\\Install\\Install7"
    lines = [f"\n[{key}] 1700000000",
             '"CreationDate"=hex:' + ",".join(f"{b:02x}" for b in struct.pack("<d", days)),
             f'"Language"=dword:{language:08x}',
             '"Path"=' + reg_string("Z:" + program.replace("/", "\\")),
             f'"Size"=dword:{os.path.getsize(program):08x}',
             f"\n[{key}\\\\Unfinished] 1700000000"]
    lines += [f"{reg_string(name)}={reg_string(str(code))}" for name, code in unfinished]
    with open(os.path.join(prefix.root, "system.reg"), "a", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def resume_after_restart(prefix, setup, dist, env, pictures, work, failures):
    """The run after a restart ("-r") finishes in the language its run saved: German."""
    marker = os.path.join(prefix.root, "drive_c", "resume-marker.bat")
    with open(marker, "w") as f:
        f.write("rem deleted by the resumed run\n")
    add_install_record(prefix, setup, GERMAN, [(r"C:\resume-marker.bat", 1)])
    script = os.path.join(work, "resume-script.txt")
    with open(script, "w") as f:
        f.write("answer Yes main CDPlayer\n"
                "see GoodInstallForm.FinishBtn Fertig stellen\n"
                f"grab GoodInstallForm {pictures}/resumed-good-installation.png\n"
                "click GoodInstallForm.FinishBtn\n")
    run = subprocess.run([setup, "-r", "-s" + dist], env=dict(env, SONABIRD_USER_SCRIPT=script), capture_output=True,
                         text=True, errors="replace", timeout=600)
    wait_for_wine(prefix.root)
    problems = [line for line in run.stderr.splitlines() if line.startswith("user script:")]
    if run.returncode != 0 or problems:
        failures.append(f"the resumed run ended with {run.returncode}: {problems} {run.stderr[-2000:]}")
    if os.path.exists(marker):
        failures.append("the resumed run left its after-restart work undone")


def check_settings(prefix, failures):
    ini = prefix.find(r"C:\windows\Sonabird.ini")
    if not ini:
        failures.append("no settings file Sonabird.ini")
        return
    parser, _ = read_ini(ini)
    expected = {("Global", "UnInstallFileName"): PRODUCT + r"\UNInstall.EXE", ("CD2WAV", "UseInternal"): "1",
                ("WAV2MP3", "UseInternal"): "1"}
    for (section, key), value in expected.items():
        got = parser.get(section, key, fallback=None)
        if got != value:
            failures.append(f"Sonabird.ini [{section}] {key} = {got!r}, expected {value!r}")


def check_under_wine(prefix, failures):
    def wine(*args):
        return wine_query(prefix, *args)

    query = wine("reg", "query", "HKLM\\" + UNINSTALL_KEY)
    if query.returncode != 0 or "Sonabird32" not in query.stdout or "uninstall.exe" not in query.stdout:
        failures.append(f"wine reg query of the uninstall key: {query.stdout}{query.stderr}")
    for verb, switch in VERBS.items():
        query = wine("reg", "query", "HKCR\\" + verb)
        if query.returncode != 0 or switch not in query.stdout:
            failures.append(f"wine reg query HKCR\\{verb}: {query.stdout}{query.stderr}")
    listed = wine("uninstaller", "--list")
    if "Sonabird32|||Sonabird32" not in listed.stdout:
        failures.append(f"wine uninstaller --list: {listed.stdout}")
    started = wine(PRODUCT + r"\Sonabird32.exe")
    if started.returncode != 0 or not started.stdout.strip().splitlines()[-1:] or \
            not started.stdout.strip().splitlines()[-1].startswith("Sonabird32 "):
        failures.append(f"the main program under Wine printed {started.stdout!r} ({started.returncode})")
    else:
        print("under Wine the main program says:", started.stdout.strip().splitlines()[-1])
    wait_for_wine(prefix.root)


# Yes to the uninstall's question and to each shared file's.
UNINSTALL_ANSWERS = "yes,yes,yes,yes,yes,yes,yes,yes,yes,yes"


def uninstall(variant, prefix, uninstall_program):
    env = dict(wine_env(prefix.root), SONABIRD_UNINSTALL_ANSWERS=UNINSTALL_ANSWERS)
    if variant == "wine":
        run = subprocess.run(["wine", "uninstaller", "--remove", "Sonabird32"], env=env, capture_output=True,
                             text=True, errors="replace", timeout=300)
        wait_for_wine(prefix.root)
    else:
        run = subprocess.run([uninstall_program, "Sonabird32"], env=env, capture_output=True, text=True,
                             errors="replace", timeout=300)
    return run


def restart(prefix, restart_program):
    """What the next start of Windows does: the running uninstall program and its folders go."""
    run = subprocess.run([restart_program, prefix.root], env=wine_env(prefix.root), capture_output=True, text=True,
                         errors="replace", timeout=300)
    return run


def snapshot(prefix):
    """Every path under the prefix and every registry key and value name of its hives."""
    paths = set()
    for here, dirs, files in os.walk(prefix.root):
        for name in dirs + files:
            paths.add(os.path.relpath(os.path.join(here, name), prefix.root))
    keys = set()
    for hive in ("system.reg", "user.reg"):
        if not os.path.exists(os.path.join(prefix.root, hive)):
            continue  # never written: a run killed as it put the hive in place
        for key, values in parse(os.path.join(prefix.root, hive)).items():
            keys.add(f"{hive}: [{key}]")
            keys.update(f"{hive}: [{key}] {name}" for name in values)
    return paths | keys


# What an installation and its uninstall leave on purpose, each named (keys by their lines):
# - the product's settings file, kept for a later installation;
# - keys every Windows has, which a prefix laid out without Wine lacks until a product's entry
#   is made in them (the classes root, uninstall information, run-once entries, pending moves);
# - the prefix's run lock, an empty file that stays for the next run to lock.
KEPT_FILES = {"drive_c/windows/Sonabird.ini", "install.lock"}
MACHINE_KEYS = [r"software\classes", r"software\microsoft\windows\currentversion\uninstall",
                r"software\microsoft\windows\currentversion\runonce",
                "system", r"system\currentcontrolset", r"system\currentcontrolset\control",
                r"system\currentcontrolset\control\session manager"]
KEPT = KEPT_FILES | {f"system.reg: [{key}]" for key in MACHINE_KEYS}


def untouched(start, work):
    """The prefix as the setup program lays it out when its user only closes it, and that run;
    start(prefix, steps) runs setup.exe on the prefix with the user script's steps."""
    prefix = Prefix(os.path.join(work, "untouched-prefix"))
    run = start(prefix, "click SetupFrm.ExitBtn\n")
    return snapshot(prefix), run


def temporary_files(prefix):
    """Every file in the prefix's temporary folders (the user's and the Windows folder's)."""
    files = []
    for folder in glob.glob(os.path.join(prefix.root, "drive_c", "users", "*", "Temp")) + \
            glob.glob(os.path.join(prefix.root, "drive_c", "users", "*", "AppData", "Local", "Temp")) + \
            glob.glob(os.path.join(prefix.root, "drive_c", "windows", "temp")):
        for here, _, names in os.walk(folder):
            files += [os.path.relpath(os.path.join(here, name), prefix.root) for name in names]
    return sorted(files)


# What other programs change of the product's registrations after the installation, under Wine
# with its own reg tool: a CD ripper takes the "Rip" verb over, and a control's class names its
# file in another spelling that Windows takes for it (capitals, "/", quotes).
RIPPER_VERB, RIPPER = r"cdafile\shell\Rip\command", r"C:\Other\ripper.exe %1"
RESPELLED = SYSTEM + r"\ACD.ocx"
# The ripper's verb stays after the uninstall, with the keys above it (a Wine-made prefix has no
# "cdafile").
TAKEN_OVER = {f"system.reg: [software\\classes\\{key}]" for key in
              ("cdafile", r"cdafile\shell", r"cdafile\shell\rip", r"cdafile\shell\rip\command")} | \
    {f"system.reg: [software\\classes\\{RIPPER_VERB.lower()}] "}


def take_over(prefix, failures):
    spelled = '"' + RESPELLED.upper().replace("\\", "/") + '"'
    for key, data in (("HKCR\\" + RIPPER_VERB, RIPPER),
                      ("HKCR\\CLSID\\" + control_class(PLACED[RESPELLED]) + "\\InprocServer32", spelled)):
        added = wine_query(prefix, "reg", "add", key, "/ve", "/d", data, "/f")
        if added.returncode != 0:
            failures.append(f"wine reg add {key}: {added.returncode} {added.stdout}{added.stderr}")
    wait_for_wine(prefix.root)


def check_taken_over(prefix, failures):
    """The ripper keeps its verb: the uninstall takes only what still holds the product's value."""
    query = wine_query(prefix, "reg", "query", "HKCR\\" + RIPPER_VERB, "/ve")
    if query.returncode != 0 or RIPPER.lower() not in query.stdout.lower():
        failures.append(f"the ripper's verb after the uninstall: {query.returncode} {query.stdout}{query.stderr}")
    wait_for_wine(prefix.root)


def check_removed(prefix, links, failures, kept_verbs=()):
    for windows in PLACED:
        if windows.startswith(PRODUCT) and prefix.find(windows):
            failures.append(f"left after the uninstall: {windows}")
    # The folders that became empty go too; the machine's own stay.
    for folder in (PRODUCT, ROOT):
        if prefix.find(folder):
            failures.append(f"folder left after the uninstall: {folder}")
    if not prefix.find(r"C:\Program Files"):
        failures.append(r"the uninstall removed C:\Program Files")
    for link in links:
        if os.path.exists(link):
            failures.append(f"link left after the uninstall: {link}")
    keys = parse(os.path.join(prefix.root, "system.reg"))
    if UNINSTALL_KEY.lower() in keys:
        failures.append("the uninstall key is left after the uninstall")
    for verb in set(VERBS) - set(kept_verbs):
        if ("software\\classes\\" + verb).lower() in keys:
            failures.append(f"verb left after the uninstall: {verb}")
    folder = os.path.join(start_menu_programs(prefix), "Quorvane")
    if os.path.exists(folder):
        failures.append(f"Start-menu folder left after the uninstall: {os.listdir(folder)}")


def wine_architecture():
    """The architecture of the prefixes the Wine here makes, as its registry files name it: a hive
    of another one is refused by Wine ("Mismatched architecture")."""
    if os.environ.get("WINEARCH") in ("win32", "win64"):
        return os.environ["WINEARCH"]
    if shutil.which("wine64") or os.path.exists("/usr/lib/wine/wine64"):
        return "win64"
    return "win32" if os.path.exists("/usr/lib/wine/wine") else "win64"


def speak_german(prefix):
    """The user's language as Wine keeps it: a locale id whose low word is German, in a user hive
    of the prefix's architecture. Beside it the name Wine gives the session's Unix locale
    (UNIX_LOCALE): where "LocaleName" names another, Wine sets the locale from the Unix one."""
    os.makedirs(prefix.root)
    with open(os.path.join(prefix.root, "user.reg"), "w", newline="\n") as f:
        f.write('WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n'
                f'#arch={wine_architecture()}\n\n[Control Panel\\\\International] 1700000000\n'
                '"Locale"="00000407"\n"LocaleName"="en-US"\n')


def check_german_under_wine(prefix, failures):
    """Wine took the user's hive and kept its German locale through setup's run."""
    query = wine_query(prefix, "reg", "query", r"HKCU\Control Panel\International", "/v", "Locale")
    if query.returncode != 0 or "00000407" not in query.stdout:
        failures.append(f"wine reg query of the user's locale: {query.stdout}{query.stderr}")


def untouched_by(variant, dist, env, trees, work):
    """untouched() for a variant, its prefix looked at by Wine's server as the variant's is: on a
    machine without Wine, or for the wine variant one that the setup program has Wine make."""
    copy = os.path.join(work, "untouched-distribution")
    shutil.copytree(dist, copy, symlinks=True)
    under_wine = variant == "wine"

    def start(prefix, steps):
        if variant == "german":
            speak_german(prefix)
        script = os.path.join(work, "untouched-script.txt")
        with open(script, "w") as f:
            f.write(steps)
        tmp = os.path.join(work, "untouched-tmp")
        os.makedirs(tmp)
        run = subprocess.run(isolated([os.path.join(copy, "setup.exe")], trees, not under_wine, False),
                             env=dict(env, WINEPREFIX=prefix.root, SONABIRD_USER_SCRIPT=script, TMPDIR=tmp),
                             capture_output=True, text=True, errors="replace", timeout=600)
        if under_wine:
            wait_for_cleanup(prefix, tmp)
        else:
            wait_for_wine(prefix.root)
        return run
    return untouched(start, work)


def uninstall_by_the_button(command, env, work, restart_program, before, failures):
    """A run stopped before its good end leaves the product's files and uninstall key, but no
    settings file (only a good end writes it): the next start's UnInstall button takes the
    program of the uninstall key's command, and the uninstall.exe that Wine starts removes the
    product. Done on the prefix Wine made for the comparison, which is compared once more."""
    prefix = Prefix(os.path.join(work, "untouched-prefix"))
    shots, tmp = os.path.join(work, "button-pictures"), os.path.join(work, "button-tmp")
    os.makedirs(shots)
    os.makedirs(tmp)
    runs = [("install", user_script("wine", shots), 0),
            ("UnInstall button", "click SetupFrm.UnInstallBtn\nclick SetupFrm.ExitBtn\n", 1)]
    for name, steps, code in runs:
        script = os.path.join(work, "button-script.txt")
        with open(script, "w") as f:
            f.write(steps)
        run = subprocess.run(command, env=dict(env, WINEPREFIX=prefix.root, SONABIRD_USER_SCRIPT=script, TMPDIR=tmp,
                                               SONABIRD_UNINSTALL_ANSWERS=UNINSTALL_ANSWERS),
                             capture_output=True, text=True, errors="replace", timeout=900)
        wait_for_cleanup(prefix, tmp)
        if run.returncode != code:
            failures.append(f"setup.exe ({name}) ended with {run.returncode}: {run.stderr[-1500:]}")
            return
        settings = prefix.find(r"C:\windows\Sonabird.ini")
        if settings:
            os.remove(settings)
    restarted = restart(prefix, restart_program)
    if restarted.returncode != 0:
        failures.append(f"the restart after the UnInstall button ended with {restarted.returncode}: {restarted.stderr}")
    for extra in sorted(snapshot(prefix) - before - KEPT):
        failures.append(f"left after the UnInstall button: {extra}")


def main(variant, dist, tools_file, artifacts):
    tools = dict(line.strip().split("=", 1) for line in open(tools_file) if "=" in line)
    if variant == "wine" and not shutil.which("wine"):
        print("skipped: Wine is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    pictures = os.path.join(artifacts, variant)
    shutil.rmtree(pictures, ignore_errors=True)
    os.makedirs(pictures)
    failures = []
    with tempfile.TemporaryDirectory(prefix=f"sonabird-e2e-{variant}-") as work:
        prefix = Prefix(os.path.join(work, "prefix"))
        if variant == "german":
            speak_german(prefix)
        elif variant == "wine":
            os.makedirs(prefix.root)  # new from mkdir: no prefix yet
        # The setup program has Wine make the prefix, with its own process-status library.
        psapi_was_there = made_by_wine(variant) or bool(prefix.find(SYSTEM + r"\Psapi.dll"))
        # Written inside the work folder: the run sees nothing of the build tree.
        shots = os.path.join(work, "pictures")
        os.makedirs(shots)
        script = os.path.join(work, "user-script.txt")
        with open(script, "w") as f:
            f.write(user_script(variant, shots))
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        # The screen most users have at least: the main form fills it (1024 x 768).
        screen = os.path.join(work, "screen.json")
        with open(screen, "w") as f:
            f.write('{"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768}]}')
        env = dict(wine_env(prefix.root), QT_QPA_PLATFORM="offscreen:configfile=" + screen,
                   SONABIRD_USER_SCRIPT=script, TMPDIR=tmp)
        # The distribution as a user gets it: copied elsewhere, the build and source trees gone.
        trees = [tools["build"], tools["source"]]
        sanitizer_files_outside(env, trees, work)
        if variant == "download":
            # The main job: scripts/setup.sh starts it and serves the product's web host meanwhile.
            project, bin_dir = project_with_distribution(work, dist, tools)
            env["PATH"] = bin_dir + os.pathsep + env["PATH"]
            for proxy in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
                env.pop(proxy, None)
            command = isolated(["/bin/bash", os.path.join(project, "scripts", "setup.sh")], trees, True, True)
        else:
            copy = os.path.join(work, "distribution")
            shutil.copytree(dist, copy, symlinks=True)
            command = isolated([os.path.join(copy, "setup.exe")], trees, variant == "english", False)
        # What the prefix held before: the uninstall must leave it so, but for what stays on purpose
        # (KEPT). Where the machine has Wine, Wine brings a prefix laid out without it up to date
        # itself when it first runs a program there (the clean-up batch): not comparable; the
        # wine variant's prefix, which Wine made, is compared with one Wine made.
        compared = variant in ("english", "download", "wine")
        if compared:
            before, closed = untouched_by(variant, dist, env, trees, work)
            if closed.returncode != 1:
                failures.append(f"setup.exe closed at once ended with {closed.returncode}: {closed.stderr[-1500:]}")
        if made_by_wine(variant):
            env.pop("WINEDEBUG")  # a user's terminal: setup keeps Wine's diagnostics off it itself
        run = subprocess.run(command, env=env, capture_output=True, text=True, errors="replace", timeout=900)
        if made_by_wine(variant):
            # Wine's own output of what setup started there: its diagnostics, what it says of the
            # prefix and its hives, its command interpreter on the clean-up batch, its console's
            # cursor codes.
            chatter = [line for line in run.stdout.splitlines() + run.stderr.splitlines()
                       if line.startswith(("err:", "fixme:", "warn:", "wine:")) or "wine32 is missing" in line
                       or "Can't recognize" in line or "registry file" in line or "Mismatched" in line
                       or "\x1b[" in line]
            if chatter:
                failures.append(f"Wine's output reached the terminal: {chatter[:5]}")
        if variant == "download":
            server = processes_naming(os.path.join(work, "project", "build", "product", "web"))
            if server:
                failures.append("the web server outlived setup.sh")
                for pid in server:
                    os.kill(pid, 9)
        wait_for_cleanup(prefix, tmp)
        shutil.copytree(shots, pictures, dirs_exist_ok=True)
        if made_by_wine(variant) and not os.path.exists(os.path.join(prefix.root, ".update-timestamp")):
            failures.append("the prefix was not made by wineboot")
        problems = [line for line in run.stderr.splitlines() if line.startswith("user script:")]
        if run.returncode != 0 or problems:
            print(run.stdout[-3000:], run.stderr[-3000:])
            print(f"FAILED: setup.exe ended with {run.returncode}; {problems}")
            return 1
        for _, name in PAGES + [(None, "main-form"), (None, "good-installation"), (None, "copy-window")]:
            png = os.path.join(pictures, name + ".png")
            if not os.path.isfile(png) or os.path.getsize(png) < 1000:
                failures.append(f"no picture {png}")

        # The run's temporary files go with it (the clean-up batch runs and erases itself under
        # Wine; without Wine nothing would run it).
        left = temporary_files(prefix)
        if left:
            failures.append(f"left in the temporary folder: {left}")
        links = check_installed(prefix, tools["files"], tools["lnkinfo"], failures, psapi_was_there,
                                variant == "download")
        check_registry(prefix, links, not psapi_was_there, variant == "download", failures)
        check_settings(prefix, failures)
        if variant == "wine":
            check_under_wine(prefix, failures)
        if variant == "german" and made_by_wine(variant):
            check_german_under_wine(prefix, failures)
        check_controls(variant, prefix, True, failures)
        if variant == "german":
            resume_after_restart(prefix, tools["setup"], dist, env, pictures, work, failures)
        if variant == "wine":
            take_over(prefix, failures)
        removed = uninstall(variant, prefix, tools["uninstall"])
        if removed.returncode != 0:
            failures.append(f"the uninstall ended with {removed.returncode}: {removed.stdout}{removed.stderr}")
        if variant == "wine":
            # The running uninstall.exe goes at the next start, with its folders.
            restarted = restart(prefix, tools["restart"])
            if restarted.returncode != 0:
                failures.append(f"the restart ended with {restarted.returncode}: {restarted.stderr}")
        check_removed(prefix, links, failures, [RIPPER_VERB] if variant == "wine" else [])
        check_controls(variant, prefix, False, failures)
        if variant == "wine":
            check_taken_over(prefix, failures)
        if compared:
            for extra in sorted(snapshot(prefix) - before - KEPT - (TAKEN_OVER if variant == "wine" else set())):
                failures.append(f"left after the uninstall: {extra}")
        if variant == "wine":
            subprocess.run(["wineserver", "-k"], env=wine_env(prefix.root), capture_output=True)
            uninstall_by_the_button(command, env, work, tools["restart"], before, failures)
    if failures:
        print("setup's output:", run.stdout[-2000:], run.stderr[-3000:])
    for f in failures:
        print("FAILED:", f)
    print(f"{variant}: installed, checked and removed; {len(failures)} failures; pictures in {pictures}")
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "build":
        sys.exit(build(sys.argv[2], sys.argv[3]))
    sys.exit(main(*sys.argv[1:5]))
