#!/usr/bin/env python3
"""Reads the product's settings file, as both INI engines write it, with configparser."""
import os
import sys

from ini_check import read_ini

EXPECTED = {
    "Global": {
        "UnInstallFileName": "C:\\Program Files\\Sonabird32\\UNInstall.EXE",
        "Proxy": "proxy.example.com:8080",
    },
    "CD2WAV": {"UseInternal": "1"},
    "WAV2MP3": {"UseInternal": "0"},
}


def main(folder):
    small, _ = read_ini(os.path.join(folder, "small.ini"), keep_case=True)
    got = {s: dict(small[s]) for s in small.sections()}
    assert got == EXPECTED, f"small.ini: {got}"
    assert small.getboolean("CD2WAV", "UseInternal") is True
    assert small.getboolean("WAV2MP3", "UseInternal") is False

    big, _ = read_ini(os.path.join(folder, "big.ini"), keep_case=True)
    for section, keys in EXPECTED.items():
        for key, value in keys.items():
            assert big[section][key] == value, f"big.ini: [{section}] {key} = {big[section].get(key)}"
    assert big["WAV2MP3"]["App"] == "BladeEnc", "big.ini: a key it did not write was lost"
    assert len(big["Recent"]) > 2000, "big.ini: the large section was cut"
    assert big["Recent"]["File7"] == "C:\\Music\\Track 7.mp3"

    # A file saved as UTF-16 stays UTF-16 whole, with what it held, whichever engine wrote it.
    for name in ("unicode.ini", "bigunicode.ini"):
        unicode, _ = read_ini(os.path.join(folder, name), keep_case=True, encoding="utf-16")
        for section, keys in EXPECTED.items():
            for key, value in keys.items():
                assert unicode[section][key] == value, f"{name}: [{section}] {key} = {unicode[section].get(key)}"
        assert unicode["WAV2MP3"]["App"] == "BladeEnc", f"{name}: a key it did not write was lost"
        assert unicode["WAV2MP3"]["Artist"] == "\u65e5\u672c \u00dc", f"{name}: {unicode['WAV2MP3']['Artist']!r}"
    assert len(unicode["Recent"]) > 2000, "bigunicode.ini: the large section was cut"
    print("ok:", sorted(got), len(big["Recent"]), "recent files")


if __name__ == "__main__":
    main(sys.argv[1])
