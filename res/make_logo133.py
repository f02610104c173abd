#!/usr/bin/env python3
"""Writes logo133.bmp, bitmap resource 133: 600 x 286 pixels, 8 bits per pixel.

A lens on a blue gradient beside the name of the camera, drawn with a small
built-in 5 x 7 font so that the picture depends on nothing but this script.
Run it from anywhere: python3 res/make_logo133.py
"""
import math
import os
import struct

WIDTH, HEIGHT = 600, 286

FONT = {
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'J': ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    ' ': ["00000"] * 7,
}

# Palette: 0-127 background ramp, 128-191 lens greys, 192-223 glass blues,
# 254 orange accent, 255 white.
def palette():
    entries = []
    for i in range(128):
        t = i / 127
        entries.append((int(12 + 28 * t), int(28 + 100 * t), int(70 + 110 * t)))
    for i in range(64):
        g = int(30 + 170 * i / 63)
        entries.append((g, g, g))
    for i in range(32):
        t = i / 31
        entries.append((int(10 + 60 * t), int(20 + 110 * t), int(60 + 180 * t)))
    while len(entries) < 254:
        entries.append((0, 0, 0))
    entries.append((240, 140, 30))
    entries.append((255, 255, 255))
    return entries


def draw():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            pixels[y][x] = min(127, (x + 2 * y) * 127 // (WIDTH + 2 * HEIGHT))
    cx, cy = 140, 143
    for y in range(HEIGHT):
        for x in range(WIDTH):
            r = math.hypot(x - cx, y - cy)
            if r <= 110:
                pixels[y][x] = 128 + min(63, int(r * 63 / 110))
            if r <= 80:
                pixels[y][x] = 192 + min(31, int((x - cx + 80) * 31 / 160))
            if math.hypot(x - (cx - 28), y - (cy - 28)) <= 14:
                pixels[y][x] = 255
    text(pixels, "KM-V210", 268, 80, 7, 255)
    text(pixels, "SERIAL JPEG CAMERA", 262, 170, 3, 254)
    return pixels


def text(pixels, s, x0, y0, scale, colour):
    for n, ch in enumerate(s):
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[y0 + gy * scale + dy][x0 + n * 6 * scale + gx * scale + dx] = colour


def write_bmp(path, pixels, entries):
    row_bytes = (WIDTH + 3) // 4 * 4
    image = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom row first
        image += bytes(pixels[y]) + bytes(row_bytes - WIDTH)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(image), 2835, 2835, 256, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + table + image)


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo133.bmp")
    write_bmp(out, draw(), palette())
    print(out)
