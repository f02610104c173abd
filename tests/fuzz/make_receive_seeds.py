#!/usr/bin/env python3
"""Writes the seed inputs of FuzzReceivePath into corpus/FuzzReceivePath/:
whole exchanges in both modes, cut into passes at different places, a reset
with its banner, the power-on banner, a length of 0, replies with the wrong
serial number. The input format is described at the top of
FuzzReceivePath.cpp. Run once; the fuzzer adds what it finds worth keeping."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FEED, PASS, PUSH, POP, CLEARQ, FLAGS, WORKER, CLEARBUF = range(8)
CMD_RESET, CMD_PHOTO, CMD_STOP, CMD_LENGTH, CMD_BUF512, CMD_TOTAL = 1, 2, 3, 4, 5, 6
BANNER = b"Init end\r\n"


def id_byte(cmd):
    return cmd - 1  # the target pushes 1 + b % 13


def feed(data, piece=255):
    out = b""
    for i in range(0, len(data), piece):
        chunk = data[i:i + piece]
        out += bytes([FEED, len(chunk)]) + chunk
    return out


def header(blocks, sn, queue=(), flags=0):
    return bytes([1 if blocks else 0, sn, len(queue)] + [id_byte(c) for c in queue] + [flags])


def mark(sn):
    return bytes([0x76, sn, 0x32, 0, 0])


def picture(n):
    p = bytearray((i * 29 + 3) & 0xFF for i in range(n))
    p[0:2] = b"\xff\xd8"
    p[-2:] = b"\xff\xd9"
    return bytes(p)


def exchange(sn, blocks, size, piece):
    """A whole picture exchange, as the window and the camera run it."""
    pic = picture(size)
    ops = bytes([PUSH, id_byte(CMD_PHOTO)]) + feed(bytes([0x76, sn, 0x36, 0, 0]), piece) + bytes([PASS])
    ops += feed(bytes([0x76, sn, 0x34, 0, 4]) + size.to_bytes(4, "big"), piece) + bytes([PASS, WORKER])
    reads = [(a, min(512, size - a)) for a in range(0, size, 512)] if blocks else [(0, size)]
    for i, (a, n) in enumerate(reads):
        ops += feed(mark(sn) + pic[a:a + n] + mark(sn), piece) + bytes([PASS, PASS])
        if i + 1 < len(reads):
            ops += bytes([WORKER])
    ops += feed(bytes([0x76, sn, 0x36, 0, 0]), piece) + bytes([PASS])
    return ops


def save(name, data):
    path = os.path.join(HERE, "corpus", "FuzzReceivePath")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


save("whole-one-pass", header(False, 0) + exchange(0, False, 700, 255))
save("whole-split", header(False, 5) + exchange(5, False, 600, 3))
save("blocks", header(True, 0) + exchange(0, True, 1100, 255))
save("blocks-sn76", header(True, 0x76) + exchange(0x76, True, 530, 7))
save("reset-banner", header(False, 0) + bytes([PUSH, id_byte(CMD_RESET)]) +
     feed(bytes([0x76, 0, 0x26, 0]) + b"Hello\r\nIni", 4) + bytes([PASS]) + feed(b"t end\r\n") + bytes([PASS]))
save("power-on-banner", header(False, 0) + feed(b"ABC" + BANNER) + bytes([PASS]))
save("zero-length", header(False, 0, [CMD_LENGTH]) + feed(bytes([0x76, 0, 0x34, 0, 4, 0, 0, 0, 0])) + bytes([PASS]))
save("wrong-sn", header(False, 1, [CMD_PHOTO]) + feed(bytes([0x76, 2, 0x36, 0, 0])) + bytes([PASS, POP, PASS]))
save("tail-first", header(False, 0, [CMD_TOTAL], flags=3) + feed(bytes([0x76, 0, 0x76]) + mark(0)) +
     bytes([PASS, PASS, CLEARBUF, CLEARQ]))
