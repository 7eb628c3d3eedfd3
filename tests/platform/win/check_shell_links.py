#!/usr/bin/env python3
"""Writes shell links with the project's writer and reads them back with lnkinfo and struct."""
import os
import struct
import subprocess
import sys
import tempfile

from lnkinfo_fields import lnkinfo_fields

TOOL, LNKINFO = sys.argv[1], sys.argv[2]
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")

# link, target, arguments, working folder, description, icon, index, hot key, show,
# target bytes to create (None: no target), and what lnkinfo must show.
CASES = [
    dict(link=r"C:\users\Public\Start Menu\Programs\Sonabird32\Sonabird32.lnk",
         path=r"C:\Program Files\Sona b\Sonabird32.exe", args='-a "b c"',
         workdir=r"C:\Program Files\Sona b", desc="Süße Töne", icon=r"C:\Program Files\Sona b\icons.dll",
         index=-3, hotkey=0x0641, show=7, target=1234,
         expect={"Local path": r"C:\Program Files\Sona b\Sonabird32.exe",
                 "Relative path": r"..\..\..\..\..\Program Files\Sona b\Sonabird32.exe",
                 "Working directory": r"C:\Program Files\Sona b", "Command line arguments": '-a "b c"',
                 "Description": "Süße Töne", "Icon location": r"C:\Program Files\Sona b\icons.dll",
                 "Icon index": "-3", "Drive type": "Fixed (3)", "File size": "1234 bytes"}),
    dict(link=r"C:\Apps\Tool.lnk", path=r"C:\Apps\tool.exe", args="", workdir="", desc="", icon="",
         index=0, hotkey=0, show=1, target=10,
         expect={"Local path": r"C:\Apps\tool.exe", "Relative path": r".\tool.exe", "File size": "10 bytes"}),
    dict(link=r"C:\Apps\Missing.lnk", path=r"C:\Nowhere\none.exe", args="/x", workdir="", desc="", icon="",
         index=5, hotkey=0, show=3, target=None,
         expect={"Local path": r"C:\Nowhere\none.exe", "Relative path": r"..\Nowhere\none.exe",
                 "Command line arguments": "/x", "File size": "0 bytes", "Icon index": "5"}),
    # A program found on the search path has no volume, only its relative path.
    dict(link=r"C:\Apps\Notepad.lnk", path="notepad.exe", args="readme.txt", workdir=r"C:\Apps", desc="",
         icon="", index=0, hotkey=0, show=2, target=None,
         expect={"Relative path": "notepad.exe", "Command line arguments": "readme.txt",
                 "Working directory": r"C:\Apps"}),
    # A program on a server is kept with its share and the path within it.
    dict(link=r"C:\Apps\Shared.lnk", path=r"\\server\share\Sona b\s.exe", args="-net", workdir="", desc="",
         icon="", index=0, hotkey=0, show=1, target=None,
         expect={"Network path": r"\\server\share\Sona b\s.exe", "Command line arguments": "-net"}),
]
ABSENT = {3: ["Local path", "Drive type"], 1: ["Description", "Command line arguments", "Icon location",
                                              "Working directory"], 4: ["Local path", "Relative path"]}


def linux_path(prefix, windows_path):
    return os.path.join(prefix, "drive_c", *windows_path[3:].split("\\"))



def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        for i, case in enumerate(CASES):
            link_file = linux_path(prefix, case["link"])
            os.makedirs(os.path.dirname(link_file), exist_ok=True)
            if case["target"] is not None:
                target = linux_path(prefix, case["path"])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(b"x" * case["target"])
            subprocess.run([TOOL, prefix, case["link"], case["path"], case["args"], case["workdir"], case["desc"],
                            case["icon"], str(case["index"]), str(case["hotkey"]), str(case["show"])], check=True)
            fields = lnkinfo_fields(LNKINFO, link_file)
            for key, want in case["expect"].items():
                if fields.get(key) != want:
                    failures.append(f"case {i}: lnkinfo {key!r} is {fields.get(key)!r}, want {want!r}")
            for key in ABSENT.get(i, []):
                if key in fields:
                    failures.append(f"case {i}: lnkinfo shows {key!r} = {fields[key]!r}, want none")

            data = open(link_file, "rb").read()
            size, clsid, flags, attrs = struct.unpack_from("<I16sII", data, 0)
            file_size, icon_index, show, hotkey = struct.unpack_from("<IiIH", data, 52)
            want_show = case["show"] if case["show"] in (1, 3, 7) else 1
            want_attrs = 0x20 if case["target"] is not None else 0
            checks = [("header size", size, 0x4C), ("class", clsid, LINK_CLSID), ("show command", show, want_show),
                      ("hot key", hotkey, case["hotkey"]), ("icon index", icon_index, case["index"]),
                      ("attributes", attrs, want_attrs), ("size", file_size, case["target"] or 0),
                      ("unicode flag", flags & 0x80, 0x80),
                      ("link info flag", flags & 0x02,
                       0x02 if case["path"][1:3] == ":\\" or case["path"].startswith("\\\\") else 0)]
            for what, got, want in checks:
                if got != want:
                    failures.append(f"case {i}: {what} is {got!r}, want {want!r}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
