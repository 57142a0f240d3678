#!/usr/bin/env python3
"""Draws the program's 256x256 RGBA icon into assets/icon.png (standard library only)."""
import math
import struct
import sys
import zlib

SIZE = 256


def rounded_rect_alpha(x, y, inset, radius):
    """Coverage of a rounded square, with a one-pixel soft edge."""
    lo, hi = inset + radius, SIZE - 1 - inset - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    d = math.hypot(dx, dy) - radius
    return min(1.0, max(0.0, 0.5 - d))


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    shape = rounded_rect_alpha(cx, cy, 8, 44)
    if shape <= 0.0:
        return (0, 0, 0, 0)
    # Background: dark red with a soft top-left glow.
    g = max(0.0, 1.0 - math.hypot(cx - 80, cy - 70) / 230)
    col = mix((35, 7, 11), (108, 26, 38), g)
    # Inner outline.
    edge = rounded_rect_alpha(cx, cy, 18, 34)
    ring = shape - edge
    col = mix(col, (153, 51, 66), max(0.0, min(1.0, ring)))
    # A gold "V" made of two strokes, with a lighter inner line.
    d = min(segment_distance(cx, cy, 70, 72, 128, 190), segment_distance(cx, cy, 186, 72, 128, 190))
    stroke = min(1.0, max(0.0, 15.0 - d))
    col = mix(col, (255, 209, 71), stroke)
    inner = min(1.0, max(0.0, 4.0 - d))
    col = mix(col, (255, 228, 128), inner * 0.8)
    # A small pulse line under the V.
    pd = segment_distance(cx, cy, 96, 214, 160, 214)
    col = mix(col, (52, 217, 123), min(1.0, max(0.0, 3.5 - pd)) * 0.9)
    return (round(col[0]), round(col[1]), round(col[2]), round(255 * shape))


def png(width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/icon.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
