# The limit a Winograd-domain 3x3 stride-1 convolution's arithmetic allows,
# for any tile size: the form cases' F(2x2, 3x3) and F(6x6, 3x3) bounds and
# the chains' both come from here, each with its own transforms.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conv_reference as ref  # noqa: E402


def winograd_bound(x, w, b, pads, fill, g, bt, at):
    """gamma(C + 40) * S_W of a 3x3 stride-1 layer computed in tiles of the
    transforms g, bt, at (at's rows: the tile size): |at| (sum over the C
    input channels of |g||w||g|^T . |bt||d||bt|^T) |at|^T + |b|, S_W being
    the transforms run on absolute values. x (C, H, W) before the layer's
    padding pads (pl, pr, pt, pb; negative ones add nothing) with fill; b
    may be None."""
    m, n = at.shape
    pl, pr, pt, pb = (max(v, 0) for v in pads)
    xp = np.pad(np.abs(x.astype(np.float64)), ((0, 0), (pt, pb), (pl, pr)), constant_values=abs(fill))
    outh, outw = xp.shape[1] - 2, xp.shape[2] - 2
    th, tw = -(-outh // m), -(-outw // m)
    # The tiles' input windows reach past the last output row and column.
    xp = np.pad(xp, ((0, 0), (0, m * th + 2 - xp.shape[1]), (0, m * tw + 2 - xp.shape[2])))
    u = np.einsum('ai,ocij,bj->ocab', np.abs(g), np.abs(w.astype(np.float64)), np.abs(g))
    d = np.lib.stride_tricks.sliding_window_view(xp, (n, n), axis=(1, 2))[:, ::m, ::m]  # C, TH, TW, n, n
    v = np.einsum('ai,cyxij,bj->cyxab', np.abs(bt), d, np.abs(bt))
    y = np.einsum('ia,oyxab,jb->oyixj', np.abs(at), np.einsum('ocab,cyxab->oyxab', u, v), np.abs(at))
    y = y.reshape(w.shape[0], m * th, m * tw)[:, :outh, :outw]
    if b is not None:
        y = y + np.abs(b.astype(np.float64))[:, None, None]
    return ref.gamma(x.shape[0] + 40) * y


def write_winograd_bounds(out_dir, suffix, takes, g, bt, at):
    """NAME + suffix beside conv_case_data.py's files in out_dir: the bound
    in the transforms g, bt, at of every case whose cases.txt fields
    `takes`."""
    for line in open(out_dir + '/cases.txt'):
        f = dict(kv.split('=', 1) for kv in line.split())
        if not f or not takes(f):
            continue
        name = f['name']
        cin, cout = int(f['cin']), int(f['cout'])
        x = np.fromfile('%s/%s.x' % (out_dir, name), np.float32).reshape(cin, int(f['h']), int(f['w']))
        w = np.fromfile('%s/%s.w' % (out_dir, name), np.float32).reshape(cout, cin, 3, 3)
        b = np.fromfile('%s/%s.b' % (out_dir, name), np.float32) if f['bias'] == '1' else None
        pads = tuple(int(f[k]) for k in ('pl', 'pr', 'pt', 'pb'))
        bound = winograd_bound(x, w, b, pads, float(f['fill']), g, bt, at)
        bound.astype(np.float64).tofile('%s/%s%s' % (out_dir, name, suffix))
