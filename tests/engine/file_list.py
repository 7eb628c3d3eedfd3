"""The remote file list "filelist.lst", written and read with struct alone.

  file_list.py write OUT COUNT [NAME SIZE DATE VERSION]...   COUNT may differ from the records given
  file_list.py read IN      prints the count, then one line per record: NAME|SIZE|DATE|VERSION
                            (DATE as Python's repr, which reads back to the same double)
"""
import struct
import sys

RECORD = struct.Struct("<id40s20s")  # 72 bytes: size, date, name, version


def text(field):
    return field.split(b"\0", 1)[0].decode("latin-1")


def write(out, count, fields):
    with open(out, "wb") as f:
        f.write(struct.pack("<i", count))
        for i in range(0, len(fields), 4):
            name, size, date, version = fields[i:i + 4]
            f.write(RECORD.pack(int(size), float(date), name.encode("latin-1"), version.encode("latin-1")))


def read(path):
    data = open(path, "rb").read()
    (count,) = struct.unpack_from("<i", data)
    assert len(data) == 4 + count * RECORD.size, f"{len(data)} bytes for {count} records"
    print(count)
    for i in range(count):
        size, date, name, version = RECORD.unpack_from(data, 4 + i * RECORD.size)
        print(f"{text(name)}|{size}|{date!r}|{text(version)}")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    else:
        read(sys.argv[2])
