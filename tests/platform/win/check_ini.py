#!/usr/bin/env python3
"""Reads an INI file written by the profile routines back with Python's configparser."""
import os
import sys

from ini_check import read_ini

EXPECTED = {
    "Global": {"language": "9", "path": "C:\\Program Files\\Sonabird"},
    "CD2WAV": {"device": "1"},
    "WAV2MP3": {"bitrate": "128", "name": "M\u00fcller"},
}


def main(folder):
    parser, text = read_ini(os.path.join(folder, "written.ini"))
    assert text.startswith("; made by hand\r\n"), "the comment was lost"
    names = [s.lower() for s in parser.sections()]
    assert len(names) == len(set(names)), f"sections repeated: {parser.sections()}"
    got = {s: dict(parser[s]) for s in parser.sections()}
    assert got == EXPECTED, f"configparser read {got}"
    print("ok:", sorted(got))


if __name__ == "__main__":
    main(sys.argv[1])
