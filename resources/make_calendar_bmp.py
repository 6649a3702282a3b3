#!/usr/bin/env python3
"""Draws CALENDARBMP, the date edit's button picture: a 16 x 16 tear-off
calendar page, stored as an uncompressed 8-bit (256-colour palette) BMP."""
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

def write(path):
    px = draw()
    row_bytes = W  # 16 bytes: already a multiple of 4
    image = b"".join(bytes(px[y]) for y in reversed(range(H)))  # bottom-up rows
    palette = b"".join(
        struct.pack("<BBBB", b, g, r, 0)
        for r, g, b in (PALETTE.get(i, (0, 0, 0)) for i in range(256)))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, row_bytes * H, 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + image)

if __name__ == "__main__":
    write(sys.argv[1] if len(sys.argv) > 1 else "CALENDARBMP.bmp")
