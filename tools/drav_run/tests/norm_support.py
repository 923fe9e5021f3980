"""Shared pieces of the normalisation and recurrent drav_run cases: float32
helpers that keep the kernels' order, the model writing and the driver run.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "runtime", "testing"))
import drav_model as dm  # noqa: E402,F401
import drav_run_server  # noqa: E402

F32 = 11
S32 = 8
f32 = np.float32
FAULTS = []


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


def widened(fn, a):
    """fn (a math function) on each float32 value widened to double, rounded
    back to float32."""
    a = np.asarray(a, dtype=f32)
    return np.array([fn(float(v)) for v in a.reshape(-1)], dtype=np.float64).astype(f32).reshape(a.shape)


def seq_sum(rows):
    """Sums rows[0], rows[1], ... in order, in float32 (vectorised across the
    rest of the dims)."""
    acc = np.zeros(rows.shape[1:], dtype=f32)
    for row in rows:
        acc = (acc + row).astype(f32)
    return acc


def write(m, work, name):
    data, _, _ = m.build()
    path = os.path.join(work, name + ".drav")
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(tool, args):
    return drav_run_server.run(tool, args)


def drive(tool, work, name, path, inputs, outputs, extra=()):
    args = list(extra) + [path] + ["%s=%s" % (n, os.path.join(work, "%s_%s.npy" % (name, n))) for n in inputs]
    outs = [os.path.join(work, "%s_%s.npy" % (name, n)) for n in outputs]
    return run(tool, args + ["--"] + ["%s=%s" % (n, o) for n, o in zip(outputs, outs)]), outs


def bits_equal(a, b):
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def close_scaled(got, ref, slice_axes=None, rel=1e-5, slice_max=None):
    """|got - ref| <= rel * max(1, max |ref| of the slice); slices are the
    positions that share the index along `slice_axes` complement (None: the
    whole array is one slice), or `slice_max` gives each position the
    max |ref| of its slice where slices are not whole axes."""
    ref = np.asarray(ref, dtype=np.float64)
    if slice_max is not None:
        scale = np.maximum(1.0, slice_max)
    elif slice_axes is None:
        scale = max(1.0, float(np.max(np.abs(ref))) if ref.size else 1.0)
    else:
        scale = np.maximum(1.0, np.max(np.abs(ref), axis=slice_axes, keepdims=True))
    return bool(np.all(np.abs(got.astype(np.float64) - ref) <= rel * scale))


def check_bad(tool, work, name, path, inputs, outputs, message, extra=()):
    r, outs = drive(tool, work, name, path, inputs, outputs, extra)
    if r.returncode == 0 or message not in r.stderr or any(os.path.exists(o) for o in outs):
        fault("%s: exit %d, stderr %s" % (name, r.returncode, r.stderr[-400:]))
    if "runtime error" in r.stderr or "Sanitizer" in r.stderr:
        fault("%s: sanitizer report" % name)


