# numpy's replays of the pooling layers and of Reduction, written from their
# rules: the border each pad mode adds, the window of each output, which taps
# the excluding average keeps, the adaptive cells. A maximum comes out
# exactly (float32); an average comes out in float64 with the bound
# gamma(n + 2) * sum |x| / count that any float32 order of its additions,
# its division or its reciprocal stays within.
import numpy as np

F32_MAX = float(np.finfo(np.float32).max)
U = 2.0 ** -24


def gamma(n):
    return n * U / (1 - n * U)


def tmod(a, b):
    """The remainder of a truncating division, as C computes it."""
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def axis_border(mode, size, kernel, stride, before, after):
    if mode == 0:
        rest = tmod(size + before + after - kernel, stride)
        return before, after + (stride - rest if rest != 0 else 0)
    if mode == 1:
        return before, after
    if mode in (2, 3):
        total = kernel - 1 - tmod(size - 1, stride)
        half = int(total / 2)
        other = total - half
        pair = (half, other) if mode == 2 else (other, half)
        return max(pair[0], 0), max(pair[1], 0)
    return 0, 0


def axis_end(mode, padded, size, before, after):
    tail = padded - after - before - size if mode == 0 else 0
    return padded - after - tail


def average(values, keep, count):
    """float64 mean of the kept taps over `count`, and its bound."""
    total = np.where(keep, values, 0).astype(np.float64).sum(axis=-1)
    magnitude = np.where(keep, np.abs(values), 0).astype(np.float64).sum(axis=-1)
    n = keep.sum(axis=-1)
    with np.errstate(invalid='ignore', divide='ignore'):
        return total / count, gamma(n + 2) * magnitude / np.maximum(count, 1)


def windows_nd(x, kernels, strides, outs):
    """(c, *outs, taps) of the windows of an array (c, *spatial), taps in
    row order (last axis fastest)."""
    view = np.lib.stride_tricks.sliding_window_view(x, kernels, axis=tuple(range(1, x.ndim)))
    index = (slice(None),) + tuple(slice(0, o * s, s) for o, s in zip(outs, strides))
    view = view[index]
    return view.reshape(view.shape[:1 + len(outs)] + (-1,))


def pool_nd(x, method, kernels, strides, pads_before, pads_after, mode, incl):
    """Windowed pooling of (c, *spatial) float32 over len(kernels) axes (the
    spatial axes in order d, h, w). Returns (value, bound): the exact
    float32 maximum with bound None, or the float64 average and its bound."""
    spatial = x.shape[1:]
    borders = [axis_border(mode, n, k, s, b, a)
               for n, k, s, b, a in zip(spatial, kernels, strides, pads_before, pads_after)]
    fill = -F32_MAX if method == 0 else 0.0
    padded = np.pad(x, [(0, 0)] + borders, constant_values=np.float32(fill)).astype(np.float32)
    outs = [(p - k) // s + 1 for p, k, s in zip(padded.shape[1:], kernels, strides)]
    taps = windows_nd(padded, kernels, strides, outs)
    if method == 0:
        return taps.max(axis=-1).astype(np.float32), None
    if incl:
        keep = np.ones(taps.shape, bool)
        count = np.prod(kernels)
        value, bound = average(taps, keep, count)
        return value, bound
    # The coordinates of every tap of every window, per axis, against the
    # bounds the explicit pads (and the full mode's tail) leave.
    keep = np.ones((1,) + taps.shape[1:], bool)
    for axis, (n, k, s, b, a) in enumerate(zip(spatial, kernels, strides, pads_before, pads_after)):
        end = axis_end(mode, padded.shape[1 + axis], n, b, a)
        coord = np.arange(outs[axis])[:, None] * s + np.arange(k)[None, :]
        inside = (coord >= b) & (coord < end)
        shape = [1] * (2 * len(outs))
        shape[axis] = outs[axis]
        shape[len(outs) + axis] = k
        full = np.broadcast_to(inside.reshape(shape), tuple(outs) + tuple(kernels))
        keep = keep & full.reshape(tuple(outs) + (-1,))[None]
    count = keep.sum(axis=-1)
    return average(taps, keep, count)


def global_pool(x, method):
    flat = x.reshape(x.shape[0], -1)
    if method == 0:
        return flat.max(axis=1), None
    return average(flat, np.ones(flat.shape, bool), flat.shape[1])


def adaptive_bounds(i, size, cells):
    return i * size // cells, ((i + 1) * size + cells - 1) // cells


def adaptive_pool(x, method, outs):
    """Adaptive pooling of (c, *spatial) to `outs` cells per axis."""
    c = x.shape[0]
    values = np.zeros((c,) + tuple(outs), np.float64)
    bounds = np.zeros((c,) + tuple(outs), np.float64)
    for cell in np.ndindex(*outs):
        index = (slice(None),) + tuple(slice(*adaptive_bounds(i, n, o)) for i, n, o in zip(cell, x.shape[1:], outs))
        block = x[index].reshape(c, -1)
        if method == 0:
            values[(slice(None),) + cell] = block.max(axis=1)
        else:
            v, b = average(block, np.ones(block.shape, bool), block.shape[1])
            values[(slice(None),) + cell] = v
            bounds[(slice(None),) + cell] = b
    if method == 0:
        return values.astype(np.float32), None
    return values, bounds
