"""An independent reader and writer of the engine's archive format, from its byte layout.

Only struct and zlib; nothing here is shared with the C++ code."""
import datetime
import os
import struct
import time
import zlib

PROLOGUE = struct.Struct("<iB")
# Index, FileDate, LastDisk, pad, DataEnd, FileName[101], pad, NextHeader, FileSize,
# DataStart, CompressedSize, FirstDisk, pad, FileID, FileVersion[21], pad
HEADER = struct.Struct("<id B3x i 101s 3x i i i i B3x i 21s 3x")
assert HEADER.size == 172, HEADER.size
EPOCH = datetime.datetime(1899, 12, 30)


def pascal(text, capacity):
    raw = text.encode("cp1252")
    if len(raw) > capacity:
        raise ValueError("text too long: %r" % text)
    return bytes([len(raw)]) + raw + bytes(capacity - len(raw))


def unpascal(field):
    n = field[0]
    if n > len(field) - 1:
        raise ValueError("bad text length")
    return field[1:1 + n].decode("cp1252")


def file_date(path):
    """Last-write time as days since 1899-12-30, local time, two-second steps."""
    lt = time.localtime(int(os.stat(path).st_mtime))
    d = datetime.datetime(lt.tm_year, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min,
                          lt.tm_sec - lt.tm_sec % 2)
    delta = d - EPOCH
    return delta.days + delta.seconds / 86400.0


def date_to_unix(days):
    whole = int(days // 1)
    seconds = round((days - whole) * 86400)
    d = EPOCH + datetime.timedelta(days=whole, seconds=seconds)
    return time.mktime(d.timetuple())


def pack_header(h):
    return HEADER.pack(h["index"], h["date"], h["last_disk"], h["data_end"],
                       pascal(h["name"], 100), h["next"], h["size"], h["data_start"],
                       h["compressed"], h["first_disk"], h["id"], pascal(h["version"], 20))


def unpack_header(raw):
    (index, date, last_disk, data_end, name, nxt, size, data_start, compressed, first_disk,
     file_id, version) = HEADER.unpack(raw)
    return dict(index=index, date=date, last_disk=last_disk, data_end=data_end,
                name=unpascal(name), next=nxt, size=size, data_start=data_start,
                compressed=compressed, first_disk=first_disk, id=file_id,
                version=unpascal(version))


def read_table(data, offset=0):
    count, spanned = PROLOGUE.unpack_from(data, offset)
    headers, pos = [], 5
    for _ in range(max(count, 0)):
        h = unpack_header(data[offset + pos:offset + pos + 172])
        if not h["name"].strip():
            raise ValueError("blank name")
        headers.append(h)
        pos = h["next"]
    return bool(spanned), headers


def read_archive(path, offset=0, volume_paths=None):
    """{name: (header, content)} of an unspanned archive, or of a disk set given its volume 1
    (further volumes beside it, or listed in volume_paths from volume 1 on)."""
    with open(path, "rb") as f:
        data = f.read()
    spanned, headers = read_table(data, offset)
    volumes = {}
    if spanned:
        if volume_paths is None:
            base, n, volume_paths = path.rsplit(".", 1)[0], 1, []
            while os.path.exists("%s.%d" % (base, n)):
                volume_paths.append("%s.%d" % (base, n))
                n += 1
        for n, volume in enumerate(volume_paths, 1):
            with open(volume, "rb") as f:
                volumes[n] = f.read()
    out = {}
    for h in headers:
        if spanned:
            parts = []
            for disk in range(h["first_disk"], h["last_disk"] + 1):
                start = h["data_start"] if disk == h["first_disk"] else 0
                end = h["data_end"] + 1 if disk == h["last_disk"] else len(volumes[disk])
                parts.append(volumes[disk][start:end])
            stream = b"".join(parts)
        else:
            stream = data[offset + h["data_start"]:offset + h["data_end"] + 1]
        if len(stream) != h["compressed"]:
            raise ValueError("stream length of %s" % h["name"])
        content = zlib.decompress(stream)
        if len(content) != h["size"]:
            raise ValueError("size of %s" % h["name"])
        out[h["name"]] = (h, content)
    return out


def new_header(index, name, source, file_id, version, stream):
    with open(source, "rb") as f:
        size = len(f.read())
    return dict(index=index, date=file_date(source), last_disk=0, data_end=0, name=name,
                next=0, size=size, data_start=0, compressed=len(stream), first_disk=0,
                id=file_id, version=version)


def write_archive(path, entries, append=False, prefix=b""):
    """entries: (name, source, file_id, version). The archive starts after prefix."""
    if append:
        with open(path, "rb") as f:
            data = bytearray(f.read())
        count, _ = PROLOGUE.unpack_from(data, 0)
    else:
        data, count = bytearray(PROLOGUE.pack(0, 0)), 0
    for i, (name, source, file_id, version) in enumerate(entries, 1):
        with open(source, "rb") as f:
            stream = zlib.compress(f.read(), 9)
        h = new_header(i, name, source, file_id, version, stream)
        pos = len(data)
        h["data_start"] = pos + 172
        h["data_end"] = h["data_start"] + len(stream) - 1
        h["next"] = h["data_end"] + 1
        data += pack_header(h) + stream
        count += 1
    struct.pack_into("<i", data, 0, count)
    with open(path, "wb") as f:
        f.write(prefix + bytes(data))


def write_disk_set(first_volume, entries, capacity):
    """Writes volume 1 (prologue, all headers, data) and further volumes of capacity bytes."""
    streams, headers = [], []
    for i, (name, source, file_id, version) in enumerate(entries, 1):
        with open(source, "rb") as f:
            streams.append(zlib.compress(f.read(), 9))
        headers.append(new_header(i, name, source, file_id, version, streams[-1]))
    disks = [bytearray(5 + 172 * len(headers))]
    for i, (h, stream) in enumerate(zip(headers, streams)):
        h["next"] = 5 + 172 * (i + 1)
        h["first_disk"], h["data_start"] = len(disks), len(disks[-1])
        rest = stream
        while rest:
            room = capacity - len(disks[-1])
            if room == 0:
                disks.append(bytearray())
                continue
            disks[-1] += rest[:room]
            rest = rest[room:]
        h["last_disk"], h["data_end"] = len(disks), len(disks[-1]) - 1
    disks[0][0:5] = PROLOGUE.pack(len(headers), 1)
    for i, h in enumerate(headers):
        disks[0][5 + 172 * i:5 + 172 * (i + 1)] = pack_header(h)
    base = first_volume.rsplit(".", 1)[0]
    for n, content in enumerate(disks, 1):
        with open("%s.%d" % (base, n), "wb") as f:
            f.write(content)
    return len(disks)
