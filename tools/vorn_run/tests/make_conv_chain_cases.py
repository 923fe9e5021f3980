# Chains of Convolution layers for vorn_run, each layer's output checked
# against numpy's float64 chain within a bound that follows the chain: a
# layer's own rounding, gamma(n) times its sums of magnitudes (taken with
# the previous layer's values widened by their bound), plus the previous
# bound carried through the layer's |weights|; after ReLU the same bound
# (Lipschitz 1) and conv_reference's margin.
#   - 3 -> 16 3x3 (ReLU) -> 16 1x1 (ReLU) -> 8 1x1 stride 2 -> 3 3x3: the
#     forms' packed kernels (pack 1 to 4/8, the 1x1 products, 8 to 1);
#   - a 17-channel chain, which no form packs: 5 -> 17 3x3 (ReLU) -> 17 3x3
#     (ReLU) -> 17 1x1 stride 2 -> 3 5x5.
#
#   make_conv_chain_cases.py DIR
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'nn', 'layers', 'conv', 'tests'))
from numpy_net import Net  # noqa: E402
import conv_reference as ref  # noqa: E402

net = Net.from_command_line()
rng = np.random.default_rng(6969)

# (output channels, kernel, stride, pad, activation kind)
CHAINS = [
    ('packed', 3, (13, 11), [(16, 3, 1, 1, 1), (16, 1, 1, 0, 1), (8, 1, 2, 0, 0), (3, 3, 1, 1, 0)]),
    ('unpacked17', 5, (12, 11), [(17, 3, 1, 1, 1), (17, 3, 1, 1, 1), (17, 1, 2, 0, 0), (3, 5, 1, 0, 0)]),
]

for chain, channels, (h, w), layers in CHAINS:
    x = rng.standard_normal((channels, h, w)).astype(np.float32)
    net.input(chain + '_in', x)
    value = x.astype(np.float64)
    bound = np.zeros_like(value)
    bottom = chain + '_in'
    for index, (cout, k, stride, pad, kind) in enumerate(layers):
        cin = value.shape[0]
        weights = (rng.standard_normal((cout, cin, k, k)) / np.sqrt(cin * k * k)).astype(np.float32)
        bias = rng.standard_normal(cout).astype(np.float32)
        pads = (pad, pad, pad, pad)
        sums, _, n = ref.convolve(value, weights, bias, (stride, stride), (1, 1), pads, 0.0)
        _, magnitude, _ = ref.convolve(np.abs(value) + bound, np.abs(weights), np.abs(bias), (stride, stride), (1, 1),
                                       pads, 0.0)
        carried, _, _ = ref.convolve(bound, np.abs(weights), None, (stride, stride), (1, 1), pads, 0.0)
        value = ref.activate(sums, kind, 0.0, 0.0)
        bound = ref.gamma(n) * magnitude + carried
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
