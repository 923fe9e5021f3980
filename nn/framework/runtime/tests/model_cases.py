"""Model files for the reader's tests, made with the test model writer.

  model_cases.py roundtrip DIR SEED...   one model per seed with every kind
  model_cases.py base DIR                the model the message cases patch,
                                         and its variants
  model_cases.py hostile DIR             the hostile corpus and what each
                                         file must give (DIR/expected.tsv)

Each model comes as NAME.drav, NAME.txt (its description) and NAME.fields
(its field map).
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
import drav_model as dm  # noqa: E402

# The custom operator type the tests register: it reports these layouts.
CUSTOM_TYPE = 7777
CUSTOM_BOUND = ([(6, 1, 11)], [], (7, 1, 11))


def write(directory, name, model):
    data, fields, text = model.build()
    with open(os.path.join(directory, name + ".drav"), "wb") as f:
        f.write(data)
    with open(os.path.join(directory, name + ".txt"), "w") as f:
        f.write(text)
    with open(os.path.join(directory, name + ".fields"), "w") as f:
        f.write(dm.field_map_text(fields))
    return data, fields


def random_value(rng, encoding):
    if encoding == "u8":
        return rng.randrange(256)
    if encoding == "u16":
        return rng.randrange(1 << 16)
    if encoding == "u32":
        return rng.randrange(1 << 32)
    if encoding == "s32":
        return rng.randrange(-(1 << 31), 1 << 31)
    if encoding == "s64":
        return rng.randrange(-(1 << 63), 1 << 63)
    if encoding == "f32":
        return dm.Bits(rng.randrange(1 << 32))
    raise ValueError(encoding)


# Window geometry a model may give (ModelLimits.h): each value and the
# dilated kernel extent up to 2^16.
MAX_FILTER_GEOMETRY = 1 << 16


def random_filter(rng, fields):
    values = {}
    for name, _ in fields:
        if name.startswith("kernel") or name.startswith("dilation"):
            # Kernel and dilation below 2^8 keep (kernel - 1) x dilation + 1 in bounds.
            values[name] = rng.randrange(1, 1 << 8)
        elif name.startswith("stride"):
            values[name] = rng.randrange(1, MAX_FILTER_GEOMETRY + 1)
        elif name.startswith("pad"):
            values[name] = rng.randrange(0, MAX_FILTER_GEOMETRY + 1)
        else:
            values[name] = random_value(rng, "s32")
    return values


def finite_f32(rng):
    while True:
        bits = rng.randrange(1 << 32)
        if (bits >> 23) & 0xFF != 0xFF:
            return dm.Bits(bits)


def positive_f32(rng):
    return dm.Bits(finite_f32(rng).bits & 0x7FFFFFFF or 1)


def between(low, high):
    return lambda rng: rng.randrange(low, high + 1)


def one_of(*values):
    return lambda rng: rng.choice(values)


def dims(low, high):
    return lambda rng: [random_value(rng, "s32") for _ in range(rng.randrange(low, high + 1))]


AXIS = between(-8, 7)
AT_LEAST_ONE = between(1, (1 << 31) - 1)
POSITIVE = positive_f32
DATA_KIND = between(0, 12)
# The ranges the format gives for fields (by record field name, or by
# "Kind.field" where kinds differ); other fields take any value of their
# encoding.
RANGES = {
    "activationKind": between(0, 19), "constA": finite_f32, "constB": finite_f32, "axis": AXIS,
    "numAxes": between(-1, 8), "binaryKind": between(0, 18), "toDataKind": between(1, 12), "dstDataKind": DATA_KIND,
    "Shape.dstDataKind": one_of(8, 9), "ConstOfShape.value": finite_f32, "inC": AT_LEAST_ONE, "outC": AT_LEAST_ONE,
    "groups": AT_LEAST_ONE, "offsets": dims(0, 8), "resizeKind": between(0, 1), "cropH": AT_LEAST_ONE,
    "cropW": AT_LEAST_ONE, "dropoutRatio": lambda rng: rng.uniform(0.001, 0.999), "elementWiseKind": between(0, 2),
    "bitDepth": between(0, 8), "numScaleAndZeroPoints": AT_LEAST_ONE, "startAxis": AXIS, "endAxis": AXIS,
    "numInputs": AT_LEAST_ONE, "numOutputs": AT_LEAST_ONE, "poolingKind": between(0, 1), "eps": POSITIVE,
    "movingAverageFraction": lambda rng: rng.uniform(0.0, 1.0), "hiddenSize": AT_LEAST_ONE,
    "direction": between(0, 2), "p": between(1, 2), "radius": AT_LEAST_ONE, "Lrn.bias": POSITIVE, "alpha": POSITIVE,
    "Lrn.beta": POSITIVE, "Softmax.beta": finite_f32, "boundaryMode": one_of(0, 1, 4), "constValue": finite_f32,
    "reduceKind": between(0, 9), "srcDataKind": DATA_KIND, "useOrders": between(0, 1),
    "useDynamicShapeOrOrders": between(0, 1), "shapeOrOrders": dims(0, 8), "starts": dims(1, 8),
    "ends": dims(1, 8), "unaryKind": between(0, 21), "blockSize": AT_LEAST_ONE, "depthToSpaceKind": between(0, 1),
    "ShuffleChannel.groups": AT_LEAST_ONE,
}


def random_record(rng, fields, kind=""):
    values = {}
    for name, encoding in fields:
        ranged = RANGES.get(kind + "." + name) or RANGES.get(name)
        if encoding == "act":
            values[name] = random_record(rng, dm.ACTIVATION)
        elif encoding in ("f1", "f2", "f3"):
            values[name] = random_filter(rng, dm.SUBRECORDS[encoding])
        elif ranged is not None:
            values[name] = ranged(rng)
        elif encoding in dm.ARRAYS:
            element, capacity = dm.ARRAYS[encoding]
            values[name] = [random_value(rng, element) for _ in range(rng.randrange(capacity + 1))]
        else:
            values[name] = random_value(rng, encoding)
    return values


def random_layout(rng):
    return (rng.randrange(20), rng.randrange(9), rng.randrange(13))


def random_layouts(rng, count):
    return [random_layout(rng) for _ in range(rng.choice([0, 1, count]))]


def random_tree(rng, depth):
    children = []
    if depth < 3:
        for _ in range(rng.randrange(4)):
            pick = rng.randrange(3)
            if pick == 0:
                children.append(None)
            elif pick == 1:
                children.append(random_tree(rng, depth + 1))
            else:
                # Any non-zero flag means a child follows.
                children.append((rng.randrange(2, 256), random_tree(rng, depth + 1)))
    return dm.Tree(bytes(rng.randrange(256) for _ in range(rng.randrange(6))), children)


def random_quant(rng, shape):
    count = rng.choice([1, 2, 3])
    scales = [dm.Bits(rng.randrange(1 << 32)) for _ in range(count)]
    zero_points = [rng.randrange(-128, 128) for _ in range(count)]
    # Blobs may be longer than the count needs.
    extra = bytes(rng.randrange(256) for _ in range(rng.randrange(3)))
    return dm.Quant(is_quantized=1, bit_depth=rng.randrange(9), full_range=rng.randrange(2),
                    axis=rng.randrange(-8, 8), num=count,
                    scales=b"".join(struct.pack("<I", dm.f32_bits(s)) for s in scales) + extra,
                    zero_points=zero_points)


def roundtrip_model(seed):
    rng = random.Random(seed)
    model = dm.Model(meta=bytes(rng.randrange(256) for _ in range(rng.randrange(12))))
    kinds = list(range(len(dm.KINDS)))
    rng.shuffle(kinds)
    count = len(kinds)
    for i in range(count + 1):
        shape = [rng.randrange(-2, 40) for _ in range(rng.randrange(9))]
        quant = random_quant(rng, shape) if rng.randrange(4) == 0 else None
        model.add_rw("rw%d" % i, data_kind=rng.randrange(13), shape=shape, quant=quant)
    sizes = {2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 2, 8: 4, 9: 8, 10: 2, 11: 4, 12: 8}
    for i in range(8):
        kind = rng.choice(sorted(sizes))
        shape = [rng.randrange(1, 4) for _ in range(rng.randrange(1, 4))]
        elements = 1
        for d in shape:
            elements *= d
        data = bytes(rng.randrange(256) for _ in range(elements * sizes[kind]))
        quant = random_quant(rng, shape) if i % 3 == 0 else None
        model.add_ro("ro%d" % i, data_kind=kind, shape=shape, data=data, quant=quant)
    for i, kind in enumerate(kinds):
        name, fields = dm.KINDS[kind]
        params = random_record(rng, fields, name)
        custom = b""
        bound = None
        if name == "Custom":
            params["customOpTypeID"] = CUSTOM_TYPE
            payload = bytes(rng.randrange(256) for _ in range(rng.randrange(10)))
            custom = struct.pack("<I", len(payload)) + payload
            bound = CUSTOM_BOUND
        weights = [rng.randrange(8) for _ in range(rng.randrange(3))]
        outputs = [i + 1]
        model.add_op("op%d_%s" % (i, name), kind, weights=weights, inputs=[i], outputs=outputs,
                     in_layouts=random_layouts(rng, 1), out_layouts=random_layouts(rng, 1),
                     hash=random_layout(rng), shape_calc_mode=rng.randrange(3), params=params, custom=custom,
                     bound=bound)
    model.inputs = [0]
    model.outputs = [count]
    model.in_layouts = random_layouts(rng, 1)
    model.out_layouts = random_layouts(rng, 1)
    for table in dm.TABLES:
        entries = []
        keys = [rng.randrange(1 << 64) for _ in range(rng.randrange(3))]
        for _ in range(rng.randrange(4)):
            # Repeated keys and names: the later ones win.
            key = rng.choice(keys) if keys and rng.randrange(2) else rng.randrange(1 << 64)
            names = [bytes(rng.choice(b"abc\x00\xff") for _ in range(rng.randrange(1, 3)))
                     for _ in range(rng.randrange(4))]
            entries.append((key, [(n, random_tree(rng, 0)) for n in names]))
        model.tuning[table] = entries
    return model


def base_model():
    """Three operators in a chain (a quantized Conv2D with weights and a
    bias, a Pad, a Gemm) over four read-write operands, with layouts and a
    small OpenCL tuning table: the message cases patch one field of it."""
    model = dm.Model(meta=b"base")
    x = model.add_rw("x", 11, [1, 3, 8, 8])
    c = model.add_rw("c", 11, [1, 4, 8, 8],
                     quant=dm.Quant(is_quantized=1, bit_depth=8, full_range=1, axis=1, num=2,
                                    scales=[0.5, 0.25, 0.125], zero_points=[0, 1]))
    p = model.add_rw("p", 11, [1, 4, 10, 10])
    y = model.add_rw("y", 11, [1, 400])
    w = model.add_ro("w", 11, [4, 3, 1, 1], data=bytes(range(48)))
    b = model.add_ro("b", 11, [4], data=bytes(16))
    model.add_op("conv", "Conv2D", weights=[w, b], inputs=[x], outputs=[c], in_layouts=[(6, 1, 11)],
                 out_layouts=[(6, 1, 11)], hash=(6, 1, 11),
                 params={"fusedActivationParams": {"activationKind": 10},
                         "filter2DParams": {"kernelH": 1, "kernelW": 1, "strideH": 1, "strideW": 1,
                                            "dilationH": 1, "dilationW": 1},
                         "inC": 3, "outC": 4, "groups": 1, "hasBias": 1})
    model.add_op("pad", "Pad", inputs=[c], outputs=[p],
                 params={"boundaryMode": 0, "padsB": [0, 0, 1, 1], "padsE": [0, 0, 1, 1], "constValueKind": 11})
    model.add_op("gemm", "Gemm", inputs=[p], outputs=[y])
    model.inputs = [x]
    model.outputs = [y]
    model.in_layouts = [(6, 1, 11)]
    model.tuning["Ocl"] = [((71004 << 32) | (2 << 16), [(b"conv", dm.Tree(b"\x01\x02", [None, dm.Tree(b"\x03")]))])]
    return model


def base_variants():
    """The base model and variants that a patched field cannot make."""
    variants = {"base": base_model()}

    custom = dm.Model(meta=b"custom")
    x = custom.add_rw("x", 11, [1, 2])
    y = custom.add_rw("y", 11, [1, 2])
    custom.add_op("custom", "Custom", inputs=[x], outputs=[y], in_layouts=[(1, 1, 11)], hash=(1, 1, 11),
                  params={"customOpTypeID": CUSTOM_TYPE}, custom=struct.pack("<I", 3) + b"abc", bound=CUSTOM_BOUND)
    custom.add_op("after", "Gemm", inputs=[y], outputs=[custom.add_rw("z", 11, [1, 2])])
    custom.inputs, custom.outputs = [x], [2]
    variants["custom"] = custom

    def edited(edit):
        model = base_model()
        edit(model)
        return model

    variants["no_operators"] = edited(lambda m: m.operators.clear())
    variants["no_inputs"] = edited(lambda m: (m.inputs.clear(), m.in_layouts.clear()))
    variants["no_outputs"] = edited(lambda m: m.outputs.clear())
    variants["no_rw"] = edited(lambda m: m.rw.clear())
    variants["op_without_outputs"] = edited(lambda m: m.operators[2].outputs.clear())
    variants["in_layouts_2_of_3"] = edited(lambda m: (setattr(m, "inputs", [0, 1, 2]),
                                                      setattr(m, "in_layouts", [(6, 1, 11)] * 2)))
    variants["out_layouts_2_of_3"] = edited(lambda m: (setattr(m, "outputs", [1, 2, 3]),
                                                       setattr(m, "out_layouts", [(6, 1, 11)] * 2)))
    variants["in_layouts_1_of_3"] = edited(lambda m: (setattr(m, "inputs", [0, 1, 2]),
                                                      setattr(m, "in_layouts", [(7, 1, 11)])))
    # Nine dims with all 36 bytes of them present.
    variants["nine_dims"] = edited(lambda m: setattr(m.rw[0], "shape", [1] * 9))
    variants["trailing"] = edited(lambda m: setattr(m, "trailing", b"\x00extra bytes"))
    variants["ro_first"] = edited(lambda m: setattr(m, "rw_first", False))
    variants["empty"] = edited(lambda m: (setattr(m, "meta", b""), m.tuning.update({"Ocl": []})))

    records = dm.Model(meta=b"records")
    previous = records.add_rw("in", 11, [2, 3])
    layout = [("Reshape", {"shapeOrOrders": [3, 2]}),
              ("Slice", {"starts": [0], "ends": [1], "axes": [], "steps": [1, 1]}),
              ("Pad", {"padsB": [0, 1, 2], "padsE": [3]})]
    layout += [(kind, {}) for kind in ("Expand", "Gemm", "Range", "ScatterND", "Tile", "Where", "SpaceToDepth")]
    for kind, params in layout:
        out = records.add_rw(kind.lower(), 11, [2, 3])
        records.add_op(kind.lower(), kind, inputs=[previous], outputs=[out], params=params)
        previous = out
    records.inputs, records.outputs = [0], [previous]
    variants["records"] = records
    return variants


def hostile(directory):
    model = base_model()
    data, fields = write(directory, "base", model)
    expected = []

    def count_value(offset):
        return struct.unpack_from("<I", data, offset)[0]

    def first_failure(blob):
        # Walks the fields in file order as the reader meets them.
        length = len(blob)
        for label, offset, size, kind, least, reader in fields:
            if offset + size > length:
                return ""  # a short read: no message
            if kind == "count":
                count = struct.unpack_from("<I", blob, offset)[0]
                if count * least > length - (offset + 4):
                    return "Illegal parameter: %s count exceeds the file" % reader
        return None

    def add(name, blob, line):
        with open(os.path.join(directory, name + ".drav"), "wb") as f:
            f.write(blob)
        expected.append("%s\t%s\n" % (name, line))

    for length in range(len(data)):
        line = first_failure(data[:length])
        assert line is not None, length
        add("truncated_%05d" % length, data[:length], line)
    counts = [f for f in fields if f[3] == "count"]
    for label, offset, size, kind, least, reader in counts:
        for value in (0x7FFFFFFF, 0xFFFFFFFF):
            blob = bytearray(data)
            struct.pack_into("<I", blob, offset, value)
            add("count_%05d_%08x" % (offset, value), bytes(blob),
                "Illegal parameter: %s count exceeds the file" % reader)
    # A tuning tree nested 10^5 deep in the OpenCL table.
    start = next(f[1] for f in fields if f[0] == "tuningTablesForOcl.count")
    end = next(f[1] for f in fields if f[0] == "tuningTablesForRci.count")
    depth = 100000
    tree = (struct.pack("<II", 0, 1) + b"\x01") * (depth - 1) + struct.pack("<II", 0, 0)
    table = struct.pack("<IQI", 1, 5, 1) + struct.pack("<I", 4) + b"deep" + tree
    add("deep_tree", data[:start] + table + data[end:], "Illegal parameter: Tuning tree nested deeper than 64")
    # Graph inputs and outputs that name no read-write operand.
    for label, message in (("inputs[0]", "Model input index out of range"),
                           ("outputs[0]", "Model output index out of range")):
        offset = next(f[1] for f in fields if f[0] == label)
        for value in (4, -1, 0x7FFFFFFF):
            blob = bytearray(data)
            struct.pack_into("<i", blob, offset, value)
            add("index_%s_%d" % (label.split("[")[0], value), bytes(blob), "Illegal parameter: " + message)
    with open(os.path.join(directory, "expected.tsv"), "w") as f:
        f.writelines(expected)


def main():
    command, directory = sys.argv[1], sys.argv[2]
    if command == "roundtrip":
        for seed in sys.argv[3:]:
            write(directory, "roundtrip_%s" % seed, roundtrip_model(int(seed)))
    elif command == "base":
        for name, model in base_variants().items():
            write(directory, name, model)
    elif command == "hostile":
        hostile(directory)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
