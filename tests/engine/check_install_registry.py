#!/usr/bin/env python3
"""Reads the registry a headless installation left and checks it on its own.

Usage: check_install_registry.py DIR  (DIR holds system.reg, installed.txt, uninstaller.txt
and uninstalled.reg from the C++ test)
The uninstall key must list exactly the installed files, in order, and name the uninstall
program with its path quoted; the install record and the command after a restart must be
gone. After the uninstall program ran, nothing of the product's uninstall key is left.
"""
import os
import sys

from wine_registry import parse, text

UNINSTALL = 'software\\microsoft\\windows\\currentversion\\uninstall\\sonabird32'


def main():
    d = sys.argv[1]
    keys = parse(os.path.join(d, 'system.reg'))
    with open(os.path.join(d, 'installed.txt'), encoding='cp1252') as f:
        installed = [line.rstrip('\n') for line in f if line.strip()]
    failures = []

    files = keys.get(UNINSTALL + '\\files')
    if files is None:
        failures.append('no uninstall log of files')
    else:
        entries = int(text(files['entries']))
        logged = [text(files['file%d' % i]) for i in range(1, entries + 1)]
        if logged != installed:
            failures.append('logged %r, installed %r' % (logged, installed))
        extra = set(files) - {'entries'} - {'file%d' % i for i in range(1, entries + 1)}
        if extra:
            failures.append('unexpected values in Files: %r' % sorted(extra))
    product = keys.get(UNINSTALL, {})
    with open(os.path.join(d, 'uninstaller.txt'), encoding='cp1252') as f:
        expected_command = '"%s" Sonabird32' % f.read().strip()
    if 'uninstallstring' not in product or text(product['uninstallstring']) != expected_command:
        failures.append('UninstallString %r, expected %r'
                        % (text(product['uninstallstring']) if 'uninstallstring' in product else None,
                           expected_command))
    if 'displayname' not in product or text(product['displayname']) != 'Sonabird32':
        failures.append('DisplayName missing or wrong')
    for key in keys:
        if key == 'software\\kestrine' or key.startswith('software\\kestrine\\'):
            failures.append('install record left: %s' % key)
    runonce = keys.get('software\\microsoft\\windows\\currentversion\\runonce', {})
    if any(name.startswith('kestrine') for name in runonce):
        failures.append('run-once entry left: %r' % sorted(runonce))

    for key in parse(os.path.join(d, 'uninstalled.reg')):
        if key == UNINSTALL or key.startswith(UNINSTALL + '\\'):
            failures.append('left after the uninstall program: %s' % key)

    for f in failures:
        print(f)
    print('%d files checked, %d failures' % (len(installed), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
