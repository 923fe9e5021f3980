# Chains of Convolution layers for vorn_run, each layer's output checked
# against numpy's float64 chain within a bound that follows the chain: a
# layer's own rounding, gamma(n) times its sums of magnitudes (taken with
# the previous layer's values widened by their bound), plus the previous
# bound carried through the layer's |weights|; after ReLU the same bound
# (Lipschitz 1) and conv_reference's margin.
#   - 3 -> 16 3x3 (ReLU) -> 16 1x1 (ReLU) -> 8 1x1 stride 2 -> 3 3x3: the
#     forms' packed kernels (pack 1 to 4/8, the 1x1 products, 8 to 1);
#   - a 17-channel chain, which no form packs: 5 -> 17 3x3 (ReLU) -> 17 3x3
#     (ReLU) -> 17 1x1 stride 2 -> 3 5x5;
#   - a chain of the dedicated 3x3, 2x2 and Winograd kernels, ReLU fused in
#     every layer: 3 -> 16 3x3 stride 2 -> 8 1x1 -> 8 3x3 -> 8 2x2 -> 16 1x1
#     -> 16 3x3, the last on a 14x15 output (nine 6x6 tiles, bordered).
# A 3x3 stride-1 layer with 16 or more channels on both sides may run in a
# Winograd domain, whose transforms allow more rounding than a plain sum:
# its bound is the larger of the direct one and gamma(C + 40) S_W for each
# tile size it may take (6x6 only with channels packed by 8), S_W being the
# transforms run on absolute values.
#
#   make_conv_chain_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net  # noqa: E402
import conv_form_cases  # noqa: E402
import conv_winograd8_cases  # noqa: E402
import conv_reference as ref  # noqa: E402
from conv_winograd_bound import winograd_bound  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(6969)

# name, input channels, (height, width), the biases' scale, and a layer's
# (output channels, kernel, stride, pad, activation kind). ReLU in every
# layer needs small biases: a large negative one would zero its channel.
CHAINS = [
    ('packed', 3, (13, 11), 1.0, [(16, 3, 1, 1, 1), (16, 1, 1, 0, 1), (8, 1, 2, 0, 0), (3, 3, 1, 1, 0)]),
    ('unpacked17', 5, (12, 11), 1.0, [(17, 3, 1, 1, 1), (17, 3, 1, 1, 1), (17, 1, 2, 0, 0), (3, 5, 1, 0, 0)]),
    ('dedicated', 3, (29, 31), 0.125, [(16, 3, 2, 1, 1), (8, 1, 1, 0, 1), (8, 3, 1, 1, 1), (8, 2, 1, 0, 1),
                                       (16, 1, 1, 0, 1), (16, 3, 1, 1, 1)]),
]

# F(6x6, 3x3)'s transforms; G's fractions as their single-precision values,
# as the kernel holds them.
G6 = conv_winograd8_cases.G.astype(np.float32).astype(np.float64)
BT6, AT6 = conv_winograd8_cases.BT, conv_winograd8_cases.AT


for chain, channels, (h, w), bias_scale, layers in CHAINS:
    x = rng.standard_normal((channels, h, w)).astype(np.float32)
    net.input(chain + '_in', x)
    value = x.astype(np.float64)
    bound = np.zeros_like(value)
    bottom = chain + '_in'
    for index, (cout, k, stride, pad, kind) in enumerate(layers):
        cin = value.shape[0]
        weights = (rng.standard_normal((cout, cin, k, k)) / np.sqrt(cin * k * k)).astype(np.float32)
        bias = (bias_scale * rng.standard_normal(cout)).astype(np.float32)
        pads = (pad, pad, pad, pad)
        sums, _, n = ref.convolve(value, weights, bias, (stride, stride), (1, 1), pads, 0.0)
        _, magnitude, _ = ref.convolve(np.abs(value) + bound, np.abs(weights), np.abs(bias), (stride, stride), (1, 1),
                                       pads, 0.0)
        carried, _, _ = ref.convolve(bound, np.abs(weights), None, (stride, stride), (1, 1), pads, 0.0)
        rounding = ref.gamma(n) * magnitude
        if k == 3 and stride == 1 and min(cin, cout) >= 16:
            # F(6x6, 3x3) runs on blobs packed by 8 only.
            tiles = [(conv_form_cases.G, conv_form_cases.BT, conv_form_cases.AT)]
            if cin % 8 == 0 and cout % 8 == 0:
                tiles.append((G6, BT6, AT6))
            for g, bt, at in tiles:
                winograd = winograd_bound(np.abs(value) + bound, weights, bias, pads, 0.0, g, bt, at)
                rounding = np.maximum(rounding, winograd)
        value = ref.activate(sums, kind, 0.0, 0.0)
        bound = rounding + carried
        if kind:
            bound = ref.lipschitz(kind, 0.0, 0.0) * bound + 2.0 ** -18 * (np.abs(value) + 1.0)
        top = '%s_%d' % (chain, index)
        params = '0=%d 1=%d 3=%d 4=%d 5=1 6=%d 9=%d' % (cout, k, stride, pad, weights.size, kind)
        net.layer('Convolution', top + '_conv', [bottom], [top], params)
        net.tagged_float32(weights.reshape(-1))
        net.raw_float32(bias)
        net.output(top, value, reference=value, bound=bound)
        bottom = top

net.write()
