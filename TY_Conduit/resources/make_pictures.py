#!/usr/bin/env python3
"""Draws the HotSync action dialog's pictures and the conduit's icon.

  synchronize.bmp  54 x 26, 256 colours: a handheld and a PC, arrows both ways
  do_nothing.bmp   54 x 26, 256 colours: a handheld and a PC, a pause sign between
  conduit.ico      32 x 32, 32-bit: two arrows in a circle

The pictures' background is teal (red 0, green 128, blue 128), which the dialog
replaces by the button-face colour. Run it in this folder; the files are
committed, so the build does not need Python.
"""
import struct

W, H = 54, 26
PALETTE = [(0, 128, 128), (0, 0, 0), (255, 255, 255), (128, 128, 128), (192, 192, 192),
           (0, 0, 160), (0, 160, 0), (200, 0, 0)]
TEAL, BLACK, WHITE, GREY, SILVER, BLUE, GREEN, RED = range(8)


def canvas():
    return [[TEAL] * W for _ in range(H)]


def rect(img, x0, y0, x1, y1, colour, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = y in (y0, y1) or x in (x0, x1)
            if edge:
                img[y][x] = colour
            elif fill is not None:
                img[y][x] = fill


def devices(img):
    rect(img, 2, 4, 13, 23, BLACK, SILVER)     # handheld
    rect(img, 4, 6, 11, 15, BLACK, GREEN)      # its screen
    for x in (5, 8, 10):
        img[19][x] = BLACK                     # buttons
    rect(img, 34, 3, 51, 16, BLACK, SILVER)    # monitor
    rect(img, 36, 5, 49, 14, BLACK, BLUE)      # its screen
    rect(img, 40, 17, 45, 18, BLACK, GREY)     # stand
    rect(img, 36, 19, 49, 22, BLACK, SILVER)   # base


def arrows(img):
    for x in range(17, 31):
        img[9][x] = RED
        img[16][x] = RED
    for d in range(1, 4):                      # right-pointing head, top
        img[9 - d][30 - d] = RED
        img[9 + d][30 - d] = RED
    for d in range(1, 4):                      # left-pointing head, bottom
        img[16 - d][17 + d] = RED
        img[16 + d][17 + d] = RED


def pause(img):
    rect(img, 20, 7, 22, 18, BLACK, RED)
    rect(img, 26, 7, 28, 18, BLACK, RED)


def write_bmp(path, img):
    row = (W + 3) & ~3
    pixels = b"".join(bytes(img[y]) + b"\0" * (row - W) for y in range(H - 1, -1, -1))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE) + b"\0" * 4 * (256 - len(PALETTE))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


def write_icon(path):
    size = 32
    rgba = []
    for y in range(size):
        for x in range(size):
            dx, dy = x - 15.5, y - 15.5
            r2 = dx * dx + dy * dy
            if r2 <= 15.5 ** 2:
                colour = (0, 128, 128, 255)
                if 9 <= y <= 11 and 8 <= x <= 23 or 20 <= y <= 22 and 8 <= x <= 23:
                    colour = (255, 255, 255, 255)
                if abs(y - 10) <= 23 - x and x >= 20 and 6 <= y <= 14:
                    colour = (255, 255, 255, 255)
                if abs(y - 21) <= x - 8 and x <= 11 and 17 <= y <= 25:
                    colour = (255, 255, 255, 255)
            else:
                colour = (0, 0, 0, 0)
            rgba.append(colour)
    xor = b"".join(bytes((b, g, r, a)) for y in range(size - 1, -1, -1)
                   for (r, g, b, a) in rgba[y * size:(y + 1) * size])
    and_mask = b"\0" * (size * size // 8)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask),
                       0, 0, 0, 0)
    image = info + xor + and_mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


sync = canvas()
devices(sync)
arrows(sync)
write_bmp("synchronize.bmp", sync)
idle = canvas()
devices(idle)
pause(idle)
write_bmp("do_nothing.bmp", idle)
write_icon("conduit.ico")
