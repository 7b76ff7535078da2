#!/usr/bin/env python3
"""Writes the seed corpora of the image reader fuzz targets: a few tiny, valid pictures per
reader (fuzz/corpus/tga, bmp, pcx, scx) and a palette file (fuzz/corpus/pal), each covering one
decoding path. Run from anywhere; the files land beside this script."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(reader, name, data):
    folder = os.path.join(HERE, reader)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def tga(type_, w, h, depth, desc, body, idlen=0, cmap=(0, 0, 0, 0)):
    maptype, first, length, bits = cmap
    head = struct.pack("<BBBHHBHHHHBB", idlen, maptype, type_, first, length, bits, 0, 0, w, h,
                       depth, desc)
    return head + b"ID"[:idlen] + bytes(body)


def tga_seeds():
    bgr = [0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0]
    write("tga", "plain24_top.tga", tga(2, 2, 2, 24, 0x20, bgr))
    write("tga", "plain16_bottomright.tga", tga(2, 2, 1, 16, 0x10, [0x00, 0x7C, 0xE0, 0x03]))
    write("tga", "plain32.tga", tga(2, 1, 1, 32, 0x28, [1, 2, 3, 4]))
    write("tga", "rle24_rows.tga", tga(10, 3, 2, 24, 0x00, [0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9]))
    write("tga", "rle_grey.tga", tga(11, 4, 2, 8, 0x20, [0x87, 0x80]))
    cmap = [v for k in range(4) for v in (k * 60, 255 - k * 60, 128)]
    write("tga", "mapped_first16.tga",
          tga(1, 2, 2, 8, 0x20, cmap + [16, 17, 18, 19], idlen=2, cmap=(1, 16, 4, 24)))
    write("tga", "rle_mapped16.tga",
          tga(9, 2, 2, 8, 0x20, [0x00, 0x7C, 0x1F, 0x00] + [0x81, 0, 0x81, 1], cmap=(1, 0, 2, 16)))


def bmp(w, h, bpp, rows, compression=0, between=b"", colours=0, headersize=40):
    offset = 54 + len(between)
    head = b"BM" + struct.pack("<IHHI", 0, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", headersize, w, h, 1, bpp, compression, 0, 0, 0, colours, 0)
    return head + info + between + b"".join(rows)


def bmp_seeds():
    table = lambda cols: b"".join(struct.pack("<BBBB", c & 255, (c >> 8) & 255, c >> 16, 0) for c in cols)
    write("bmp", "mono.bmp", bmp(10, 2, 1, [b"\xB0\x40\x00\x00", b"\x0F\xC0\x00\x00"],
                                  between=table([0, 0xFFFFFF]), colours=2))
    write("bmp", "nibbles.bmp", bmp(3, 1, 4, [b"\x1F\x20\x00\x00"],
                                     between=table(range(0, 0x111111 * 16, 0x111111))))
    write("bmp", "indexed_topdown.bmp", bmp(2, -2, 8, [b"\x00\x01\x00\x00", b"\x02\x00\x00\x00"],
                                              between=table([0x102030, 0x405060, 0x708090]), colours=3))
    write("bmp", "rgb565.bmp", bmp(2, 1, 16, [b"\x00\xF8\xE0\x07"], compression=3,
                                    between=struct.pack("<III", 0xF800, 0x07E0, 0x001F)))
    write("bmp", "bgr24.bmp", bmp(1, 2, 24, [b"\x11\x22\x33\x00", b"\x44\x55\x66\x00"]))
    write("bmp", "bgra32.bmp", bmp(1, 1, 32, [b"\x11\x22\x33\x44"]))


def pcx_header(w, h, planes, bpl):
    head = bytearray(128)
    head[0:4] = b"\x0A\x05\x01\x08"
    struct.pack_into("<HHHH", head, 4, 0, 0, w - 1, h - 1)
    head[65] = planes
    struct.pack_into("<H", head, 66, bpl)
    return bytes(head)


def pcx_seeds():
    palette = b"\x0C" + b"".join(bytes((i, 255 - i, i // 2)) for i in range(256))
    write("pcx", "indexed.pcx", pcx_header(5, 2, 1, 6) + b"\xC3\x05\x3F\x01\x00\xC6\x07" + palette)
    write("pcx", "planes24.pcx", pcx_header(3, 2, 3, 4) + b"\x10\xC4\x20\x30\x31\xC4\x40\xCC\x50\x51")


def scx_seeds():
    palette = b"".join(bytes((i & 63, (i >> 1) & 63, 63 - (i & 63))) for i in range(256))
    write("scx", "small.scx", b"RIX3" + struct.pack("<HHH", 3, 2, 0xAF) + palette + bytes([0, 1, 2, 61, 62, 255]))


def pal_seeds():
    write("pal", "game.pal", bytes((i * 7) & 255 for i in range(768)))


if __name__ == "__main__":
    tga_seeds()
    bmp_seeds()
    pcx_seeds()
    scx_seeds()
    pal_seeds()
