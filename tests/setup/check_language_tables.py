"""The product's language tables, read with Python's own codecs: every table decodes in
its language's code page and holds the English table's texts in the same order, with
the same format placeholders and accelerators."""
import os
import re
import sys
import unicodedata

CODE_PAGES = {
    "ChineseSimplified": "cp936", "Czech": "cp1250", "Danish": "cp1252", "English": "cp1252",
    "French": "cp1252", "German": "cp1252", "Greek": "cp1253", "Italian": "cp1252",
    "Japanese": "cp932", "Korean": "cp949", "Polish": "cp1250", "Portugese": "cp1252",
    "Russian": "cp1251", "Spanish": "cp1252", "Vietnamese": "cp1258",
}
PLACEHOLDER = re.compile(r"%-?\d*(?:\.\d+)?[dsuxXfegnmp%]")


def read_table(path, codec):
    """[(glid, text)] of a table; comments and blank lines skipped, no memos allowed."""
    with open(path, "rb") as f:
        text = f.read().decode(codec)  # strict: an undefined byte fails here
    entries = []
    for number, line in enumerate(text.splitlines()):
        t = line.strip()
        if not t or t.startswith("*"):
            continue
        assert not t.startswith("#"), f"{path}:{number}: the product's tables hold no memos"
        glid, sep, rest = t.partition(";")
        assert sep and re.fullmatch(r"-?\d+", glid), f"{path}:{number}: not GLID;Text: {t!r}"
        # The text runs to a second ";" only: one inside a text would cut it.
        assert ";" not in rest, f"{path}:{number}: ';' inside the text cuts it short: {t!r}"
        assert rest.strip(), f"{path}:{number}: blank text"
        entries.append((int(glid), unicodedata.normalize("NFC", rest)))
    return entries


def accelerators(text):
    return len(re.findall(r"&[^&]", text.replace("&&", "")))


def main(folder):
    files = {f[len("kvni"):-len(".txt")] for f in os.listdir(folder) if f.startswith("kvni") and f.endswith(".txt")}
    assert files == set(CODE_PAGES), f"tables present {sorted(files)}, expected {sorted(CODE_PAGES)} (Hebrew has none)"
    tables = {lang: read_table(os.path.join(folder, f"kvni{lang}.txt"), cp) for lang, cp in CODE_PAGES.items()}
    english = tables["English"]
    glids = [g for g, _ in english]
    assert len(set(glids)) == len(glids), "a GLID stands twice in the English table"
    failures = []
    for lang, entries in tables.items():
        if [g for g, _ in entries] != glids:
            failures.append(f"{lang}: GLIDs {[g for g, _ in entries]} differ from English {glids}")
            continue
        for (glid, en), (_, tr) in zip(english, entries):
            if sorted(PLACEHOLDER.findall(en)) != sorted(PLACEHOLDER.findall(tr)):
                failures.append(f"{lang} {glid}: placeholders {PLACEHOLDER.findall(tr)} != {PLACEHOLDER.findall(en)}")
            if accelerators(en) != accelerators(tr):
                failures.append(f"{lang} {glid}: {accelerators(tr)} accelerators, English has {accelerators(en)}")
            if lang != "English" and len(en) > 24 and en == tr:
                failures.append(f"{lang} {glid}: left in English")
    assert not failures, "\n".join(failures)
    print(f"{len(tables)} tables of {len(glids)} texts each")


if __name__ == "__main__":
    main(sys.argv[1])
