#!/usr/bin/env python3
"""Reads an INI file written by the profile routines back with Python's configparser."""
import configparser
import os
import subprocess
import sys
import tempfile

EXPECTED = {
    "Global": {"language": "9", "path": "C:\\Program Files\\Sonabird"},
    "CD2WAV": {"device": "1"},
    "WAV2MP3": {"bitrate": "128", "name": "M\u00fcller"},
}


def main(test_program):
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, SONABIRD_INI_OUT=out)
        subprocess.run([test_program, "--gtest_filter=ProfileIniExport.*"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(out, "written.ini"), "rb") as f:
            raw = f.read()

    assert raw.endswith(b"\r\n"), "last line not ended"
    assert raw.count(b"\n") == raw.count(b"\r\n"), "a line ends without CR"
    text = raw.decode("cp1252")
    assert text.startswith("; made by hand\r\n"), "the comment was lost"

    # strict: a key or section written twice instead of replaced is an error.
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.read_string(text)
    names = [s.lower() for s in parser.sections()]
    assert len(names) == len(set(names)), f"sections repeated: {parser.sections()}"
    got = {s: dict(parser[s]) for s in parser.sections()}
    assert got == EXPECTED, f"configparser read {got}"
    print("ok:", sorted(got))


if __name__ == "__main__":
    main(sys.argv[1])
