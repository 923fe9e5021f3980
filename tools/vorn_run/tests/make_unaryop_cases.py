# Like make_cases.py, for UnaryOp: the seventeen codes on 1- to 4-D blobs of
# ordinary values with the edges (zeros of both signs, infinities, NaN,
# -0.5, 2.0, +-20) in every third place. The expected arrays replay each
# function as the layer computes it: sign-bit operations, floor, square,
# square root and reciprocal in float32; ceil, tanh and 1/sqrt in double;
# expf, logf, sinf and the other float functions of the C library through
# ctypes. The layer is the same class at every level, so one array serves
# all of them.
#
#   make_unaryop_cases.py DIR
import ctypes
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numpy_net import Net, from_logical  # noqa: E402
import vector_replay as vr  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(106)
F32 = np.float32

EDGES = [float(v) for v in np.array([0.0, -0.0, np.inf, -np.inf, np.nan, -0.5, 2.0, 20.0, -20.0, 0.25, -1.0, 1.0],
                                    np.float32)]
# Logical shapes ((c, d, h, w) for 4-D); the 3-D ones leave an alignment gap
# after each channel.
SHAPES = [(7,), (13,), (5, 6), (3, 2, 5), (4, 3, 3), (2, 3, 2, 3)]

_libm = ctypes.CDLL('libm.so.6')
_FLOAT_FUNCTIONS = {}
for _code, _name in ((7, 'expf'), (8, 'logf'), (9, 'sinf'), (10, 'cosf'), (11, 'tanf'), (12, 'asinf'),
                     (13, 'acosf'), (14, 'atanf')):
    function = getattr(_libm, _name)
    function.restype = ctypes.c_float
    function.argtypes = [ctypes.c_float]
    _FLOAT_FUNCTIONS[_code] = function
_libm.sqrt.restype = ctypes.c_double
_libm.sqrt.argtypes = [ctypes.c_double]


def dceil(x):
    """C's ceil in double: NaN and infinities pass, a zero result keeps x's sign."""
    if not math.isfinite(x) or x == 0:
        return x
    r = float(math.ceil(x))
    return math.copysign(r, x) if r == 0 else r


def replay(code, logical):
    x = np.asarray(logical, np.float32)
    with np.errstate(all='ignore'):
        if code == 0:
            return (x.view(np.uint32) & np.uint32(0x7FFFFFFF)).view(np.float32)
        if code == 1:
            return (x.view(np.uint32) ^ np.uint32(0x80000000)).view(np.float32)
        if code == 2:
            return np.floor(x)
        if code == 4:
            return x * x
        if code == 5:
            return np.sqrt(x)
        if code == 15:
            return F32(1) / x
    out = np.empty_like(x)
    for i in np.ndindex(x.shape):
        v = float(x[i])
        if code == 3:
            out[i] = F32(dceil(v))
        elif code == 6:
            out[i] = F32(vr.ddiv(1.0, _libm.sqrt(v)))
        elif code == 16:
            out[i] = F32(math.tanh(v))
        else:
            out[i] = F32(_FLOAT_FUNCTIONS[code](v))
    return out


def values(shape, offset):
    n = int(np.prod(shape))
    a = (rng.standard_normal(n) * 3).astype(np.float32)
    for i in range(0, n, 3):
        a[i] = EDGES[(i // 3 + offset) % len(EDGES)]
    return a.reshape(shape)


def case(code, logical):
    want = replay(code, logical)
    net.one_layer('UnaryOp', 'unary', from_logical(logical), '0=%d' % code, from_logical(want))
    return want


for code in range(17):
    for index, shape in enumerate(SHAPES):
        case(code, values(shape, code * 5 + index))
    # Every edge at every position of a short run.
    case(code, np.array(EDGES, np.float32))

# The examples the layer's documentation gives, held against the replay.
def bits(array):
    return [int(b) for b in np.asarray(array, np.float32).ravel().view(np.uint32)]


examples = [(0, -0.0, 0x00000000), (1, 0.0, 0x80000000), (2, -0.5, 0xBF800000), (3, -0.5, 0x80000000),
            (2, 2.0, 0x40000000), (3, 2.0, 0x40000000), (6, 0.0, 0x7F800000), (15, 0.0, 0x7F800000),
            (8, 0.0, 0xFF800000), (16, 20.0, 0x3F800000), (16, -20.0, 0xBF800000)]
for code, x, want in examples:
    assert bits(case(code, np.array([x], np.float32))) == [want], (code, x)
assert np.isnan(case(5, np.array([-1.0], np.float32))[0])

net.write()
