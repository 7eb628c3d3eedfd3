#!/usr/bin/env python3
"""Reads the registry and settings file a good installation of the setup application left.

Usage: check_registrations.py DIR  (DIR holds system.reg, Sonabird.ini and product.txt)
Every Explorer verb command must quote the program and the file argument; the menu texts,
the ".mp3" file types, the AutoPlay player and its backups, and the settings must stand.
"""
import configparser
import os
import sys

from wine_registry import parse, text

CLASSES = 'software\\classes\\'


def main():
    d = sys.argv[1]
    keys = parse(os.path.join(d, 'system.reg'))
    with open(os.path.join(d, 'product.txt'), encoding='cp1252') as f:
        product = f.read().strip()
    program = '"%s\\Sonabird32.exe"' % product
    failures = []

    def default(key):
        values = keys.get(CLASSES + key.lower())
        if values is None or '' not in values:
            return None
        return text(values[''])

    expected = {
        'cdafile\\shell\\Rip': 'Rip to .WAV',
        'cdafile\\shell\\Rip\\command': program + ' -Rip "%1"',
        'AudioCD\\shell\\RipALL': 'Rip ALL to .WAV',
        'AudioCD\\shell\\RipALL\\command': program + ' -RipALL "%1"',
        'cdafile\\shell\\Encode': 'Encode to .MP3',
        'cdafile\\shell\\Encode\\command': program + ' -Encode "%1"',
        'AudioCD\\shell\\EncodeALL': 'Encode ALL to .MP3',
        'AudioCD\\shell\\EncodeALL\\command': program + ' -EncodeALL "%1"',
        'mp3file\\shell\\Decode': 'De-encode to .WAV',
        'mp3file\\shell\\Decode\\command': program + ' -DeEncode "%1"',
        '.mp3': 'mp3file',
        '.mp2': 'mp3file',
        '.mp1': 'mp3file',
        'cdafile\\DefaultIcon': product + '\\Sonabird32.exe,0',
        'cdafile\\DefaultIcon\\OrginalIcon': 'C:\\windows\\cdplayer.exe,1',
        'cdafile\\shell\\play\\command': program + ' -play "%1"',
        'cdafile\\shell\\play\\command\\OrginalCommand': 'C:\\windows\\cdplayer.exe /play %1',
        'AudioCD\\shell\\play\\command': program + ' /play "%1"',
        'AudioCD\\shell\\play\\command\\OrginalCommand': 'C:\\windows\\cdplayer.exe /play %1',
    }
    for key, value in expected.items():
        got = default(key)
        if got != value:
            failures.append('HKCR\\%s: %r, expected %r' % (key, got, value))

    # The ten verb keys are logged, and so is every key below the classes root that the
    # installation made for them (the file types, the keys above the verbs'), each once.
    log = 'software\\microsoft\\windows\\currentversion\\uninstall\\sonabird32\\registrykeys'
    entries = [k for k in keys if k.startswith(log + '\\registrykey') and '\\' not in k[len(log) + 1:]]
    named = [text(keys[k]['key']).lstrip('\\').lower() for k in entries if 'key' in keys[k]]
    if int(text(keys.get(log, {}).get('entries', ('', 1, b'0\0'.decode().encode('utf-16-le'))))) != len(entries):
        failures.append('the uninstall information counts %d registry entries wrongly' % len(entries))
    verbs = {key.lower() for key in expected if '\\shell\\' in key and 'play' not in key}
    made = {'.mp3', '.mp2', '.mp1'}
    if not verbs <= set(named) or not made <= set(named):
        failures.append('the uninstall information does not log %r' % sorted((verbs | made) - set(named)))
    if len(named) != len(set(named)):
        failures.append('the uninstall information logs a key twice: %r' % sorted(named))

    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    with open(os.path.join(d, 'Sonabird.ini'), encoding='cp1252') as f:
        ini.read_file(f)
    if ini.get('Global', 'UnInstallFileName', fallback=None) != product + '\\UNInstall.EXE':
        failures.append('UnInstallFileName: %r' % ini.get('Global', 'UnInstallFileName', fallback=None))
    for section in ('CD2WAV', 'WAV2MP3'):
        if ini.get(section, 'UseInternal', fallback='').strip() not in ('1', 'True', 'true'):
            failures.append('%s UseInternal: %r' % (section, ini.get(section, 'UseInternal', fallback=None)))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
