#!/usr/bin/env python3
"""Draws the bundle icons and the default window icon's raw pixels; run from anywhere.

Writes, next to this script: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico and
32x32.rgba (the 4096 bytes of 32x32.png as red, green, blue, alpha, rows from the top), which the
application context compiles in. Python's standard library only, so the output is the same on
every machine.
"""

import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SAMPLES = 4  # per axis, for anti-aliased edges


def coverage(x, y):
    """Colour and coverage of the mark at (x, y) in unit coordinates, 0..1 each way."""
    # Rounded square: the tile.
    r = 0.2
    dx = max(abs(x - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(y - 0.5) - (0.5 - r), 0.0)
    if dx * dx + dy * dy > r * r:
        return None
    # A ring with a tail to the lower right: a "Q".
    d = math.hypot(x - 0.47, y - 0.46)
    ring = 0.2 <= d <= 0.3
    tail = abs((x - 0.62) - (y - 0.62)) < 0.055 and 0.58 <= x <= 0.78 and 0.58 <= y <= 0.78
    if ring or tail:
        return (250, 250, 252)
    t = (x + y) / 2  # indigo to teal along the diagonal
    return (round(67 + (20 - 67) * t), round(56 + (184 - 56) * t), round(202 + (166 - 202) * t))


def render(size):
    pixels = bytearray()
    for row in range(size):
        for col in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = coverage((col + (sx + 0.5) / SAMPLES) / size,
                                      (row + (sy + 0.5) / SAMPLES) / size)
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += colour[i]
            if hits == 0:
                pixels += bytes(4)
            else:
                pixels += bytes([round(acc[0] / hits), round(acc[1] / hits), round(acc[2] / hits),
                                 round(255 * hits / (SAMPLES * SAMPLES))])
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data),
                                 offset + len(blobs))
        blobs += data
    return directory + blobs


def main():
    pngs = {size: png(size, render(size)) for size in (16, 32, 64, 128, 256, 512)}
    (HERE / "32x32.png").write_bytes(pngs[32])
    (HERE / "128x128.png").write_bytes(pngs[128])
    (HERE / "128x128@2x.png").write_bytes(pngs[256])
    (HERE / "32x32.rgba").write_bytes(render(32))
    (HERE / "icon.icns").write_bytes(icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]),
                                           (b"icp6", pngs[64]), (b"ic07", pngs[128]),
                                           (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    (HERE / "icon.ico").write_bytes(ico([(16, pngs[16]), (32, pngs[32]), (64, pngs[64]),
                                         (256, pngs[256])]))


if __name__ == "__main__":
    main()
