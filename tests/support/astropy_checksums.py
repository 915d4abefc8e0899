#!/usr/bin/python3
"""The checksum convention as astropy keeps it.

astropy_checksums.py make KIND PATH   writes a file whose HDUs carry CHECKSUM
                                      and DATASUM, of one of the KINDS below
astropy_checksums.py verdict PATH     prints, for each HDU, astropy's verdict
                                      on its CHECKSUM and on its DATASUM:
                                      ok, bad or absent
"""
import sys
import warnings

import numpy as np
from astropy.io import fits


def image(path):
    fits.PrimaryHDU(np.arange(40 * 30, dtype=np.int16).reshape(40, 30)).writeto(
        path, overwrite=True, checksum=True)


def bintable_heap(path):
    """A binary table whose variable-length column keeps its arrays in the
    heap after the table: PCOUNT > 0."""
    arrays = np.array([np.arange(n, dtype=np.int32) for n in (3, 0, 70, 5)], dtype=object)
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="V", format="PJ()", array=arrays),
         fits.Column(name="N", format="E", array=np.arange(4, dtype=np.float32))], name="EVENTS")
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path, overwrite=True, checksum=True)


def mef(path):
    hdus = [fits.PrimaryHDU()]
    for version in (1, 2):
        hdus.append(fits.ImageHDU(np.full((20, 10), version, dtype=np.float32), name="SCI",
                                  ver=version))
        hdus.append(fits.ImageHDU(np.ones((20, 10), dtype=np.int16), name="DQ", ver=version))
    fits.HDUList(hdus).writeto(path, overwrite=True, checksum=True)


def tile_compressed(path):
    data = (np.arange(64 * 64, dtype=np.int32) % 977).reshape(64, 64)
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, compression_type="RICE_1")]).writeto(
        path, overwrite=True, checksum=True)


def large_image(path):
    """An extension whose data area, of 3 MiB, is read and summed in several
    pieces, after a primary HDU without data."""
    data = (np.arange(1024 * 1536, dtype=np.int32) * 40503 % 65536 - 32768).astype(np.int16)
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data.reshape(1536, 1024), name="BIG")]).writeto(
        path, overwrite=True, checksum=True)


KINDS = {"image": image, "bintable_heap": bintable_heap, "mef": mef,
         "tile_compressed": tile_compressed, "large_image": large_image}


def verdict(path):
    names = {1: "ok", 0: "bad", 2: "absent"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        # The compressed image as the file holds it: the binary table whose
        # cards the convention speaks of.
        with fits.open(path, checksum=False, disable_image_compression=True) as hdus:
            for hdu in hdus:
                print(names[hdu.verify_checksum()], names[hdu.verify_datasum()])


if __name__ == "__main__":
    if sys.argv[1] == "make":
        KINDS[sys.argv[2]](sys.argv[3])
    else:
        verdict(sys.argv[2])
