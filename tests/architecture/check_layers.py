#!/usr/bin/env python3
"""Checks that each layer of src/ includes only itself and the layers below it,
and that no file outside platform/vcl includes a Qt header."""
import pathlib
import re
import sys

# Rank of each layer; a layer may include a layer of lower rank or its own.
# Layers of equal rank (compressor, netlocation) may not include each other.
RANKS = {
    "platform/win": 0,
    "platform/vcl": 1,
    "foundation": 2,
    "compressor": 3,
    "netlocation": 3,
    "engine": 4,
    "actions": 5,
    "dialogs": 6,
    "setup": 7,
    "programs": 8,  # the other programs (restart, the uninstall program) over the layers
    "": 8,  # the program's entry point at the top of src/
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*)$")


def layer_of(relative: str) -> str:
    for name in sorted(RANKS, key=len, reverse=True):
        if name and (relative == name or relative.startswith(name + "/")):
            return name
    return ""


def problems(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".hpp"):
            continue
        own = layer_of(path.parent.relative_to(src).as_posix())
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, target = match.groups()
            where = f"{path.relative_to(src.parent)}:{number}"
            if kind == "<" and QT_HEADER.match(target) and own != "platform/vcl":
                yield f"{where}: Qt header <{target}> outside platform/vcl"
            if kind != '"' or "/" not in target:
                continue
            other = layer_of(pathlib.PurePosixPath(target).parent.as_posix())
            if other not in RANKS or not (src / target).exists():
                continue
            if other != own and RANKS[other] >= RANKS[own]:
                yield f"{where}: {own or 'src'} includes {target} of layer {other}"


def self_test() -> int:
    """The checker finds what it must on a small tree of known faults."""
    import tempfile
    files = {
        "platform/win/files.h": "",
        "platform/vcl/forms.h": '#include <QWidget>\n#include "platform/win/files.h"\n',
        "foundation/a.h": '#include <QtCore/QString>\n',
        "compressor/c.h": '#include "netlocation/n.h"\n',
        "netlocation/n.h": '#include "foundation/a.h"\n',
        "engine/e.cpp": '#include "setup/s.h"\n#include "engine/e.cpp"\n',
        "setup/s.h": '#include "engine/e.cpp"\n',
    }
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        found = list(problems(src))
    expected = ["foundation/a.h:1: Qt header", "compressor/c.h:1: compressor includes",
                "engine/e.cpp:1: engine includes setup/s.h"]
    missing = [e for e in expected if not any(e in f for f in found)]
    if missing or len(found) != len(expected):
        print("self-test failed; found:", found, "missing:", missing)
        return 1
    print("self-test passed")
    return 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    found = list(problems(src))
    for problem in found:
        print(problem)
    print(f"{len(found)} layering problem(s) in {src}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
