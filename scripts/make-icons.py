#!/usr/bin/env python3
"""Draws the installation's icons (site/htdocs): the favicon and the home-screen icons of the web
app manifest. A white "T" on the pages' accent blue, drawn edge to edge so that a launcher may cut
it to any shape (the manifest calls them "any maskable"). Plain Python, no image library:

    scripts/make-icons.py            # writes site/htdocs/favicon.ico and images/icon-*.png
"""
import os
import struct
import zlib

ACCENT = (0x2F, 0x5F, 0x8A)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, size):
    """The colour at (x, y) of an icon `size` pixels wide: the letter within the middle 60 %,
    where a round mask leaves it whole."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    bar = 0.30 <= u <= 0.70 and 0.28 <= v <= 0.40
    stem = 0.43 <= u <= 0.57 and 0.28 <= v <= 0.74
    return WHITE if bar or stem else ACCENT


def png(size):
    rows = b"".join(b"\x00" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8 bits, RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An .ico holding PNG images (every browser of today reads them)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    htdocs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "site", "htdocs")
    for size in (192, 512):
        with open(os.path.join(htdocs, "images", f"icon-{size}.png"), "wb") as f:
            f.write(png(size))
    with open(os.path.join(htdocs, "favicon.ico"), "wb") as f:
        f.write(ico([(32, png(32)), (16, png(16))]))


if __name__ == "__main__":
    main()
