#!/usr/bin/python3
"""Compares the engine's reading of version resources with python3-pefile's.

Usage: check_version_pefile.py DUMP_PROGRAM FIXTURE...
"""
import os
import struct
import subprocess
import sys
import tempfile

import pefile


def align4(n):
    return (n + 3) & ~3


# The engine runs with this user language (set through LANG below).
USER_LANGUAGE = 0x0409


def chosen_language(pe):
    """Which of the version resource's languages Windows loads, as an index into pefile's lists."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == pefile.RESOURCE_TYPE["RT_VERSION"]:
            languages = [e.id for e in entry.directory.entries[0].directory.entries]
            for wanted in (0x0000, USER_LANGUAGE, USER_LANGUAGE & 0x3FF, 0x0409, 0x0009):
                if wanted in languages:
                    return languages.index(wanted)
    return 0


def pefile_view(path):
    """What pefile reads: fixed versions, translations and every string, or None."""
    pe = pefile.PE(path)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    index = chosen_language(pe)
    file_info = getattr(pe, "FileInfo", None) or [[]]
    if index and not (len(pe.VS_FIXEDFILEINFO) == len(file_info) == len(pe.VS_VERSIONINFO)):
        raise AssertionError("%s: pefile's lists of languages differ in length" % path)
    fixed = pe.VS_FIXEDFILEINFO[index]
    view = {
        "fixed": (fixed.FileVersionMS, fixed.FileVersionLS,
                  fixed.ProductVersionMS, fixed.ProductVersionLS),
        "translations": [],
        "strings": {},
    }
    block_start = pe.VS_VERSIONINFO[index].get_file_offset()
    data = pe.__data__
    for info in file_info[index]:
        for table in getattr(info, "StringTable", []):
            for key, value in table.entries.items():
                query = "\\StringFileInfo\\%s\\%s" % (table.LangID.decode(), key.decode())
                # The engine speaks the ANSI code page, with '?' for what it lacks.
                view["strings"][query] = value.decode("utf-8").encode("cp1252", "replace")
        for var in getattr(info, "Var", []):
            (key,) = var.entry.keys()
            # pefile keeps only the last pair of a list; the pairs are read here with
            # struct at the place pefile found the entry.
            start = block_start + align4(var.get_file_offset() - block_start + var.sizeof()
                                         + 2 * (len(key) + 1))
            count = var.ValueLength // 4
            pairs = [struct.unpack_from("<HH", data, start + 4 * i) for i in range(count)]
            last = "0x%04x 0x%04x" % pairs[-1] if pairs else None
            if last != var.entry[key]:
                raise AssertionError("%s: translation read at the wrong place" % path)
            view["translations"] += pairs
    return view


def engine_view(dump, path, queries):
    out = subprocess.run([dump, path] + queries, check=True, capture_output=True).stdout
    view = {"translations": [], "strings": {}}
    for line in out.decode("ascii").splitlines():
        words = line.split(" ")
        if words[0] == "file_version":
            view["file_version"] = words[1] if len(words) > 1 else ""
        elif words[0] == "none":
            return None, view["file_version"]
        elif words[0] == "fixed":
            view["fixed"] = tuple(int(w, 16) for w in words[1:5])
        elif words[0] == "translation":
            view["translations"].append((int(words[1], 16), int(words[2], 16)))
        elif words[0] == "value":
            view["strings"][words[1]] = None if words[2] == "missing" else bytes.fromhex(words[2])
    return view, view.pop("file_version")


def check(dump, path):
    expected = pefile_view(path)
    queries = sorted(expected["strings"]) if expected else []
    actual, file_version = engine_view(dump, path, queries)
    name = os.path.basename(path)
    if expected is None:
        assert actual is None and file_version == "", "%s: engine found a version" % name
        return
    assert actual is not None, "%s: engine found no version" % name
    for field in ("fixed", "translations", "strings"):
        assert actual[field] == expected[field], "%s: %s differ:\n  engine %r\n  pefile %r" % (
            name, field, actual[field], expected[field])
    ms, ls = expected["fixed"][0], expected["fixed"][1]
    dotted = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    assert file_version == dotted, "%s: FileVersion %s, pefile %s" % (name, file_version, dotted)


def main():
    dump, fixtures = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as prefix:
        os.environ["WINEPREFIX"] = os.path.join(prefix, "prefix")
        os.environ["LANG"] = "en_US.UTF-8"
        os.environ.pop("LC_ALL", None)
        os.environ.pop("LC_MESSAGES", None)
        for path in fixtures:
            check(dump, path)
            print("agrees with pefile:", os.path.basename(path))


if __name__ == "__main__":
    main()
