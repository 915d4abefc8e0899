#!/usr/bin/python3
"""Writes a FITS fixture with astropy: make_fixture.py KIND PATH."""
import sys

import numpy as np
from astropy.io import fits


def awkward_bytes(n):
    """Bytes that a text translation would damage: CR LF pairs and 0x1A."""
    base = np.frombuffer(b"\r\n\x1a\x00\xff\r" * (n // 6 + 1), dtype=np.uint8)[:n]
    return base.copy()


def image_multiblock(path):
    data = np.arange(60 * 50, dtype=np.int16).reshape(60, 50)
    hdu = fits.PrimaryHDU(data)
    for i in range(60):  # enough cards for a header of three blocks
        hdu.header[f"KEY{i:04d}"] = (i, "a keyword to fill the header")
    hdu.writeto(path, overwrite=True)


def image_with_extensions(path):
    primary = fits.PrimaryHDU(np.arange(100, dtype=np.float32).reshape(10, 10))
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="X", format="J", array=np.arange(20))])
    image = fits.ImageHDU(np.ones((4, 4), dtype=np.int32))
    fits.HDUList([primary, table, image]).writeto(path, overwrite=True)


def bintable(path):
    rows = 500
    raw = awkward_bytes(rows * 8).reshape(rows, 8)
    cols = [
        fits.Column(name="RAW", format="8B", array=raw),
        fits.Column(name="N", format="J", array=np.arange(rows, dtype=np.int32) * 0x0D0A1A),
    ]
    table = fits.BinTableHDU.from_columns(cols)
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path, overwrite=True)


def ascii_table(path):
    cols = [fits.Column(name="A", format="I6", array=np.arange(30))]
    table = fits.TableHDU.from_columns(cols)
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path, overwrite=True)


def compressed(path):
    data = (np.arange(64 * 64, dtype=np.int32) % 977).reshape(64, 64)
    comp = fits.CompImageHDU(data, compression_type="RICE_1")
    fits.HDUList([fits.PrimaryHDU(), comp]).writeto(path, overwrite=True)


def compressed_marked(path):
    """A compressed image whose first extension card names it: the comment
    of XTENSION says COMPRESSED, as the split of compressed files looks for."""
    compressed(path)
    with fits.open(path, mode="update", disable_image_compression=True) as hdus:
        hdus[1].header.comments["XTENSION"] = "COMPRESSED image in a binary table"


KINDS = {
    "image_multiblock": image_multiblock,
    "image_with_extensions": image_with_extensions,
    "bintable": bintable,
    "ascii_table": ascii_table,
    "compressed": compressed,
    "compressed_marked": compressed_marked,
}

if __name__ == "__main__":
    KINDS[sys.argv[1]](sys.argv[2])
