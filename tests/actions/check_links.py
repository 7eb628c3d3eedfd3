#!/usr/bin/env python3
"""Reads the shortcuts that the actions tests make back with lnkinfo, struct and configparser."""
import os
import struct
import sys

from ini_check import read_ini
from lnkinfo_fields import lnkinfo_fields

LNKINFO, EXPORTS = sys.argv[1], sys.argv[2]


def check_link(path, target, args, workdir, hotkey):
    failures = []
    fields = lnkinfo_fields(LNKINFO, path)
    for key, want in (("Local path", target), ("Command line arguments", args), ("Working directory", workdir)):
        got = fields.get(key, "")
        if got != want:
            failures.append(f"lnkinfo {key!r} is {got!r}, want {want!r}")
    # This lnkinfo shows another header field as the hot key; the header itself holds it.
    data = open(path, "rb").read()
    (got_hotkey,) = struct.unpack_from("<H", data, 64)
    if got_hotkey != int(hotkey):
        failures.append(f"hot key is {got_hotkey:#06x}, want {int(hotkey):#06x}")
    return failures


def check_url(path, url):
    parser, _ = read_ini(path)
    if parser.sections() != ["InternetShortcut"]:
        return [f"sections are {parser.sections()}"]
    got = dict(parser["InternetShortcut"])
    return [] if got == {"url": url} else [f"configparser read {got}, want URL={url!r}"]


def main():
    failures = []
    with open(os.path.join(EXPORTS, "manifest.tsv"), encoding="cp1252", newline="\n") as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    kinds = {name.rsplit(".", 1)[1] for name, *_ in lines}
    if kinds != {"lnk", "url"}:
        failures.append(f"the tests made {kinds}, want links and internet shortcuts")
    for name, *fields in lines:
        path = os.path.join(EXPORTS, name)
        found = check_link(path, *fields) if name.endswith(".lnk") else check_url(path, *fields)
        failures += [f"{name}: {f}" for f in found]
    for f in failures:
        print(f)
    print(f"{len(lines)} shortcuts read back")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
