#!/usr/bin/python3
"""Draws the two brand images of the application from simple shapes.

product-icon.png (256 x 256): a rounded tile in the product's blue with three
server bars, each with a status light, and a bright bar across the top.
publisher-logo.png (343 x 385): the publisher's mark, a white shield with a
three-armed "Y" cut out, on transparent ground (the card behind it is blue).

Shapes are signed distance fields sampled 4 x 4 per pixel, so the edges are
smooth without a drawing library. Run again to reproduce the files exactly.
"""
import struct
import zlib

import numpy as np

SS = 4  # samples per pixel edge


def grid(w, h):
    ys, xs = np.mgrid[0:h * SS, 0:w * SS].astype(np.float64)
    return (xs + 0.5) / SS, (ys + 0.5) / SS


def rounded_box(x, y, cx, cy, hw, hh, r):
    dx = np.abs(x - cx) - (hw - r)
    dy = np.abs(y - cy) - (hh - r)
    outside = np.hypot(np.maximum(dx, 0), np.maximum(dy, 0))
    inside = np.minimum(np.maximum(dx, dy), 0)
    return outside + inside - r


def circle(x, y, cx, cy, r):
    return np.hypot(x - cx, y - cy) - r


def segment(x, y, ax, ay, bx, by, r):
    px, py = x - ax, y - ay
    vx, vy = bx - ax, by - ay
    t = np.clip((px * vx + py * vy) / (vx * vx + vy * vy), 0, 1)
    return np.hypot(px - t * vx, py - t * vy) - r


def cover(d):
    return (d <= 0).astype(np.float64)


def paint(img, mask, rgb, alpha=1.0):
    a = mask * alpha
    for c in range(3):
        img[..., c] = img[..., c] * (1 - a) + rgb[c] / 255.0 * a
    img[..., 3] = img[..., 3] * (1 - a) + a


def downsample(img, w, h):
    return img.reshape(h, SS, w, SS, 4).mean(axis=(1, 3))


def write_png(path, img):
    h, w, _ = img.shape
    # Straight alpha: colours were blended as premultiplied, divide back out.
    rgba = img.copy()
    a = np.where(rgba[..., 3] > 0, rgba[..., 3], 1)
    for c in range(3):
        rgba[..., c] = np.where(rgba[..., 3] > 0, rgba[..., c] / a, 0)
    data = np.clip(np.round(rgba * 255), 0, 255).astype(np.uint8)
    raw = b"".join(b"\x00" + data[row].tobytes() for row in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def premultiplied_layer(w, h):
    return np.zeros((h * SS, w * SS, 4))


def product_icon():
    w = h = 256
    x, y = grid(w, h)
    img = premultiplied_layer(w, h)
    tile = cover(rounded_box(x, y, 128, 128, 120, 120, 44))
    # Vertical gradient from deep to bright blue.
    t = np.clip((y - 8) / 240, 0, 1)
    top, bottom = np.array([14, 89, 154]), np.array([9, 44, 79])
    for c in range(3):
        img[..., c] = tile * (top[c] * (1 - t) + bottom[c] * t) / 255.0
    img[..., 3] = tile
    paint(img, cover(rounded_box(x, y, 128, 56, 84, 10, 10)), (118, 188, 249))
    for i, cy in enumerate((102, 146, 190)):
        paint(img, cover(rounded_box(x, y, 128, cy, 84, 17, 8)), (237, 242, 247))
        paint(img, cover(rounded_box(x, y, 112, cy, 44, 3.5, 3.5)), (170, 186, 202))
        light = (61, 214, 140) if i < 2 else (250, 188, 111)
        paint(img, cover(circle(x, y, 190, cy, 7)), light)
    return downsample(img, w, h)


def publisher_logo():
    w, h = 343, 385
    x, y = grid(w, h)
    img = premultiplied_layer(w, h)
    # Shield: a rounded top part whose lower half narrows in straight lines to
    # the tip at (171.5, 372).
    body = rounded_box(x, y, 171.5, 118, 150, 104, 36)
    half = 150 * np.clip((372 - y) / 172, 0, 1)
    lower = np.where(y >= 200, np.maximum(np.abs(x - 171.5) - half, 200 - y), 1e9)
    paint(img, cover(np.minimum(body, lower)), (255, 255, 255))
    # The "Y": two arms and a stem, cut out of the shield.
    arms = np.minimum(segment(x, y, 96, 92, 171.5, 190, 24), segment(x, y, 247, 92, 171.5, 190, 24))
    stem = segment(x, y, 171.5, 190, 171.5, 300, 24)
    cut = cover(np.minimum(arms, stem))
    img[..., 3] *= (1 - cut)
    for c in range(3):
        img[..., c] *= (1 - cut)
    # A small accent dot above the fork.
    paint(img, cover(circle(x, y, 171.5, 104, 15)), (118, 188, 249))
    return downsample(img, w, h)


if __name__ == "__main__":
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "product-icon.png"), product_icon())
    write_png(os.path.join(here, "publisher-logo.png"), publisher_logo())
