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


def forty_hdus(path):
    # More pieces than a split keeps open at once: most wait set aside.
    images = [fits.ImageHDU(np.full((3, 5), i, dtype=np.int16), name="SCI", ver=i + 1)
              for i in range(40)]
    fits.HDUList([fits.PrimaryHDU()] + images).writeto(path, overwrite=True)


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


def image_extension(path):
    """An empty primary and an image extension: neither a table nor a
    compressed image."""
    image = fits.ImageHDU(np.arange(16 * 16, dtype=np.int16).reshape(16, 16))
    fits.HDUList([fits.PrimaryHDU(), image]).writeto(path, overwrite=True)


def compressed_gzip(path):
    data = (np.arange(64 * 64, dtype=np.int32) % 977).reshape(64, 64)
    comp = fits.CompImageHDU(data, compression_type="GZIP_1")
    fits.HDUList([fits.PrimaryHDU(), comp]).writeto(path, overwrite=True)


def with_end_keywords(header):
    """Keywords that begin with END: ENDTIME in the header's first block,
    END_DATE in its second."""
    header["ENDTIME"] = ("23:59:59", "a keyword that begins with END")
    for i in range(40):
        header[f"FILL{i:04d}"] = (i, "a keyword to fill the first block")
    header["END_DATE"] = ("2026-12-22", "another keyword that begins with END")


def end_keywords(path):
    """An empty primary and a binary table, both headers of two blocks with
    ENDTIME in block 1 and END_DATE in block 2."""
    primary = fits.PrimaryHDU()
    with_end_keywords(primary.header)
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="X", format="J", array=np.arange(300, dtype=np.int32))])
    with_end_keywords(table.header)
    fits.HDUList([primary, table]).writeto(path, overwrite=True)


def image_one_block(path):
    """A primary image whose header fits one block, with HISTORY cards that
    an edit can take out."""
    hdu = fits.PrimaryHDU((np.arange(30 * 20, dtype=np.int16) * 7).reshape(30, 20))
    hdu.header["OBJECT"] = ("M31", "name")
    for i in range(6):
        hdu.header.add_history(f"step {i} of the reduction")
    hdu.writeto(path, overwrite=True)


def long_string(path):
    """A string of 68 characters, whose closing quote is in column 80."""
    hdu = fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4))
    hdu.header["LONGSTR"] = "x" * 68
    hdu.header["SHORT"] = "fits in a card"
    hdu.writeto(path, overwrite=True)


def continue_string(path):
    """A string too long for one card, carried on by CONTINUE cards that
    end with the closing quote in column 80."""
    hdu = fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4))
    hdu.header["LONGER"] = "y" * 200
    hdu.header["COMMENT"] = "after the long string"
    hdu.writeto(path, overwrite=True)


def compressed_marked(path):
    """A compressed image whose first extension card names it: the comment
    of XTENSION says COMPRESSED, as the split of compressed files looks for."""
    compressed(path)
    with fits.open(path, mode="update", disable_image_compression=True) as hdus:
        hdus[1].header.comments["XTENSION"] = "COMPRESSED image in a binary table"


def fill_header(header, keywords, history):
    """Distinct keywords and HISTORY cards, as a long pipeline leaves them."""
    for i in range(keywords):
        header[f"KEY{i:05d}"] = i
    for i in range(history):
        header.add_history(f"step {i} of the pipeline")


def long_header_image(path):
    """A primary image whose header holds 1200 cards more than its own."""
    hdu = fits.PrimaryHDU((np.arange(40 * 30, dtype=np.int16) * 3).reshape(40, 30))
    fill_header(hdu.header, 1000, 200)
    hdu.writeto(path, overwrite=True)


def long_headers_table(path):
    """An empty primary of 1200 cards more, and a binary table whose header
    holds 500 more, with data that a text translation would damage."""
    primary = fits.PrimaryHDU()
    fill_header(primary.header, 1000, 200)
    rows = 300
    cols = [fits.Column(name="RAW", format="8B", array=awkward_bytes(rows * 8).reshape(rows, 8))]
    table = fits.BinTableHDU.from_columns(cols)
    fill_header(table.header, 400, 100)
    fits.HDUList([primary, table]).writeto(path, overwrite=True)


def long_headers_compressed(path):
    """The same for a compressed image: 1200 cards in the primary, 500 in
    the compressed image's header."""
    primary = fits.PrimaryHDU()
    fill_header(primary.header, 1000, 200)
    data = (np.arange(64 * 64, dtype=np.int32) % 977).reshape(64, 64)
    comp = fits.CompImageHDU(data, compression_type="RICE_1")
    fill_header(comp.header, 400, 100)
    fits.HDUList([primary, comp]).writeto(path, overwrite=True)
def primary_only(path):
    """A primary header and nothing else."""
    fits.PrimaryHDU().writeto(path, overwrite=True)


def bintable_heap(path):
    """A binary table with a variable-length column: its data hold a heap
    after the rows (PCOUNT > 0)."""
    arrays = [np.arange(i % 7 + 1, dtype=np.int32) * (i + 1) for i in range(40)]
    cols = [
        fits.Column(name="ID", format="J", array=np.arange(40, dtype=np.int32)),
        fits.Column(name="V", format="PJ()", array=np.array(arrays, dtype=object)),
    ]
    table = fits.BinTableHDU.from_columns(cols, name="EVENTS")
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path, overwrite=True)


def random_groups(path):
    """A primary of random groups: NAXIS1 = 0, GROUPS = T, parameters."""
    data = np.arange(6 * 2 * 3 * 4, dtype=np.float32).reshape(6, 1, 2, 3, 4)
    params = [np.arange(6, dtype=np.float32), np.arange(6, dtype=np.float32) * 2]
    groups = fits.GroupData(data, parnames=["UU", "VV"], pardata=params, bitpix=-32)
    fits.GroupsHDU(groups).writeto(path, overwrite=True)


def same_extname(path):
    """An observation's extensions: SCI and ERR twice, with EXTVER 1 and 2,
    and a table, after a primary with data."""
    hdus = [fits.PrimaryHDU(np.arange(20, dtype=np.int16))]
    for ver in (1, 2):
        hdus.append(fits.ImageHDU(np.full((8, 6), ver, dtype=np.float32), name="SCI", ver=ver))
        hdus.append(fits.ImageHDU(np.full((8, 6), ver / 10, dtype=np.float32), name="ERR",
                                  ver=ver))
    hdus.append(fits.BinTableHDU.from_columns(
        [fits.Column(name="X", format="E", array=np.arange(30, dtype=np.float32))],
        name="SOURCES"))
    fits.HDUList(hdus).writeto(path, overwrite=True)


def many_hdus(path):
    """50,000 small image extensions, SCI with EXTVER 1 to 50000, after an
    empty primary. astropy writes every header; the file is the one
    HDUList.writeto makes, byte for byte, in a small part of its time."""
    with open(path, "wb") as out:
        out.write(fits.PrimaryHDU().header.tostring().encode())
        header = fits.ImageHDU(np.zeros((4,), dtype=np.int16), name="SCI", ver=1).header
        for i in range(50000):
            header["EXTVER"] = i + 1
            out.write(header.tostring().encode())
            data = np.full((4,), i % 100, dtype=">i2").tobytes()
            out.write(data + bytes(2880 - len(data)))


KINDS = {
    "primary_only": primary_only,
    "bintable_heap": bintable_heap,
    "random_groups": random_groups,
    "same_extname": same_extname,
    "many_hdus": many_hdus,
    "image_multiblock": image_multiblock,
    "image_with_extensions": image_with_extensions,
    "forty_hdus": forty_hdus,
    "bintable": bintable,
    "ascii_table": ascii_table,
    "compressed": compressed,
    "compressed_gzip": compressed_gzip,
    "image_extension": image_extension,
    "end_keywords": end_keywords,
    "image_one_block": image_one_block,
    "long_string": long_string,
    "continue_string": continue_string,
    "compressed_marked": compressed_marked,
    "long_header_image": long_header_image,
    "long_headers_table": long_headers_table,
    "long_headers_compressed": long_headers_compressed,
}

if __name__ == "__main__":
    KINDS[sys.argv[1]](sys.argv[2])
