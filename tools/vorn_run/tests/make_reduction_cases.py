# Like make_cases.py, for Reduction: every operation 0 to 10 over the axis
# lists {all}, {-1}, {0}, {1, 2}, {0, 2} and {0, 0, -3}, with and without
# keep_dims, on a 3-D (w 7, h 5, c 4), a 2-D (7 x 5) and a 1-D (7) input,
# against numpy in float64 (within 1e-5 relative; the sums, the mean and
# log_sum on positive inputs); the coefficient rows on integer data, where
# every sum is exact and the bits show whether it was applied; and the edge
# cases (a run of -infinity under max, of +infinity under min, log_sum of a
# negative sum, log_sum_exp of a run holding 100).
#
#   make_reduction_cases.py DIR
import itertools
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from numpy_net import Net, array_param  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(140)
f32 = np.float32
F32_MAX = float(np.finfo(np.float32).max)


def reference(code, x, axes, coefficient=1.0):
    """numpy's result in float64 over numpy axes `axes` (None: all)."""
    x = x.astype(np.float64)
    scaled = abs(coefficient - 1.0) > float(np.finfo(np.float32).eps)
    count = x.size if axes is None else int(np.prod([x.shape[a] for a in axes]))
    value = {
        0: lambda: x.sum(axis=axes),
        1: lambda: np.abs(x).sum(axis=axes),
        2: lambda: (x * x).sum(axis=axes),
        3: lambda: x.sum(axis=axes) * coefficient / count,
        4: lambda: x.max(axis=axes),
        5: lambda: x.min(axis=axes),
        6: lambda: x.prod(axis=axes),
        7: lambda: np.abs(x).sum(axis=axes),
        8: lambda: np.sqrt((x * x).sum(axis=axes)),
        9: lambda: np.log(x.sum(axis=axes)),
        10: lambda: np.log(np.exp(x).sum(axis=axes)),
    }[code]()
    if code in (0, 1, 2, 4, 5, 6) and scaled:
        value = value * coefficient
    return np.asarray(value, np.float64)


def inputs_for(code, shape):
    """Inputs where the operation's float32 result stays close to float64:
    positive ones for the signed sums, the mean and log_sum, magnitudes
    near 1 for the product."""
    if code in (0, 3, 9):
        return rng.uniform(0.5, 2.0, shape).astype(np.float32)
    if code == 6:
        return (rng.uniform(0.7, 1.4, shape) * rng.choice([-1.0, 1.0], shape)).astype(np.float32)
    return rng.uniform(-2.0, 2.0, shape).astype(np.float32)


def layer_params(code, axes, keep, coefficient=None):
    parts = ['0=%d' % code]
    if axes == 'all':
        parts.append('1=1')
    else:
        parts.append('1=0')
        parts.append(array_param(3, axes))
    if coefficient is not None:
        parts.append('2=%s' % coefficient)
    parts.append('4=%d' % keep)
    return ' '.join(parts)


def numpy_axes(axes, ndims):
    """The numpy axes a list selects: the layer counts axes from the
    outermost dimension, as numpy does; a 1-D input folds whole."""
    if axes == 'all' or ndims == 1:
        return None
    resolved = {a + ndims if a < 0 else a for a in axes}
    assert all(0 <= a <= 2 for a in resolved)
    picked = tuple(sorted(a for a in resolved if a < ndims))
    return picked


def case(x, params, value, bound=None, exact=None):
    name = net.unique_name('red')
    net.input(name + '_in', x)
    net.layer('Reduction', name, [name + '_in'], [name + '_out'], params)
    if exact is not None:
        net.output(name + '_out', exact)
    else:
        net.output(name + '_out', value.astype(np.float32), reference=value, bound=bound)


AXES = ['all', [-1], [0], [1, 2], [0, 2], [0, 0, -3]]
SHAPES = [(4, 5, 7), (5, 7), (7,)]
for code, axes, keep, shape in itertools.product(range(11), AXES, (0, 1), SHAPES):
    if axes == [0, 0, -3] and len(shape) != 3:
        continue  # resolves outside 0..2: a refused network
    x = inputs_for(code, shape)
    picked = numpy_axes(axes, len(shape))
    value = reference(code, x, picked)
    if keep:
        value = value.reshape([1 if picked is None or a in picked else n for a, n in enumerate(shape)])
        if len(shape) == 1:
            value = value.reshape(1)
    else:
        value = value.reshape(-1) if value.ndim == 0 else value
    case(x, layer_params(code, axes, keep), value, bound=1e-5 * np.abs(value))

# {0, 0, -3} on the 3-D input equals {0}.
x = inputs_for(0, (4, 5, 7))
case(x, layer_params(0, [0, 0, -3], 0), reference(0, x, (0,)), bound=1e-5 * np.abs(reference(0, x, (0,))))

# The coefficient: one float step above 1 is not applied by the scaled
# operations, two steps are. Integer data keeps every sum, extreme and
# product exact, so the bits tell.
one_up = np.nextafter(f32(1), f32(2))
two_up = np.nextafter(one_up, f32(2))
assert repr(float(one_up)).startswith('1.0000001') and repr(float(two_up)).startswith('1.0000002')
ints = rng.integers(1, 3, (2, 3, 4)).astype(np.float32)
for code in (0, 1, 2, 4, 5, 6):
    for text, coefficient in (('1.0000001', one_up), ('1.0000002', two_up), ('0.5', f32(0.5))):
        plain = reference(code, ints, None).astype(np.float32).reshape(1)
        applied = abs(float(coefficient) - 1.0) > float(np.finfo(np.float32).eps)
        want = (plain * coefficient).astype(np.float32) if applied else plain
        assert applied == (text != '1.0000001')
        case(ints, layer_params(code, 'all', 0, text), None, exact=want)
# The mean multiplies by coefficient / count, always; the norms and
# logarithmic sums ignore the coefficient.
for code in (3, 7, 8, 9, 10):
    x = inputs_for(code, (3, 4, 5))
    ref = reference(code, x, (0, 2), coefficient=0.25 if code == 3 else 1.0)
    case(x, layer_params(code, [0, 2], 0, '0.25'), ref, bound=1e-5 * np.abs(ref))

# The defaults: the sum of everything, one element.
x = inputs_for(0, (3, 4, 5))
case(x, '', reference(0, x, None).reshape(1), bound=1e-5 * np.abs(reference(0, x, None)).reshape(1))

# Edge cases.
ninf = np.full((2, 3, 4), -np.inf, np.float32)
case(ninf, layer_params(4, [-1], 0), None, exact=np.full((2, 3), -F32_MAX, np.float32))
case(-ninf, layer_params(5, [1, 2], 0), None, exact=np.full((2,), F32_MAX, np.float32))
negative = -rng.uniform(0.5, 2.0, (3, 4)).astype(np.float32)
case(negative, layer_params(9, [-1], 0), np.full((3,), np.nan), bound=np.zeros(3))
hundred = rng.uniform(-1, 1, (2, 5)).astype(np.float32)
hundred[1, 3] = 100
ref = np.array([np.log(np.exp(hundred[0].astype(np.float64)).sum()), np.inf])
case(hundred, layer_params(10, [-1], 0), ref, bound=1e-5 * np.abs(np.where(np.isinf(ref), 0, ref)))

net.write()
