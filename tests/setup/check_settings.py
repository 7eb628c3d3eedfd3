#!/usr/bin/env python3
"""Reads the product's settings file, as both INI engines write it, with configparser."""
import configparser
import os
import sys

EXPECTED = {
    "Global": {
        "UnInstallFileName": "C:\\Program Files\\Sonabird32\\UNInstall.EXE",
        "Proxy": "proxy.example.com:8080",
    },
    "CD2WAV": {"UseInternal": "1"},
    "WAV2MP3": {"UseInternal": "0"},
}


def read(path):
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.endswith(b"\r\n"), f"{path}: last line not ended"
    assert raw.count(b"\n") == raw.count(b"\r\n"), f"{path}: a line ends without CR"
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # key names exactly as written
    parser.read_string(raw.decode("cp1252"))
    return parser


def main(folder):
    small = read(os.path.join(folder, "small.ini"))
    got = {s: dict(small[s]) for s in small.sections()}
    assert got == EXPECTED, f"small.ini: {got}"
    assert small.getboolean("CD2WAV", "UseInternal") is True
    assert small.getboolean("WAV2MP3", "UseInternal") is False

    big = read(os.path.join(folder, "big.ini"))
    for section, keys in EXPECTED.items():
        for key, value in keys.items():
            assert big[section][key] == value, f"big.ini: [{section}] {key} = {big[section].get(key)}"
    assert big["WAV2MP3"]["App"] == "BladeEnc", "big.ini: a key it did not write was lost"
    assert len(big["Recent"]) > 2000, "big.ini: the large section was cut"
    assert big["Recent"]["File7"] == "C:\\Music\\Track 7.mp3"
    print("ok:", sorted(got), len(big["Recent"]), "recent files")


if __name__ == "__main__":
    main(sys.argv[1])
