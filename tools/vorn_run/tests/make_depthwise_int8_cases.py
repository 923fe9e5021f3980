# ConvolutionDepthWise's int8 path for vorn_run, every output exactly equal
# (the CPU forms' grouped layers within a few units of the last place) to
# the numpy int8 simulation (nn/layers/depthwise/tests/
# depthwise_reference.py): scale modes 1, 2, 101 and 102; float inputs
# quantized with their group's input scale and int8 inputs (the int8 output
# of the layer before) used as they are; depthwise, multiplier and grouped
# layers; a group whose weight scale is 0 and a layer whose one weight scale
# is 0 (the activated bias); weights stored as int8 in the file; scales of
# any value, and powers of two with half steps so that the rounding meets
# its ties; borders of 0 and of a truncated fill; activations 0 to 6 (4 and
# 5 in double precision). The extractor widens int8 outputs to float32.
#
#   make_depthwise_int8_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'depthwise', 'tests'))
from numpy_net import Net, array_param  # noqa: E402
from activation_replay import param_float  # noqa: E402
import depthwise_reference as dref  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(42199)

ARG_TEXT = {2: ['0.1'], 3: ['-0.75', '1.5'], 6: ['0.2', '0.5']}


def layer_text(cout, k, stride, pad, fill, bias, groups, mode, kind, count):
    text = '0=%d 1=%d 3=%d 4=%d 18=%s 5=%d 6=%d 7=%d 8=%d 9=%d' % (cout, k, stride, pad, fill, int(bias), count,
                                                                   groups, mode, kind)
    if kind in ARG_TEXT:
        text += ' ' + array_param(10, ARG_TEXT[kind])
    return text


def activation_args(kind):
    values = [param_float(t) for t in ARG_TEXT.get(kind, [])] + [0.0, 0.0]
    return F32(values[0]), F32(values[1])


# Each chain: its input (channels, h, w) and its layers, one after the other.
# A layer: (mode, output channels, groups, kernel, stride, pad (-233: same
# size), fill, bias, kind, weight scales, weights as int8 in the file).
# Weight scales: 'any' (values of any kind, the middle group's 0), 'zero'
# (mode 2 or 102 with 0), 'halves' (powers of two and weights on half steps).
CHAINS = [
    ('dw_modes', (8, 9, 10), [
        (101, 8, 8, 3, 1, 1, '2.7', True, 5, 'any', False),  # the border holds 2
        (1, 8, 8, 3, 1, 1, '0', True, 6, 'any', False),      # int8 input used as it is
    ]),
    ('grouped_modes', (6, 11, 9), [
        (102, 8, 2, 3, 2, -233, '0', True, 3, 'any', False),
        (101, 8, 4, 1, 1, 0, '0', False, 2, 'any', True),
        (2, 4, 4, 3, 1, 1, '0', True, 4, 'any', False),
    ]),
    ('multiplier', (4, 7, 8), [(1, 8, 4, 3, 2, -233, '0', True, 1, 'any', False)]),
    ('zero_scale', (6, 5, 6), [(2, 6, 3, 3, 1, 1, '0', True, 6, 'zero', False)]),
    ('zero_scale_int8', (4, 5, 6), [(102, 4, 4, 3, 1, 0, '0', True, 0, 'zero', False)]),
    ('ties', (8, 8, 8), [(1, 8, 8, 3, 1, 1, '0', True, 0, 'halves', False),
                         (101, 16, 8, 3, 2, -233, '0', False, 0, 'halves', False)]),
    ('grouped_sigmoid', (12, 6, 7), [(1, 8, 4, 3, 1, 1, '0', False, 4, 'any', True)]),
]

for label, shape, layers in CHAINS:
    x = (rng.standard_normal(shape) * 1.5).astype(F32)
    name = net.unique_name('i8_%s_' % label)
    net.input(name + '_in', x)
    bottom = name + '_in'
    value, is_int8 = x, False
    for index, (mode, cout, groups, k, stride, pad, fill, bias_on, kind, scale_kind, stored_int8) in enumerate(
            layers):
        cin = value.shape[0]
        gi, go = cin // groups, cout // groups
        if scale_kind == 'halves':
            weight_scales = (2.0 ** rng.integers(2, 6, groups)).astype(F32)
            steps = rng.integers(-140, 141, (cout, gi, k, k)).astype(np.float64)
            steps = np.where(rng.random(steps.shape) < 0.3, steps + np.where(steps < 0, -0.5, 0.5), steps)
            w = (steps / np.repeat(weight_scales, go)[:, None, None, None]).astype(F32)
            input_scale = F32(4.0)
        else:
            weight_scales = rng.uniform(10, 120, groups).astype(F32)
            if scale_kind == 'zero':
                weight_scales[:] = 0
            elif groups > 2:
                weight_scales[groups // 2] = 0
            w = (rng.standard_normal((cout, gi, k, k)) * 0.6).astype(F32)
            input_scale = F32(rng.uniform(20, 60))
        if mode in (2, 102):
            weight_scales[:] = weight_scales[0]
        bias = (rng.standard_normal(cout) * 2).astype(F32) if bias_on else None
        a0, a1 = activation_args(kind)
        input_scales = np.full(groups, input_scale, F32)
        qx = value if is_int8 else dref.int8_input(value, input_scales, groups)
        qw = dref.int8_weights(w, weight_scales, groups)
        pads = (pad,) * 4
        floats = dref.int8_layer(qx, qw, bias, groups, (stride, stride), (1, 1), pads, param_float(fill), kind, a0,
                                 a1, weight_scales, input_scales)
        output_scales = None
        if mode > 100:
            spread = max(float(np.max(np.abs(floats))), 1e-3)
            output_scales = np.full(groups, F32(110.0 / spread), F32)  # a few values clamp
        result = dref.int8_layer(qx, qw, bias, groups, (stride, stride), (1, 1), pads, param_float(fill), kind, a0,
                                 a1, weight_scales, input_scales, output_scales)
        top = '%s_%d' % (name, index)
        net.layer('ConvolutionDepthWise', top + '_dw', [bottom], [top],
                  layer_text(cout, k, stride, pad, fill, bias_on, groups, mode, kind, w.size))
        if stored_int8:
            net.tagged_int8(qw.reshape(-1))
        else:
            net.tagged_float32(w.reshape(-1))
        if bias is not None:
            net.raw_float32(bias)
        if mode in (1, 101):
            net.raw_float32(weight_scales)
        else:
            net.raw_float32(weight_scales[:1])
        net.raw_float32([input_scale])
        if output_scales is not None:
            net.raw_float32(output_scales[:1])
        if groups == cin and groups == cout:
            net.output(top, result.astype(F32))
        else:
            # The CPU forms run a grouped layer as one Convolution per group,
            # whose int8 path dequantizes and activates in its own steps: its
            # float values may differ in the last bits, an int8 value by 1.
            # The generic form (base) stays exact.
            near = (np.ones(result.shape) if mode > 100 else
                    2.0 ** -20 * (np.abs(result) + float(np.abs(result).max())))
            net.output(top, result.astype(F32), reference=result.astype(np.float64), bound=np.zeros(result.shape),
                       bound_per_level={level: near for level in ('sse2', 'avx', 'avx2')})
        value, is_int8 = result, mode > 100
        bottom = top

net.write()
