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


def ico_4bpp(rows):
    size = len(rows)  # 16: the mask rows below assume at most 32 pixels
    xor = bytearray()
    and_mask = bytearray()
    for row in reversed(rows):  # bottom-up DIB
        pixels = [KEYS.get(ch, 0) for ch in row]
        for i in range(0, size, 2):
            xor.append((pixels[i] << 4) | pixels[i + 1])
        bits = 0
        for i, ch in enumerate(row):
            if ch == '.':
                bits |= 0x80000000 >> i
        and_mask += struct.pack('>I', bits)  # one 32-bit row: 16 mask bits, then padding
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(xor) + len(and_mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', *c) for c in PALETTE)
    image = header + palette + bytes(xor) + bytes(and_mask)
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), 22)
    return directory + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'browse_folder.ico'), 'wb') as out:
        out.write(ico_4bpp(BROWSE_FOLDER))
    os.makedirs(os.path.join(here, 'icons'), exist_ok=True)
    with open(os.path.join(here, 'icons', 'replace_folder.ico'), 'wb') as out:
        out.write(ico_4bpp(REPLACE_FOLDER))


if __name__ == '__main__':
    main()
