#!/usr/bin/env python3
"""Writes the seed inputs of the fuzzers into corpus/<fuzzer>/ (small BMPs of
every depth and header kind; small JPEGs: colour, grey, progressive, 4:4:4,
CMYK). Run once; the fuzzers add what they find worth keeping."""
import io
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def save(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def picture(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 50) % 256, (y * 70) % 256, (x * y * 9) % 256) for y in range(h) for x in range(w)])
    return im


def encoded(im, fmt, **kw):
    out = io.BytesIO()
    im.save(out, fmt, **kw)
    return out.getvalue()


def core_bmp(w, h):
    # A 12-byte header, 24 bits: ReadBmp must refuse it.
    row = (w * 3 + 3) // 4 * 4
    pixels = bytes(row * h)
    head = struct.pack("<IHHHH", 12, w, h, 1, 24)
    return struct.pack("<2sIHHI", b"BM", 14 + 12 + len(pixels), 0, 0, 26) + head + pixels


im = picture(7, 5)
save("FuzzReadBmp", "rgb24.bmp", encoded(im, "BMP"))
save("FuzzReadBmp", "rgba32.bmp", encoded(im.convert("RGBA"), "BMP"))
save("FuzzReadBmp", "p8.bmp", encoded(im.convert("P", palette=Image.ADAPTIVE, colors=12), "BMP"))
save("FuzzReadBmp", "l8.bmp", encoded(im.convert("L"), "BMP"))
save("FuzzReadBmp", "mono1.bmp", encoded(im.convert("1"), "BMP"))
save("FuzzReadBmp", "core12.bmp", core_bmp(3, 2))

save("FuzzJpegLoad", "rgb.jpg", encoded(picture(16, 8), "JPEG", quality=80))
save("FuzzJpegLoad", "grey.jpg", encoded(picture(9, 9).convert("L"), "JPEG", quality=60))
save("FuzzJpegLoad", "progressive.jpg", encoded(picture(17, 11), "JPEG", quality=70, progressive=True))
save("FuzzJpegLoad", "subsampled444.jpg", encoded(picture(8, 16), "JPEG", quality=90, subsampling=0))
save("FuzzJpegLoad", "cmyk.jpg", encoded(picture(8, 8).convert("CMYK"), "JPEG", quality=75))
