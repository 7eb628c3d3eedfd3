"""The stand-in product as the build left it, read with tools no one here wrote: every
file the installation places is there; the Windows files are PE files whose version
resource (pefile) names the product, the file and one version; the ActiveX controls
export the self-registration entry points; the pictures are JPEG and BMP files of
the sizes the forms expect."""
import os
import struct
import sys

import pefile

PROGRAMS = ["Sonabird32.exe", "40Comupd.exe"]
LIBRARIES = ["Psapi.dll", "xaudio.dll", "SoXWin32DLL.dll", "Nviewlib.dll", "Cpuinf32.dll", "akrip32.dll"]
ENCODERS = ["bladeenc.dll", "bladeenc.dll.pentium", "bladeenc.dll.pentium2", "bladeenc.dll.pentium3"]
CONTROLS = ["ACD.ocx", "ASkin.ocx", "ACDWRITE.ocx"]
TEXTS = ["whats.new", "CDRipErrors.INI", "Sonabird.hlp", "Copy_cd.txt", "Catalog.txt", "Support.txt"]


def strings_of(pe):
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                return {k.decode(): v.decode() for k, v in entry.StringTable[0].entries.items()}
    return {}


def fixed_version(pe):
    f = pe.VS_FIXEDFILEINFO[0]
    return "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF)


def exports_of(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return set()
    return {s.name.decode() for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name}


def check_windows_file(folder, name, failures):
    pe = pefile.PE(os.path.join(folder, name))
    strings = strings_of(pe)
    version = fixed_version(pe)
    expected = {"FileVersion": version, "OriginalFilename": name, "ProductName": "Sonabird32", "CompanyName": "Quorvane"}
    for key, value in expected.items():
        if strings.get(key) != value:
            failures.append(f"{name}: {key} is {strings.get(key)!r}, expected {value!r}")
    is_dll = bool(pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])
    if is_dll != (name not in PROGRAMS):
        failures.append(f"{name}: DLL flag {is_dll}")
    registers = {"DllRegisterServer", "DllUnregisterServer"} <= exports_of(pe)
    if registers != (name in CONTROLS):
        failures.append(f"{name}: self-registration exported: {registers}")
    return version


def jpeg_size(data):
    assert data[:2] == b"\xff\xd8", "no JPEG start marker"
    i = 2
    while i + 4 <= len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no frame header")


def check_pictures(folder, failures):
    for name in ["QuorvaneLogo.jpg", "AppLogo.jpg", "OSes.jpg", "Y2Kimg.jpg"]:
        with open(os.path.join(folder, name), "rb") as f:
            width, height = jpeg_size(f.read())
        if width < 16 or height < 16:
            failures.append(f"{name}: {width} x {height}")
    with open(os.path.join(folder, "INSTALLTHEME1.bmp"), "rb") as f:
        data = f.read()
    magic, size, offset = struct.unpack("<2sI4xI", data[:14])
    width, height, planes, bits, compression, _, _, _, colours = struct.unpack("<iiHHIIiiI", data[18:50])
    got = (magic, size, width, height, bits, compression, colours)
    if got != (b"BM", len(data), 117, 290, 4, 0, 16) or offset + ((117 * 4 + 31) // 32) * 4 * 290 != len(data):
        failures.append(f"INSTALLTHEME1.bmp: {got}")


def main(product):
    files = os.path.join(product, "files")
    failures = []
    versions = {name: check_windows_file(files, name, failures) for name in PROGRAMS + LIBRARIES + ENCODERS + CONTROLS}
    if not versions["Sonabird32.exe"].startswith("4."):
        failures.append(f"Sonabird32.exe: version {versions['Sonabird32.exe']}, the product is 4.x")
    if len({versions[e] for e in ENCODERS}) != len(ENCODERS):
        failures.append(f"the encoder builds share versions: {[versions[e] for e in ENCODERS]}")
    pefile.PE(os.path.join(files, "uninstall.exe"))
    for name in TEXTS:
        if os.path.getsize(os.path.join(files, name)) == 0:
            failures.append(f"{name} is empty")
    check_pictures(os.path.join(product, "pictures"), failures)
    assert not failures, "\n".join(failures)
    print(f"{len(versions)} Windows files, {len(TEXTS)} texts and the pictures are as expected")


if __name__ == "__main__":
    main(sys.argv[1])
