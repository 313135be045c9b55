#!/usr/bin/env python3
"""Reads a window's pixels from the X server and finds the editor in it by its
header divider: a 980 px run of the edge colour, 66 px below the editor's top
and 10 px in from its left. Prints the editor's bounds as x y width height.
Only the standard library and libX11 are used."""

import ctypes
import ctypes.util
import sys

EDGE, BG = 0x2D313A, 0x131519


def grab(window):
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                     ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    image = x11.XGetImage(display, window, 0, 0, w.value, h.value, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        sys.exit("cannot read the window")
    rows = [[x11.XGetPixel(image, i, j) & 0xFFFFFF for i in range(w.value)] for j in range(h.value)]
    return rows, w.value, h.value


def main():
    rows, width, height = grab(int(sys.argv[1], 0))
    for j, row in enumerate(rows):
        i = 0
        while i < width:
            if row[i] != EDGE:
                i += 1
                continue
            start = i
            while i < width and row[i] == EDGE:
                i += 1
            if i - start < 900:
                continue
            ox, oy = start - 10, j - 66
            ew = (i - start) + 20
            # The editor's height: the background runs down its left margin to its bottom edge.
            eh = 0
            while oy + eh < height and rows[oy + eh][ox + 2] == BG:
                eh += 1
            if ox >= 0 and oy >= 0:
                print(ox, oy, ew, eh)
                return
    sys.exit("no editor header in the window")


if __name__ == "__main__":
    main()
