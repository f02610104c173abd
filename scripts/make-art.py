#!/usr/bin/python3
"""Draws the window's own artwork into res/: the application icon (128),
the maker's logo (137) and the icon in the smaller sizes desktops look for
(res/icons/kmv210-N.png, installed under hicolor/NxN). Run once; the PNG
files are committed."""
from pathlib import Path
from PIL import Image, ImageDraw

RES = Path(__file__).resolve().parent.parent / "res"
# The 256 one is icon128-256.png itself.
ICON_SIZES = (16, 32, 48, 64, 128)


def icon(size):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = size / 32.0
    # camera body, lens and a serial plug
    d.rounded_rectangle([2 * s, 8 * s, 30 * s, 27 * s], radius=4 * s, fill=(40, 70, 120, 255))
    d.rectangle([10 * s, 5 * s, 20 * s, 9 * s], fill=(40, 70, 120, 255))
    d.ellipse([9 * s, 11 * s, 23 * s, 25 * s], fill=(230, 230, 235, 255))
    d.ellipse([12 * s, 14 * s, 20 * s, 22 * s], fill=(20, 30, 50, 255))
    d.ellipse([14 * s, 15 * s, 16.5 * s, 17.5 * s], fill=(200, 220, 255, 255))
    d.rectangle([25 * s, 11 * s, 28 * s, 13 * s], fill=(250, 200, 60, 255))
    return img


def logo():
    img = Image.new("RGB", (160, 27), (236, 233, 216))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 26, 26], fill=(40, 70, 120))
    d.polygon([(4, 22), (13, 4), (22, 22)], fill=(250, 200, 60))
    # "TORVANE" in blocky strokes, no font needed
    x = 32
    letters = {
        "T": [(0, 0, 10, 3), (4, 0, 7, 20)],
        "O": [(0, 0, 10, 3), (0, 17, 10, 20), (0, 0, 3, 20), (7, 0, 10, 20)],
        "R": [(0, 0, 3, 20), (0, 0, 10, 3), (7, 0, 10, 10), (0, 8, 10, 11), (6, 11, 10, 20)],
        "V": [(0, 0, 3, 14), (7, 0, 10, 14), (2, 13, 8, 20)],
        "A": [(0, 3, 3, 20), (7, 3, 10, 20), (0, 0, 10, 3), (0, 9, 10, 12)],
        "N": [(0, 0, 3, 20), (7, 0, 10, 20), (3, 3, 5, 10), (5, 10, 7, 17)],
        "E": [(0, 0, 3, 20), (0, 0, 10, 3), (0, 8, 8, 11), (0, 17, 10, 20)],
    }
    for ch in "TORVANE":
        for (a, b, c, e) in letters[ch]:
            d.rectangle([x + a, 4 + b, x + c - 1, 4 + e - 1], fill=(40, 70, 120))
        x += 17
    return img


if __name__ == "__main__":
    RES.mkdir(exist_ok=True)
    icon(32).save(RES / "icon128.png")
    icon(256).save(RES / "icon128-256.png")
    logo().save(RES / "logo137.png")
    # The shapes have hard edges: drawn at 16 pixels they break up, scaled
    # down from 256 they stay smooth.
    (RES / "icons").mkdir(exist_ok=True)
    big = icon(256)
    for n in ICON_SIZES:
        big.resize((n, n), Image.LANCZOS).save(RES / "icons" / f"kmv210-{n}.png")
