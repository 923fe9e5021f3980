"""Writes NN framework model files for tests.

A model is built from operands, operators (any kind, its parameter record
given as field values), graph inputs and outputs with their layouts, and the
four GPU tuning tables. build() returns three things:

- the file's bytes, exactly as the format lays them out: little-endian,
  purely positional, read-write operands before read-only ones;
- a field map: one row per field, (label, offset, size, kind, least, reader),
  where kind is u8/u16/u32/s32/f32/s64/bytes/count; a count row also gives
  the smallest size of one counted element (least) and the label the reader
  names it by (reader);
- a text description of the model as a reader keeps it (repeated tuning keys
  and names: the later one; a Custom operator: the layouts its custom
  operator reports), one line per item:

  model magic=0x56415244 version=26 metaData="..."
  op <i> name="..." kind=<n> <KindName> shapeCalcMode=<n>
    weights=[..]  inputs=[..]  outputs=[..]   (each on its own line)
    inLayouts=[l/d/k,..]  outLayouts=[..]  physcLayoutsHash=l/d/k
    <field>=<value>   one line per parameter field in file order; a
                      sub-record's fields as <sub>.<field>; integers in
                      decimal, f32 as 0x%08x of its bits, arrays as [a,b]
    custom=<hex>      Custom only: the custom operator's own bytes
  inputs=[..]  outputs=[..]  inLayouts=[..]  outLayouts=[..]
  rw <i> name=".." dataKind=.. isQuantized=.. bitDepth=.. fullRange=..
         axis=.. numScaleAndZeroPoints=.. scales=<hex> zeroPoints=<hex>
         logicShape=[..]   (one line)
  ro <i> ...the same... data=<hex>
  tuning <Cuda|Ocl|Rci|Mtl> keys=<n>
    key=0x%016x names=<n>
      name="..."
        tree values=<hex> children=<m>   (children two spaces further in:
          absent                          "absent" or a tree)

Texts are quoted with bytes 0x20..0x7e as they are (but " and \\ escaped as
\\xNN) and every other byte as \\xNN (lower-case hex).
"""

import struct

MAGIC = 0x56415244  # "DRAV"
VERSION = 26

# Sub-records and arrays, by their encoding name in the kinds table.
ACTIVATION = [("activationKind", "u32"), ("constA", "f32"), ("constB", "f32")]
FILTER1D = [("kernelSize", "s32"), ("paddingMode", "s32"), ("paddingBefore", "s32"), ("paddingAfter", "s32"),
            ("stride", "s32"), ("dilation", "s32")]
FILTER2D = [("kernelH", "s32"), ("kernelW", "s32"), ("paddingMode", "s32"), ("padTop", "s32"),
            ("padBottom", "s32"), ("padLeft", "s32"), ("padRight", "s32"), ("strideH", "s32"), ("strideW", "s32"),
            ("dilationH", "s32"), ("dilationW", "s32")]
FILTER3D = [("kernelD", "s32"), ("kernelH", "s32"), ("kernelW", "s32"), ("paddingMode", "s32"),
            ("padFront", "s32"), ("padBack", "s32"), ("padTop", "s32"), ("padBottom", "s32"), ("padLeft", "s32"),
            ("padRight", "s32"), ("strideD", "s32"), ("strideH", "s32"), ("strideW", "s32"), ("dilationD", "s32"),
            ("dilationH", "s32"), ("dilationW", "s32")]
SUBRECORDS = {"act": ACTIVATION, "f1": FILTER1D, "f2": FILTER2D, "f3": FILTER3D}
# Array encodings: element encoding and capacity.
ARRAYS = {"dims": ("s32", 8), "pads": ("s64", 8), "coeffs": ("f32", 32)}
SCALAR_SIZE = {"u8": 1, "u16": 2, "u32": 4, "s32": 4, "f32": 4, "s64": 8}
SCALAR_FORMAT = {"u8": "<B", "u16": "<H", "u32": "<I", "s32": "<i", "f32": "<I", "s64": "<q"}

FUSED = ("fusedActivationParams", "act")


def _conv(filter_field):
    return [FUSED, filter_field, ("inC", "s32"), ("outC", "s32"), ("groups", "s32"), ("hasBias", "s32")]


def _pool(filter_field):
    return [FUSED, filter_field, ("poolingKind", "u32"), ("ceilMode", "u32"), ("poolOption", "u32")]


def _flags(count):
    return [("rnnFlag%d" % i, "u8") for i in range(1, count + 1)]


# The 62 kinds: name and record fields in file order.
KINDS = [
    ("Activation", [("activationKind", "u32"), ("constA", "f32"), ("constB", "f32")]),
    ("ArgMaxMin", [("isArgMax", "u8"), ("keepDims", "u8"), ("extraFlag", "u8"), ("axis", "s32")]),
    ("BatchNorm", [("axis", "s32"), ("useGlobalStats", "u32"), ("movingAverageFraction", "f32"), ("eps", "f32"),
                   ("hasInput1", "u8"), ("hasInput2", "u8"), ("hasInput3", "u8"), ("hasInput4", "u8")]),
    ("Bias", [("axis", "s32"), ("numAxes", "s32")]),
    ("Binary", [("binaryKind", "u32")]),
    ("Cast", [("toDataKind", "u32")]),
    ("Concat", [("axis", "s32")]),
    ("Const", [("dstDataKind", "u32")]),
    ("ConstOfShape", [("valueDataKind", "u32"), ("value", "f32"), ("intValue", "s64")]),
    ("Conv1D", _conv(("filter1DParams", "f1"))),
    ("Conv1DTranspose", _conv(("filter1DParams", "f1"))),
    ("Conv2D", _conv(("filter2DParams", "f2"))),
    ("Conv2DTranspose", _conv(("filter2DParams", "f2"))),
    ("Conv3D", _conv(("filter3DParams", "f3"))),
    ("Conv3DTranspose", _conv(("filter3DParams", "f3"))),
    ("Crop", [FUSED, ("axis", "s32"), ("cropOption", "s32"), ("offsets", "dims")]),
    ("CropAndResize", [("resizeKind", "u32"), ("cropResizeOption1", "u32"), ("cropH", "s32"), ("cropW", "s32"),
                       ("cropResizeOption2", "u32")]),
    ("Dropout", [("dropoutRatio", "f32"), ("scale", "u32")]),
    ("ElementWise", [FUSED, ("elementWiseKind", "u32"), ("coeffs", "coeffs")]),
    ("Expand", []),
    ("FakeQuantize", [("bitDepth", "u32"), ("fullRange", "u32"), ("axis", "s32"), ("numScaleAndZeroPoints", "s32")]),
    ("Flatten", [("startAxis", "s32"), ("endAxis", "s32")]),
    ("FullyConnected", [FUSED, ("numInputs", "s32"), ("numOutputs", "s32"), ("axis", "s32"), ("hasBias", "s32")]),
    ("Gather", [("axis", "s32"), ("dataFromInput", "u32")]),
    ("GatherND", [("batchOption", "u32")]),
    ("Gemm", []),
    ("GlobalPooling", [FUSED, ("poolingKind", "u32")]),
    ("GroupNorm", [("eps", "f32"), ("groupOption1", "u32"), ("groupOption2", "u32")]),
    ("Gru", [("activationFwZR", "act"), ("activationBwZR", "act"), ("activationFwH", "act"),
             ("activationBwH", "act"), ("hiddenSize", "u32")] + _flags(7) +
     [("rnnOption", "u32"), ("direction", "u32")]),
    ("InstanceNorm", [("eps", "f32"), ("normOption", "u32")]),
    ("LayerNorm", [("eps", "f32"), ("normOption", "u32"), ("normOption2", "u32")]),
    ("LpNorm", [("axis", "s32"), ("p", "s32")]),
    ("Lrn", [("radius", "s32"), ("bias", "f32"), ("alpha", "f32"), ("beta", "f32"), ("normWithinChannel", "u32")]),
    ("Lstm", [("activationFwG", "act"), ("activationBwG", "act"), ("activationFwIOF", "act"),
              ("activationBwIOF", "act"), ("activationFwH", "act"), ("activationBwH", "act"),
              ("hiddenSize", "u32")] + _flags(10) + [("rnnOption", "u32"), ("direction", "u32")]),
    ("MatMul", [FUSED, ("aFromInput", "u32"), ("bFromInput", "u32")]),
    ("Normalize", [("normAxisOption", "u32"), ("normOption", "u32"), ("eps", "f32")]),
    ("Pad", [("boundaryMode", "u32"), ("padFlag1", "u8"), ("padFlag2", "u8"), ("padsB", "pads"), ("padsE", "pads"),
             ("constValueKind", "u32"), ("constValue", "f32"), ("constIntValue", "s64")]),
    ("Permute", [("orders", "dims")]),
    ("Pooling1D", _pool(("filter1DParams", "f1"))),
    ("Pooling2D", _pool(("filter2DParams", "f2"))),
    ("Pooling3D", _pool(("filter3DParams", "f3"))),
    ("Range", []),
    ("Reduce", [("reduceKind", "u32"), ("keepDims", "u16"), ("reduceOption", "u16"), ("axes", "dims")]),
    ("ReLayout", [("srcDataKind", "u32"), ("dstDataKind", "u32")]),
    ("Reshape", [("useOrders", "u16"), ("useDynamicShapeOrOrders", "u16"), ("shapeOrOrders", "dims")]),
    ("Resize2D", [("resizeKind", "u32"), ("outH", "s32"), ("outW", "s32"), ("alignCorners", "u32"),
                  ("resizeOption", "u32"), ("zoomH", "f32"), ("zoomW", "f32")]),
    ("Rnn", [("activationFw", "act"), ("activationBw", "act"), ("hiddenSize", "u32")] + _flags(6) +
     [("rnnOption", "u32"), ("direction", "u32")]),
    ("Scale", [("axis", "s32"), ("numAxes", "s32"), ("hasBias", "u32")]),
    ("ScatterND", []),
    ("Shape", [("dstDataKind", "u32")]),
    ("ShuffleChannel", [("groups", "u32")]),
    ("Split", [("axis", "s32"), ("splitPoints", "dims")]),
    ("Slice", [("startsFromInput", "u8"), ("endsFromInput", "u8"), ("axesFromInput", "u8"),
               ("stepsFromInput", "u8"), ("starts", "dims"), ("ends", "dims"), ("axes", "dims"), ("steps", "dims")]),
    ("Softmax", [("axis", "s32"), ("beta", "f32"), ("softmaxOption", "u32")]),
    ("Squeeze", [("axes", "dims")]),
    ("Tile", []),
    ("Unary", [("unaryKind", "u32")]),
    ("Unsqueeze", [("axes", "dims")]),
    ("Where", []),
    ("Custom", [("customOpTypeID", "s32")]),
    ("DepthToSpace", [("blockSize", "s32"), ("depthToSpaceKind", "u32")]),
    ("SpaceToDepth", []),
]
KIND_NUMBERS = {name: number for number, (name, _) in enumerate(KINDS)}
CUSTOM = KIND_NUMBERS["Custom"]

# Smallest sizes of the counted records.
LEAST_LAYOUT = 12
LEAST_TENSOR_PARAMS = 6 * 4 + 4 + 4 + 4
LEAST_RW = 4 + LEAST_TENSOR_PARAMS
LEAST_RO = LEAST_RW + 4
LEAST_OPERATOR = 4 + 4 + 12 + 8 + LEAST_LAYOUT + 4
LEAST_TREE = 8
LEAST_KEY = 12
LEAST_NAME = 4 + LEAST_TREE

TABLES = ("Cuda", "Ocl", "Rci", "Mtl")


class Bits:
    """An f32 given by its 32 bits (NaN payloads, negative zero)."""

    def __init__(self, bits):
        self.bits = bits & 0xFFFFFFFF


def f32_bits(value):
    if isinstance(value, Bits):
        return value.bits
    return struct.unpack("<I", struct.pack("<f", value))[0]


def quote(text):
    out = []
    for b in bytes(text):
        if 0x20 <= b <= 0x7E and b not in (0x22, 0x5C):
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '"'


def _as_bytes(text):
    return text.encode() if isinstance(text, str) else bytes(text)


def layout_text(layout):
    return "%d/%d/%d" % tuple(layout)


def layouts_text(layouts):
    return "[" + ",".join(layout_text(x) for x in layouts) + "]"


def ints_text(values):
    return "[" + ",".join(str(v) for v in values) + "]"


class Quant:
    """Quantization of an operand's tensor parameters (every field settable,
    in range or not). scales: a list of floats or raw bytes; zero_points: a
    list of ints or raw bytes. num defaults to the number of scales."""

    def __init__(self, is_quantized=1, bit_depth=8, full_range=0, axis=0, num=None, scales=b"", zero_points=b""):
        self.is_quantized = is_quantized
        self.bit_depth = bit_depth
        self.full_range = full_range
        self.axis = axis
        if isinstance(scales, (bytes, bytearray)):
            self.scales = bytes(scales)
        else:
            self.scales = b"".join(struct.pack("<I", f32_bits(s)) for s in scales)
        if isinstance(zero_points, (bytes, bytearray)):
            self.zero_points = bytes(zero_points)
        else:
            self.zero_points = b"".join(struct.pack("<b", z) for z in zero_points)
        self.num = len(self.scales) // 4 if num is None else num


NO_QUANT = Quant(is_quantized=0, bit_depth=0, full_range=0, axis=0, num=0)


class Tree:
    """A tuning tree: values (bytes) and child slots (a Tree or None; a slot
    may also be (flag, Tree) to store a presence flag other than 1)."""

    def __init__(self, values=b"", children=()):
        self.values = _as_bytes(values)
        self.children = list(children)


class _Emitter:
    def __init__(self):
        self.data = bytearray()
        self.fields = []

    def scalar(self, label, encoding, value):
        offset = len(self.data)
        if encoding == "f32":
            value = f32_bits(value)
        self.data += struct.pack(SCALAR_FORMAT[encoding], value)
        self.fields.append((label, offset, SCALAR_SIZE[encoding], encoding, 0, ""))

    def count(self, label, reader, value, least):
        offset = len(self.data)
        self.data += struct.pack("<I", value)
        self.fields.append((label + ".count", offset, 4, "count", least, reader))

    def raw(self, label, payload):
        offset = len(self.data)
        self.data += payload
        self.fields.append((label, offset, len(payload), "bytes", 0, ""))

    def string(self, label, reader, payload):
        payload = _as_bytes(payload)
        self.count(label, reader, len(payload), 1)
        if payload:
            self.raw(label + ".bytes", payload)

    def index_list(self, label, reader, values):
        self.count(label, reader, len(values), 4)
        for i, v in enumerate(values):
            self.scalar("%s[%d]" % (label, i), "s32", v)

    def layout(self, label, layout):
        for name, v in zip(("layoutKind", "deviceKind", "dataKind"), layout):
            self.scalar("%s.%s" % (label, name), "u32", v)

    def layout_list(self, label, reader, layouts):
        self.count(label, reader, len(layouts), LEAST_LAYOUT)
        for i, x in enumerate(layouts):
            self.layout("%s[%d]" % (label, i), x)


def _field_text(prefix, encoding, value):
    if encoding == "f32":
        return "%s=0x%08x" % (prefix, f32_bits(value))
    if encoding in SCALAR_SIZE:
        return "%s=%d" % (prefix, value)
    element, _ = ARRAYS[encoding]
    if element == "f32":
        return "%s=[%s]" % (prefix, ",".join("0x%08x" % f32_bits(v) for v in value))
    return "%s=%s" % (prefix, ints_text(value))


def _record(emitter, lines, label, fields, values, text_prefix=""):
    """Emits one record (or sub-record) in file order; values is a dict by
    field name (missing fields are 0, missing arrays empty)."""
    for name, encoding in fields:
        value = values.get(name)
        if encoding in SUBRECORDS:
            _record(emitter, lines, label + "." + name, SUBRECORDS[encoding], value or {}, text_prefix + name + ".")
            continue
        if encoding in ARRAYS:
            element, _ = ARRAYS[encoding]
            items = list(value or [])
            emitter.count(label + "." + name, name, len(items), SCALAR_SIZE[element])
            for i, item in enumerate(items):
                emitter.scalar("%s.%s[%d]" % (label, name, i), element, item)
            lines.append("  " + _field_text(text_prefix + name, encoding, items))
            continue
        value = 0 if value is None else value
        emitter.scalar(label + "." + name, encoding, value)
        lines.append("  " + _field_text(text_prefix + name, encoding, value))


class Operand:
    def __init__(self, name, data_kind, shape, quant, data):
        self.name = _as_bytes(name)
        self.data_kind = data_kind
        self.shape = list(shape)
        self.quant = quant or NO_QUANT
        self.data = _as_bytes(data) if data is not None else None


class Operator:
    def __init__(self, name, kind, weights, inputs, outputs, in_layouts, out_layouts, hash, shape_calc_mode, params,
                 custom, bound):
        self.name = _as_bytes(name)
        self.kind = KIND_NUMBERS[kind] if isinstance(kind, str) else kind
        self.weights = list(weights)
        self.inputs = list(inputs)
        self.outputs = list(outputs)
        self.in_layouts = [tuple(x) for x in in_layouts]
        self.out_layouts = [tuple(x) for x in out_layouts]
        self.hash = tuple(hash)
        self.shape_calc_mode = shape_calc_mode
        self.params = params or {}
        self.custom = _as_bytes(custom)
        self.bound = bound


class Model:
    def __init__(self, meta=b""):
        self.magic = MAGIC
        self.version = VERSION
        self.meta = _as_bytes(meta)
        self.operators = []
        self.rw = []
        self.ro = []
        self.inputs = []
        self.outputs = []
        self.in_layouts = []
        self.out_layouts = []
        # Per table: a list of (key, [(name, Tree), ...]); repeats allowed.
        self.tuning = {t: [] for t in TABLES}
        # False writes the read-only operands first (as memory lists them),
        # which a reader misreads.
        self.rw_first = True
        self.trailing = b""

    def add_rw(self, name, data_kind=11, shape=(), quant=None):
        self.rw.append(Operand(name, data_kind, shape, quant, None))
        return len(self.rw) - 1

    def add_ro(self, name, data_kind=11, shape=(), data=b"", quant=None):
        self.ro.append(Operand(name, data_kind, shape, quant, data))
        return len(self.ro) - 1

    def add_op(self, name, kind, weights=(), inputs=(), outputs=(), in_layouts=(), out_layouts=(), hash=(0, 0, 0),
               shape_calc_mode=0, params=None, custom=b"", bound=None):
        """kind: a name or a number (any value, in range or not). params: the
        record's field values by name (sub-records as dicts, arrays as
        lists). custom: the custom operator's own bytes (Custom). bound: for
        Custom, the (inLayouts, outLayouts, hash) its custom operator
        reports on binding, which the description shows (default none)."""
        self.operators.append(Operator(name, kind, weights, inputs, outputs, in_layouts, out_layouts, hash,
                                       shape_calc_mode, params, custom, bound))
        return len(self.operators) - 1

    def _operand(self, e, lines, label, tag, i, operand, with_data):
        q = operand.quant
        e.string(label + ".name", "name", operand.name)
        t = label + ".tensorParams"
        e.scalar(t + ".dataKind", "u32", operand.data_kind)
        e.scalar(t + ".isQuantized", "u32", q.is_quantized)
        e.scalar(t + ".bitDepth", "u32", q.bit_depth)
        e.scalar(t + ".fullRange", "u32", q.full_range)
        e.scalar(t + ".axis", "s32", q.axis)
        e.scalar(t + ".numScaleAndZeroPoints", "s32", q.num)
        e.string(t + ".scales", "scales", q.scales)
        e.string(t + ".zeroPoints", "zeroPoints", q.zero_points)
        e.count(t + ".logicShape", "logicShape", len(operand.shape), 4)
        for d, v in enumerate(operand.shape):
            e.scalar("%s.logicShape[%d]" % (t, d), "s32", v)
        text = ("%s %d name=%s dataKind=%d isQuantized=%d bitDepth=%d fullRange=%d axis=%d numScaleAndZeroPoints=%d "
                "scales=%s zeroPoints=%s logicShape=%s" %
                (tag, i, quote(operand.name), operand.data_kind, q.is_quantized, q.bit_depth, q.full_range, q.axis,
                 q.num, q.scales.hex(), q.zero_points.hex(), ints_text(operand.shape)))
        if with_data:
            e.string(label + ".data", "data", operand.data)
            text += " data=" + operand.data.hex()
        lines.append(text)

    def _operator(self, e, lines, i, op):
        label = "operators[%d]" % i
        e.string(label + ".name", "name", op.name)
        e.scalar(label + ".kind", "u32", op.kind)
        e.index_list(label + ".weights", "weights", op.weights)
        e.index_list(label + ".inputs", "inputs", op.inputs)
        e.index_list(label + ".outputs", "outputs", op.outputs)
        e.layout_list(label + ".inLayouts", "inLayouts", op.in_layouts)
        e.layout_list(label + ".outLayouts", "outLayouts", op.out_layouts)
        e.layout(label + ".physcLayoutsHash", op.hash)
        e.scalar(label + ".shapeCalcMode", "u32", op.shape_calc_mode)
        name = KINDS[op.kind][0] if 0 <= op.kind < len(KINDS) else "Invalid"
        in_layouts, out_layouts, hash = op.in_layouts, op.out_layouts, op.hash
        if op.kind == CUSTOM:
            in_layouts, out_layouts, hash = op.bound or ([], [], (0, 0, 0))
        lines.append("op %d name=%s kind=%d %s shapeCalcMode=%d" % (i, quote(op.name), op.kind, name,
                                                                    op.shape_calc_mode))
        lines.append("  weights=" + ints_text(op.weights))
        lines.append("  inputs=" + ints_text(op.inputs))
        lines.append("  outputs=" + ints_text(op.outputs))
        lines.append("  inLayouts=" + layouts_text(in_layouts))
        lines.append("  outLayouts=" + layouts_text(out_layouts))
        lines.append("  physcLayoutsHash=" + layout_text(hash))
        if 0 <= op.kind < len(KINDS):
            _record(e, lines, label + ".params", KINDS[op.kind][1], op.params)
        if op.kind == CUSTOM:
            e.raw(label + ".custom", op.custom)
            lines.append("  custom=" + op.custom.hex())

    def _tree(self, e, lines, label, tree, indent):
        e.string(label + ".values", "values", tree.values)
        e.count(label + ".children", "children", len(tree.children), 1)
        lines.append("%stree values=%s children=%d" % (" " * indent, tree.values.hex(), len(tree.children)))
        for c, child in enumerate(tree.children):
            flag, node = (child if isinstance(child, tuple) else (0 if child is None else 1, child))
            e.scalar("%s.children[%d].present" % (label, c), "u8", flag)
            if flag:
                self._tree(e, lines, "%s.children[%d]" % (label, c), node, indent + 2)
            else:
                lines.append("%sabsent" % (" " * (indent + 2)))

    def _tuning(self, e, lines, table):
        label = "tuningTablesFor" + table
        entries = self.tuning[table]
        e.count(label, label, len(entries), LEAST_KEY)
        # As a reader keeps it: keys in ascending order, a repeated key's
        # later names, a repeated name's later tree.
        kept = {}
        for k, (key, names) in enumerate(entries):
            e.scalar("%s.keys[%d].key" % (label, k), "s64", key - (1 << 64) if key >= 1 << 63 else key)
            e.count("%s.keys[%d].names" % (label, k), "names", len(names), LEAST_NAME)
            kept_lines = {}
            for n, (name, tree) in enumerate(names):
                name = _as_bytes(name)
                e.string("%s.keys[%d].names[%d].name" % (label, k, n), "name", name)
                tree_lines = []
                self._tree(e, tree_lines, "%s.keys[%d].names[%d].tree" % (label, k, n), tree, 6)
                kept_lines[name] = tree_lines
            kept[key & 0xFFFFFFFFFFFFFFFF] = kept_lines
        lines.append("tuning %s keys=%d" % (table, len(kept)))
        for key in sorted(kept):
            names = kept[key]
            lines.append("  key=0x%016x names=%d" % (key, len(names)))
            for name in sorted(names):
                lines.append("    name=" + quote(name))
                lines.extend(names[name])

    def build(self):
        e = _Emitter()
        lines = []
        e.scalar("magic", "u32", self.magic)
        e.scalar("version", "u32", self.version)
        e.string("metaData", "metaData", self.meta)
        lines.append("model magic=0x%08x version=%d metaData=%s" % (self.magic, self.version, quote(self.meta)))
        e.count("operators", "operators", len(self.operators), LEAST_OPERATOR)
        for i, op in enumerate(self.operators):
            self._operator(e, lines, i, op)
        e.index_list("inputs", "inputs", self.inputs)
        e.index_list("outputs", "outputs", self.outputs)
        e.layout_list("inLayouts", "inLayouts", self.in_layouts)
        e.layout_list("outLayouts", "outLayouts", self.out_layouts)
        lines.append("inputs=" + ints_text(self.inputs))
        lines.append("outputs=" + ints_text(self.outputs))
        lines.append("inLayouts=" + layouts_text(self.in_layouts))
        lines.append("outLayouts=" + layouts_text(self.out_layouts))
        rw_lines, ro_lines = [], []

        def write_rw():
            e.count("readWriteOperands", "readWriteOperands", len(self.rw), LEAST_RW)
            for i, operand in enumerate(self.rw):
                self._operand(e, rw_lines, "readWriteOperands[%d]" % i, "rw", i, operand, False)

        def write_ro():
            e.count("readOnlyOperands", "readOnlyOperands", len(self.ro), LEAST_RO)
            for i, operand in enumerate(self.ro):
                self._operand(e, ro_lines, "readOnlyOperands[%d]" % i, "ro", i, operand, True)

        if self.rw_first:
            write_rw()
            write_ro()
        else:
            write_ro()
            write_rw()
        lines += rw_lines + ro_lines
        for table in TABLES:
            self._tuning(e, lines, table)
        if self.trailing:
            e.raw("trailing", self.trailing)
        return bytes(e.data), e.fields, "".join(line + "\n" for line in lines)


def field_map_text(fields):
    """The field map as tab-separated lines."""
    return "".join("%s\t%d\t%d\t%s\t%d\t%s\n" % f for f in fields)
