"""A program that ends with a registry change not yet written (returning from main, through
exit, or with its write-back guard) ends cleanly, and the next program reads the change."""
import os
import subprocess
import sys
import tempfile


def main(tool):
    failed = False
    for mode in ("return", "exit", "guard"):
        with tempfile.TemporaryDirectory() as prefix:
            env = dict(os.environ, WINEPREFIX=prefix)
            # A hive already on disk: the write at the end then digests it.
            subprocess.run([tool, "read"], env=env, capture_output=True, check=True, timeout=120)
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                sys.exit("the first program wrote no system.reg")
            ended = subprocess.run([tool, mode], env=env, capture_output=True, text=True, timeout=120)
            if ended.returncode != 0 or ended.stderr:
                print(f"{mode}: exit code {ended.returncode}, stderr {ended.stderr!r}")
                failed = True
            read = subprocess.run([tool, "read"], env=env, capture_output=True, text=True, timeout=120)
            if read.stdout.split() != ["First=one", "Second=two"]:
                print(f"{mode}: the next program reads {read.stdout.split()} ({read.stderr!r})")
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv[1])
