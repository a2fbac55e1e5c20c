#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads what a window shows from an xwd screenshot, for scripts/check-windows: wine draws its
windows' text itself, so the pixels are all that X knows of them.

    xwd_image.py FILE pixel X Y            the colour at X,Y as RRGGBB
    xwd_image.py FILE digest X Y W H       a digest of that rectangle (equal pixels, equal digest)
    xwd_image.py FILE png OUT X Y W H      that rectangle as a PNG, for a person to look at

Takes the 24- and 32-bit TrueColor images that xwd makes of an Xvfb screen.
"""
import hashlib
import struct
import sys
import zlib


class Image:
    def __init__(self, path):
        data = open(path, "rb").read()
        fields = struct.unpack(">25I", data[:100])
        header_size, version = fields[0], fields[1]
        if version != 7:
            sys.exit(f"{path}: not an xwd image of version 7")
        self.width, self.height = fields[4], fields[5]
        self.byte_order, bits, self.stride = fields[7], fields[11], fields[12]
        if bits not in (24, 32):
            sys.exit(f"{path}: {bits} bits a pixel, expected 24 or 32")
        self.bytes = bits // 8
        self.masks = fields[14:17]
        colours = fields[19]
        self.data = data
        self.start = header_size + 12 * colours

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            sys.exit(f"{x},{y} is outside the {self.width}x{self.height} image")
        at = self.start + y * self.stride + x * self.bytes
        raw = self.data[at:at + self.bytes]
        value = int.from_bytes(raw, "little" if self.byte_order == 0 else "big")
        rgb = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            rgb.append((value & mask) >> shift)
        return tuple(rgb)

    def rows(self, x, y, w, h):
        for row in range(y, y + h):
            yield b"".join(bytes(self.pixel(col, row)) for col in range(x, x + w))


def png(rows, w, h):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main() -> int:
    image, what = Image(sys.argv[1]), sys.argv[2]
    if what == "pixel":
        print("%02X%02X%02X" % image.pixel(int(sys.argv[3]), int(sys.argv[4])))
    elif what == "digest":
        x, y, w, h = map(int, sys.argv[3:7])
        print(hashlib.sha256(b"".join(image.rows(x, y, w, h))).hexdigest()[:16])
    elif what == "png":
        x, y, w, h = map(int, sys.argv[4:8])
        w, h = min(w, image.width - x), min(h, image.height - y)
        with open(sys.argv[3], "wb") as out:
            out.write(png(image.rows(x, y, w, h), w, h))
    else:
        sys.exit(f"unknown request {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
