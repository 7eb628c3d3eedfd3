"""The engine's archives against the reader and writer of kc_archive.py, both ways."""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kc_archive  # noqa: E402

TOOL = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Interop(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.environ["WINEPREFIX"] = os.path.join(self.dir, "prefix")
        rnd = random.Random(5)
        self.sources = {}
        samples = {
            "empty.txt": b"",
            "text.txt": b"".join(b"line %d of some text\r\n" % i for i in range(5000)),
            "random.bin": bytes(rnd.getrandbits(8) for _ in range(70000)),
            "One.DLL": bytes(range(256)) * 300,
        }
        for i, (name, content) in enumerate(samples.items()):
            path = os.path.join(self.dir, "src", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
            os.utime(path, (1_000_000_000 + 86400 * i + 7, 1_000_000_000 + 86400 * i + 7))
            self.sources[name] = path

    def tearDown(self):
        self.tmp.cleanup()

    def tool(self, *args):
        done = subprocess.run([TOOL, *args], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def assert_contents(self, found, names):
        self.assertEqual(sorted(found), sorted(windows(self.sources[n]) for n in names))
        for n in names:
            header, content = found[windows(self.sources[n])]
            with open(self.sources[n], "rb") as f:
                self.assertEqual(content, f.read(), n)
            self.assertAlmostEqual(header["date"], kc_archive.file_date(self.sources[n]), places=8)

    def extract_and_compare(self, archive, names, offset=0):
        out = os.path.join(self.dir, "out")
        args = ["extract", archive, out] + (["--offset", str(offset)] if offset else [])
        self.tool(*args, *[windows(self.sources[n]) for n in names])
        for n in names:
            target = os.path.join(out, n)
            with open(self.sources[n], "rb") as a, open(target, "rb") as b:
                self.assertEqual(a.read(), b.read(), n)
            self.assertEqual(int(os.stat(target).st_mtime),
                             int(kc_archive.date_to_unix(kc_archive.file_date(self.sources[n]))))

    def test_engine_archive_reads_in_python(self):
        archive = os.path.join(self.dir, "a", "files.1")
        self.tool("compress", archive, "--id", "3", *self.sources.values())
        found = kc_archive.read_archive(archive)
        self.assert_contents(found, list(self.sources))
        ids = sorted(h["id"] for h, _ in found.values())
        self.assertEqual(ids, [3, 4, 5, 6])
        spanned, headers = kc_archive.read_table(read(archive))
        self.assertFalse(spanned)
        self.assertEqual(headers[0]["data_start"], 5 + 172)
        self.assertEqual(headers[-1]["next"], os.path.getsize(archive))

    def test_engine_appends_and_python_reads_both(self):
        archive = os.path.join(self.dir, "files.1")
        self.tool("compress", archive, self.sources["text.txt"])
        before = read(archive)
        self.tool("compress", archive, "--append", self.sources["random.bin"])
        after = read(archive)
        self.assertEqual(after[4:len(before)], before[4:])
        self.assert_contents(kc_archive.read_archive(archive), ["text.txt", "random.bin"])

    def test_engine_disk_set_reads_in_python(self):
        archive = os.path.join(self.dir, "files.1")
        self.tool("compress", archive, *self.sources.values())
        disks = os.path.join(self.dir, "disks")
        self.tool("disks", archive, disks, "40000")
        volumes = []
        n = 1
        while os.path.exists(os.path.join(disks, "disk%d" % n, "files.%d" % n)):
            volumes.append(os.path.join(disks, "disk%d" % n, "files.%d" % n))
            n += 1
        self.assertGreaterEqual(len(volumes), 3)
        self.assertTrue(all(os.path.getsize(v) <= 40000 for v in volumes))
        found = kc_archive.read_archive(volumes[0], volume_paths=volumes)
        self.assert_contents(found, list(self.sources))

    def test_python_archive_extracts_in_engine(self):
        archive = os.path.join(self.dir, "py.1")
        entries = [(windows(p), p, i, "1.0.%d" % i) for i, p in enumerate(self.sources.values())]
        kc_archive.write_archive(archive, entries)
        listing = self.tool("list", archive).splitlines()
        self.assertEqual(len(listing), len(entries))
        self.assertEqual(listing[1].split("\t")[4], "1.0.1")
        self.extract_and_compare(archive, list(self.sources))

    def test_python_appended_archive_extracts_in_engine(self):
        archive = os.path.join(self.dir, "py.1")
        names = list(self.sources)
        kc_archive.write_archive(archive, [(windows(self.sources[n]), self.sources[n], 1, "")
                                           for n in names[:2]])
        kc_archive.write_archive(archive, [(windows(self.sources[n]), self.sources[n], 2, "")
                                           for n in names[2:]], append=True)
        self.extract_and_compare(archive, names)

    def test_python_archive_embedded_at_offset(self):
        archive = os.path.join(self.dir, "setup.exe")
        entries = [(windows(p), p, 0, "") for p in self.sources.values()]
        kc_archive.write_archive(archive, entries, prefix=b"MZ" + bytes(4094))
        self.extract_and_compare(archive, list(self.sources), offset=4096)

    def test_python_disk_set_of_three_volumes_extracts_in_engine(self):
        archive = os.path.join(self.dir, "set", "files.1")
        os.makedirs(os.path.dirname(archive))
        entries = [(windows(p), p, 0, "") for p in self.sources.values()]
        count = kc_archive.write_disk_set(archive, entries, capacity=30000)
        self.assertGreaterEqual(count, 3)
        self.extract_and_compare(archive, list(self.sources))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    TOOL = options.tool
    unittest.main(argv=[sys.argv[0], *rest])
