#!/usr/bin/python3
"""Prints, for each HDU of PATH, where astropy finds its header and its data."""
import sys

from astropy.io import fits

with fits.open(sys.argv[1]) as hdul:
    for i in range(len(hdul)):
        info = hdul.fileinfo(i)
        print(info["hdrLoc"], info["datLoc"])
