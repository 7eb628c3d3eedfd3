#!/usr/bin/python3
"""Writes a small seed corpus per harness, the reproducers of faults once found among them.

Usage: make_seeds.py CORPUS_DIR PE_FILE...
"""
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "compressor"))
import kc_archive  # noqa: E402


def put(corpus, harness, name, data):
    folder = os.path.join(corpus, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode("cp1252") if isinstance(data, str) else data)


def archives(corpus):
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, "readme.txt")
        with open(text, "wb") as f:
            f.write(b"line of the text\r\n" * 40)
        binary = os.path.join(tmp, "data.bin")
        with open(binary, "wb") as f:
            f.write(bytes(range(256)))
        one = os.path.join(tmp, "one.1")
        kc_archive.write_archive(one, [("C:\\src\\readme.txt", text, 0, "1.0.0.0"),
                                       ("C:\\src\\data.bin", binary, 1, "")])
        with open(one, "rb") as f:
            put(corpus, "archive", "two-files", f.read())


def shared_name_library(name_count, name_length):
    """A PE32 library whose export names all point at one string (reproducer)."""
    pe, optional, section = 0x40, 0x58, 0x200
    table = optional + 0xE0
    names = section + 40
    text = names + 4 * name_count
    image = bytearray(text + name_length + 1)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, pe)
    image[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<HH", image, pe + 4, 0x14C, 1)
    struct.pack_into("<H", image, pe + 20, 0xE0)
    struct.pack_into("<H", image, optional, 0x10B)
    struct.pack_into("<III", image, optional + 92, 16, section, 40)
    size = len(image) - section
    struct.pack_into("<IIII", image, table + 8, size, section, size, section)
    struct.pack_into("<I", image, section + 24, name_count)
    struct.pack_into("<I", image, section + 32, names)
    for i in range(name_count):
        struct.pack_into("<I", image, names + 4 * i, text)
    image[text:text + name_length] = b"A" * name_length
    return bytes(image)


LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def network_link_info(net_name, suffix):
    """Link information of a share and the path within it."""
    share = struct.pack("<IIIII", 0x14 + len(net_name) + 1, 0, 0x14, 0, 0) + net_name + b"\0"
    suffix_offset = 0x1C + len(share)
    return (struct.pack("<IIIIIII", suffix_offset + len(suffix) + 1, 0x1C, 0x02, 0, 0, 0x1C, suffix_offset) +
            share + suffix + b"\0")


def local_link_info(base_path):
    """Link information of a local base path, with an empty volume label."""
    base_offset = 0x1C + 0x11
    return (struct.pack("<IIIIIII", base_offset + len(base_path) + 2, 0x1C, 0x01, 0x1C, base_offset, 0,
                        base_offset + len(base_path) + 1) +
            struct.pack("<IIII", 0x11, 3, 0, 0x10) + b"\0" + base_path + b"\0\0")


def shell_link(texts, unicode=True, info=b""):
    """A link with the given link information and counted texts (name, relative path, folder,
    arguments, icon)."""
    flags = (0x80 if unicode else 0) | (0x02 if info else 0)
    body = info
    for bit, value in zip((0x4, 0x8, 0x10, 0x20, 0x40), texts):
        if value is None:
            continue
        flags |= bit
        raw = value.encode("utf-16-le" if unicode else "cp1252")
        body += struct.pack("<H", len(value)) + raw
    header = struct.pack("<I16sIIQQQIIIHHII", 0x4C, LINK_CLSID, flags, 0x20, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0)
    return header + body + struct.pack("<I", 0)


def journal_record(ops, writer=7):
    """A registry journal record: "RJ1", the payload's length and CRC-32, the payload."""
    def text(s):
        b = s.encode("utf-16-le", "surrogatepass")
        return struct.pack("<I", len(b) // 2) + b
    payload = struct.pack("<QI", writer, len(ops))
    for op in ops:
        kind, path = op[0], op[1]
        payload += bytes([kind]) + text(path)
        if kind == 2:
            payload += struct.pack("<Q", op[2])
        elif kind in (3, 4):
            payload += text(op[2])
        if kind == 3:
            payload += struct.pack("<II", op[3], len(op[4])) + op[4]
    return b"RJ1" + struct.pack("<II", len(payload), zlib.crc32(payload)) + payload


def state_mark(size=0, digest=b""):
    """The state of a hive file a journal names: "RS1", the payload's length and CRC-32, the payload."""
    payload = b"\x01" + struct.pack("<QI", size, len(digest)) + digest
    return b"RS1" + struct.pack("<II", len(payload), zlib.crc32(payload)) + payload


def journals(corpus):
    key = "Software\\Quorvane\\Sonabird32"
    sz = "done\0".encode("utf-16-le")
    # An odd first byte: the harness makes the checksums right.
    put(corpus, "registry_journal", "changes", b"\x01" +
        journal_record([(1, key + "\\Tracks"), (2, key + "\\New", 0x1d9a0b0c0d0e0f0),
                        (3, key + "\\New", "Name", 1, sz), (2, key, 0), (4, key, "Count")])
        + journal_record([(3, "", "AtRoot", 4, b"\x2a\0\0\0")])[:-3])
    # As a writer leaves it ("R" is even: taken as it stands).
    put(corpus, "registry_journal", "as-written", journal_record([(2, key, 0), (3, key, "Path", 1, sz)]))
    # Names and values the text format must escape, on keys, on values and on the root.
    odd = ["A\0B", "[x]", "\r\n", "\ud800", " trailing ", "\"q\"", "\x1b7", "@", ";c", "#time=1"]
    ops = [(2, "", 5), (3, "", "", 1, b"x\0\0\0")]
    for i, name in enumerate(odd):
        ops += [(2, "Software\\K" + name, i)] + [
            (3, "Software\\K" + name, v, [1, 2, 7, 4, 0xffffffff, 3][i % 6],
             ("v" + v).encode("utf-16-le", "surrogatepass") + b"\0") for v in odd]
    put(corpus, "registry_journal", "odd-names", journal_record(ops))
    # Records no writer makes: a key deeper than the reader takes, a value before its key.
    deep = "\\".join(["Software"] + ["D"] * 520)
    put(corpus, "registry_journal", "too-deep", b"\x01" + journal_record([(2, deep, 0), (3, deep, "V", 1, sz)]))
    # Started over the hive (the harness names it), with the mark of a fold that put another
    # file in place; and started over another file: set aside.
    changes = journal_record([(2, key, 0), (3, key, "Path", 1, sz)])
    put(corpus, "registry_journal", "started-over-the-hive", b"\x01" + state_mark() + changes + state_mark(1, b"f" * 64))
    put(corpus, "registry_journal", "started-over-another", state_mark(7, b"0" * 64) + changes)
    put(corpus, "registry_journal", "value-before-key", b"\x01" +
        journal_record([(3, "Software\\Late", "Early", 1, sz)]) + journal_record([(2, "Software\\Late", 0)]))


def main():
    corpus = sys.argv[1]
    shutil.rmtree(corpus, ignore_errors=True)
    archives(corpus)
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            image = f.read()
        name = os.path.basename(path)
        put(corpus, "pe_version", name, image)
        put(corpus, "pe_exports", name, image)
    put(corpus, "pe_exports", "shared-names", shared_name_library(200, 4000))

    put(corpus, "registry_text", "hive",
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win32\n\n"
        "[Software\\\\Quorvane\\\\Sonabird32] 1700000000\n#time=1d9a0b0c0d0e0f0\n"
        "@=\"default\"\n\"Path\"=\"C:\\\\Program Files\\\\Sona\"\n\"Count\"=dword:0000002a\n"
        "\"Data\"=hex:01,02,ff\n\"Expand\"=str(2):\"%WINDIR%\\\\x\"\n"
        "\"Multi\"=str(7):\"a\\0b\\0\"\n\"Big\"=hex(b):01,00,00,00,00,00,00,00\n\n"
        "[Software\\\\Quorvane\\\\Sonabird32\\\\Tracks] 1700000000\n\"Caf\\xe9\"=\"\\u00e9\"\n")

    journals(corpus)

    put(corpus, "form", "sample.dfm",
        "object Root: TFuzzRoot\n  object A: TPart\n    Value = -5\n    Enabled = False\n"
        "    Caption = 'it''s'#13#10'x' +\n      'more'\n    Shade = shDark\n"
        "    Shades = [shLight, shDark]\n    Lines.Strings = (\n      'one'\n      'two')\n"
        "    Font.Size = $0C\n    Items = <\n      item\n        Key = 'k'\n      end>\n"
        "    Link = B\n    Picture = {0A1B}\n    Custom = (1 'a' (b))\n    OnClick = Clicked\n"
        "  end\n  object B: TPart\n  end\nend\n")
    put(corpus, "form", "deep-lists.dfm",
        "object Root: TFuzzRoot\n  object A: TPart\n    Custom = " + "(" * 30000 + "\n  end\nend\n")

    # A 2x2 bitmap of 24 bits, plain and behind the class name a stored form puts first.
    pixels = bytes([0, 0, 255, 0, 255, 0, 0, 0]) * 2
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    bmp = b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + info + pixels
    put(corpus, "picture", "plain.bmp", bmp)
    put(corpus, "picture", "stored.bmp", b"\x07TBitmap" + struct.pack("<I", len(bmp)) + bmp)
    # A picture as the product's stored forms hold it: a block of hex lines.
    stored = (b"\x07TBitmap" + struct.pack("<I", len(bmp)) + bmp).hex().upper()
    put(corpus, "form", "stored-picture.dfm",
        "object Root: TFuzzRoot\n  object A: TPart\n    Picture = {\n      "
        + "\n      ".join(stored[i:i + 64] for i in range(0, len(stored), 64)) + "}\n  end\nend\n")
    put(corpus, "picture", "start.jpg", bytes.fromhex("FFD8FFE000104A46494600010100000100010000FFD9"))

    put(corpus, "language_table", "table.txt",
        "* A language table\n1;Setup of %s\n2;%d files of %d;ignored\n#3;\nfirst line of %s\n"
        "  second line\n#\n4;%1:s and %0:s\n5;%-10s|%5.2f|%x|%g\n")
    put(corpus, "language_table", "width-from-argument.txt", "1;%1:*s|\n2;%5:*d\n")

    put(corpus, "ini", "setup.ini",
        "; comment\r\n[Setup]\r\nProduct = Sonabird32\r\nPath=\"C:\\Program Files\\Sona\"\r\n"
        "Empty=\r\n\r\n[Files]\r\na.dll=1\r\nb.dll = 2 \r\n[Setup]\r\nAgain=yes\r\n")
    # Section, key, key: the whole-file class wrote the last key as a section header.
    put(corpus, "ini", "control-before-bracket", b"[M\n[M\n\x06[")

    put(corpus, "shell_link", "unicode.lnk",
        shell_link(["Sonabird32", "..\\Sona\\s.exe", "C:\\Sona", "-play", "C:\\Sona\\s.exe"]))
    put(corpus, "shell_link", "ansi.lnk", shell_link(["Caf\xe9", None, None, "-x", None], unicode=False))
    put(corpus, "shell_link", "zero-in-text.lnk", shell_link(["Sona\0bird", "..\\s.exe\0junk", None, None, None]))
    put(corpus, "shell_link", "network.lnk",
        shell_link([None, "s.exe", None, None, None], info=network_link_info(b"\\\\server\\share", b"Sona\\s.exe")))
    put(corpus, "shell_link", "local.lnk",
        shell_link([None, "..\\s.exe", None, None, None], info=local_link_info(b"C:\\Sona\\s.exe")))
    # Read as path "M" and saved once without it.
    put(corpus, "shell_link", "base-path-no-drive.lnk",
        shell_link([None, "x.exe", None, None, None], info=local_link_info(b"M")))

    put(corpus, "progman", "commands",
        '[CreateGroup("Sonabird32",1)][ShowGroup(Sonabird32,1)]'
        '[AddItem("C:\\My App\\s.exe",Sonabird32,"C:\\My App\\s.exe",0)][DeleteItem(Sonabird32)]')
    put(corpus, "progman", "args", '[AddItem("C:\\a.exe" /x , "A, B")][ExitProgman(1)]')


if __name__ == "__main__":
    main()
