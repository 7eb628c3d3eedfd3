"""INI files the engine wrote, read with configparser as another program would read them."""
import configparser


def read_ini(path, keep_case=False):
    """The parser and the text of a file whose every line must end with CR LF."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.endswith(b"\r\n"), f"{path}: last line not ended"
    assert raw.count(b"\n") == raw.count(b"\r\n"), f"{path}: a line ends without CR"
    text = raw.decode("cp1252")
    # strict: a key or section written twice instead of replaced is an error.
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    if keep_case:
        parser.optionxform = str
    parser.read_string(text)
    return parser, text
