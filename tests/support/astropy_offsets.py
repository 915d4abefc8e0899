#!/usr/bin/python3
"""Prints, for each HDU of PATH, where astropy finds its header and its
data, and the length of its data area."""
import sys

from astropy.io import fits

with fits.open(sys.argv[1]) as hdul:
    for hdu in hdul:
        info = hdu.fileinfo()
        print(info["hdrLoc"], info["datLoc"], info["datSpan"])
