"""INI files the engine wrote, read with configparser as another program would read them."""
import codecs
import configparser


def read_ini(path, keep_case=False, encoding="cp1252"):
    """The parser and the text of a file whose every line must end with CR LF. With
    "utf-16" the file must begin with its byte-order mark and be UTF-16 throughout."""
    with open(path, "rb") as f:
        raw = f.read()
    if encoding == "utf-16":
        assert raw.startswith(codecs.BOM_UTF16_LE), f"{path}: no UTF-16 byte-order mark"
        assert len(raw) % 2 == 0, f"{path}: an odd number of bytes"
        # Lines of another encoding inside read as nonsense, which the caller's checks catch.
        text = raw.decode("utf-16")
    else:
        text = raw.decode(encoding)
    assert text.endswith("\r\n"), f"{path}: last line not ended"
    assert text.count("\n") == text.count("\r\n"), f"{path}: a line ends without CR"
    # strict: a key or section written twice instead of replaced is an error.
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    if keep_case:
        parser.optionxform = str
    parser.read_string(text)
    return parser, text
