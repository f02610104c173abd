#!/usr/bin/env python3
"""Pictures made and read by Pillow, the independent reference of the image tests.

  jpegs DIR                       the decoder's test JPEGs and Pillow's decodings
  jpeg OUT MODE W H QUALITY PROG  one JPEG (MODE RGB or L, PROG 0 or 1)
  decode IN OUT                   any picture Pillow reads -> raw RGB bytes
  bmp OUT MODE W H                a BMP from Pillow (MODE RGB, P or P20)

Raw RGB files hold width*height*3 bytes, top row first. Every picture is a
deterministic pattern with gradients, edges and noise, like a camera image.
"""
import math
import random
import sys

from PIL import Image

SIZES = [(1, 7), (5, 3), (321, 17), (320, 240), (640, 480)]


def pattern(w, h, mode):
    rnd = random.Random(w * 7919 + h)
    data = []
    for y in range(h):
        for x in range(w):
            r = (x * 255) // max(1, w - 1)
            g = (y * 255) // max(1, h - 1)
            b = int(128 + 100 * math.sin((x + 2 * y) / 9.0))
            if (x // 40 + y // 40) % 2:
                r = 255 - r
            n = rnd.randint(-12, 12)
            data.append(tuple(max(0, min(255, c + n)) for c in (r, g, b)))
    im = Image.new("RGB", (w, h))
    im.putdata(data)
    return im if mode == "RGB" else im.convert("L")


def write_jpeg(path, mode, w, h, quality, progressive):
    pattern(w, h, mode).save(path, "JPEG", quality=quality, progressive=bool(progressive))


def decode(src, dst):
    with Image.open(src) as im:
        im.load()
        rgb = im.convert("RGB")
    with open(dst, "wb") as f:
        f.write(rgb.tobytes())


def jpegs(folder):
    for mode in ("RGB", "L"):
        for prog in (0, 1):
            for w, h in SIZES:
                base = "%s/%s_%d_%dx%d" % (folder, mode, prog, w, h)
                write_jpeg(base + ".jpg", mode, w, h, 85, prog)
                decode(base + ".jpg", base + ".rgb")


def bmp(path, mode, w, h):
    im = pattern(w, h, "RGB")
    if mode == "P":
        im = im.convert("P", palette=Image.ADAPTIVE, colors=256)
    elif mode == "P20":  # a short colour table: Pillow writes biClrUsed 20
        im = im.convert("P", palette=Image.ADAPTIVE, colors=20)
        im.putpalette(im.getpalette()[:60])
    im.save(path, "BMP")


def main(argv):
    cmd = argv[1]
    if cmd == "jpegs":
        jpegs(argv[2])
    elif cmd == "jpeg":
        write_jpeg(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6]), int(argv[7]))
    elif cmd == "decode":
        decode(argv[2], argv[3])
    elif cmd == "bmp":
        bmp(argv[2], argv[3], int(argv[4]), int(argv[5]))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
