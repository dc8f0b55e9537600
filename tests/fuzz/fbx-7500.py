#!/usr/bin/env python3
"""Rewrites a binary FBX 7.4 file of one section as 7500, the form with 64-bit
record headers: python3 fbx-7500.py IN.fbx OUT.fbx.

Our writer writes 7.4 only. From 7500 on every record header holds its end
offset, value count and value list length as 64-bit numbers (25 bytes with
the name length) and every null record is 25 zero bytes. The values are
copied byte for byte (compressed arrays stay compressed); only the header
version, the header extension's FBXVersion and the section end's version
become 7500, and the end offsets and the section end's padding follow the
new sizes. The identification values depend on the creation time alone, so
they stay valid.
"""
import struct
import sys

OLD, NEW = 7400, 7500


def convert(data):
    if data[:23] != b"Kaydara FBX Binary  \x00\x1a\x00" or struct.unpack_from("<I", data, 23)[0] != OLD:
        sys.exit("not a binary FBX %d file" % OLD)
    out = bytearray(data[:23] + struct.pack("<I", NEW))

    def record(at, path):
        """Copies the record at data[at], a null record too; returns the
        offset after it and whether it was the null record."""
        end, count, length, name_length = struct.unpack_from("<IIIB", data, at)
        if end == 0:
            out.extend(bytes(25))
            return at + 13, True
        name = data[at + 13:at + 13 + name_length]
        values = data[at + 13 + name_length:at + 13 + name_length + length]
        if path == [b"FBXHeaderExtension"] and name == b"FBXVersion" and values == b"I" + struct.pack("<i", OLD):
            values = b"I" + struct.pack("<i", NEW)
        start = len(out)
        out.extend(bytes(25) + name + values)
        at += 13 + name_length + length
        while at < end:
            at, null = record(at, path + [name])
            if null:
                break
        if at != end:
            sys.exit("the block of %r does not end at its end offset" % name)
        struct.pack_into("<QQQB", out, start, len(out), count, len(values), name_length)
        return end, False

    at, null = 27, False
    while not null:
        at, null = record(at, [])
    # The section end: FooterCode, zeros up to a 16-byte boundary, the
    # distance (0 in the first section), the version, 120 zeros, signature.
    footer = data[at:at + 16]
    padding = 16 - (at + 16) % 16
    if len(data) != at + 16 + padding + 8 + 120 + 16:
        sys.exit("more than one section, or not the section end of our writer")
    out.extend(footer)
    out.extend(bytes(16 - len(out) % 16))
    out.extend(struct.pack("<II", 0, NEW) + bytes(120) + data[-16:])
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: fbx-7500.py IN.fbx OUT.fbx")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(convert(data))


if __name__ == "__main__":
    main()
