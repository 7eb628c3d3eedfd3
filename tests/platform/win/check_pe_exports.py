"""The export names our reader finds, compared with pefile's, for every PE fixture."""
import glob
import os
import subprocess
import sys

import pefile


def main(tool, fixtures):
    files = sorted(glob.glob(os.path.join(fixtures, "*", "*.dll")) + glob.glob(os.path.join(fixtures, "*", "*.exe")))
    if not files:
        sys.exit("no fixtures under " + fixtures)
    failed = False
    for path in files:
        pe = pefile.PE(path)
        exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
        expected = [s.name.decode("ascii") for s in exports.symbols if s.name] if exports else []
        ours = subprocess.run([tool, path], capture_output=True, text=True, check=True).stdout.split()
        if ours != expected:
            print(f"{path}: ours {ours}, pefile {expected}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
