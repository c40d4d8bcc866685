#!/usr/bin/env python3
"""Draws Kestrix's artwork into Resources/.

Run from the repository root:  python3 tools/make_artwork.py

Needs only Debian packages: python3-numpy, python3-pil and fonts-dejavu-core.
Every random texture uses a fixed seed, so running it again gives the same files.
The layout numbers below are design pixels on the 1344 x 768 background and must
match the editor's control rectangles and printed-caption boxes.
"""

import os
import sys

try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    # A pyenv or venv python may shadow the system one that has the Debian modules.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

import math
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "Resources")

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
FONT_COND_BOLD = os.path.join(FONT_DIR, "DejaVuSansCondensed-Bold.ttf")

W, H = 1344, 768

# Control rectangles (x, y, w, h) as the editor lays them out at design size.
HELP_RECT = (90, 90, 66, 66)
LOGO_RECT = (593, 100, 180, 90)
POWER_RECT = (1176, 90, 100, 60)
NOTE_KNOB = (289, 303, 144, 144)
OCTAVE_KNOB = (611, 303, 144, 144)
STRUM_RECT = (905, 342, 200, 65)
PLATE = (257, 544, 836, 102)

# Caption ink boxes, inclusive pixel ranges: text, x0, x1, y0, y1.
LABELS = [
    ("POWER", 1203, 1253, 160, 174),
    ("NOTE LENGTH", 306, 406, 276, 290),
    ("SHORT", 244, 289, 423, 436),
    ("LONG", 435, 471, 423, 436),
    ("OCTAVE RANGE", 625, 736, 243, 257),
    ("STRUM ONLY MODE", 930, 1073, 308, 322),
]
NAME_LABEL = ("KESTRIX", 1161, 1262, 666, 680)

# Knob sweep, degrees clockwise from twelve o'clock.
SWEEP_START, SWEEP_END = -135.0, 135.0
KNOB_FRAMES, KNOB_SIZE = 128, 75

# Maker's mark document size; the SVG and the icon share one outline.
LOGO_W_TEXT, LOGO_H_TEXT = "164.68758", "177.04251"
LOGO_W, LOGO_H = float(LOGO_W_TEXT), float(LOGO_H_TEXT)


# ---------------------------------------------------------------- helpers

def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def value_noise(h, w, cy, cx, rng):
    """Smoothly interpolated lattice noise in 0..1 with cells cy x cx pixels."""
    gh, gw = int(h / cy) + 3, int(w / cx) + 3
    grid = rng.random((gh, gw))
    y = np.arange(h) / cy
    x = np.arange(w) / cx
    y0 = np.floor(y).astype(int)
    x0 = np.floor(x).astype(int)
    fy = y - y0
    fx = x - x0
    fy = fy * fy * (3 - 2 * fy)
    fx = fx * fx * (3 - 2 * fx)
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    fx = fx[None, :]
    fy = fy[:, None]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def fbm(h, w, cy, cx, octaves, rng, gain=0.5):
    total = np.zeros((h, w))
    amp, norm = 1.0, 0.0
    for _ in range(octaves):
        total += amp * value_noise(h, w, max(cy, 1.0), max(cx, 1.0), rng)
        norm += amp
        amp *= gain
        cy /= 2.0
        cx /= 2.0
    return total / norm


def blur1d(a, sigma, axis):
    if sigma <= 0:
        return a
    r = int(math.ceil(sigma * 3))
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k /= k.sum()
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r, r)
    p = np.pad(a, pad, mode="edge")
    out = np.zeros_like(a, dtype=float)
    n = a.shape[axis]
    for i, kv in enumerate(k):
        out += kv * np.take(p, np.arange(i, i + n), axis=axis)
    return out


def blur(a, sigma):
    return blur1d(blur1d(a, sigma, 0), sigma, 1)


def over(dst, color, alpha):
    """Blends colour (RGB tuple or HxWx3 array) over dst with alpha (scalar or HxW)."""
    color = np.asarray(color, dtype=float)
    if np.ndim(alpha) == 2:
        alpha = alpha[..., None]
    dst *= 1.0 - alpha
    dst += color * alpha


def cover(sd):
    """Pixel coverage from a signed distance in pixels (negative inside)."""
    return np.clip(0.5 - sd, 0.0, 1.0)


def sd_circle(X, Y, cx, cy, r):
    return np.hypot(X - cx, Y - cy) - r


def sd_rrect(X, Y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    qx = np.abs(X - cx) - hx
    qy = np.abs(Y - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - r


def sd_segment(X, Y, ax, ay, bx, by, r):
    px, py = X - ax, Y - ay
    dx, dy = bx - ax, by - ay
    t = np.clip((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - dx * t, py - dy * t) - r


def to8(a):
    return np.clip(np.round(a * 255.0), 0, 255).astype(np.uint8)


def write_png(path, data, bit_depth, colour_type):
    """Every row unfiltered: the application decodes the background and the knob strip at each
    start, and unfiltered rows decode in about 60 % of the time of adaptive filtering, with
    about as many bytes."""
    h, w = data.shape[:2]
    raw = b"".join(b"\x00" + data[y].tobytes() for y in range(h))

    def chunk(tag, payload):
        body = tag + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bit_depth, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_png16_rgba(path, rgba):
    """PIL cannot write 16-bit RGBA, so the PNG is assembled by hand."""
    write_png(path, np.clip(np.round(rgba * 65535.0), 0, 65535).astype(">u2"), 16, 6)


def save_png8(path, arr, mode):
    write_png(path, np.ascontiguousarray(arr, dtype=np.uint8), 8, {"RGB": 2, "RGBA": 6}[mode])


# ---------------------------------------------------------------- text

def font_for_cap(path, cap):
    """A font whose capital H is about cap pixels tall."""
    probe = ImageFont.truetype(path, 1000)
    b = probe.getbbox("H")
    return ImageFont.truetype(path, max(4, int(round(1000.0 * cap / (b[3] - b[1])))))


def text_ink(text, path, cap, tracking=0.0):
    """High-resolution coverage mask of text, cropped to its ink."""
    font = font_for_cap(path, cap)
    adv = sum(font.getlength(ch) for ch in text) + tracking * (len(text) - 1)
    img = Image.new("L", (int(adv + cap * 2), int(cap * 3)), 0)
    d = ImageDraw.Draw(img)
    x = cap * 0.5
    for ch in text:
        d.text((x, cap * 0.5), ch, font=font, fill=255)
        x += font.getlength(ch) + tracking
    a = np.asarray(img, dtype=float) / 255.0
    ys, xs = np.nonzero(a > 0.02)
    return a[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def widen(mask, px):
    """Horizontal dilation, to keep stems sturdy after a horizontal squeeze."""
    px = int(px)
    out = np.pad(mask, ((0, 0), (px, px)))
    res = out.copy()
    for s in range(1, 2 * px + 1):
        res = np.maximum(res, np.roll(out, s - px, axis=1))
    return res


def fit_mask(mask, w, h):
    img = Image.fromarray(to8(mask), "L").resize((w, h), Image.LANCZOS, reducing_gap=3.0)
    return np.asarray(img, dtype=float) / 255.0


def label_mask(text, w, h, path=FONT_COND_BOLD, tracking=0.0):
    ss = 10
    m = text_ink(text, path, h * ss, tracking * h * ss)
    natural = m.shape[1] * h / m.shape[0]
    squeeze = w / natural
    if squeeze < 0.95:
        m = widen(m, (1.0 - squeeze) * 0.16 * h * ss)
    return fit_mask(m, w, h)


def print_text(img, mask, x, y, shadow=True, alpha=0.97):
    """Paints a white caption with a faint cast shadow, top-left at (x, y)."""
    h, w = mask.shape
    if shadow:
        pad = 3
        sm = np.zeros((h + 2 * pad, w + 2 * pad))
        sm[pad:pad + h, pad:pad + w] = mask
        sm = blur(sm, 0.8)
        region = img[y - pad + 1:y + h + pad + 1, x - pad:x + w + pad]
        over(region, (0.02, 0.03, 0.02), np.clip(sm * 0.55, 0, 1))
    over(img[y:y + h, x:x + w], (0.97, 0.97, 0.95), mask * alpha)


# ---------------------------------------------------------------- maker's mark

def bezier(p0, p1, p2, n=24):
    t = np.linspace(0.0, 1.0, n)[:, None]
    p0, p1, p2 = (np.asarray(p, dtype=float) for p in (p0, p1, p2))
    return (1 - t) ** 2 * p0 + 2 * (1 - t) * t * p1 + t * t * p2


def logo_polygons():
    """The Marovane mark: a bird with raised wings that also reads as an M."""
    cx = LOGO_W / 2.0

    def mirror(pts):
        return [(2 * cx - x, y) for (x, y) in pts]

    # Left half of the body outline, from the left foot round to the centre line.
    left = []
    left += [tuple(p) for p in bezier((9.0, 170.0), (4.0, 86.0), (27.0, 8.0))]          # outer wing edge
    left += [tuple(p) for p in bezier((27.0, 8.0), (46.0, 52.0), (cx, 100.0))[1:]]     # wing top to shoulder
    inner = []
    inner += [tuple(p) for p in bezier((cx, 156.0), (60.0, 122.0), (47.0, 74.0))]     # body to armpit
    inner += [tuple(p) for p in bezier((47.0, 74.0), (34.0, 118.0), (33.0, 170.0))[1:]]  # inner leg edge
    # Outline runs clockwise: left outer edge up, over to the centre, right side down
    # and back along the inner edges.
    right_outer = mirror(left)[::-1]
    right_inner = mirror(inner)[::-1]
    body = left + right_outer[1:] + right_inner + inner[1:]
    # Drop consecutive duplicates.
    clean = [body[0]]
    for p in body[1:]:
        if abs(p[0] - clean[-1][0]) > 1e-6 or abs(p[1] - clean[-1][1]) > 1e-6:
            clean.append(p)
    if abs(clean[0][0] - clean[-1][0]) < 1e-6 and abs(clean[0][1] - clean[-1][1]) < 1e-6:
        clean.pop()

    # Head in profile: a teardrop pointing into the shoulders, with a hooked beak.
    hr, hy = 13.0, 70.0
    tip = 1.8 * hr
    t0 = math.acos(hr / tip)                 # where the sides leave the circle
    beak_from, beak_to = math.radians(84.0), math.radians(128.0)
    head = []
    for i in range(64):
        phi = t0 + (2 * math.pi - 2 * t0) * i / 63.0
        if beak_from < phi < beak_to:
            if not any(p == "beak" for p in head):
                head.append("beak")
            continue
        head.append((cx + hr * math.sin(phi), hy + hr * math.cos(phi)))
    k = head.index("beak")
    head[k:k + 1] = [(cx + hr + 1.5, hy + 2.5), (cx + hr + 10.0, hy + 8.0), (cx + hr + 9.0, hy - 1.0), (cx + hr + 4.5, hy - 6.5)]
    head.append((cx, hy + tip))
    return [clean, head]


def logo_svg():
    parts = []
    for poly in logo_polygons():
        pts = " ".join("%.3f,%.3f" % p for p in poly)
        parts.append("M " + pts.replace(" ", " L ", 1) + " Z")
    d = " ".join(parts)
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" version="1.1"\n'
        '     width="%smm" height="%smm" viewBox="0 0 %s %s">\n'
        '  <path fill="#ffffff" stroke="none" d="%s"/>\n'
        "</svg>\n" % (LOGO_W_TEXT, LOGO_H_TEXT, LOGO_W_TEXT, LOGO_H_TEXT, d)
    )


def logo_mask(scale, w, h, ox, oy, ss=4):
    img = Image.new("L", (w * ss, h * ss), 0)
    d = ImageDraw.Draw(img)
    for poly in logo_polygons():
        d.polygon([((ox + x * scale) * ss, (oy + y * scale) * ss) for (x, y) in poly], fill=255)
    img = img.resize((w, h), Image.BOX)
    return np.asarray(img, dtype=float) / 255.0


# ---------------------------------------------------------------- wood

def wood_board(h, w, rng, tone=1.0):
    """Walnut with its grain running along x."""
    y = np.arange(h)[:, None].astype(float)
    warp = fbm(h, w, 30.0, 260.0, 4, rng)
    fine = fbm(h, w, 1.2, 70.0, 3, rng)
    rings = 0.5 + 0.5 * np.sin(2 * np.pi * (y / 11.0 + warp * 4.5))
    rings = rings ** 3
    pores = value_noise(h, w, 1.0, 9.0, rng)
    mott = fbm(h, w, 50.0, 150.0, 3, rng)
    t = 0.45 * (1 - rings) + 0.30 * fine + 0.25 * mott - 0.12 * (pores > 0.85)
    dark = np.array([0.17, 0.085, 0.045])
    light = np.array([0.52, 0.30, 0.155])
    col = dark + (light - dark) * np.clip(t, 0, 1)[..., None] ** 1.1
    return col * tone


def wood_frame(img, X, Y, x0, y0, x1, y1, width, rng, depth=0.35, tone=1.0):
    """A mitred wooden frame between the outer rectangle and an inset of width px."""
    hh, ww = y1 - y0, x1 - x0
    horiz = wood_board(hh, ww, rng, tone)
    vert = wood_board(ww, hh, rng, tone * 0.96).transpose(1, 0, 2)
    sub = (slice(y0, y1), slice(x0, x1))
    lx, ly = X[sub] - x0 + 0.5, Y[sub] - y0 + 0.5
    dl, dr, dt, db = lx, ww - lx, ly, hh - ly
    dmin = np.minimum(np.minimum(dl, dr), np.minimum(dt, db))
    in_frame = dmin < width
    is_h = np.minimum(dt, db) <= np.minimum(dl, dr)
    col = np.where(is_h[..., None], horiz, vert)
    # Rounded profile: lit where it faces up or left, shaded where it faces down or right.
    t = np.clip(dmin / width, 0, 1)
    slope = np.cos(np.pi * t)
    light = np.where(is_h, np.where(dt < db, 1.0, -1.0), np.where(dl < dr, 0.55, -0.55))
    shade = 1.0 + depth * slope * light
    # Dark mitre joints and edges.
    mitre = np.abs(np.minimum(dt, db) - np.minimum(dl, dr))
    shade *= 1.0 - 0.35 * cover(mitre - 0.6) * in_frame
    shade *= 1.0 - 0.5 * cover(dmin - 1.0)
    shade *= 1.0 - 0.45 * cover(width - dmin - 1.0)
    col = col * shade[..., None]
    a = in_frame.astype(float)
    region = img[sub]
    over(region, col, a)


# ---------------------------------------------------------------- background

def panel(X, Y, rng):
    base = np.array([0.355, 0.405, 0.370])
    mott = fbm(H, W, 120.0, 160.0, 5, rng)
    grain = value_noise(H, W, 1.0, 1.0, rng)
    brushed = fbm(H, W, 1.0, 60.0, 2, rng)
    col = base[None, None, :] * (0.92 + 0.12 * mott[..., None] + 0.05 * grain[..., None] + 0.04 * brushed[..., None])
    # Soft top light and a vignette toward the frame.
    nx, ny = (X - W / 2.0) / (W / 2.0), (Y - H * 0.42) / (H / 2.0)
    vig = 1.0 - 0.22 * np.clip(nx * nx * 0.6 + ny * ny * 0.9, 0, 1.5)
    col *= vig[..., None]
    col *= (1.04 - 0.06 * Y / H)[..., None]
    return col


def inner_shadow_rrect(img, X, Y, rect, r, strength, spread, offset=(0.0, 2.0)):
    x0, y0, x1, y1 = rect
    sd = sd_rrect(X - offset[0], Y - offset[1], x0, y0, x1, y1, r)
    inside = cover(sd_rrect(X, Y, x0, y0, x1, y1, r))
    sh = np.exp(-np.maximum(-sd, 0) / spread) * inside
    over(img, (0, 0, 0), sh * strength)


def drop_shadow(img, mask, sigma, dy, strength):
    m = blur(np.roll(mask, dy, axis=0), sigma)
    over(img, (0.0, 0.0, 0.0), np.clip(m * strength, 0, 1))


def screw(img, X, Y, cx, cy, angle, r=7.5):
    sub = (slice(int(cy - r - 4), int(cy + r + 5)), slice(int(cx - r - 4), int(cx + r + 5)))
    Xs, Ys, reg = X[sub], Y[sub], img[sub]
    # Countersink shadow, head, cross slot.
    over(reg, (0, 0, 0), np.clip(1.0 - (np.hypot(Xs - cx, Ys - cy - 1.0) - r) / 3.0, 0, 1) * 0.45 * (np.hypot(Xs - cx, Ys - cy) > r - 1))
    dx, dy = (Xs - cx) / r, (Ys - cy) / r
    head = cover(sd_circle(Xs, Ys, cx, cy, r))
    lum = 0.55 + 0.30 * np.clip(-(dx * 0.5 + dy * 0.8), -1, 1) - 0.12 * (dx * dx + dy * dy)
    over(reg, np.stack([lum * 0.95, lum * 0.96, lum], -1), head)
    over(reg, (0.1, 0.1, 0.1), cover(np.abs(sd_circle(Xs, Ys, cx, cy, r - 0.5)) - 0.5) * 0.6)
    ca, sa = math.cos(angle), math.sin(angle)
    for (ux, uy) in ((ca, sa), (-sa, ca)):
        slot = cover(sd_segment(Xs, Ys, cx - ux * r * 0.62, cy - uy * r * 0.62, cx + ux * r * 0.62, cy + uy * r * 0.62, 1.0))
        over(reg, (0.08, 0.08, 0.08), slot * 0.85)
        lip = cover(sd_segment(Xs, Ys, cx - ux * r * 0.62, cy - uy * r * 0.62 + 1.0, cx + ux * r * 0.62, cy + uy * r * 0.62 + 1.0, 0.5))
        over(reg, (0.85, 0.85, 0.85), lip * 0.25 * (1 - slot))


def knob_well(img, X, Y, cx, cy, r):
    d = np.hypot(X - cx, Y - cy)
    # Outer bright bevel ring, dark recess, lit lower wall.
    ring = cover(np.abs(d - (r + 3.0)) - 2.0)
    ang_light = np.clip(-(Y - cy) / np.maximum(d, 1), -1, 1)
    over(img, (0.85, 0.9, 0.86), ring * (0.10 + 0.10 * ang_light))
    recess = cover(d - r)
    over(img, (0.05, 0.06, 0.055), recess * 0.55)
    wall = recess * np.clip((d - (r - 6)) / 6.0, 0, 1)
    over(img, (0.6, 0.65, 0.62), wall * np.clip((Y - cy) / np.maximum(d, 1), 0, 1) * 0.22)
    over(img, (0, 0, 0), recess * np.clip(1 - (r - d) / 14.0, 0, 1) * np.clip(-(Y - cy) / np.maximum(d, 1) + 0.3, 0, 1) * 0.35)


def rect_well(img, X, Y, rect, pad=5, r=6):
    x, y, w, h = rect
    x0, y0, x1, y1 = x - pad, y - pad, x + w + pad, y + h + pad
    sd = sd_rrect(X, Y, x0, y0, x1, y1, r)
    over(img, (0.85, 0.9, 0.86), cover(np.abs(sd - 2.0) - 1.2) * np.clip(0.05 + 0.2 * (Y - y0) / (y1 - y0), 0, 1))
    over(img, (0.04, 0.05, 0.045), cover(sd) * 0.5)
    inner_shadow_rrect(img, X, Y, (x0, y0, x1, y1), r, 0.55, 4.0, (0.0, 3.0))


def honeycomb(w, h, rng, ss=3):
    """The gold plate face: hexagonal cells with a warm sheen."""
    R = 8.0 * ss
    r_in = R * math.sqrt(3) / 2
    Y, X = np.mgrid[0:h * ss, 0:w * ss].astype(float) + 0.5
    # Pointy-top axial coordinates.
    q = (math.sqrt(3) / 3 * X - Y / 3.0) / R
    rr = (2.0 / 3.0 * Y) / R
    xq, zq = q, rr
    yq = -xq - zq
    rx, ry, rz = np.round(xq), np.round(yq), np.round(zq)
    dx, dy, dz = np.abs(rx - xq), np.abs(ry - yq), np.abs(rz - zq)
    fix_x = (dx > dy) & (dx > dz)
    fix_y = (~fix_x) & (dy > dz)
    rx = np.where(fix_x, -ry - rz, rx)
    ry = np.where(fix_y, -rx - rz, ry)
    rz = np.where(~fix_x & ~fix_y, -rx - ry, rz)
    cxp = R * math.sqrt(3) * (rx + rz / 2.0)
    cyp = R * 1.5 * rz
    px, py = X - cxp, Y - cyp
    # Hex norm along the three edge normals.
    n = np.maximum(np.abs(px), np.maximum(np.abs(px * 0.5 + py * math.sqrt(3) / 2), np.abs(px * 0.5 - py * math.sqrt(3) / 2)))
    edge = r_in - n                         # distance to the cell wall
    cell_rand = (np.sin(rx * 12.9898 + rz * 78.233) * 43758.5453) % 1.0
    # Dome shading inside each cell, light from the upper left.
    nxn, nyn = px / r_in, py / r_in
    dome = 1.0 - 0.5 * (nxn * 0.6 + nyn * 0.9)
    wall = smoothstep(0.8 * ss, 2.2 * ss, edge)
    rim = smoothstep(2.2 * ss, 3.6 * ss, edge)
    gold_hi = np.array([1.00, 0.84, 0.42])
    gold_mid = np.array([0.82, 0.60, 0.20])
    gold_lo = np.array([0.42, 0.27, 0.07])
    t = np.clip(0.55 + 0.25 * (dome - 1.0) * rim + 0.08 * (cell_rand - 0.5), 0, 1)
    # Overall light: brighter along the top, a diagonal sheen band.
    vy = Y / (h * ss)
    sheen = np.exp(-((X / (w * ss) - vy * 0.35 - 0.28) / 0.10) ** 2) * 0.18 + np.exp(-((X / (w * ss) - vy * 0.35 - 0.72) / 0.16) ** 2) * 0.10
    t = np.clip(t + 0.22 * (0.5 - vy) + sheen, 0, 1)
    col = np.where((t < 0.5)[..., None], gold_lo + (gold_mid - gold_lo) * (t / 0.5)[..., None],
                   gold_mid + (gold_hi - gold_mid) * ((t - 0.5) / 0.5)[..., None])
    # Cell walls: raised bright lip, darker groove.
    lip = smoothstep(0.0, 0.8 * ss, edge) * (1 - wall)
    col = col * (0.55 + 0.45 * wall)[..., None]
    col = col + lip[..., None] * np.array([0.35, 0.28, 0.12]) * np.clip(1.0 - nyn * 0.8, 0, 1.5)[..., None]
    col = np.clip(col, 0, 1)
    img = Image.fromarray(to8(col), "RGB").resize((w, h), Image.BOX)
    out = np.asarray(img, dtype=float) / 255.0
    grain = value_noise(h, w, 1.0, 1.0, rng)
    return np.clip(out * (0.97 + 0.06 * grain[..., None]), 0, 1)


def make_background(path):
    rng = np.random.default_rng(20240611)
    Y, X = np.mgrid[0:H, 0:W].astype(float)
    img = panel(X, Y, rng)

    frame_w = 26
    # The panel sits under the frame: a soft shadow where the frame overhangs it.
    inner = np.zeros((H, W))
    inner[frame_w:H - frame_w, frame_w:W - frame_w] = 1.0
    shadow = 1.0 - blur(inner, 7.0)
    over(img, (0, 0, 0), np.clip(np.roll(np.roll(shadow, 3, 0), 2, 1) * 0.9, 0, 0.9) * inner)

    # Engraved dividers between the header, the control row and the plate.
    for (yl, x0, x1) in ((218, 70, W - 70), (494, 70, W - 70)):
        fade = np.clip(np.minimum(np.arange(x0, x1) - x0, x1 - 1 - np.arange(x0, x1)) / 60.0, 0, 1)
        img[yl, x0:x1] *= (1 - 0.35 * fade)[:, None]
        img[yl + 1, x0:x1] = np.clip(img[yl + 1, x0:x1] + 0.07 * fade[:, None], 0, 1)

    # Wells under the controls.
    rect_well(img, X, Y, HELP_RECT, pad=5, r=9)
    rect_well(img, X, Y, POWER_RECT, pad=4, r=7)
    rect_well(img, X, Y, STRUM_RECT, pad=6, r=8)
    for (kx, ky, kw, kh) in (NOTE_KNOB, OCTAVE_KNOB):
        knob_well(img, X, Y, kx + kw / 2.0, ky + kh / 2.0, kw * 0.5 * 69.0 / 75.0 + 3.0)

    # Scale dots round the note-length knob, short to long.
    nx, ny = NOTE_KNOB[0] + NOTE_KNOB[2] / 2.0, NOTE_KNOB[1] + NOTE_KNOB[3] / 2.0
    for i in range(11):
        a = math.radians(SWEEP_START + (SWEEP_END - SWEEP_START) * i / 10.0)
        rad = 2.4 if i in (0, 10) else 1.6
        px, py = nx + 79.0 * math.sin(a), ny - 79.0 * math.cos(a)
        over(img, (0, 0, 0), cover(sd_circle(X, Y, px, py + 1.0, rad)) * 0.35)
        over(img, (0.95, 0.96, 0.93), cover(sd_circle(X, Y, px, py, rad)) * 0.9)

    # Digits 1..8 round the octave-range knob, on the same sweep as the strip.
    ox, oy = OCTAVE_KNOB[0] + OCTAVE_KNOB[2] / 2.0, OCTAVE_KNOB[1] + OCTAVE_KNOB[3] / 2.0
    for i in range(8):
        a = math.radians(SWEEP_START + (SWEEP_END - SWEEP_START) * i / 7.0)
        sa, ca = math.sin(a), math.cos(a)
        over(img, (0, 0, 0), cover(sd_circle(X, Y, ox + 78.0 * sa, oy - 78.0 * ca + 1.0, 1.7)) * 0.35)
        over(img, (0.95, 0.96, 0.93), cover(sd_circle(X, Y, ox + 78.0 * sa, oy - 78.0 * ca, 1.7)) * 0.85)
        ink = text_ink(str(i + 1), FONT_COND_BOLD, 130)
        dh = 13
        dw = max(1, int(round(ink.shape[1] * dh / ink.shape[0])))
        m = fit_mask(ink, dw, dh)
        px, py = ox + 93.0 * sa, oy - 93.0 * ca
        print_text(img, m, int(round(px - dw / 2.0)), int(round(py - dh / 2.0)))

    # Plate: drop shadow, wooden frame, honeycomb face with an inner shadow.
    px, py, pw, ph = PLATE
    fw = 13
    fx0, fy0, fx1, fy1 = px - fw, py - fw, px + pw + fw, py + ph + fw
    pm = np.zeros((H, W))
    pm[fy0:fy1, fx0:fx1] = 1.0
    drop_shadow(img, pm, 6.0, 6, 0.65)
    wood_frame(img, X, Y, fx0, fy0, fx1, fy1, fw, rng, depth=0.45, tone=1.05)
    face = honeycomb(pw, ph, rng)
    img[py:py + ph, px:px + pw] = face
    inner_shadow_rrect(img, X, Y, (px, py, px + pw, py + ph), 0.5, 0.6, 5.0, (1.5, 3.0))

    # Outer frame last so its inner lip overlaps the panel edge cleanly.
    wood_frame(img, X, Y, 0, 0, W, H, frame_w, rng, depth=0.45)

    for (sx, sy, ang) in ((52, 52, 0.35), (W - 52, 52, 1.1), (52, H - 52, 0.8), (W - 52, H - 52, 0.15)):
        screw(img, X, Y, sx, sy, ang)

    for (text, x0, x1, y0, y1) in LABELS:
        m = label_mask(text, x1 - x0 + 1, y1 - y0 + 1)
        print_text(img, m, x0, y0)
    text, x0, x1, y0, y1 = NAME_LABEL
    m = label_mask(text, x1 - x0 + 1, y1 - y0 + 1, FONT_BOLD, tracking=0.0)
    print_text(img, m, x0, y0)

    save_png8(path, to8(img), "RGB")


# ---------------------------------------------------------------- knob strip

def make_knob_strip(path):
    ss = 4
    n = KNOB_SIZE * ss
    c = n / 2.0
    R = 34.5 * ss
    Y, X = np.mgrid[0:n, 0:n].astype(float) + 0.5
    dx, dy = X - c, Y - c
    d = np.hypot(dx, dy)
    ang = np.arctan2(dy, dx)
    rng = np.random.default_rng(7)

    rgb = np.zeros((n, n, 3))
    alpha = np.zeros((n, n))

    def lay(color, a):
        nonlocal rgb, alpha
        a = np.clip(a, 0, 1)
        color = np.asarray(color, dtype=float)
        rgb = rgb * (1 - a[..., None]) + color * a[..., None]
        alpha = alpha + a * (1 - alpha)

    # Contact shadow, kept inside the frame.
    sh = np.clip(1.0 - (np.hypot(dx, dy - 1.2 * ss) - (R - 2 * ss)) / (3.0 * ss), 0, 1) ** 2
    lay((0, 0, 0), sh * 0.45)

    # Skirt: black with a conical sheen and a lit upper rim.
    skirt = cover((d - R) / 1.0)
    cone = 0.5 + 0.5 * np.cos(2 * (ang + math.radians(60)))
    lum = 0.05 + 0.07 * cone ** 3 + 0.04 * np.clip(-dy / R, 0, 1)
    col = np.stack([lum, lum, lum * 1.05], -1)
    lay(col, skirt)
    rim = cover(np.abs(d - (R - 1.8 * ss)) - 0.8 * ss) * np.clip(-dy / d.clip(1) * 0.8 + 0.35, 0, 1)
    lay((0.75, 0.76, 0.8), rim * 0.45)
    edge = cover(np.abs(d - (R - 0.3 * ss)) - 0.4 * ss)
    lay((0.0, 0.0, 0.0), edge * 0.6)

    # Step down to the cap.
    rc = 25.0 * ss
    step = cover(np.abs(d - rc) - 1.2 * ss)
    lay((0.0, 0.0, 0.0), step * 0.85)
    step_hi = cover(np.abs(d - (rc + 1.6 * ss)) - 0.5 * ss) * np.clip(dy / d.clip(1), 0, 1)
    lay((0.6, 0.6, 0.65), step_hi * 0.35)

    # Glossy cap: dark dome with a soft highlight up and to the left.
    cap = cover((d - rc + 0.6 * ss) / 1.0)
    u, v = dx / rc, dy / rc
    base = 0.09 - 0.05 * np.clip(u * 0.4 + v * 0.8, -1, 1)
    brushed = 0.012 * np.sin(d / ss * 2.6 + rng.random() * 6) + 0.01 * value_noise(n, n, 2.0 * ss, 2.0 * ss, rng)
    base = base + brushed
    lay(np.stack([base, base, base * 1.06], -1), cap)
    shine = np.exp(-(((u + 0.30) / 0.42) ** 2 + ((v + 0.42) / 0.26) ** 2))
    lay((0.92, 0.93, 0.98), shine * 0.42 * cap)
    shine2 = np.exp(-(((u - 0.35) / 0.35) ** 2 + ((v - 0.55) / 0.18) ** 2))
    lay((0.7, 0.72, 0.8), shine2 * 0.10 * cap)

    knob_mask = skirt
    base_rgb, base_a = rgb.copy(), alpha.copy()

    frames = []
    for i in range(KNOB_FRAMES):
        a = math.radians(SWEEP_START + (SWEEP_END - SWEEP_START) * i / (KNOB_FRAMES - 1))
        sx, sy = math.sin(a), -math.cos(a)
        r0, r1 = 26.8 * ss, 32.4 * ss
        seg = sd_segment(X, Y, c + sx * r0, c + sy * r0, c + sx * r1, c + sy * r1, 1.45 * ss)
        glow = np.exp(-np.maximum(seg, 0) / (1.2 * ss)) * 0.25
        p = cover(seg / 1.0)
        rgbf = base_rgb * (1 - glow[..., None] * knob_mask[..., None]) + np.array([0.9, 0.9, 0.95]) * (glow * knob_mask)[..., None]
        pa = p * knob_mask
        rgbf = rgbf * (1 - pa[..., None]) + np.array([0.98, 0.98, 0.97]) * pa[..., None]
        # Downsample premultiplied.
        pre = rgbf * base_a[..., None]
        pre = pre.reshape(KNOB_SIZE, ss, KNOB_SIZE, ss, 3).mean(axis=(1, 3))
        aa = base_a.reshape(KNOB_SIZE, ss, KNOB_SIZE, ss).mean(axis=(1, 3))
        out = np.zeros((KNOB_SIZE, KNOB_SIZE, 4))
        out[..., :3] = np.where(aa[..., None] > 1e-6, pre / np.maximum(aa[..., None], 1e-6), 0)
        out[..., 3] = aa
        frames.append(out)
    strip = np.concatenate(frames, axis=0)
    strip[..., 3] = np.where(strip[..., 3] < 1.0 / 255.0, 0.0, strip[..., 3])
    save_png8(path, to8(strip), "RGBA")


# ---------------------------------------------------------------- buttons

def make_button(path, lit):
    bw, bh = 96, 60
    rng = np.random.default_rng(31)         # same stone for both faces
    Y, X = np.mgrid[0:bh, 0:bw].astype(float) + 0.5
    rgb = np.zeros((bh, bw, 3))
    alpha = np.zeros((bh, bw))

    x0, x1, y0, y1 = 2, 94, 0, 60           # body; two clear columns each side
    fw = 6                                  # frame width
    body = (X > x0) & (X < x1)

    # Stone face.
    stone = 0.55 * fbm(bh, bw, 14.0, 18.0, 5, rng) + 0.25 * value_noise(bh, bw, 1.0, 1.0, rng) + 0.2 * fbm(bh, bw, 3.0, 4.0, 2, rng)
    grit = (value_noise(bh, bw, 1.0, 1.0, rng) > 0.93) * 0.08
    g = 0.34 + 0.16 * stone - grit + 0.05 * (1 - (Y - y0) / bh)
    face_rgb = np.stack([g * 0.98, g, g * 1.02], -1)
    rgb[:] = face_rgb

    # Bevelled frame: distance to the nearest outer edge.
    dl, dr, dt, db = X - x0, x1 - X, Y - y0, y1 - Y
    dmin = np.minimum(np.minimum(dl, dr), np.minimum(dt, db))
    in_frame = dmin < fw
    is_top = (dt <= np.minimum(dl, dr)) & (dt <= db)
    is_bot = (db <= np.minimum(dl, dr)) & (db < dt)
    is_left = (~is_top) & (~is_bot) & (dl <= dr)
    bevel = np.where(is_top, 0.20, np.where(is_bot, 0.06, np.where(is_left, 0.15, 0.09)))
    bevel = bevel * (0.8 + 0.2 * np.clip(dmin / fw, 0, 1)) + 0.03 * fbm(bh, bw, 6.0, 6.0, 2, rng)
    fr = np.stack([bevel, bevel, bevel * 1.04], -1)
    rgb = np.where(in_frame[..., None], fr, rgb)
    # Outline and the dark groove where the frame meets the face.
    rgb *= (1 - 0.6 * (dmin < 1.0))[..., None]
    groove = (dmin >= fw - 1.0) & (dmin < fw)
    rgb *= (1 - 0.55 * groove)[..., None]

    # Light top edge of the face, and a shaded bottom edge.
    face = dmin >= fw
    top_edge = face & (dt >= fw) & (dt < fw + 2.0) & (np.minimum(dl, dr) > fw)
    rgb = np.where(top_edge[..., None], np.clip(rgb + np.where((dt < fw + 1.0)[..., None], 0.30, 0.14), 0, 1), rgb)
    bottom_edge = face & (db < fw + 2.0)
    rgb *= (1 - 0.25 * bottom_edge)[..., None]
    inner = face & (np.minimum(dl, dr) < fw + 1.5)
    rgb *= (1 - 0.12 * inner)[..., None]

    # Indicator lamp, top right of the face.
    lx, ly, lr = 81.0, 14.5, 4.4
    dlamp = np.hypot(X - lx, Y - ly)
    bezel = cover(dlamp - (lr + 1.6))
    rgb = rgb * (1 - bezel[..., None]) + np.array([0.05, 0.05, 0.06]) * bezel[..., None]
    ring = cover(np.abs(dlamp - (lr + 1.2)) - 0.5) * np.clip((Y - ly) / np.maximum(dlamp, 0.5), 0, 1)
    rgb = rgb * (1 - 0.5 * ring[..., None]) + np.array([0.6, 0.6, 0.62]) * 0.5 * ring[..., None]
    glass = cover(dlamp - lr)
    t = np.clip(dlamp / lr, 0, 1)[..., None]
    if lit:
        core = np.array([0.85, 0.96, 1.0]) * (1 - t) + np.array([0.10, 0.50, 1.0]) * t
        glow = np.exp(-(np.maximum(dlamp - lr, 0) / 5.5) ** 1.2) * (dlamp > lr - 0.5) * body
        rgb = np.clip(rgb + glow[..., None] * np.array([0.05, 0.30, 0.75]) * 0.9, 0, 1)
    else:
        core = np.array([0.13, 0.17, 0.23]) * (1 - t) + np.array([0.05, 0.07, 0.10]) * t
    rgb = rgb * (1 - glass[..., None]) + core * glass[..., None]
    shine = np.exp(-(((X - (lx - 1.4)) / 1.3) ** 2 + ((Y - (ly - 1.6)) / 1.0) ** 2)) * glass
    rgb = np.clip(rgb + shine[..., None] * (0.55 if lit else 0.35), 0, 1)

    # Translucent body: the frame a little more solid than the face.
    alpha = np.where(in_frame, 0.86, 0.80)
    alpha = np.where(face & (dlamp < lr + 2.0), 0.86, alpha)
    if lit:
        alpha = np.where(face, np.maximum(alpha, np.minimum(0.86, 0.80 + 0.06 * np.exp(-np.maximum(dlamp - lr, 0) / 6.0))), alpha)
    alpha = np.where(body, alpha, 0.0)
    rgb *= body[..., None]

    rgba = np.concatenate([rgb, alpha[..., None]], -1)
    write_png16_rgba(path, rgba)


# ---------------------------------------------------------------- icon

def make_icon(path):
    iw, ih = 1638, 1641
    rng = np.random.default_rng(99)
    Y, X = np.mgrid[0:ih, 0:iw].astype(float) + 0.5
    rad = 300.0
    sd = sd_rrect(X, Y, 0, 0, iw, ih, rad)
    tile = cover(sd)
    base = np.array([0.36, 0.42, 0.38])
    mott = fbm(ih, iw, 200.0, 200.0, 4, rng)
    col = base * (0.92 + 0.12 * mott[..., None])
    ny = Y / ih
    col *= (1.12 - 0.28 * ny)[..., None]
    nx = (X - iw / 2) / (iw / 2)
    col *= (1 - 0.10 * nx * nx)[..., None]
    # Bevelled edge: lit top rim, dark bottom rim.
    rim = np.clip(1 + sd / 24.0, 0, 1) * tile
    over(col, (1, 1, 1), rim * np.clip(0.35 - ny * 0.5, 0, 1))
    over(col, (0, 0, 0), rim * np.clip(ny - 0.45, 0, 1) * 0.7)

    # Mark, with a soft shadow.
    scale = 820.0 / LOGO_H
    mw = LOGO_W * scale
    ox, oy = (iw - mw) / 2.0, 230.0
    m = logo_mask(scale, iw, ih, ox, oy)
    drop_shadow(col, m, 14.0, 16, 0.45)
    over(col, (0.98, 0.98, 0.96), m)

    # Product name.
    ink = text_ink("KESTRIX", FONT_BOLD, 1800, tracking=180)
    tw, th = 980, 170
    tm = fit_mask(ink, tw, th)
    tx, ty = (iw - tw) // 2, 1205
    full = np.zeros((ih, iw))
    full[ty:ty + th, tx:tx + tw] = tm
    drop_shadow(col, full, 8.0, 8, 0.4)
    over(col, (0.98, 0.98, 0.96), full)
    # Thin rule between the mark and the name.
    rule = cover(np.abs(Y - 1130.0) - 3.0) * (np.abs(X - iw / 2) < 300) * np.clip((300 - np.abs(X - iw / 2)) / 80.0, 0, 1)
    over(col, (0.98, 0.98, 0.96), rule * 0.55)

    rgba = np.concatenate([col, tile[..., None]], -1)
    rgba[..., :3] *= (tile > 0)[..., None]
    save_png8(path, to8(rgba), "RGBA")


# ---------------------------------------------------------------- main

def main():
    os.makedirs(OUT, exist_ok=True)
    make_button(os.path.join(OUT, "buttonup.png"), lit=False)
    make_button(os.path.join(OUT, "buttondown.png"), lit=True)
    make_knob_strip(os.path.join(OUT, "knob_strip_vertical.png"))
    with open(os.path.join(OUT, "marovane_logo.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(logo_svg())
    make_icon(os.path.join(OUT, "kestrix_icon.png"))
    make_background(os.path.join(OUT, "Kestrix Blank Gui v2.png"))


if __name__ == "__main__":
    main()
