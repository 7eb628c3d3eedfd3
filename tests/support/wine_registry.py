"""Registry files in Wine's text format, read by a parser written apart from the store.

parse(path) gives {lower-cased key path: {lower-cased value name: (name, type, bytes)}};
text values are UTF-16LE with their terminating zero, as Windows keeps them.
"""
import re


class RegError(Exception):
    pass


def unescape(text, close):
    """Decodes escaped text up to the close character; returns (str, rest)."""
    out = []
    i = 0
    simple = {'a': '\a', 'b': '\b', 'e': '\x1b', 'f': '\f', 'n': '\n', 'r': '\r', 't': '\t', 'v': '\v'}
    while i < len(text):
        c = text[i]
        if close and c == close:
            return ''.join(out), text[i + 1:]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        i += 1
        if i >= len(text):
            raise RegError('lone backslash')
        e = text[i]
        i += 1
        if e in simple:
            out.append(simple[e])
        elif e == 'x':
            m = re.match(r'[0-9a-fA-F]{1,4}', text[i:])
            if not m:
                raise RegError('bad \\x')
            out.append(chr(int(m.group(0), 16)))
            i += len(m.group(0))
        elif e in '01234567':
            m = re.match(r'[0-7]{0,2}', text[i:])
            out.append(chr(int(e + m.group(0), 8)))
            i += len(m.group(0))
        else:
            out.append(e)
    if close:
        raise RegError('unterminated text')
    return ''.join(out), ''


def utf16(s):
    return s.encode('utf-16-le', 'surrogatepass')


def parse(path):
    with open(path, 'rb') as f:
        raw = f.read()
    lines = raw.decode('utf-8').split('\n')
    if lines[0] != 'WINE REGISTRY Version 2':
        raise RegError('%s: bad header' % path)
    keys = {}
    current = None
    n = 1
    while n < len(lines):
        line = lines[n]
        n += 1
        if not line or line.startswith(';') or line.startswith('#'):
            continue
        if line.startswith('['):
            name, rest = unescape(line[1:], ']')
            if not re.fullmatch(r'\s*\d*', rest):
                raise RegError('%s:%d: junk after key' % (path, n))
            parts = [p for p in name.split('\\') if p]
            current = keys.setdefault('\\'.join(parts).lower(), {})
            for depth in range(1, len(parts)):
                keys.setdefault('\\'.join(parts[:depth]).lower(), {})
            continue
        if current is None:
            raise RegError('%s:%d: value outside key' % (path, n))
        if line.startswith('@='):
            vname, rest = '', line[2:]
        elif line.startswith('"'):
            vname, rest = unescape(line[1:], '"')
            if not rest.startswith('='):
                raise RegError('%s:%d: missing =' % (path, n))
            rest = rest[1:]
        else:
            raise RegError('%s:%d: unexpected line %r' % (path, n, line))
        m = re.match(r'str\(([0-9a-fA-F]+)\):"', rest)
        if rest.startswith('"') or m:
            vtype = int(m.group(1), 16) if m else 1
            text, tail = unescape(rest[m.end() if m else 1:], '"')
            if tail.strip():
                raise RegError('%s:%d: junk after string' % (path, n))
            data = utf16(text + '\0')
        elif rest.startswith('dword:'):
            vtype, data = 4, int(rest[6:], 16).to_bytes(4, 'little')
        else:
            m = re.match(r'hex(?:\(([0-9a-fA-F]+)\))?:', rest)
            if not m:
                raise RegError('%s:%d: unknown value %r' % (path, n, rest))
            vtype = int(m.group(1), 16) if m.group(1) else 3
            body = rest[m.end():]
            while body.rstrip().endswith('\\'):
                body = body.rstrip()[:-1] + lines[n].strip()
                n += 1
            data = bytes(int(b, 16) for b in body.replace(' ', '').split(',') if b)
        current[vname.lower()] = (vname, vtype, data)
    return keys


def text(value):
    """The string of a REG_SZ value from parse()."""
    name, vtype, data = value
    if vtype not in (1, 2):
        raise RegError('%s is no text value' % name)
    return data.decode('utf-16-le').rstrip('\0')
