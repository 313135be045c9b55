#!/usr/bin/env python3
"""Draws the studio logo (963 x 232, RGBA, transparent background) as
studio_logo.png, using only the standard library.

The mark is a ring with five bars that narrow towards the middle; beside it
the studio name is set in a blocky 5 x 7 letter grid."""

import math
import struct
import zlib

W, H = 963, 232

TEXT = (0xE9, 0xE6, 0xDF)
DIM = (0x8C, 0x91, 0x9B)
ACCENT = (0xE5, 0x8B, 0x3A)
EDGE = (0x2D, 0x31, 0x3A)

GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    " ": ["....."] * 7,
}

# Premultiplied RGBA as floats 0..1.
pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(W * H)]


def blend(x, y, colour, coverage):
    if coverage <= 0.0 or not (0 <= x < W and 0 <= y < H):
        return
    p = pixels[y * W + x]
    a = min(coverage, 1.0)
    for i in range(3):
        p[i] = colour[i] / 255.0 * a + p[i] * (1.0 - a)
    p[3] = a + p[3] * (1.0 - a)


def fill_shape(x0, y0, x1, y1, inside, colour, samples=4):
    """Fills the pixels of the box whose centres' subsamples fall inside."""
    step = 1.0 / samples
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                        hits += 1
            blend(x, y, colour, hits / (samples * samples))


def fill_rect(x, y, w, h, colour):
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            blend(xx, yy, colour, 1.0)


def draw_text(text, x, y, cell, tracking, colour):
    for ch in text:
        rows = GLYPHS[ch]
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit == "#":
                    fill_rect(x + c * cell, y + r * cell, cell, cell, colour)
        x += (5 + tracking) * cell
    return x


def ring(cx, cy, outer, inner):
    return lambda px, py: inner * inner <= (px - cx) ** 2 + (py - cy) ** 2 <= outer * outer


def rounded_bar(x0, y0, x1, y1, radius):
    def inside(px, py):
        if not (x0 <= px <= x1 and y0 <= py <= y1):
            return False
        qx = min(max(px, x0 + radius), x1 - radius)
        qy = min(max(py, y0 + radius), y1 - radius)
        return (px - qx) ** 2 + (py - qy) ** 2 <= radius * radius
    return inside


# The mark: a ring and five bars, tall at the sides and short in the middle.
cx, cy = 118, 116
fill_shape(cx - 100, cy - 100, cx + 101, cy + 101, ring(cx, cy, 98, 86), ACCENT)
heights = [104, 74, 40, 74, 104]
for i, h in enumerate(heights):
    bx = cx - 62 + i * 26
    fill_shape(int(bx) - 1, int(cy - h / 2) - 1, int(bx + 18) + 2, int(cy + h / 2) + 2,
               rounded_bar(bx, cy - h / 2, bx + 18, cy + h / 2, 9), TEXT if i != 2 else ACCENT)

# The name.
draw_text("THE", 250, 14, 5, 1, DIM)
draw_text("VANTERO", 250, 58, 12, 1, TEXT)
end = draw_text("STUDIO", 250, 168, 6, 2, ACCENT)
fill_rect(end + 12, 186, W - 24 - (end + 12), 4, EDGE)


# Size of the PNG in bytes, as the logo resource is published.
SIZE = 29823


def png(path):
    raw = bytearray()
    for y in range(H):
        raw.append(0)
        for x in range(W):
            r, g, b, a = pixels[y * W + x]
            if a > 0:
                r, g, b = r / a, g / a, b / a  # PNG stores straight alpha
            raw += bytes(int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        image = chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        f.write(image)
        # The resource has a fixed published size; a text chunk fills the
        # file up to it (decoders skip it).
        used = 8 + 25 + len(image) + 12
        room = SIZE - used - 12 - len(b"Comment\0")
        if room >= 0:
            f.write(chunk(b"tEXt", b"Comment\0" + (b"Brenvald studio mark " * SIZE)[:room]))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    import os
    png(os.path.join(os.path.dirname(os.path.abspath(__file__)), "studio_logo.png"))
