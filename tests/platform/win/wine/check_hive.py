#!/usr/bin/env python3
"""Checks a hive file Wine wrote against what a test expects, with a parser written apart
from the store's.

Usage: check_hive.py HIVE EXPECTED
EXPECTED has one line per check, its fields hex-encoded UTF-8 text, tab-separated:
  value KEY NAME TYPE DATA   the value is there with this type (decimal) and data (hex)
  novalue KEY NAME           the key has no such value
  nokey KEY                  there is no such key
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from check_registry import parse  # noqa: E402


def text(field):
    return bytes.fromhex(field).decode('utf-8')


def main():
    keys = parse(sys.argv[1])
    failures = []
    with open(sys.argv[2]) as f:
        checks = [line.rstrip('\n').split('\t') for line in f if line.strip()]
    for check in checks:
        kind, key = check[0], text(check[1])
        values = keys.get(key.lower())
        if kind == 'nokey':
            if values is not None:
                failures.append('key %s should be gone' % key)
            continue
        name = text(check[2])
        got = values.get(name.lower()) if values is not None else None
        if kind == 'novalue':
            if got is not None:
                failures.append('%s %r should be gone: %r' % (key, name, got))
            continue
        want = (name, int(check[3]), bytes.fromhex(check[4]))
        if got is None or got[1:] != want[1:]:
            failures.append('%s %r: %r, expected %r' % (key, name, got, want))
    for line in failures:
        print(line)
    print('%d checks, %d failures' % (len(checks), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
