# numpy's float32 fully connected layers of the benchmark's cases: W @ x for
# the flattened 1024 -> 1000 and X @ W.T for a matrix of 64 rows 512 -> 512.
#
#   dense_numpy.py X_FLAT.f32 W_FLAT.f32 X_ROWS.f32 W_ROWS.f32 REPEATS
#
# Prints "CASE SECONDS" (the median of REPEATS runs) for flat_1024x1000 and
# rows_64x512x512, and "blas PATH", the BLAS library the process loaded.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'conv', 'bench'))
from numpy_timing import print_median_times  # noqa: E402

x_flat = np.fromfile(sys.argv[1], np.float32)
w_flat = np.fromfile(sys.argv[2], np.float32).reshape(1000, 1024)
x_rows = np.fromfile(sys.argv[3], np.float32).reshape(64, 512)
w_rows = np.fromfile(sys.argv[4], np.float32).reshape(512, 512)
repeats = int(sys.argv[5])

print_median_times((('flat_1024x1000', lambda: w_flat @ x_flat), ('rows_64x512x512', lambda: x_rows @ w_rows.T)),
                   repeats)
