"""The fields that lnkinfo (liblnk-utils) shows for a shell link, by their labels."""
import re
import subprocess


def lnkinfo_fields(lnkinfo, path):
    out = subprocess.run([lnkinfo, path], check=True, capture_output=True, text=True).stdout
    fields = {}
    for line in out.splitlines():
        m = re.match(r"^\t([^\t:][^:]*?)\t*: ?(.*)$", line)
        if m:
            fields[m.group(1).strip()] = m.group(2)
    return fields
