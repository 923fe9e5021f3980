"""drav_run against numpy: writes kit models, runs the driver on them and
compares its .npy outputs with a numpy float32 replay of the kit's kernels.

  drav_run_cases.py graphs|float|dump|shapes|hostile|usage|serve|quiet|files DRAV_RUN

Exits 0 when every case matched, else 1 after listing the mismatches.
"""

import os
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import threading

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "nn", "framework", "runtime", "testing"))
import drav_kit as kit  # noqa: E402
import drav_model as dm  # noqa: E402
import drav_run_server  # noqa: E402

F32, F16 = kit.F32, kit.F16
FAULTS = []
COMPARED = [0]
SANITIZED = False


def fault(text):
    FAULTS.append(text)
    print("MISMATCH:", text)


# --- numpy replay of the kit kernels, denormals flushed as the run does ---

def ftz(x, flush=True):
    x = np.asarray(x, dtype=np.float32)
    if not flush:
        return x
    tiny = np.finfo(np.float32).tiny
    out = x.copy()
    mask = (out != 0) & (np.abs(out) < tiny)
    out[mask] = np.copysign(np.float32(0), out[mask])
    return out


def replay(ops, values, flush=True):
    """ops: (type, inputs, output, extra) in order; values: name -> array."""
    with np.errstate(all="ignore"):
        for t, ins, out, extra in ops:
            xs = [ftz(values[i], flush) for i in ins]
            if t == "TestAffine":
                a, b = extra
                y = ftz(ftz(np.float32(a) * xs[0], flush) + np.float32(b), flush)
            elif t == "TestDiv":
                y = ftz(xs[0] / np.float32(extra), flush)
            elif t == "TestAdd":
                y = ftz(xs[0] + xs[1], flush)
            elif t == "TestMulWeight":
                w = ftz(extra.astype(np.float32).reshape(xs[0].shape), flush)
                y = ftz(xs[0] * w, flush)
            elif t in ("TestAlias", "TestFailOnNaN"):
                y = values[ins[0]]
            elif t == "TestDoubleRows":
                y = np.concatenate([values[ins[0]], values[ins[0]]], axis=0)
            values[out] = np.asarray(y, dtype=np.float32)
    return values


class Graph:
    """A kit model with its replay: operands by name."""

    def __init__(self):
        self.m = dm.Model()
        self.idx = {}
        self.shape = {}
        self.ops = []

    def operand(self, name, shape, kind=F32):
        self.idx[name] = self.m.add_rw(name, kind, shape)
        self.shape[name] = tuple(shape)
        return name

    def op(self, t, ins, out, extra=None, weight=None, mode=0):
        custom = b""
        if t == "TestAffine":
            custom = kit.affine_bytes(*extra)
        elif t == "TestDiv":
            custom = kit.div_bytes(extra)
        weights = []
        if weight is not None:
            kind = F16 if weight.dtype == np.float16 else F32
            weights = [self.m.add_ro("w%d" % len(self.m.ro), kind, weight.shape, weight.tobytes())]
            extra = weight
        kit.add_kit_op(self.m, "%s_%d" % (t, len(self.ops)), t, [self.idx[i] for i in ins], [self.idx[out]],
                       weights=weights, custom=custom, shape_calc_mode=mode)
        self.ops.append((t, ins, out, extra))

    def write(self, path, inputs, outputs):
        self.m.inputs = [self.idx[n] for n in inputs]
        self.m.outputs = [self.idx[n] for n in outputs]
        data, _, _ = self.m.build()
        with open(path, "wb") as f:
            f.write(data)


def run(tool, args, cwd=None, env=None, cap=False):
    if cwd is None and env is None and not cap:
        return drav_run_server.run(tool, args)
    # A working folder, an environment or a limit of its own: a process of its own.
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    limit = None
    if cap and not SANITIZED:
        # Without the sanitizer's allocation cap, the address space is capped.
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    return subprocess.run([tool] + args, cwd=cwd, capture_output=True, env=full_env, text=True, errors="replace",
                          preexec_fn=limit)


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def check_run(tool, work, name, graph, inputs, outputs, variants, flush=True):
    model = os.path.join(work, name + ".drav")
    graph.write(model, list(inputs), outputs)
    args_in = []
    for n, value in inputs.items():
        path = os.path.join(work, "%s_in_%s.npy" % (name, n))
        np.save(path, value)
        args_in.append("%s=%s" % (n, path))
    expected = replay(graph.ops, dict(inputs), flush)
    for switches in variants:
        outs = []
        for k, n in enumerate(outputs):
            # Outputs by name and by position alternately.
            outs.append("%s=%s" % (n if k % 2 == 0 else "@%d" % k, os.path.join(work, "%s_out_%d.npy" % (name, k))))
        r = run(tool, switches + [model] + args_in + ["--"] + outs)
        if r.returncode != 0:
            fault("%s %s: exit %d %s" % (name, switches, r.returncode, r.stderr[-400:]))
            continue
        for k, n in enumerate(outputs):
            got = np.load(os.path.join(work, "%s_out_%d.npy" % (name, k)))
            COMPARED[0] += 1
            if not same_bits(got, expected[n]):
                fault("%s %s: output %s differs from numpy" % (name, switches, n))


VARIANTS = [[], ["--no-plan"], ["--threads=3"], ["--no-plan", "--threads=3", "--repeat=3"], ["--repeat=3"]]


def chain(types, shape, rng):
    g = Graph()
    g.operand("X", shape)
    prev = "X"
    for k, t in enumerate(types):
        out = g.operand("Y%d" % k, shape)
        if t == "TestAffine":
            g.op(t, [prev], out, (float(rng.uniform(-2, 2)), float(rng.uniform(-1, 1))))
        elif t == "TestDiv":
            g.op(t, [prev], out, float(rng.uniform(0.5, 3)))
        elif t == "TestMulWeight":
            g.op(t, [prev], out, weight=rng.standard_normal(shape).astype(np.float16 if k % 2 else np.float32))
        elif t == "TestAdd":
            g.op(t, [prev, "X"], out)
        else:
            g.op(t, [prev], out)
        prev = out
    return g, prev


def random_graph(rng, shape):
    g = Graph()
    names = [g.operand("X", shape)]
    inputs = {"X": rng.standard_normal(shape).astype(np.float32)}
    if rng.random() < 0.5:
        names.append(g.operand("X2", shape))
        inputs["X2"] = rng.standard_normal(shape).astype(np.float32)
    produced = []
    for k in range(int(rng.integers(4, 12))):
        t = rng.choice(["TestAffine", "TestDiv", "TestAdd", "TestMulWeight", "TestAlias"])
        src = names[int(rng.integers(len(names)))]
        out = g.operand("T%d" % k, shape)
        if t == "TestAffine":
            g.op(t, [src], out, (float(rng.uniform(-2, 2)), float(rng.uniform(-1, 1))))
        elif t == "TestDiv":
            g.op(t, [src], out, float(rng.uniform(0.5, 3)))
        elif t == "TestAdd":
            g.op(t, [src, names[int(rng.integers(len(names)))]], out)
        elif t == "TestMulWeight":
            kind = np.float16 if rng.random() < 0.5 else np.float32
            g.op(t, [src], out, weight=rng.standard_normal(shape).astype(kind))
        else:
            g.op(t, [src], out)
        names.append(out)
        produced.append(out)
    last = produced[-1]
    rows = g.operand("R", (shape[0] * 2,) + tuple(shape[1:]))
    g.op("TestDoubleRows", [last], rows, mode=1)
    picks = [rows] + [p for p in produced[:-1] if rng.random() < 0.5][-2:]
    while len(picks) < 3:
        picks.append(produced[-1 - len(picks) % len(produced)] if produced[-1] not in picks else produced[0])
        picks = list(dict.fromkeys(picks))
        if len(picks) < 3 and len(produced) < 3:
            break
    return g, inputs, picks[:3]


def case_graphs(tool, work):
    rng = np.random.default_rng(89)
    shape = (2, 3, 4, 5)
    chains = [["TestAffine"] * 3, ["TestAffine", "TestDiv", "TestAlias", "TestAdd", "TestMulWeight", "TestMulWeight"],
              ["TestAlias", "TestAlias", "TestFailOnNaN", "TestDoubleRows"]]
    for n, types in enumerate(chains):
        g, last = chain(types, shape, rng)
        check_run(tool, work, "chain%d" % n, g, {"X": rng.standard_normal(shape).astype(np.float32)}, [last],
                  VARIANTS)
    for n in range(40):
        g, inputs, outs = random_graph(rng, tuple(int(d) for d in rng.integers(1, 6, size=4)))
        check_run(tool, work, "random%d" % n, g, inputs, outs, VARIANTS[:4] if n % 4 == 0 else [VARIANTS[n % 5]])


def case_float(tool, work):
    rng = np.random.default_rng(90)
    shape = (1, 2, 2, 2)
    # A denormal times 1 stays denormal unless flushed.
    g = Graph()
    g.operand("X", shape)
    g.operand("Y", shape)
    g.op("TestAffine", ["X"], "Y", (1.0, 0.0))
    x = np.array([1e-40, -1e-40, 1.0, -2.0, 3e-39, 0, 5e-45, -5e-45], np.float32).reshape(shape)
    check_run(tool, work, "denormal", g, {"X": x}, ["Y"], [[]])
    check_run(tool, work, "denormal_kept", g, {"X": x}, ["Y"], [["--keep-denormals"]], flush=False)
    got = np.load(os.path.join(work, "denormal_kept_out_0.npy"))
    if not same_bits(got, x):
        fault("--keep-denormals changed the denormals")
    # Division by zero: infinities and NaN, and the run goes on.
    g = Graph()
    g.operand("X", shape)
    g.operand("Q", shape)
    g.operand("S", shape)
    g.op("TestDiv", ["X"], "Q", 0.0)
    g.op("TestAffine", ["Q"], "S", (2.0, 1.0))
    x = np.array([1, -1, 0, -0.0, 2, -3, 0, 5], np.float32).reshape(shape)
    check_run(tool, work, "divzero", g, {"X": x}, ["Q", "S"], [[], ["--threads=3"]])
    del rng


def case_dump(tool, work):
    rng = np.random.default_rng(91)
    shape = (2, 3, 2, 2)
    g, last = chain(["TestAffine", "TestDiv", "TestAdd"], shape, rng)
    x = rng.standard_normal(shape).astype(np.float32)
    model = os.path.join(work, "dump.drav")
    g.write(model, ["X"], [last])
    np.save(os.path.join(work, "x.npy"), x)
    r = run(tool, ["--verbose", "--dump=T", model, "X=x.npy", "--", "%s=out.npy" % last], cwd=work)
    if r.returncode != 0:
        fault("dump run: exit %d %s" % (r.returncode, r.stderr))
        return
    values = replay(g.ops, {"X": x})
    for i, (t, ins, out, _) in enumerate(g.ops):
        for j, n in enumerate(ins):
            got = np.load(os.path.join(work, "T_Op[%d]_Input[%d].npy" % (i, j)))
            if not same_bits(got, values[n]):
                fault("dump Op[%d] input %d differs" % (i, j))
        got = np.load(os.path.join(work, "T_Op[%d]_Output[0].npy" % i))
        if not same_bits(got, values[out]):
            fault("dump Op[%d] output differs" % i)
    lines = [line[10:] for line in r.stderr.splitlines() if line.startswith("[INFO   ] ")]
    want = ["Op[0]: TestAffine", "{", "    Name: TestAffine_0", "    Desc: -", "", "    Dump: input[0]", "",
            "    Dump: output[0]", "}"]
    start = lines.index("Op[0]: TestAffine") if "Op[0]: TestAffine" in lines else -1
    if start < 0 or lines[start:start + len(want)] != want:
        fault("dump INFO lines: %r" % lines)
    r = run(tool, ["--dump=", model, "X=x.npy", "--", "@0=out2.npy"], cwd=work)
    if r.returncode != 0 or not os.path.exists(os.path.join(work, "Op[0]_Output[0].npy")):
        fault("--dump= did not write Op[0]_Output[0].npy")


def case_shapes(tool, work):
    # Static shapes with counters: 10^6 elements, one multiply-add each.
    shape = (1, 1, 1000, 1000)
    g = Graph()
    g.operand("X", shape)
    g.operand("Y", shape)
    g.op("TestAffine", ["X"], "Y", (2.0, 0.5))
    model = os.path.join(work, "big.drav")
    g.write(model, ["X"], ["Y"])
    x = np.linspace(-1, 1, 10 ** 6, dtype=np.float32).reshape(shape)
    np.save(os.path.join(work, "big.npy"), x)
    r = run(tool, ["--verbose", "--calc-shapes", model, "X=big.npy", "--", "Y=bigy.npy"], cwd=work)
    if r.returncode != 0 or "DNN computational complexity: 0.002 GFLOP" not in r.stderr:
        fault("calc-shapes: exit %d %s %s" % (r.returncode, r.stdout[-500:], r.stderr[-300:]))
    elif not same_bits(np.load(os.path.join(work, "bigy.npy")), replay(g.ops, {"X": x})["Y"]):
        fault("calc-shapes output differs")
    # Run-time shapes: the dynamic path runs the network once on zeros.
    s = (2, 3)
    g = Graph()
    g.operand("X", s)
    g.operand("R", (4, 3))
    g.operand("Y", (4, 3))
    g.op("TestDoubleRows", ["X"], "R", mode=1)
    g.op("TestAffine", ["R"], "Y", (3.0, 1.0))
    model = os.path.join(work, "dyn.drav")
    g.write(model, ["X"], ["Y"])
    x = np.arange(6, dtype=np.float32).reshape(s)
    np.save(os.path.join(work, "dyn.npy"), x)
    r = run(tool, ["--calc-shapes", model, "X=dyn.npy", "--", "Y=dyny.npy"], cwd=work)
    if r.returncode != 0:
        fault("dynamic calc-shapes: exit %d %s" % (r.returncode, r.stderr))
    elif not same_bits(np.load(os.path.join(work, "dyny.npy")), replay(g.ops, {"X": x})["Y"]):
        fault("dynamic calc-shapes output differs")
    # Zeros divided by zero are NaN: the dynamic run fails.
    g = Graph()
    g.operand("X", s)
    g.operand("Q", s)
    g.operand("Y", s)
    g.op("TestDiv", ["X"], "Q", 0.0, mode=1)
    g.op("TestFailOnNaN", ["Q"], "Y")
    model = os.path.join(work, "dynnan.drav")
    g.write(model, ["X"], ["Y"])
    r = run(tool, ["--calc-shapes", model, "X=dyn.npy", "--", "Y=o.npy"], cwd=work)
    if (r.returncode != 1 or "Failed during execution for dynamic shape inference" not in r.stderr
            or "drav_run: compile failed: 0x8002000A" not in r.stderr):
        fault("dynamic NaN: exit %d %s" % (r.returncode, r.stderr))


def expect_failure(tool, work, why, args, message, status=1):
    env = {}
    if SANITIZED:
        env["ASAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=256"
    r = run(tool, args, cwd=work, env=env, cap=True)
    if r.returncode != status or message not in r.stderr + r.stdout:
        fault("%s: exit %d (want %d with %r): %s" % (why, r.returncode, status, message, r.stderr[-600:]))
    if "ERROR: AddressSanitizer" in r.stderr or "runtime error:" in r.stderr or r.returncode < 0:
        fault("%s: crashed or reported: %s" % (why, r.stderr[-600:]))


def small_model(work, name, edit=None, ops=None):
    s = (2, 3)
    g = Graph()
    g.operand("X", s)
    g.operand("Y", s)
    if ops is None:
        g.op("TestAffine", ["X"], "Y", (1.0, 0.0))
    else:
        ops(g)
    if edit is not None:
        edit(g)
    path = os.path.join(work, name)
    g.write(path, ["X"], ["Y"])
    return path


def case_hostile(tool, work):
    x = np.arange(6, dtype=np.float32).reshape(2, 3)
    np.save(os.path.join(work, "x.npy"), x)
    good = small_model(work, "good.drav")
    data = open(good, "rb").read()

    def file_case(why, content, message="drav_run: cannot load"):
        path = os.path.join(work, "hostile.drav")
        with open(path, "wb") as f:
            f.write(content)
        expect_failure(tool, work, why, [path, "X=x.npy", "--", "Y=y.npy"], message)

    file_case("empty file", b"")
    for cut in range(1, len(data), 17):
        file_case("cut at %d" % cut, data[:cut])
    file_case("magic", b"DRAW" + data[4:])
    file_case("version", data[:4] + struct.pack("<I", 25) + data[8:])
    # The operator count lies (the first count after the header and meta).
    file_case("lying counts", data[:8] + struct.pack("<I", 0x7FFFFFF0) + data[12:])

    def ops_case(why, ops, message, edit=None):
        path = small_model(work, "ops.drav", edit=edit, ops=ops)
        expect_failure(tool, work, why, [path, "X=x.npy", "--", "Y=y.npy"], message)

    ops_case("TestNoKernel", lambda g: g.op("TestNoKernel", ["X"], "Y"), "drav_run: compile failed: 0x8002000E")
    ops_case("two producers", lambda g: (g.op("TestAffine", ["X"], "Y", (1.0, 0.0)),
                                         g.op("TestAffine", ["X"], "Y", (1.0, 0.0))), "drav_run: cannot load")

    def cycle(g):
        g.operand("Z", (2, 3))
        g.op("TestAdd", ["X", "Z"], "Y")
        g.op("TestAffine", ["Y"], "Z", (1.0, 0.0))
    ops_case("cycle", cycle, "Failed in FillExecutionOrder()")

    def differ(g):
        g.operand("R", (4, 3))
        g.op("TestDoubleRows", ["X"], "R")
        g.op("TestAdd", ["X", "R"], "Y")
    ops_case("TestAdd shapes differ", differ, "drav_run: run failed: 0x80020016")

    def nan(g):
        g.operand("Q", (2, 3))
        g.op("TestDiv", ["X"], "Q", 0.0)
        g.op("TestFailOnNaN", ["Q"], "Y")
    ops_case("NaN into TestFailOnNaN", nan, "drav_run: run failed: 0x80020019 Failed to execute kernel for Op[1]")

    def short_weight(g):
        g.m.add_ro("w", F32, (2, 3), b"\0" * 12)
        kit.add_kit_op(g.m, "mul", "TestMulWeight", [g.idx["X"]], [g.idx["Y"]], weights=[0])
    ops_case("weight short of its shape", short_weight, "drav_run: compile failed: 0x8002000F")

    def huge(g):
        g.m.rw[g.idx["Y"]].shape = (65536, 65536, 2)
    ops_case("dims past 32 bits", lambda g: g.op("TestAffine", ["X"], "Y", (1.0, 0.0)),
             "drav_run: compile failed", edit=huge)

    def pool(g):
        # 30000 x 30000 floats planned; the run finds no room for them.
        g.operand("B", (30000, 30000))
        g.op("TestAffine", ["X"], "B", (1.0, 0.0))
        g.op("TestAffine", ["B"], "Y", (1.0, 0.0))
    ops_case("3.6 GB planned pool", pool, "drav_run: run failed: 0x80020016 Failed in CheckAndProcessReshape() for Op[0]")

    def raw(why, build, message="drav_run: cannot load"):
        g = Graph()
        g.operand("X", (2, 3))
        g.operand("Y", (2, 3))
        build(g)
        if not g.m.inputs:
            g.m.inputs = [0]
        if not g.m.outputs:
            g.m.outputs = [1]
        data, _, _ = g.m.build()
        file_case(why, data, message)

    raw("layout word 20", lambda g: (g.op("TestAffine", ["X"], "Y", (1.0, 0.0)),
                                     setattr(g.m, "in_layouts", [(20, 1, 11)])))
    raw("kind 62", lambda g: g.m.add_op("k", 62, inputs=[0], outputs=[1]))
    raw("custom type 424242", lambda g: g.m.add_op("c", dm.CUSTOM, inputs=[0], outputs=[1],
                                                   params={"customOpTypeID": 424242}))
    raw("short own bytes", lambda g: kit.add_kit_op(g.m, "a", "TestAffine", [0], [1], custom=b"\0\0\0\0"))
    raw("graph index 5 of 3", lambda g: (g.op("TestAffine", ["X"], "Y", (1.0, 0.0)), setattr(g.m, "inputs", [5])))
    raw("operator input 99", lambda g: kit.add_kit_op(g.m, "a", "TestAffine", [99], [1],
                                                      custom=kit.affine_bytes(1.0, 0.0)))

    # Inputs.
    np.save(os.path.join(work, "x64.npy"), x.astype(np.float64))
    np.save(os.path.join(work, "x9.npy"), np.zeros((1,) * 9, np.float32))
    with open(os.path.join(work, "text.npy"), "w") as f:
        f.write("not an array\n")
    for why, arg, message in (("dtype", "X=x64.npy", "drav_run: input X: dtype fp64"),
                              ("rank 9", "X=x9.npy", "drav_run: input X: rank 9"),
                              ("not npy", "X=text.npy", "drav_run: input X: not a .npy file"),
                              ("unknown name", "Q=x.npy", "drav_run: input Q: no graph input"),
                              ("position past the list", "@1=x.npy", "drav_run: input @1: no graph input")):
        expect_failure(tool, work, why, [good, arg, "--", "Y=y.npy"], message)
    expect_failure(tool, work, "unknown output", [good, "X=x.npy", "--", "Q=y.npy"], "drav_run: output Q:")
    # The engine's layouts: a rank-2 model without layouts needs no relayout
    # and runs as it does without them.
    outs = {}
    for label, extra in (("engine", ["--engine"]), ("plain", [])):
        r = run(tool, extra + [good, "X=x.npy", "--", "Y=y_%s.npy" % label], cwd=work, cap=True)
        if r.returncode != 0:
            fault("--engine: %s run exit %d: %s" % (label, r.returncode, r.stderr[-600:]))
            return
        with open(os.path.join(work, "y_%s.npy" % label), "rb") as f:
            outs[label] = f.read()
    if outs["engine"] != outs["plain"]:
        fault("--engine: output differs from the run without the engine's layouts")


def feed_fifo(path, data, endless=False):
    """A FIFO at `path` whose writer, in a thread, writes `data` (then zeros
    until the reader leaves, when `endless`) and closes."""
    os.mkfifo(path)

    def feed():
        try:
            with open(path, "wb") as f:
                f.write(data)
                while endless:
                    f.write(bytes(1 << 16))
        except BrokenPipeError:
            pass
    threading.Thread(target=feed, daemon=True).start()
    return path


def own_run(tool, args, cwd, fsize=None, stdin=None):
    """A process of its own, ended after 60 s: a read that never ends shows
    as a fault, not as a hang of the test. `fsize` caps the files it writes
    (SIGXFSZ ignored, so that the write fails part way)."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    try:
        return subprocess.run([tool] + args, cwd=cwd, capture_output=True, text=True, errors="replace", timeout=60,
                              stdin=stdin if stdin is not None else subprocess.DEVNULL,
                              preexec_fn=limit if fsize else None)
    except subprocess.TimeoutExpired:
        return None


def case_files(tool, work):
    """Every kind of file where a file is named: a folder, a device, a FIFO,
    an absolute dump prefix, an output cut part way and standard input that
    never ends. Each ends with its documented status and a message that
    names the file, never hangs, crashes or reports, and a failed write
    leaves an existing output as it was."""
    x = np.arange(6, dtype=np.float32).reshape(2, 3)
    np.save(os.path.join(work, "x.npy"), x)
    good = small_model(work, "good.drav", ops=lambda g: g.op("TestAffine", ["X"], "Y", (2.0, 1.0)))
    want = replay([("TestAffine", ["X"], "Y", (2.0, 1.0))], {"X": x})["Y"]
    folder = os.path.join(work, "folder")
    os.mkdir(folder)
    npy = open(os.path.join(work, "x.npy"), "rb").read()
    y = os.path.join(work, "y.npy")

    def check(why, args, status, message, cwd=work, **kw):
        r = own_run(tool, args, cwd, **kw)
        if r is None:
            fault("%s: no end within 60 s" % why)
            return None
        if r.returncode != status or message not in r.stderr:
            fault("%s: exit %d (want %d with %r): %s" % (why, r.returncode, status, message, r.stderr[-600:]))
        if "Sanitizer" in r.stderr or "runtime error:" in r.stderr:
            fault("%s: sanitizer report: %s" % (why, r.stderr[-600:]))
        return r

    check("model a folder", [folder, "X=x.npy", "--", "Y=y.npy"], 1, "drav_run: cannot load %s: Is a directory" % folder)
    # A model's counts are held against its size, which a pipe cannot tell:
    # refused as such, even a whole model, without waiting for a writer.
    for why, source in (("model a FIFO of a model", feed_fifo(os.path.join(work, "model.fifo"), open(good, "rb").read())),
                        ("model a FIFO without a writer", os.path.join(work, "silent.fifo")),
                        ("model /dev/zero", "/dev/zero")):
        if not os.path.exists(source):
            os.mkfifo(source)
        check(why, [source, "X=x.npy", "--", "Y=y.npy"], 1, "Model file %s is not a regular file" % source)
    # Files that are no array end at the header, however much follows.
    for why, source, message in (
            ("input a folder", folder, "drav_run: input X: cannot open %s: Is a directory" % folder),
            ("input /dev/zero", "/dev/zero", "drav_run: input X: not a .npy file"),
            ("input /dev/urandom", "/dev/urandom", "drav_run: input X: not a .npy file"),
            ("input a FIFO of text", feed_fifo(os.path.join(work, "text.fifo"), b"not an array\n"),
             "drav_run: input X: not a .npy file"),
            ("input a FIFO of an array and endless zeros", feed_fifo(os.path.join(work, "endless.fifo"), npy, True),
             "drav_run: input X: data size does not match the shape")):
        check(why, [good, "X=" + source, "--", "Y=y.npy"], 1, message)
    # An array through a FIFO runs as from a file.
    fed = feed_fifo(os.path.join(work, "array.fifo"), npy)
    if check("input a FIFO of an array", [good, "X=" + fed, "--", "Y=y.npy"], 0, ""):
        COMPARED[0] += 1
        if not same_bits(np.load(y), want):
            fault("input a FIFO of an array: output differs from numpy")
    # An absolute dump prefix is used as given, whatever the current folder.
    dumps = os.path.join(work, "dumps")
    os.mkdir(dumps)
    if check("absolute dump prefix", ["--dump=" + dumps + "/T", good, "X=" + os.path.join(work, "x.npy"), "--",
                                      "Y=" + y], 0, "", cwd=folder):
        for name, value in (("T_Op[0]_Input[0].npy", x), ("T_Op[0]_Output[0].npy", want)):
            path = os.path.join(dumps, name)
            COMPARED[0] += 1
            if not os.path.exists(path) or not same_bits(np.load(path), value):
                fault("absolute dump prefix: %s missing or wrong" % path)
        if os.listdir(folder):
            fault("absolute dump prefix: files under the current folder: %s" % os.listdir(folder))
    missing = os.path.join(work, "missing")
    check("dump into a missing folder", ["--dump=" + missing + "/T", good, "X=x.npy", "--", "Y=y.npy"], 1,
          "%s/T_Op[0]_Input[0].npy: No such file or directory" % missing)
    # An output cut part way (the file-size limit) fails and leaves the
    # existing file as it was, with no file of its own left behind.
    big = os.path.join(work, "big.drav")
    g = Graph()
    g.operand("X", (256, 256))
    g.operand("Y", (256, 256))
    g.op("TestAffine", ["X"], "Y", (2.0, 1.0))
    g.write(big, ["X"], ["Y"])
    np.save(os.path.join(work, "bigx.npy"), np.ones((256, 256), np.float32))
    old = os.path.join(work, "old.npy")
    np.save(old, x)
    before = sorted(os.listdir(work))
    check("output cut part way", [big, "X=bigx.npy", "--", "Y=old.npy"], 1, "drav_run: output Y: cannot write old.npy",
          fsize=1 << 16)
    if open(old, "rb").read() != npy or sorted(os.listdir(work)) != before:
        fault("output cut part way: the old output changed or files were left: %s" %
              sorted(set(os.listdir(work)) - set(before)))
    # Served command lines from input without line feeds: refused, not
    # gathered for ever.
    with open("/dev/zero", "rb") as zero:
        check("--serve from /dev/zero", ["--serve"], 2, "drav_run --serve: a request line is longer than 131071 bytes",
              stdin=zero)


def case_usage(tool, work):
    good = small_model(work, "good.drav")
    np.save(os.path.join(work, "x.npy"), np.zeros((2, 3), np.float32))
    for args in (["--threads=0", good, "X=x.npy", "--", "Y=y.npy"], ["--threads=65", good, "X=x.npy", "--", "Y=y.npy"],
                 ["--repeat=0", good, "X=x.npy", "--", "Y=y.npy"], ["--repeat=1001", good, "X=x.npy", "--", "Y=y.npy"],
                 ["--io-layout=NOPE", good, "X=x.npy", "--", "Y=y.npy"], ["--bogus", good, "X=x.npy", "--", "Y=y.npy"],
                 ["--layout-optimization=2", good, "X=x.npy", "--", "Y=y.npy"], [good, "X=x.npy"],
                 [good, "X=x.npy", "--"], [], [good, "X", "--", "Y=y.npy"]):
        expect_failure(tool, work, "usage %r" % args, args, "drav_run:", status=2)


def case_quiet(tool, work):
    """Standard output carries results alone: a plain run prints nothing on
    either stream, --timing its one figures line on standard output, and
    the framework's progress lines reach standard error only with
    --verbose, in a process of its own and served alike."""
    good = small_model(work, "quiet.drav")
    x = os.path.join(work, "quiet_x.npy")
    np.save(x, np.arange(6, dtype=np.float32).reshape(2, 3))
    for how in ("process", "served"):
        def go(switches):
            args = switches + [good, "X=" + x, "--", "Y=" + os.path.join(work, "quiet_y.npy")]
            if how == "served":
                return drav_run_server.run(tool, args)
            return subprocess.run([tool] + args, capture_output=True, text=True, errors="replace")
        for switches in ([], ["--threads=3"], ["--repeat=2"]):
            r = go(switches)
            if r.returncode != 0 or r.stdout or r.stderr:
                fault("quiet %s %r: exit %d, stdout %r, stderr %r" % (how, switches, r.returncode, r.stdout, r.stderr))
        r = go(["--timing"])
        if r.returncode != 0 or not re.fullmatch(r"drav_run: timing load_ms=\S+ compile_ms=\S+ create_ms=\S+ "
                                                  r"run_ms_min=\S+ run_ms_median=\S+ runs=1\n", r.stdout) or r.stderr:
            fault("quiet %s --timing: exit %d, stdout %r, stderr %r" % (how, r.returncode, r.stdout, r.stderr))
        r = go(["--verbose"])
        tags = [line[:10] for line in r.stderr.splitlines()]
        if (r.returncode != 0 or r.stdout or "[INFO   ] DNN compiling model" not in r.stderr.splitlines()
                or any(tag not in ("[INFO   ] ", "[WARNING] ", "[VERBOSE] ") for tag in tags)):
            fault("quiet %s --verbose: exit %d, stdout %r, stderr %r" % (how, r.returncode, r.stdout, r.stderr))


def case_serve(tool, work):
    """Command lines that leave state behind in a process (wrapped graph
    passes, flushed and kept denormals, failed runs, bad command lines), in
    one server and each in a process of its own: same status, same messages,
    same output bytes."""
    good = small_model(work, "serve.drav")
    half = small_model(work, "half.drav", ops=lambda g: g.op("TestAffine", ["X"], "Y", (0.5, 0.0)))
    x = os.path.join(work, "serve_x.npy")
    np.save(x, np.arange(6, dtype=np.float32).reshape(2, 3))
    tiny = os.path.join(work, "serve_tiny.npy")
    np.save(tiny, np.full((2, 3), 1e-39, np.float32))
    optimized = ["--layout-optimization=1", "--graph-optimization=1", "--io-layout=NCHW", "--op-layout=NCHW"]
    runs = [("passes dumped", optimized + ["--dump-passes", good, "X=" + x]),
            ("passes not dumped", optimized + [good, "X=" + x]),
            ("flushed", [half, "X=" + tiny]),
            ("kept", ["--keep-denormals", half, "X=" + tiny]),
            ("flushed again", [half, "X=" + tiny]),
            ("unknown input", [good, "Q=" + x]),
            ("plain after a failure", [good, "X=" + x]),
            ("bad switch", ["--bogus", good, "X=" + x]),
            ("no model", None)]
    outputs = {}
    for how in ("served", "process"):
        for k, (label, args) in enumerate(runs):
            out = os.path.join(work, "serve_%s_%d.npy" % (how, k))
            full = [] if args is None else args + ["--", "Y=" + out]
            if how == "served":
                r = drav_run_server.run(tool, full)
            else:
                r = subprocess.run([tool] + full, capture_output=True, text=True, errors="replace")
            data = open(out, "rb").read() if os.path.exists(out) else None
            # The log's step times are the one thing that may differ.
            texts = [re.sub(r"done in: [0-9.]+ms", "done in: ms", t) for t in (r.stdout, r.stderr)]
            outputs.setdefault(label, []).append((r.returncode, texts[0], texts[1], data))
    for label, _ in runs:
        served, process = outputs[label]
        for what, a, b in zip(("status", "stdout", "stderr", "output"), served, process):
            if a != b:
                fault("serve %s: %s %r, a process of its own %r" % (label, what, a, b))
        COMPARED[0] += served[3] is not None
    if "Pass: " not in outputs["passes dumped"][0][1]:
        fault("serve: --dump-passes wrote no pass")
    if outputs["flushed"][0][3] == outputs["kept"][0][3]:
        fault("serve: kept denormals give the flushed output")


def main():
    global SANITIZED
    what, tool = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(tool, "rb") as f:
        SANITIZED = b"__asan_init" in f.read()
    with tempfile.TemporaryDirectory(prefix="drav-run-") as work:
        {"graphs": case_graphs, "float": case_float, "dump": case_dump, "shapes": case_shapes,
         "hostile": case_hostile, "usage": case_usage, "serve": case_serve, "files": case_files,
         "quiet": case_quiet}[what](tool, work)
    print("%s: %d output(s) compared, %d mismatch(es)" % (what, COMPARED[0], len(FAULTS)))
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(drav_run_server.finish(main()))
