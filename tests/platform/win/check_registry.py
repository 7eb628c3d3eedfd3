#!/usr/bin/env python3
"""Reads registry files in Wine's text format on its own and checks what the store wrote.

Usage: check_registry.py DIR  (DIR holds fixture.reg and written.reg from the C++ test)
"""
import sys

from wine_registry import parse, utf16


def main():
    d = sys.argv[1]
    fixture = parse(d + '/fixture.reg')
    written = parse(d + '/written.reg')
    failures = []

    for key, values in fixture.items():
        if written.get(key) != values:
            failures.append('key %s differs: %r != %r' % (key, values, written.get(key)))

    check = written.get('software\\check', {})
    expected = {
        '': ('', 1, utf16('default\0')),
        'text': ('Text', 1, utf16('M\u00fcller \u20ac "q" \\ end\0')),
        'expand': ('Expand', 2, utf16('%TEMP%\\x\0')),
        'number': ('Number', 4, (0xDEADBEEF).to_bytes(4, 'little')),
        'blob': ('Blob', 3, bytes((i * 7) & 0xFF for i in range(200))),
        'multi': ('Multi', 7, utf16('one\0two\0\0')),
        'ctl\x01': ('Ctl\x01', 1, utf16('a\tb\x017\0')),
    }
    for name, value in expected.items():
        if check.get(name) != value:
            failures.append('Software\\Check %r: %r != %r' % (name, check.get(name), value))
    if set(check) != set(expected):
        failures.append('Software\\Check names: %r' % sorted(check))
    extra = set(written) - set(fixture) - {'software\\check'}
    if extra:
        failures.append('unexpected keys: %r' % sorted(extra))

    for f in failures:
        print(f)
    print('%d keys checked, %d failures' % (len(written), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
