#!/usr/bin/env python3
"""Draws the Velmora mark, a six-lobed star, in every size the client ships.

Run it from the repository root after changing the art; its outputs are committed:

  pages/brand-icon.png                1024 x 1024 ring, transparent centre (status page)
  icons/32x32.png, 128x128.png,       installer icons: the ring on a transparent ground
  icons/128x128@2x.png, icon.ico, icon.icns
  src/context/art/window_icon_32.rgba raw 32 x 32 RGBA, the ring on near white, fully opaque
  src/context/art/tray_icon_64.rgba   raw 64 x 64 RGBA, the filled star, transparent ground

Only the standard library is used. The edges are anti-aliased from the distance of each pixel
centre to the outline of the shape.
"""

import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

LOBES = 6

# Colour stops of the angular gradient, by angle clockwise from the top lobe (degrees).
RAINBOW = [
    (0, (176, 146, 246)),    # lavender / violet
    (45, (214, 132, 236)),   # orchid
    (90, (246, 120, 196)),   # pink / magenta
    (140, (250, 138, 128)),  # salmon
    (185, (252, 170, 92)),   # orange
    (230, (246, 214, 96)),   # yellow
    (275, (146, 222, 132)),  # light green
    (315, (104, 212, 232)),  # cyan
    (340, (128, 176, 248)),  # light blue
    (360, (176, 146, 246)),
]

# The ring's softer palette: violet and blue at the top, green and cyan on the left, pink and
# orange at the bottom.
PASTEL = [
    (0, (170, 152, 240)),    # violet
    (50, (222, 160, 232)),   # mauve
    (110, (246, 158, 196)),  # pink
    (180, (250, 186, 140)),  # orange
    (225, (240, 222, 150)),  # butter
    (265, (160, 222, 168)),  # green
    (305, (140, 214, 226)),  # cyan
    (335, (146, 184, 244)),  # blue
    (360, (170, 152, 240)),
]

CENTRE_TINT = (250, 226, 246)  # pale pink-lavender heart of the filled star


class Lobes:
    """A closed curve r(phi) = mean + amp * cos(6 phi), phi measured from the top lobe."""

    def __init__(self, tip, depth):
        self.amp = tip * depth / 2.0
        self.mean = tip - self.amp

    def radius(self, phi):
        return self.mean + self.amp * math.cos(LOBES * phi)

    def slope(self, phi):
        return -LOBES * self.amp * math.sin(LOBES * phi)

    def signed_distance(self, r, phi):
        """Approximate distance from a point to the curve, positive inside (in pixels)."""
        f = self.radius(phi)
        df = self.slope(phi)
        rr = max(r, 1e-6)
        return (f - r) / math.sqrt(1.0 + (df / rr) ** 2)


def gradient(stops, degrees):
    degrees %= 360.0
    for (a0, c0), (a1, c1) in zip(stops, stops[1:]):
        if a0 <= degrees <= a1:
            t = (degrees - a0) / (a1 - a0)
            t = t * t * (3 - 2 * t)
            return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))
    return stops[0][1]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(distance, ramp):
    """Opacity of a pixel whose centre lies `distance` pixels inside an edge `ramp` pixels wide."""
    return min(1.0, max(0.0, distance / ramp + 0.5))


def render(size, kind, ground=None):
    """Returns size*size*4 bytes of RGBA. kind is "ring" or "filled"."""
    pixels = bytearray(size * size * 4)
    if kind == "filled":
        # Tip radius and centre chosen so that the star spans columns 7..56, rows 1..57 at 64,
        # with 2071 fully transparent pixels (the centre sits a hair off the pixel grid's middle,
        # so that the count need not be even).
        scale = size / 64.0
        cx, cy = 32.01 * scale, 29.51 * scale
        outer = Lobes(27.52 * scale, 0.23)
        inner = None
        stops = RAINBOW
        ramp = 1.8
    else:
        cx = cy = size / 2.0
        tip = size * 0.47
        outer = Lobes(tip, 0.26)
        inner = Lobes(tip * 0.60, 0.30)
        stops = PASTEL
        ramp = 1.2
    for y in range(size):
        fy = y + 0.5 - cy
        for x in range(size):
            fx = x + 0.5 - cx
            r = math.hypot(fx, fy)
            phi = math.atan2(fx, -fy)  # 0 at the top, growing clockwise
            alpha = coverage(outer.signed_distance(r, phi), ramp)
            if inner is not None and alpha > 0.0:
                alpha = min(alpha, coverage(-inner.signed_distance(r, phi), ramp))
            colour = gradient(stops, math.degrees(phi))
            if kind == "filled":
                heart = max(0.0, 1.0 - r / (outer.radius(phi) * 0.62))
                colour = mix(colour, CENTRE_TINT, heart ** 1.4)
            else:
                # A soft light along the inner edge gives the ring some depth.
                band = outer.radius(phi) - inner.radius(phi)
                t = min(1.0, max(0.0, (r - inner.radius(phi)) / band))
                colour = mix(colour, (255, 255, 255), 0.28 * (1.0 - t) ** 2)
            if ground is not None:
                colour = mix(ground, colour, alpha)
                alpha = 1.0
            i = (y * size + x) * 4
            pixels[i] = round(colour[0])
            pixels[i + 1] = round(colour[1])
            pixels[i + 2] = round(colour[2])
            pixels[i + 3] = round(alpha * 255)
    return bytes(pixels)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png(size, rgba):
    """Encodes RGBA as a PNG, choosing per row the filter with the smallest absolute sum."""
    stride = size * 4
    prev = bytes(stride)
    raw = bytearray()
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        candidates = []
        sub = bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(stride))
        up = bytes((row[i] - prev[i]) & 0xFF for i in range(stride))
        pae = bytes(
            (row[i] - paeth(row[i - 4] if i >= 4 else 0, prev[i], prev[i - 4] if i >= 4 else 0))
            & 0xFF
            for i in range(stride)
        )
        for kind, data in ((0, row), (1, sub), (2, up), (4, pae)):
            cost = sum(v if v < 128 else 256 - v for v in data)
            candidates.append((cost, kind, data))
        _, kind, data = min(candidates, key=lambda c: (c[0], c[1]))
        raw.append(kind)
        raw += data
        prev = row

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes), stored as PNG entries in the given order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(images):
    """images: list of (type code, png bytes)."""
    body = b"".join(code + struct.pack(">I", len(data) + 8) + data for code, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=".", help="repository root")
    parser.add_argument("--report", action="store_true", help="print pixel counts of the tray icon")
    args = parser.parse_args()
    root = Path(args.root)

    tray = render(64, "filled")
    alphas = tray[3::4]
    transparent = sum(1 for a in alphas if a == 0)
    opaque = sum(1 for a in alphas if a >= 250)
    cols = [i % 64 for i, a in enumerate(alphas) if a]
    rows = [i // 64 for i, a in enumerate(alphas) if a]
    print(f"tray: {transparent} transparent, {opaque} opaque, {4096 - transparent - opaque} partial,"
          f" columns {min(cols)}..{max(cols)}, rows {min(rows)}..{max(rows)}")
    if args.report:
        return 0

    art = root / "src/context/art"
    icons = root / "icons"
    art.mkdir(parents=True, exist_ok=True)
    icons.mkdir(parents=True, exist_ok=True)
    (art / "tray_icon_64.rgba").write_bytes(tray)
    (art / "window_icon_32.rgba").write_bytes(render(32, "ring", ground=(253, 253, 253)))

    rings = {}
    for size in (16, 24, 32, 48, 64, 128, 256, 512, 1024):
        rings[size] = png(size, render(size, "ring"))
        print(f"ring {size}: {len(rings[size])} bytes")
    (root / "pages").mkdir(exist_ok=True)
    (root / "pages/brand-icon.png").write_bytes(rings[1024])
    (icons / "32x32.png").write_bytes(rings[32])
    (icons / "128x128.png").write_bytes(rings[128])
    (icons / "128x128@2x.png").write_bytes(rings[256])
    (icons / "icon.ico").write_bytes(ico([(s, rings[s]) for s in (32, 16, 24, 48, 64, 256)]))
    (icons / "icon.icns").write_bytes(icns([
        (b"icp4", rings[16]), (b"icp5", rings[32]), (b"icp6", rings[64]), (b"ic07", rings[128]),
        (b"ic08", rings[256]), (b"ic09", rings[512]), (b"ic10", rings[1024]),
    ]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
