#!/usr/bin/env python3
"""Hovers the pointer over a control of the editor and waits for its tooltip:
the band beside the control, where the tip shows, must change over a
tooltip's area while the pointer rests. Usage: tooltip_shown.py WINDOW EDITOR_X EDITOR_Y [PNG]
(the PNG, if named, receives the band as last seen). Standard library, libX11
and xdotool only."""

import ctypes
import ctypes.util
import struct
import subprocess
import sys
import time
import zlib

# The LIVE button (editor coordinates) and the band where its tip shows: in the
# window's right half a tip opens to the left of the pointer and just below it.
# The band leaves out the button itself, which lights up under the pointer.
CONTROL = (945, 93)
BAND = (400, 96, 500, 28)  # x, y, width, height
REST = (500, 30)            # a point over the plain header background
MIN_CHANGED = 1500          # pixels: a tooltip of one line covers far more


class Screen:
    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the display")

    def grab(self, window, x, y, w, h):
        image = self.x11.XGetImage(self.display, window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            sys.exit("cannot read the window")
        rows = [[self.x11.XGetPixel(image, i, j) & 0xFFFFFF for i in range(w)] for j in range(h)]
        return rows


def write_png(path, rows):
    raw = b"".join(b"\0" + b"".join(struct.pack(">I", p)[1:] for p in row) for row in rows)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
                + chunk(b"IEND", b""))


def move(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y)], check=True)


def main():
    window, ex, ey = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    png = sys.argv[4] if len(sys.argv) > 4 else None
    screen = Screen()
    bx, by, bw, bh = BAND
    move(window, ex + REST[0], ey + REST[1])
    time.sleep(1.0)
    before = screen.grab(window, ex + bx, ey + by, bw, bh)

    move(window, ex + CONTROL[0], ey + CONTROL[1])
    changed, after = 0, before
    deadline = time.time() + 6.0
    while time.time() < deadline:
        time.sleep(0.3)
        after = screen.grab(window, ex + bx, ey + by, bw, bh)
        changed = sum(a != b for ra, rb in zip(after, before) for a, b in zip(ra, rb))
        if changed >= MIN_CHANGED:
            break
    if png:
        write_png(png, after)
    print(changed)
    sys.exit(0 if changed >= MIN_CHANGED else 1)


if __name__ == "__main__":
    main()
