#!/usr/bin/python3
"""Exit 0 when astropy reads the same data from every HDU of A and B."""
import sys

import numpy as np
from astropy.io import fits

with fits.open(sys.argv[1]) as a, fits.open(sys.argv[2]) as b:
    if len(a) != len(b):
        sys.exit(1)
    for x, y in zip(a, b):
        if (x.data is None) != (y.data is None):
            sys.exit(1)
        if x.data is not None and not np.array_equal(np.asarray(x.data), np.asarray(y.data)):
            sys.exit(1)
sys.exit(0)
