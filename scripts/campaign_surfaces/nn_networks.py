"""NN layer networks through vorn_run, for the layer kinds the main script's
networks surface leaves out: LSTM, GRU and RNN; ROIAlign; Proposal; the
depthwise convolutions (1-D, 2-D, 3-D, kernels from inputs); Convolution1D
with kernels from inputs; MultiHeadAttention; Pooling, Pooling1D and
Pooling3D. Each seed network is mutated in its parameter numbers (edge
values: 0, -1, 2^16, 2^29, 2^30, -2^31, 10^6, ...), its weight file (bytes
left over, cut, a flipped tag, mutated bytes), or its inputs (long
sequences, big maps, odd shapes), at a random CPU level. vorn_run may answer
0 (its outputs then read back as .npy files), 1 or 2.
"""
import os
import struct

NAME = "nn-networks"
DEFAULT_COUNT = 2000
KINDS = ["vorn_networks"]

EDGES = ["0", "-1", "1", "2", "3", "65536", "65537", "1048576", "1000000", "536870912", "1073741824", "2147483647",
         "-2147483648", "-233", "16384", "4097", "1025", "1024"]
LEVELS = ["base", "sse2", "avx", "avx2"]


def _tagged(values):
    return struct.pack("<I", 0) + struct.pack("<%df" % len(values), *values)


def _raw(values):
    return struct.pack("<%df" % len(values), *values)


def _npy(shape, fill=0.25):
    count = 1
    for d in shape:
        count *= d
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': %s, }" % (str(tuple(shape)))
    header += " " * ((64 - (10 + len(header) + 1) % 64) % 64) + "\n"
    return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + struct.pack("<f", fill) * count


def _net(layers, inputs):
    lines = ["Input in_%s 0 1 %s" % (blob, blob) for blob in inputs] + list(layers)
    blobs = set()
    for line in lines:
        words = line.split()
        bottoms, tops = int(words[2]), int(words[3])
        blobs.update(words[4:4 + bottoms + tops])
    return "7767517\n%d %d\n%s\n" % (len(lines), len(blobs), "\n".join(lines))


# (name, layers, weights, {input: shape}, outputs)
SEEDS = [
    ("lstm", ["LSTM l 1 1 data out 0=2 1=40"], _tagged([0.1] * 40) + _tagged([0.0] * 8) + _tagged([0.2] * 16),
     {"data": (3, 5)}, ["out"]),
    ("gru", ["GRU g 1 1 data out 0=2 1=30"], _tagged([0.1] * 30) + _tagged([0.0] * 8) + _tagged([0.2] * 12),
     {"data": (3, 5)}, ["out"]),
    ("rnn", ["RNN r 1 1 data out 0=2 1=20 2=2"], _tagged([0.1] * 20) + _tagged([0.0] * 4) + _tagged([0.2] * 8),
     {"data": (3, 5)}, ["out"]),
    ("roi_align", ["ROIAlign r 2 1 map box out 0=2 1=2 2=1.0 3=2 4=0 5=0"], b"", {"map": (2, 6, 5), "box": (4,)},
     ["out"]),
    ("roi_align_v1", ["ROIAlign r 2 1 map box out 0=2 1=2 2=1.0 3=0 4=1 5=1"], b"", {"map": (2, 6, 5), "box": (4,)},
     ["out"]),
    ("proposal", ["Proposal p 3 2 score delta info boxes scores 0=16 1=16 2=6000 3=300 4=0.7 5=16"], b"",
     {"score": (18, 8, 8), "delta": (36, 8, 8), "info": (3,)}, ["boxes", "scores"]),
    ("dw2d", ["ConvolutionDepthWise d 1 1 data out 0=2 1=3 11=3 2=1 12=1 3=1 13=1 4=1 15=1 14=1 16=1 5=1 6=18 7=2"],
     _tagged([0.5] * 18) + _raw([0.25, 0.25]), {"data": (2, 5, 5)}, ["out"]),
    ("dw3d", ["ConvolutionDepthWise3D d 1 1 data out 0=1 1=2 11=2 21=2 2=1 3=1 4=1 5=0 6=8 7=1"],
     _tagged([0.5] * 8), {"data": (3, 1, 3, 3)}, ["out"]),
    ("dw1d", ["ConvolutionDepthWise1D d 1 1 data out 0=1 1=3 2=1 3=1 4=1 5=0 6=3 7=1"], _tagged([0.5] * 3),
     {"data": (1, 8)}, ["out"]),
    ("dw2d_input_kernel", ["ConvolutionDepthWise d 2 1 data kernel out 0=1 2=1 12=1 4=0 7=1 19=1"], b"",
     {"data": (1, 5, 5), "kernel": (1, 3, 3)}, ["out"]),
    ("conv1d_input_kernel", ["Convolution1D c 2 1 data kernel out 0=1 2=1 4=0 19=1"], b"",
     {"data": (1, 8), "kernel": (1, 3)}, ["out"]),
    ("attention", ["MultiHeadAttention a 1 1 data out 0=2 1=1 2=4"], (_tagged([0.5] * 4) + _raw([0.0] * 2)) * 4,
     {"data": (6, 2)}, ["out"]),
    ("pool", ["Pooling p 1 1 data out 0=0 1=2 11=2 2=1 12=1 3=1 14=1 13=1 15=1 5=0"], b"", {"data": (1, 4, 4)},
     ["out"]),
    ("pool1d", ["Pooling1D p 1 1 data out 0=1 1=2 2=1 3=1 14=1 5=0"], b"", {"data": (1, 8)}, ["out"]),
    ("pool3d", ["Pooling3D p 1 1 data out 0=0 1=2 2=1 3=1 5=0"], b"", {"data": (3, 1, 3, 3)}, ["out"]),
    ("conv_weights", ["Convolution c 1 1 data out 0=2 1=1 6=2"], _tagged([-1.25, 0.5]), {"data": (1, 1, 1)},
     ["out"]),
]


def _mutate_param(layer, rng, context):
    words = layer.split(" ")
    head = words[:4 + int(words[2]) + int(words[3])]
    params = words[len(head):]
    for _ in range(rng.randint(1, 3)):
        if params and rng.random() < 0.8:
            k = rng.randrange(len(params))
            key = params[k].split("=", 1)[0]
            params[k] = key + "=" + rng.choice(EDGES)
        else:
            params.append("%d=%s" % (rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 19, 21, 22, 23, 24]),
                                     rng.choice(EDGES)))
    return " ".join(head + params)


def _mutate_weights(weights, rng, context):
    choice = rng.random()
    if not weights:
        return rng.randbytes(rng.randint(1, 16))
    if choice < 0.25:
        return weights + b"\0" * rng.choice([1, 2, 4, 8, 64])
    if choice < 0.5:
        tag = rng.choice([0x01306B47, 0x000D4B38, 0x0002C056, 0xFFFFFFFF, 0x12345678])
        return struct.pack("<I", tag) + weights[4:]
    if choice < 0.7:
        return weights[:rng.randrange(len(weights))]
    return context.mutate_bytes(weights, rng)


def _odd_shape(name, shape, rng):
    if name == "attention" or name in ("lstm", "gru", "rnn"):
        return rng.choice([(4096, shape[1]), (4097, shape[1]), (20000, shape[1]), (0, shape[1]), (3, 7), (1, 1)])
    if name.startswith("proposal"):
        return rng.choice([shape, (18, 120, 120), (18, 1, 1), (17, 8, 8), (3,), (36, 120, 120)])
    if name.startswith("roi_align"):
        return rng.choice([shape, (4,), (2, 64, 64), (1, 1, 1), (5,), (0,)])
    return rng.choice([shape, (1, 1, 1), (1, 1), (0,), (3, 64, 64), (1, 1, 4096), (1, 2, 2, 2)])


def add_jobs(context, count, rng, jobs):
    folder = context.folder("nn-networks")
    tool = os.path.join(context.bin_dir, "vorn_run")
    for i in range(count):
        name, layers, weights, inputs, outputs = rng.choice(SEEDS)
        inputs = dict(inputs)
        choice = rng.random()
        if choice < 0.5:
            layers = [_mutate_param(layers[0], rng, context)]
        elif choice < 0.7:
            weights = _mutate_weights(weights, rng, context)
        else:
            blob = rng.choice(sorted(inputs))
            inputs[blob] = _odd_shape(name, inputs[blob], rng)
            if rng.random() < 0.4:
                layers = [_mutate_param(layers[0], rng, context)]
        base = os.path.join(folder, "n%05d" % i)
        with open(base + ".param", "w") as f:
            f.write(_net(layers, list(inputs)))
        with open(base + ".bin", "wb") as f:
            f.write(weights)
        keep = [base + ".param", base + ".bin"]
        argv = [tool, "--level=" + rng.choice(LEVELS[:2] + LEVELS[2:] * 2)]
        if rng.random() < 0.3:
            argv.append("--threads=3")
        argv += [base + ".param", base + ".bin"]
        for blob, shape in inputs.items():
            path = "%s_%s.npy" % (base, blob)
            fill = 100.0 if blob == "info" else (3.0 if blob == "box" else 0.25)
            with open(path, "wb") as f:
                f.write(_npy(shape, fill))
            keep.append(path)
            argv.append("%s=%s" % (blob, path))
        out_paths = ["%s_%s_out.npy" % (base, blob) for blob in outputs]
        argv += ["--"] + ["%s=%s" % (blob, path) for blob, path in zip(outputs, out_paths)]

        def check(status, stdout, out_paths=out_paths):
            if status != 0:
                return status in (1, 2)
            try:
                return all(open(p, "rb").read(6) == b"\x93NUMPY" for p in out_paths)
            except OSError:
                return False

        jobs.append(("vorn_networks", argv, keep, check))
