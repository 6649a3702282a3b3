#!/usr/bin/env python3
"""Draws CALENDARBMP, the date edit's button picture: a 16 x 16 tear-off
calendar page, stored as an uncompressed 8-bit (256-colour palette) BMP, and
CALENDARBMP@2x, the same page drawn anew at 32 x 32 for screens of double
pixel density (finer lines, not the small picture enlarged).

Usage: make_calendar_bmp.py [CALENDARBMP.bmp [CALENDARBMP@2x.bmp]]"""
import struct
import sys

W = H = 16
# Palette indices used by the drawing; the rest of the 256 entries stay black.
PALETTE = {
    0: (255, 0, 255),   # background (magenta, the classic transparent key)
    1: (64, 64, 64),    # frame
    2: (200, 40, 40),   # header band
    3: (255, 255, 255), # page
    4: (150, 150, 150), # days
    5: (30, 90, 200),   # today
    6: (240, 240, 240), # rings
}

def draw():
    px = [[0] * W for _ in range(H)]
    for y in range(1, 15):
        for x in range(1, 15):
            px[y][x] = 3
    for x in range(1, 15):
        px[1][x] = px[14][x] = 1
    for y in range(1, 15):
        px[y][1] = px[y][14] = 1
    for y in range(2, 5):
        for x in range(2, 14):
            px[y][x] = 2
    for x in (4, 11):
        px[0][x] = px[1][x] = px[2][x] = 6
    for row, y in enumerate((6, 8, 10, 12)):
        for col, x in enumerate((3, 5, 7, 9, 11)):
            px[y][x] = px[y][x + 1] = 4
    px[10][7] = px[10][8] = px[11][7] = px[11][8] = 5
    return px

def draw2x():
    n = 2 * W
    px = [[0] * n for _ in range(n)]
    # The page, its one-pixel frame (half as thick as the small picture's).
    for y in range(2, 30):
        for x in range(2, 30):
            px[y][x] = 3
    for x in range(2, 30):
        px[2][x] = px[29][x] = 1
    for y in range(2, 30):
        px[y][2] = px[y][29] = 1
    # The header band under the top edge.
    for y in range(3, 10):
        for x in range(3, 29):
            px[y][x] = 2
    # Two binder rings, outlined, reaching above the page.
    for cx in (9, 22):
        for y in range(0, 6):
            px[y][cx - 1] = px[y][cx + 1] = 1
            px[y][cx] = 6
    # Four weeks of five days, each day a 3 x 2 block with gaps between.
    for y in (12, 16, 20, 24):
        for x in (5, 10, 15, 20, 25):
            for dy in range(2):
                for dx in range(3):
                    px[y + dy][x + dx] = 4
    # Today: its day and a one-pixel border around it.
    for y in range(19, 23):
        for x in range(14, 19):
            px[y][x] = 5
    return px

def write(path, px=None):
    px = px or draw()
    h, w = len(px), len(px[0])
    row_bytes = w  # 16 or 32 bytes: already a multiple of 4
    image = b"".join(bytes(px[y]) for y in reversed(range(h)))  # bottom-up rows
    palette = b"".join(
        struct.pack("<BBBB", b, g, r, 0)
        for r, g, b in (PALETTE.get(i, (0, 0, 0)) for i in range(256)))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, row_bytes * h, 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + image)

if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else "CALENDARBMP.bmp")
    write(sys.argv[2] if len(sys.argv) > 2 else "CALENDARBMP@2x.bmp", draw2x())
