# Chains Input -> Convolution (float32, packed, integer data) -> Convolution
# (int8_mode 101: int8 output) -> Convolution (int8_mode 1: its int8 input
# used as it is, float32 output) for vorn_run, every layer an output (the
# extractor widens int8 outputs to float32). Every scale is a power of two,
# so the integer reference of the int8 path (conv_int8_cases.py) is exact
# at every stage and every output must match it exactly. The last layer's
# weights come from the file as int8 (pre-quantized, the int8 tag).
#   - 8 -> 16 3x3 ReLU -> 16 3x3 ReLU (pack 8 to 4, int8 output packed by 8)
#     -> 6 1x1 (pack 8 to 1);
#   - 5 -> 8 3x3 -> 12 5x5 stride 2 leaky ReLU (pack 8 to 4, int8 output
#     unpacked) -> 4 3x3 Clip, its bounds inside the values (pack 1 to 4).
#
#   make_conv_int8_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net  # noqa: E402
import conv_int8_cases as q8  # noqa: E402
import conv_reference as ref  # noqa: E402

F32 = np.float32
net = Net.from_command_line()
rng = np.random.default_rng(7171)

# (int8_mode, output channels, kernel, stride, pad, activation kind, args)
CHAINS = [
    ('int8chain16', 8, (11, 9), [(0, 16, 3, 1, 1, 1, ()), (101, 16, 3, 1, 1, 1, ()), (1, 6, 1, 1, 0, 0, ())]),
    ('int8chain12', 5, (13, 12), [(0, 8, 3, 1, 1, 0, ()), (101, 12, 5, 2, 2, 2, (0.25,)),
                                  (1, 4, 3, 1, 1, 3, ())]),
]


def activation_params(kind, args):
    text = ' 9=%d' % kind
    if args:
        text += ' -23310=%d,%s' % (len(args), ','.join(repr(float(a)) for a in args))
    return text


for chain, channels, (h, w), layers in CHAINS:
    x = rng.integers(-4, 5, (channels, h, w)).astype(F32)
    net.input(chain + '_in', x)
    value = x  # float32 values, or int8 values (int64) after an int8 output
    is_int8 = False
    bottom = chain + '_in'
    for index, (int8_mode, cout, k, stride, pad, kind, args) in enumerate(layers):
        cin = value.shape[0]
        top = '%s_%d' % (chain, index)
        params = '0=%d 1=%d 3=%d 4=%d 5=1' % (cout, k, stride, pad)
        bias = (rng.integers(-16, 17, cout) / 4.0).astype(F32)
        a0, a1 = (tuple(args) + (0.0, 0.0))[:2]
        if int8_mode == 0:
            weights = rng.integers(-2, 3, (cout, cin, k, k)).astype(F32)
            sums, _, _ = ref.convolve(value.astype(np.int64), weights.astype(np.int64), None, (stride, stride),
                                      (1, 1), (pad,) * 4, 0.0, integer=True)
            value = q8.activate32((sums.astype(F32) + bias[:, None, None]).astype(F32), kind, a0, a1)
            net.layer('Convolution', top + '_conv', [bottom], [top],
                      params + ' 6=%d' % weights.size + activation_params(kind, args))
            net.tagged_float32(weights.reshape(-1))
            net.raw_float32(bias)
            net.output(top, value)
            bottom = top
            continue
        # The int8 layers: a float input is quantized with the input scale,
        # an int8 one is used as it is.
        input_scale = F32(0.25 if not is_int8 else 2.0)
        qx = value.astype(np.int64) if is_int8 else q8.to_int8(value.astype(F32) * input_scale)
        weight_scales = (2.0 ** rng.integers(0, 4, cout)).astype(F32)
        weight_scales[cout // 3] = 0  # that channel gives its activated bias
        steps = rng.integers(-130, 131, (cout, cin, k, k)).astype(np.float64)
        halves = rng.random(steps.shape) < 0.2
        steps = np.where(halves, steps + 0.5, steps)
        float_weights = (steps / np.where(weight_scales == 0, 1, weight_scales)[:, None, None, None]).astype(F32)
        qw = q8.to_int8(float_weights * weight_scales[:, None, None, None])
        sums, _, _ = ref.convolve(qx, qw, None, (stride, stride), (1, 1), (pad,) * 4, 0.0, integer=True)
        product = (weight_scales * input_scale).astype(F32)
        factor = np.where(weight_scales == 0, F32(0), F32(1) / np.where(product == 0, F32(1), product)).astype(F32)
        pre = (sums.astype(F32) * factor[:, None, None] + bias[:, None, None]).astype(F32)
        spread = max(float(np.max(np.abs(pre))), 1.0)
        if kind == 3:  # bounds inside the values' range, exact in float32
            a1 = 2.0 ** np.floor(np.log2(spread / 2))
            a0 = -a1 / 4
            args = (a0, a1)
        acted = q8.activate32(pre, kind, a0, a1)
        line = params + ' 6=%d 8=%d' % (qw.size, int8_mode) + activation_params(kind, args)
        net.layer('Convolution', top + '_conv', [bottom], [top], line)
        if index == len(layers) - 1:
            net.tagged_int8(qw.reshape(-1))  # pre-quantized in the file
        else:
            net.tagged_float32(float_weights.reshape(-1))
        net.raw_float32(bias)
        net.raw_float32(weight_scales)
        net.raw_float32([input_scale])
        if int8_mode > 100:
            # The values' spread over the int8 range, a few past its ends.
            output_scale = F32(2.0 ** (np.round(np.log2(127.0 / spread)) + 1))
            net.raw_float32([output_scale])
            value = q8.to_int8(acted * output_scale)
            is_int8 = True
            net.output(top, value.astype(F32))
        else:
            value = acted
            is_int8 = False
            net.output(top, value)
        bottom = top

net.write()
