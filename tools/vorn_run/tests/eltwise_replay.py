# BinaryOp's and Eltwise's element operations replayed in numpy, by the
# width the layer runs at (1: unpacked, 4 or 8: packed), and the pack each
# input gets at a CPU level. Shares no code with the library.
import ctypes

import numpy as np

import vector_replay as vr

F32 = np.float32
LEVELS = ('base', 'sse2', 'avx', 'avx2')

_libm = ctypes.CDLL('libm.so.6')
_libm.powf.restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def powf(x, y):
    x, y = np.broadcast_arrays(np.asarray(x, F32), np.asarray(y, F32))
    out = np.empty(x.shape, F32)
    for i in np.ndindex(x.shape):
        out[i] = _libm.powf(float(x[i]), float(y[i]))
    return out


def element_op(op, x, y, packed):
    """Operation 0..6 of a (x) and b (y): the unpacked rules (maximum and
    minimum keep a on NaN and ties, powf) or the packed ones (b's lane,
    packed_pow). Division is exact either way."""
    x = np.asarray(x, F32)
    y = np.asarray(y, F32)
    with np.errstate(all='ignore'):
        if op == 0:
            r = x + y
        elif op == 1:
            r = x - y
        elif op == 2:
            r = x * y
        elif op == 3:
            r = x / y
        elif op == 4:
            r = np.where(x > y, x, y) if packed else np.where(y > x, y, x)
        elif op == 5:
            r = np.where(x < y, x, y) if packed else np.where(y < x, y, x)
        else:
            r = vr.packed_pow(x, y) if packed else powf(x, y)
    return np.asarray(r, F32)


def binary_op(code, a, b, packed):
    """BinaryOp code 0..8 on broadcast-ready a and b: 7 and 8 exchange them."""
    if code == 7:
        return element_op(1, b, a, packed)
    if code == 8:
        return element_op(3, b, a, packed)
    return element_op(code, a, b, packed)


def outer_extent(logical):
    """The extent the network packs: w of 1-D, h of 2-D, c of 3- and 4-D."""
    return logical.shape[0]


def pack_at(level, logical):
    """The pack a float32 input of a packing layer gets at `level`."""
    n = outer_extent(logical)
    if level == 'base':
        return 1
    if level in ('avx', 'avx2') and n % 8 == 0:
        return 8
    return 4 if n % 4 == 0 else 1


def width_at(level, *inputs):
    """The width a BinaryOp or Eltwise runs at: the widest input pack."""
    return max(pack_at(level, x) for x in inputs)
