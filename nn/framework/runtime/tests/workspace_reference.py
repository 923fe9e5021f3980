"""Checks a workspace dump of a channel-blocked operand against numpy.

  workspace_reference.py DUMP.npy RAW MODE N C H W B

RAW holds the operand's stored float32 elements: for MODE nchwcb the shape
(N, ceil(C/B), H, W, B), for nhwcc4 (N, H, W, ceil(C/B), B). The dump must
be the canonical array (NCHW or NHWC) with the padding channels dropped.
Exit status 0 when it is.
"""
import sys

import numpy as np


def main(argv):
    path, raw, mode = argv[1], argv[2], argv[3]
    n, c, h, w, b = (int(v) for v in argv[4:9])
    blocks = -(-c // b)
    stored = np.fromfile(raw, dtype="<f4")
    if mode == "nchwcb":
        planes = stored.reshape(n, blocks, h, w, b).transpose(0, 1, 4, 2, 3).reshape(n, blocks * b, h, w)
        expected = planes[:, :c]
    else:
        expected = stored.reshape(n, h, w, blocks * b)[..., :c]
    dumped = np.load(path)
    if dumped.dtype != np.float32 or dumped.shape != expected.shape or not np.array_equal(dumped, expected):
        print("dump %s %s differs from %s" % (dumped.dtype, dumped.shape, expected.shape))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
