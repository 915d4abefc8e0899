#!/usr/bin/python3
"""Exit 0 when astropy opens PATH and every HDU verifies and reads."""
import sys

from astropy.io import fits

with fits.open(sys.argv[1]) as hdul:
    hdul.verify("exception")
    for hdu in hdul:
        _ = hdu.data
sys.exit(0)
