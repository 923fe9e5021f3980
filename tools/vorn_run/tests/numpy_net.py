# The numpy side of the vorn_run tests: a network written as plain text
# (parameter file) and raw float32 values (weight file), its inputs, and the
# expected outputs. Shares no code with the library's loader.
import struct
import sys

import numpy as np

rng = np.random.default_rng(2024)
# Signalling NaNs among the cast inputs raise "invalid" when widened.
np.seterr(invalid="ignore")


def rand(*shape):
    return rng.standard_normal(shape).astype(np.float32)


# Tensors of four dimensions travel as (d, c, h, w); numpy's logical view of
# the tensor is (c, d, h, w).
def to_logical(a):
    return a.transpose(1, 0, 2, 3) if a.ndim == 4 else a


def from_logical(a):
    return a.transpose(1, 0, 2, 3) if a.ndim == 4 else a


# An array parameter: id `pid` is written -23300 - pid, then the count and
# the values.
def array_param(pid, values):
    return '%d=%d,%s' % (-23300 - pid, len(values), ','.join(str(v) for v in values))


class Net:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.records = []
        self.blob_count = 0
        self.weights = bytearray()
        self.manifest = []
        self.names = set()
        self.counter = 0

    # The network of a case script, written to the folder its command line
    # names (make_*_cases.py DIR).
    @classmethod
    def from_command_line(cls):
        return cls(sys.argv[1])

    # prefix1, prefix2, ...: one number series for the whole network.
    def unique_name(self, prefix):
        self.counter += 1
        return '%s%d' % (prefix, self.counter)

    # One layer of `kind` on one input `a`, its output checked against
    # `expected`: blobs NAME_in and NAME_out. Returns NAME.
    def one_layer(self, kind, prefix, a, params, expected, tolerance=None):
        name = self.unique_name(prefix)
        self.input(name + '_in', a)
        self.layer(kind, name, [name + '_in'], [name + '_out'], params)
        self.output(name + '_out', expected, tolerance=tolerance)
        return name

    def layer(self, kind, name, bottoms, tops, params=''):
        assert name not in self.names
        self.names.add(name)
        self.records.append('%-12s %-16s %d %d %s %s %s' % (
            kind, name, len(bottoms), len(tops), ' '.join(bottoms), ' '.join(tops), params))
        self.blob_count += len(tops)

    # Weight arrays as the weight file stores them: raw float32 values, or a
    # tagged array (a 4-byte tag, then float32 values, or float16 bit
    # patterns padded to a multiple of 4 bytes).
    def raw_float32(self, values):
        self.weights += np.asarray(values, '<f4').tobytes()

    def tagged_float32(self, values):
        self.weights += struct.pack('<I', 0x0002C056) + np.asarray(values, '<f4').tobytes()

    def tagged_float16(self, halves):
        data = np.asarray(halves, '<u2').tobytes()
        self.weights += struct.pack('<I', 0x01306B47) + data + bytes(-len(data) % 4)

    # int8 weights as the weight file stores them: the tag, then the bytes
    # padded to a multiple of 4.
    def tagged_int8(self, values):
        data = np.asarray(values, np.int8).tobytes()
        self.weights += struct.pack('<I', 0x000D4B38) + data + bytes(-len(data) % 4)

    def input(self, blob, array):
        array = np.ascontiguousarray(array, dtype=np.float32)
        np.save('%s/in_%s.npy' % (self.out_dir, blob), array)
        self.layer('Input', 'input_' + blob, [], [blob])
        self.manifest.append('input %s in_%s.npy' % (blob, blob))
        return array

    # `per_level`: level name -> the array expected at that level where it
    # differs from `expected` (check_outputs.py picks it by the level).
    # `bound` (with `reference`, float64 arrays): every value within bound of
    # the reference instead of the bits of `expected`; `bound_per_level`:
    # level name -> the bound at that level where it differs.
    def output(self, blob, expected, expected_avx2=None, tolerance=None, per_level=None, reference=None, bound=None,
               bound_per_level=None):
        expected = np.ascontiguousarray(expected, dtype=np.float32)
        np.save('%s/exp_%s.npy' % (self.out_dir, blob), expected)
        line = 'output %s exp_%s.npy' % (blob, blob)
        if expected_avx2 is not None:
            np.save('%s/exp_avx2_%s.npy' % (self.out_dir, blob), np.ascontiguousarray(expected_avx2, dtype=np.float32))
            line += ' exp_avx2_%s.npy' % blob
        for level, array in sorted((per_level or {}).items()):
            name = 'exp_%s_%s.npy' % (level, blob)
            np.save('%s/%s' % (self.out_dir, name), np.ascontiguousarray(array, dtype=np.float32))
            line += ' at_%s=%s' % (level, name)
        if tolerance is not None:
            line += ' tol=%r' % tolerance
        if bound is not None:
            np.save('%s/ref_%s.npy' % (self.out_dir, blob), np.asarray(reference, np.float64))
            np.save('%s/bound_%s.npy' % (self.out_dir, blob), np.asarray(bound, np.float64))
            line += ' ref=ref_%s.npy bound=bound_%s.npy' % (blob, blob)
        for level, array in sorted((bound_per_level or {}).items()):
            name = 'bound_%s_%s.npy' % (level, blob)
            np.save('%s/%s' % (self.out_dir, name), np.asarray(array, np.float64))
            line += ' bound_at_%s=%s' % (level, name)
        self.manifest.append(line)

    def write(self):
        with open(self.out_dir + '/net.param', 'w') as f:
            f.write('7767517\n%d %d\n' % (len(self.records), self.blob_count))
            for r in self.records:
                f.write(r.rstrip() + '\n')
        with open(self.out_dir + '/net.bin', 'wb') as f:
            f.write(bytes(self.weights))
        with open(self.out_dir + '/manifest.txt', 'w') as f:
            f.write('\n'.join(self.manifest) + '\n')
