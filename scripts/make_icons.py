#!/usr/bin/env python3
"""Draws the application icon (a white V over a blue rounded square, with a teal prompt bar) and
writes icons/: 32x32.png, 128x128.png, 128x128@2x.png, 256x256.png (the window icon the program
holds) and icon.ico. Pure Python, no imaging library; run it again only to change the icon."""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
TOP, BOTTOM = (0x11, 0x77, 0xBB), (0x0B, 0x4A, 0x78)
WHITE, TEAL = (0xF4, 0xF7, 0xFA), (0x4E, 0xC9, 0xB0)


def rounded_square(x, y, r=0.22, m=0.04):
    # Inside test for a square with margin m and corner radius r, in unit coordinates.
    lo, hi = m + r, 1 - m - r
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def capsule(x, y, ax, ay, bx, by, w):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= (w / 2) ** 2


def sample(x, y):
    if not rounded_square(x, y):
        return None
    if capsule(x, y, 0.28, 0.24, 0.5, 0.64, 0.12) or capsule(x, y, 0.72, 0.24, 0.5, 0.64, 0.12):
        return WHITE
    if capsule(x, y, 0.41, 0.78, 0.59, 0.78, 0.07):
        return TEAL
    t = (y - 0.04) / 0.92
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def render(size, ss=4):
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(ss):
                for si in range(ss):
                    c = sample((i + (si + 0.5) / ss) / size, (j + (sj + 0.5) / ss) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = acc[3]
            if n:
                row += bytes((acc[0] // n, acc[1] // n, acc[2] // n, round(255 * n / (ss * ss))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    # ICO with PNG-compressed entries (sizes 256 are written as 0).
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        s = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    os.makedirs(HERE, exist_ok=True)
    made = {}
    for size in (16, 32, 48, 128, 256):
        made[size] = png(render(size), size)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("256x256.png", 256)):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(made[size])
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico([(s, made[s]) for s in (16, 32, 48, 256)]))


if __name__ == "__main__":
    main()
