"""Thumbnails for the matrix. Each pixel is the brightest of its block, not
the mean: stage 1 scatters single pixels over black, and a mean makes it a
black square."""

import math
import os

try:
    from PIL import Image, ImageChops
except ImportError:  # without python3-pil the matrix shows the captures themselves
    Image = None

WIDTH, HEIGHT = 112, 84  # twice what the matrix shows, for sharp screens


def make(source, target):
    """Writes target from the PNG source; False when it cannot."""
    if Image is None:
        return False
    with Image.open(source) as image:
        image = image.convert("RGB")
        factor = max(1, math.ceil(max(image.width / WIDTH, image.height / HEIGHT)))
        size = (max(1, image.width // factor), max(1, image.height // factor))
        thumb = None
        for dy in range(factor):
            for dx in range(factor):
                # NEAREST takes the pixel factor // 2 into each block of the
                # crop: shifted so, the loop takes every pixel of the block
                # once. Past the edge a crop is black.
                x, y = dx - factor // 2, dy - factor // 2
                part = image.crop((x, y, x + size[0] * factor, y + size[1] * factor))
                sample = part.resize(size, Image.NEAREST)
                thumb = sample if thumb is None else ImageChops.lighter(thumb, sample)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    thumb.save(target)
    return True
