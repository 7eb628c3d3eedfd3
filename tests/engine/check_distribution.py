#!/usr/bin/env python3
"""Reads what the distribution builder wrote with a reader of its own: the self-extracting
program's trailer by struct, the archives by the independent reader of the archive format.

The last argument is the export folder: one folder per distribution type, or "floppies"."""
import hashlib
import os
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "compressor"))
import kc_archive  # noqa: E402

TRAILER = struct.Struct("<16siiii24s")
SIGNATURE = bytes([14]) + b"SELFEXTRACTING" + b"\0"
NET_FOLDER = os.path.join("www.sonabird.example", "-dist")
NET = os.path.join(NET_FOLDER, "Group1.1")
NET_FILES = {NET, os.path.join(NET_FOLDER, "filelist.lst"), "netfiles.sha"}

# Per type: the files of the build folder and which sources each archive holds.
TYPES = {
    "dtTraditional": ({"setup.exe", "setup.1", "files.1"}, ["App.exe", "Help.txt", "Net.dll"], []),
    "dtWeb": ({"setup.exe", "setup.1"} | NET_FILES, [], ["App.exe", "Help.txt", "Net.dll"]),
    "dtTraditionalNet": ({"setup.exe", "setup.1", "files.1"} | NET_FILES, ["App.exe", "Help.txt"], ["Net.dll"]),
}
SETUP_ARCHIVE = ["setup", "one.dll", "two.dll"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def trailer_of(exe):
    sig, setup_start, setup_end, files_start, files_end, reserved = TRAILER.unpack(exe[-56:])
    assert sig == SIGNATURE, sig
    assert reserved == bytes(24)
    return setup_start, setup_end, files_start, files_end


def check_archive(archive, names, sources, what):
    """The archive holds exactly these files, in this order, each equal to its source."""
    got = [pathlib.PureWindowsPath(name).name for name in archive]
    assert got == names, (what, got, names)
    for name, (header, content) in archive.items():
        base = pathlib.PureWindowsPath(name).name
        assert content == read(sources / base), (what, base)


def check_digests(dist):
    """Lines as sha256sum writes them, one per file the run downloads."""
    lines = (dist / "netfiles.sha").read_text().splitlines()
    listed = {line[66:]: line[:64] for line in lines}
    assert all(line[64:66] == "  " for line in lines), lines
    expected = {name: hashlib.sha256(read(dist / NET_FOLDER / name)).hexdigest()
                for name in ("Group1.1", "filelist.lst")}
    assert listed == expected, (listed, expected)


def make_sources_with(sources, extra):
    """A folder of links to the sources and to one more file."""
    folder = sources.parent / "sources-with-digests"
    folder.mkdir(exist_ok=True)
    for path in list(sources.iterdir()) + [extra]:
        link = folder / path.name
        if not link.exists():
            link.symlink_to(path.resolve())
    return folder


def check_type(folder, expected_files, main, net):
    dist, sources = folder / "dist", folder / "sources"
    files = {str(p.relative_to(dist)) for p in dist.rglob("*") if p.is_file()}
    assert files == expected_files, (folder.name, files)
    exe, loader, setup1 = read(dist / "setup.exe"), read(folder / "loader"), read(dist / "setup.1")
    files1 = read(dist / "files.1") if main else b""
    setup_start, setup_end, files_start, files_end = trailer_of(exe)
    assert setup_start == len(loader) and exe[:setup_start] == loader
    assert exe[setup_start:setup_end + 1] == setup1
    if main:
        assert files_start == setup_end + 1 and files_end == len(exe) - 57
        assert exe[files_start:files_end + 1] == files1
    else:
        assert files_start == files_end == 0 and setup_end == len(exe) - 57
    # The archives read from inside the self-extracting program and from their own files;
    # a net distribution's digest list travels in setup.1 and matches what the server gets.
    setup_names = SETUP_ARCHIVE + (["netfiles.sha"] if net else [])
    if net:
        check_digests(dist)
        sources = make_sources_with(sources, dist / "netfiles.sha")
    check_archive(kc_archive.read_archive(str(dist / "setup.exe"), setup_start), setup_names, sources,
                  "setup.1 inside")
    check_archive(kc_archive.read_archive(str(dist / "setup.1")), setup_names, sources, "setup.1")
    if main:
        check_archive(kc_archive.read_archive(str(dist / "setup.exe"), files_start), main, sources, "files.1")
    if net:
        check_archive(kc_archive.read_archive(str(dist / NET)), net, sources, "net archive")


def check_floppies(folder):
    sfx = read(folder / "setup.exe")
    setup_start, setup_end, files_start, _ = trailer_of(sfx)
    disk1, disk2 = folder / "disk1", folder / "disk2"
    assert sorted(os.listdir(disk1)) == ["files.1", "setup.1", "setup.exe"]
    assert sorted(os.listdir(disk2)) == ["files.2"]
    assert read(disk1 / "setup.exe") == sfx[:setup_start]
    assert read(disk1 / "setup.1") == sfx[setup_start:setup_end + 1]
    spanned, _ = kc_archive.read_table(read(disk1 / "files.1"))
    assert spanned
    archive = kc_archive.read_archive(str(disk1 / "files.1"),
                                      volume_paths=[str(disk1 / "files.1"), str(disk2 / "files.2")])
    check_archive(archive, ["App.exe", "Help.txt", "Net.dll"], folder / "sources", "disk set")
    # The same files as the main archive inside the self-extracting program.
    inside = kc_archive.read_archive(str(folder / "setup.exe"), files_start)
    assert [h["id"] for h, _ in archive.values()] == [h["id"] for h, _ in inside.values()]


def main():
    export = pathlib.Path(sys.argv[-1])
    if (export / "floppies").is_dir():
        check_floppies(export / "floppies")
        print("floppies: read back")
        return 0
    for name, (files, main_names, net_names) in TYPES.items():
        check_type(export / name, files, main_names, net_names)
        print(name, "read back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
