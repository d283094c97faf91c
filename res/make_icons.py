#!/usr/bin/env python3
"""Draws the project's small icons as 16-colour .ico files (run from anywhere; writes next to
this script). Each picture is a text grid: one character per pixel, a key into PALETTE."""
import os
import struct

# The standard 16-colour palette, as (blue, green, red, reserved).
PALETTE = [
    (0, 0, 0, 0), (0, 0, 128, 0), (0, 128, 0, 0), (0, 128, 128, 0),
    (128, 0, 0, 0), (128, 0, 128, 0), (128, 128, 0, 0), (192, 192, 192, 0),
    (128, 128, 128, 0), (0, 0, 255, 0), (0, 255, 0, 0), (0, 255, 255, 0),
    (255, 0, 0, 0), (255, 0, 255, 0), (255, 255, 0, 0), (255, 255, 255, 0),
]
# '.' is transparent; the others index PALETTE.
KEYS = {'k': 0, 'y': 3, 'g': 8, 'l': 7, 'Y': 11, 'w': 15, 'o': 6, 'B': 4, 'b': 12}

# Icon 202: an open folder, the face of the path box's browse button.
BROWSE_FOLDER = [
    "................",
    "................",
    "..kkkk..........",
    ".kYwYwk.........",
    ".kwYwYkkkkkkk...",
    ".kYwYwYwYwYwk...",
    ".kwYwYwYwYwYk...",
    ".kYwYkkkkkkkkkkk",
    ".kwYkyyyyyyyyyyk",
    ".kYkyyyyyyyyyyk.",
    ".kwkyyyyyyyyyyk.",
    ".kkyyyyyyyyyyk..",
    ".kkyyyyyyyyyyk..",
    ".kkkkkkkkkkkk...",
    "................",
    "................",
]


# Icon 206: an open yellow folder holding a blue sheet, shown by the replace-confirmation dialog.
REPLACE_FOLDER = [
    "................................",
    "................................",
    ".........BBBBBBBBBBBBBBBBB......",
    ".........BbbbbbbbbbbbbbbbB......",
    ".........BbbbbbbbbbbbbbbbB......",
    "..kkkkkkkBbbbbbbbbbbbbbbbB......",
    "..kYYYYYYBbbwwwwwwwwwwwbbB......",
    "..kYYYYYYBbbbbbbbbbbbbbbbB......",
    "..kYyyyyyBbbbbbbbbbbbbbbbB......",
    "..kYyyyyyBbbwwwwwwwwwwwbbB......",
    "..kYyyyyyBbbbbbbbbbbbbbbbB......",
    "..kYyyyyyBbbbbbbbbbbbbbbbB......",
    "..kYyyyyyBbbwwwwwwwwwwwbbB......",
    "..kYyyyyyBbbbbbbbbbbbbbbbB......",
    "..kYyyyykkkkkkkkkkkkkkkkkkkkkkkk",
    "..kYyyyykwwwwwwwwwwwwwwwwwwwwwYk",
    "..kYyyykwYYYYYYYYYYYYYYYYYYYYYk.",
    "..kYyyykwYYYYYYYYYYYYYYYYYYYYYk.",
    "..kYyykYYYYYYYYYYYYYYYYYYYYYYk..",
    "..kYyykYYYYYYYYYYYYYYYYYYYYYYk..",
    "..kYykYYYYYYYYYYYYYYYYYYYYYYk...",
    "..kYykYYYYYYYYYYYYYYYYYYYYYYk...",
    "..kYkYYYYYYYYYYYYYYYYYYYYYYk....",
    "..kYkYYYYYYYYYYYYYYYYYYYYYYk....",
    "..kkYYYYYYYYYYYYYYYYYYYYYYk.....",
    "..kkYYYYYYYYYYYYYYYYYYYYYYk.....",
    "..kYYYYYYYYYYYYYYYYYYYYYYk......",
    "..kkkkkkkkkkkkkkkkkkkkkkkk......",
    "................................",
    "................................",
    "................................",
    "................................",
]


def dib_4bpp(rows, with_mask):
    """A bottom-up 16-colour DIB of the grid; icons carry an AND mask after the pixels."""
    width, height = len(rows[0]), len(rows)
    xor = bytearray()
    and_mask = bytearray()
    for row in reversed(rows):  # bottom-up DIB
        pixels = [KEYS.get(ch, 0) for ch in row]
        line = bytearray((pixels[i] << 4) | pixels[i + 1] for i in range(0, width, 2))
        xor += line + bytes(-len(line) % 4)  # rows padded to 32 bits
        bits = 0
        for i, ch in enumerate(row):
            if ch == '.':
                bits |= 0x80000000 >> i
        and_mask += struct.pack('>I', bits)  # one 32-bit row: up to 32 mask bits
    if not with_mask:
        and_mask = bytearray()
    header = struct.pack('<IiiHHIIiiII', 40, width, height * (2 if with_mask else 1), 1, 4, 0,
                         len(xor) + len(and_mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', *c) for c in PALETTE)
    return header + palette + bytes(xor) + bytes(and_mask)


def ico(images):
    """An .ico file holding one 16-colour image per grid."""
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b''
    for rows in images:
        image = dib_4bpp(rows, True)
        size = len(rows)
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def ico_4bpp(rows):
    return ico([rows])


def bmp_4bpp(rows):
    """A 16-colour .bmp file of the grid ('.' drawn in the palette's black)."""
    dib = dib_4bpp(rows, False)
    return struct.pack('<2sIHHI', b'BM', 14 + len(dib), 0, 0, 14 + 40 + 64) + dib


def upload_picture(width, height, background):
    """The control's picture: a blue arrow rising out of a grey tray."""
    grid = [[background] * width for _ in range(height)]
    mid = width // 2
    shaft = max(1, width // 8)
    head = height // 2 - 1
    for y in range(1, head + 1):  # arrow head, widening downwards
        for x in range(mid - y, mid + y):
            if 0 <= x < width:
                grid[y][x] = 'b'
    for y in range(head + 1, height * 3 // 4):  # shaft
        for x in range(mid - shaft, mid + shaft):
            grid[y][x] = 'b'
    for y in range(height * 3 // 4, height - 1):  # tray
        for x in range(1, width - 1):
            grid[y][x] = 'g' if y < height - 2 else 'k'
    return [''.join(row) for row in grid]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'browse_folder.ico'), 'wb') as out:
        out.write(ico_4bpp(BROWSE_FOLDER))
    # Icon 1 and toolbox bitmap 1: the control's own picture.
    with open(os.path.join(here, 'zelkor.ico'), 'wb') as out:
        out.write(ico([upload_picture(32, 32, '.'), upload_picture(16, 16, '.')]))
    with open(os.path.join(here, 'zelkor_toolbox.bmp'), 'wb') as out:
        out.write(bmp_4bpp(upload_picture(16, 15, 'l')))
    os.makedirs(os.path.join(here, 'icons'), exist_ok=True)
    with open(os.path.join(here, 'icons', 'replace_folder.ico'), 'wb') as out:
        out.write(ico_4bpp(REPLACE_FOLDER))


if __name__ == '__main__':
    main()
