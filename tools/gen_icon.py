#!/usr/bin/env python3
"""Draws the program icon and writes it as an .ico file.

The art is a parcel, opened, with a green arrow rising out of it: what a
self-extractor does.  It is drawn in the sixteen colours of the standard
palette, 32x32 and 16x16, so that every Windows since 95 shows it as drawn;
both images together with their directory come to about 1 KB of the stub.

    gen_icon.py --output OUT.ico [--preview OUT.png]

--preview also writes both images, enlarged eight times on a grey ground, as
a PPM picture to look at.  It needs nothing beyond Python 3 and its zlib module.
"""
import argparse
import struct
import zlib

# The standard sixteen-colour palette, in the order every 4-bit icon uses.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, OLIVE, GREY, DARK_GREY, GREEN, YELLOW, WHITE = 0, 2, 3, 7, 8, 10, 11, 15
CLEAR = None


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = colour

    def polygon(self, points, fill, outline=None):
        """Fills the pixels whose centres lie inside the polygon, then draws
        its edges."""
        for y in range(self.size):
            cy = y + 0.5
            xs = []
            for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
                if (y0 <= cy < y1) or (y1 <= cy < y0):
                    xs.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(self.size):
                    if a <= x + 0.5 < b:
                        self.put(x, y, fill)
        if outline is not None:
            for p, q in zip(points, points[1:] + points[:1]):
                self.line(p, q, outline)

    def line(self, p, q, colour):
        (x0, y0), (x1, y1) = p, q
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) or 1
        for i in range(steps + 1):
            t = i / steps
            self.put(int(round(x0 + (x1 - x0) * t - 0.001)), int(round(y0 + (y1 - y0) * t - 0.001)),
                     colour)


def draw(size):
    """The same picture at any size: coordinates are in 32ths of the side."""
    c = Canvas(size)
    k = (size - 1) / 31.0

    def pts(*xy):
        return [(x * k, y * k) for x, y in zip(xy[0::2], xy[1::2])]

    # The parcel: front, right side, and the open top's inside.
    c.polygon(pts(2, 15, 20, 15, 20, 30, 2, 30), OLIVE, BLACK)
    c.polygon(pts(20, 15, 28, 10, 28, 25, 20, 30), DARK_GREY, BLACK)
    c.polygon(pts(2, 15, 10, 10, 28, 10, 20, 15), BLACK, BLACK)
    # The flaps, folded back.
    c.polygon(pts(2, 15, 0, 9, 8, 5, 10, 10), YELLOW, BLACK)
    c.polygon(pts(28, 10, 31, 5, 23, 4, 20, 10), YELLOW, BLACK)
    # A strip of tape down the front.
    c.polygon(pts(9, 15, 13, 15, 13, 30, 9, 30), GREY, BLACK)
    # The arrow, rising out of the parcel.
    c.polygon(pts(12, 13, 12, 8, 8, 8, 15, 0, 22, 8, 18, 8, 18, 13), GREEN, DARK_GREEN)
    return c


def dib(canvas):
    """One icon image: BITMAPINFOHEADER, the palette, the colour rows and the
    transparency mask, both bottom-up and padded to four bytes a row."""
    n = canvas.size
    colour_row = (n * 4 + 31) // 32 * 4
    mask_row = (n + 31) // 32 * 4
    colours = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):
        row = canvas.px[y]
        line = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, v in enumerate(row):
            if v is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                v = 0
            line[x // 2] |= v << (4 if x % 2 == 0 else 0)
        colours += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, len(colours) + len(mask), 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def ico(canvases):
    images = [dib(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.size % 256, c.size % 256, 16, 0, 1, 4, len(image), at)
        at += len(image)
    return out + b"".join(images)


def preview(canvases, scale=8):
    width = sum(c.size for c in canvases) * scale + 16 * (len(canvases) + 1)
    height = max(c.size for c in canvases) * scale + 32
    rows = [[(0xA0, 0xA0, 0xA0)] * width for _ in range(height)]
    left = 16
    for c in canvases:
        for y in range(c.size * scale):
            for x in range(c.size * scale):
                v = c.px[y // scale][x // scale]
                if v is not None:
                    rows[16 + y][left + x] = PALETTE[v]
        left += c.size * scale + 16
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output", required=True)
    ap.add_argument("--preview")
    args = ap.parse_args()
    canvases = [draw(32), draw(16)]
    with open(args.output, "wb") as f:
        f.write(ico(canvases))
    if args.preview:
        with open(args.preview, "wb") as f:
            f.write(preview(canvases))


if __name__ == "__main__":
    main()
