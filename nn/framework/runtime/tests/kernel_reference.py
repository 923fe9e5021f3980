"""numpy's half-float conversions for the kernel weight tests.

  kernel_reference.py widen IN OUT    IN: little-endian fp16 values; OUT: each as float32
  kernel_reference.py narrow IN OUT   IN: little-endian float32 values; OUT: each as fp16
"""
import sys

import numpy as np


def main(argv):
    mode, source, target = argv[1:4]
    if mode == "widen":
        np.fromfile(source, dtype="<f2").astype("<f4").tofile(target)
    else:
        np.fromfile(source, dtype="<f4").astype("<f2").tofile(target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
