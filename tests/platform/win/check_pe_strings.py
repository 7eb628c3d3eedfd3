"""The strings LoadString gives, compared with the string tables as pefile and struct read them:
for the string fixtures, and for the system libraries of a Wine-made prefix when Wine is installed."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import pefile

RT_STRING = 6
USER_LANGUAGE = 0x0409
SKIP = 77  # CTest's skip code for this check
# The texts the folder dialog reads, by library.
DIALOG_TEXTS = {"comdlg32.dll": [703], "shell32.dll": [8977, 9248]}


def chosen_language(languages):
    """The language entry Windows loads: neutral, the user's, its primary language, English, the first."""
    ids = [entry.id for entry in languages]
    for wanted in (0x0000, USER_LANGUAGE, USER_LANGUAGE & 0x03FF, 0x0409, 0x0009):
        if wanted in ids:
            return languages[ids.index(wanted)]
    return languages[0]


def string_table(path):
    """{id: text} of the library's string table, each block read in the chosen language."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    table = {}
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_STRING:
            continue
        for block in kind.directory.entries:
            entry = chosen_language(block.directory.entries).data.struct
            data = pe.get_data(entry.OffsetToData, entry.Size)
            at = 0
            for index in range(16):
                if at + 2 > len(data):
                    break
                (count,) = struct.unpack_from("<H", data, at)
                text = data[at + 2 : at + 2 + 2 * count].decode("utf-16-le", errors="replace")
                if count:
                    table[(block.id - 1) * 16 + index] = text
                at += 2 + 2 * count
    return table


def ours(tool, path, ids):
    out = subprocess.run([tool, path] + [str(i) for i in ids], capture_output=True, text=True, check=True).stdout
    result = {}
    for line in out.splitlines():
        number, _, hexbytes = line.partition(" ")
        result[int(number)] = bytes.fromhex(hexbytes)
    return result


def compare(tool, path, extra_ids=()):
    table = string_table(path)
    ids = sorted(set(table) | set(extra_ids) | {max(table, default=0) + 1000})
    got = ours(tool, path, ids)
    failures = []
    for i in ids:
        expected = table.get(i, "").encode("cp1252", errors="replace")[:4095]
        if got.get(i) != expected:
            failures.append(f"{path} string {i}: ours {got.get(i)!r}, pefile {expected!r}")
    print(f"{path}: {len(ids)} ids checked")
    return failures


def wine_prefix(roots):
    """A prefix Wine made (its registry files carry Wine's header), with its system libraries."""
    for root in roots:
        if not root:
            continue
        system32 = os.path.join(root, "drive_c", "windows", "system32")
        try:
            with open(os.path.join(root, "system.reg"), encoding="latin-1") as reg:
                made_by_wine = reg.readline().startswith("WINE REGISTRY")
        except OSError:
            continue
        if made_by_wine and all(os.path.isfile(os.path.join(system32, name)) for name in DIALOG_TEXTS):
            return system32
    return None


def made_prefix(work):
    """A new prefix made by Wine's own wineboot; None when Wine is not installed."""
    if not shutil.which("wine"):
        return None
    root = os.path.join(work, "wine-prefix")
    env = dict(os.environ, WINEPREFIX=root, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wine", "wineboot", "--init"], env=env, capture_output=True, timeout=600)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=600)
    return root


def main(tool, fixtures):
    files = sorted(glob.glob(os.path.join(fixtures, "strings", "*.dll")))
    if not files:
        sys.exit("no string fixtures under " + fixtures)
    failures = []
    for path in files:
        failures += compare(tool, path, [703, 8977, 9248])
    with tempfile.TemporaryDirectory(prefix="sonabird-pe-strings-") as work:
        # The user's prefix when Wine made one, else a new one.
        system32 = (wine_prefix([os.environ.get("WINEPREFIX"), os.path.expanduser("~/.wine")])
                    or wine_prefix([made_prefix(work)]))
        failures += compare_wine(tool, system32)
    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    if not system32:
        print("skipped the Wine part: wine is not installed")
        sys.exit(SKIP)


def compare_wine(tool, system32):
    failures = []
    if system32:
        for name, ids in DIALOG_TEXTS.items():
            failures += compare(tool, os.path.join(system32, name), ids)
    return failures


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
