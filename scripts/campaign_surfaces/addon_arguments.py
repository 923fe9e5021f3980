"""The Node add-ons' arguments: pagrins_module.node (the document viewer's
classes over the fake converter and the fake PDF wrapper) and
scene_logic.node (the Engine and the objects it makes), each driven by a
node script that replays INPUTS_PER_RUN mutated call programs per run. Every call may throw a JS
error (a clear refusal); the run must end by itself with status 0 and print
"done", with no signal, sanitizer report, hang or run above the RSS bound.

Programs start from a valid session of each add-on and mutate argument
values toward edges: int32 and uint32 limits, NaN, infinities, huge and
negative numbers, wrong types, empty, tiny, detached and huge arrays, paths
that are a FIFO, a folder or /dev/zero, and bytes written into the engine's
buffers. Arrays the drivers make are kept to 2^20 elements."""
import json
import os
import subprocess

NAME = "addon-arguments"
DEFAULT_COUNT = 200
# Mutated programs per node run: node's start under the sanitizer run-times
# costs more than a program, so each run replays several (each on fresh
# objects, and for the scene a fresh engine). --addon-arguments N makes N
# runs per add-on, N * INPUTS_PER_RUN mutated inputs.
INPUTS_PER_RUN = 10
KINDS = ["docviewer_args", "scene_args"]

NUMBER_EDGES = [0, -1, 1, 2147483647, -2147483648, 2147483648, 4294967295, 4294967296, -5, 65536, 1e300, -1e300,
                "NaN", "Infinity", "-Infinity", 0.5, -0.0, 1000, 1000.5, 357913941, 59652323, 9007199254740993]
OTHER_EDGES = [None, "undef", "", "x", True, [], {}, "str:12", {"u8": 0}, {"u8": 1}, {"detached": 16}]

DOCVIEWER_DRIVER = r"""
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const [caseFile, work] = process.argv.slice(2);
const programs = JSON.parse(fs.readFileSync(caseFile, 'utf8'));
const addon = require(process.env.PAGRINS_MODULE);
const fake = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const wrapper = path.dirname(process.env.PAGRINS_FAKE_PDF_WRAPPER);
const names = { fake, wrapper, work, fifo: path.join(work, 'fifo'), dir: work, zero: '/dev/zero',
  docx: path.join(work, 'a.docx'), xlsx: path.join(work, 'a.xlsx'), pdf: path.join(work, 'a.pdf'),
  missing: path.join(work, 'missing') };
let objects = {};
const kept = [];
// Reads every returned Buffer, a byte per page: memory they view that was
// freed would be reported here.
function touch() {
  let sum = 0;
  for (const b of kept) for (let i = 0; i < b.length; i += 4096) sum += b[i];
  return sum;
}
function value(v) {
  if (v === 'undef') return undefined;
  if (v === 'NaN') return NaN;
  if (v === 'Infinity') return Infinity;
  if (v === '-Infinity') return -Infinity;
  if (typeof v === 'string' && v.startsWith('path:')) return names[v.slice(5)];
  if (typeof v === 'string' && v.startsWith('str:')) return v.slice(4);
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    const n = (k) => Math.min(Math.max(0, Number(v[k]) || 0), 1 << 20);
    if ('u8' in v) return new Uint8Array(n('u8'));
    if ('u16' in v) return new Uint16Array(n('u16'));
    if ('u32' in v) return new Uint32Array(n('u32'));
    if ('f32' in v) return new Float32Array(n('f32'));
    if ('detached' in v) {
      const a = new Uint8Array(n('detached'));
      structuredClone(a.buffer, { transfer: [a.buffer] });
      return a;
    }
    if ('view' in v) return new Uint8Array(new ArrayBuffer(n('view') + 8), 8, n('view'));
  }
  return v;
}
async function run(steps) {
  objects = {};
  for (const step of steps) {
    try {
      if (step.op === 'new') {
        objects[step.name] = new addon[step.cls]();
      } else if (step.op === 'gc') {
        global.gc();
        await new Promise((r) => setImmediate(r));
        touch();
      } else if (step.op === 'call') {
        const object = objects[step.name];
        if (!object) continue;
        const result = object[step.method](...step.args.map(value));
        if (kept.length > 16) kept.splice(0, kept.length - 16);
        if (Buffer.isBuffer(result)) kept.push(result);
        if (result && typeof result === 'object') {
          for (const k of Object.keys(result)) if (Buffer.isBuffer(result[k])) kept.push(result[k]);
        }
      }
    } catch (e) {
      if (!(e instanceof Error)) throw e;
    }
  }
}
(async () => {
  for (const steps of programs) await run(steps);
  global.gc();
  await new Promise((r) => setImmediate(r));
  touch();
  console.log('done');
})();
"""

SCENE_DRIVER = r"""
'use strict';
const fs = require('node:fs');
const programs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
let engine;
let made = [];
function value(v) {
  if (v === 'undef') return undefined;
  if (v === 'NaN') return NaN;
  if (v === 'Infinity') return Infinity;
  if (v === '-Infinity') return -Infinity;
  if (typeof v === 'string' && v.startsWith('str:')) return v.slice(4);
  if (typeof v === 'string' && v.startsWith('id:')) {
    const o = made[Number(v.slice(3)) % Math.max(1, made.length)];
    return o ? o.id : 0;
  }
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    if ('hex' in v) return new Uint8Array(Buffer.from(v.hex, 'hex')).buffer;
    if ('words' in v) return new Uint32Array(v.words.map((w) => {
      if (typeof w === 'string' && w.startsWith('id:')) return value(w);
      return Number(w) >>> 0;
    })).buffer;
    if ('u8' in v) return new Uint8Array(Math.min(Math.max(0, Number(v.u8) || 0), 1 << 20)).buffer;
  }
  return v;
}
function fill(buffer, at, hex) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength === 0) return;
  const bytes = Buffer.from(hex, 'hex');
  const view = new Uint8Array(buffer);
  const start = Math.abs(Number(at) || 0) % buffer.byteLength;
  view.set(bytes.subarray(0, buffer.byteLength - start), start);
}
function run(steps) {
 engine = sceneLogic.getEngine();
 made = [];
 for (const step of steps) {
  try {
    if (step.op === 'engine') {
      const result = engine[step.method](...step.args.map(value));
      if (result && typeof result === 'object' && 'id' in result) made.push(result);
    } else if (step.op === 'method') {
      const o = made[step.index % Math.max(1, made.length)];
      if (o && typeof o[step.method] === 'function') o[step.method](...step.args.map(value));
    } else if (step.op === 'fill') {
      const o = made[step.index % Math.max(1, made.length)];
      if (o) fill(o.buffer, step.at, step.hex);
    } else if (step.op === 'shared') {
      fill(engine[step.buffer], step.at, step.hex);
    }
  } catch (e) {
    if (!(e instanceof Error)) throw e;
  }
 }
}
for (const steps of programs) run(steps);
console.log('done');
"""


def _words(*values):
    return "".join(int(v & 0xFFFFFFFF).to_bytes(4, "little").hex() for v in values)


def _floats(*values):
    import struct
    return struct.pack("<%df" % len(values), *values).hex()


def docviewer_seed():
    word = [["new", "NodePagrinViewerCommon", "common"],
            ["call", "common", "doInit", ["path:work", "path:fake"]],
            ["call", "common", "getPdfFileType", ["path:pdf", "", "path:work", "path:fake"]],
            ["call", "common", "getOfficeFileType", ["path:docx", "", "path:work", "path:fake"]],
            ["call", "common", "XlsPwdVerify", ["path:xlsx", "", "path:work", "path:fake"]],
            ["new", "NodeWord", "word"],
            ["call", "word", "InitFileName", [False, "path:docx", "path:docx", "", "path:work", "path:fake", "path:work"]],
            ["call", "word", "GetDocumentPageCountsStatus", []],
            ["call", "word", "GetSinglePage", [0, 8, 4, {"u8": 128}]],
            ["call", "word", "GetPageSizeByIndex", [1]],
            ["call", "word", "GetCharCounts", []],
            ["call", "word", "GetSinglePageText", [1, 11, {"u16": 11}, {"u32": 55}]],
            ["call", "word", "GetDocumentMd5", [{"u8": 16}]],
            ["call", "word", "Office03PwdVerify", ["path:docx", "pw", "path:work", "path:fake", 66]],
            ["gc"],
            ["new", "NodePdf", "pdf"],
            ["call", "pdf", "InitFileName", [False, "path:pdf", "path:pdf", "", "r", "path:wrapper", "path:work"]],
            ["call", "pdf", "GetPageCount", []],
            ["call", "pdf", "GetSinglePage", [0, 8, 6, {"u8": 192}]],
            ["call", "pdf", "GetCharCounts", [0]],
            ["call", "pdf", "GetSinglePageText", [0, 4, {"u16": 4}, {"u32": 20}]],
            ["call", "pdf", "GetPageSizeByIndex", [0]],
            ["call", "pdf", "GetDocumentMd5", [{"u8": 32}, "name"]],
            ["call", "pdf", "PdfPwdVerify", ["path:pdf", "", "path:work", "path:wrapper"]],
            ["gc"],
            ["new", "NodePagrinViewerBorderLess", "sheet"],
            ["call", "sheet", "openFile", ["path:xlsx", "", "path:fake", "path:work", "path:work", False, 5000]],
            ["call", "sheet", "getExcelBaseInfoCount", []],
            ["call", "sheet", "getExcelBaseInfoSheet", [1]],
            ["call", "sheet", "loadSelectedSheetAndSelectedRowData", []],
            ["call", "sheet", "getExcelSizeHasLoaded", [0]],
            ["call", "sheet", "getTileBitmapByOffset", [0, 0, 3, 4, 0, 0, 4, 4, True, 1.5, 4, 4, {"u8": 64}]],
            ["call", "sheet", "getImagesInfoByOffset", [0, 1.5, 0, 0, 100, 100]],
            ["call", "sheet", "getImageBitmapByImageID", [0, 100, 1.5, 0, 0, 0, 4, 4, 4, 4, {"u8": 64}]],
            ["call", "sheet", "getDefaultSelectInfo", [0]],
            ["call", "sheet", "getSelectInfoByPoint", [0, 100, 50]],
            ["call", "sheet", "closeFile", [False]],
            ["call", "common", "jsWriteHLog", ["text"]],
            ["call", "common", "jsReportIdKey", [1, 2, 3]],
            ["call", "common", "jsReportKV", [1, "v"]],
            ["call", "common", "JsOpenFileResp", [1, 0]]]
    steps = []
    for s in word:
        if s[0] == "new":
            steps.append({"op": "new", "cls": s[1], "name": s[2]})
        elif s[0] == "gc":
            steps.append({"op": "gc"})
        else:
            steps.append({"op": "call", "name": s[1], "method": s[2], "args": s[3]})
    return steps


PATH_EDGES = ["path:fifo", "path:dir", "path:zero", "path:missing", "path:docx", "path:xlsx", "path:pdf",
              "str:bad\u0000nul", "str:\u00ff\u00fe"]


def mutate_value(v, rng):
    choice = rng.random()
    if isinstance(v, dict):
        if choice < 0.5:
            return {rng.choice(["u8", "u16", "u32", "f32", "detached", "view"]): rng.choice(
                [0, 1, 3, 4, 15, 16, 64, 127, 128, 4096, 1 << 20, -1])}
        return rng.choice(NUMBER_EDGES + OTHER_EDGES)
    if isinstance(v, str) and v.startswith("path:"):
        return rng.choice(PATH_EDGES) if choice < 0.8 else rng.choice(NUMBER_EDGES + OTHER_EDGES)
    if choice < 0.7:
        return rng.choice(NUMBER_EDGES)
    if choice < 0.85:
        return rng.choice(OTHER_EDGES)
    return rng.choice(PATH_EDGES)


def mutate_docviewer(rng):
    steps = docviewer_seed()
    calls = [s for s in steps if s["op"] == "call"]
    for _ in range(rng.randint(1, 6)):
        step = rng.choice(calls)
        if step["args"] and rng.random() < 0.85:
            i = rng.randrange(len(step["args"]))
            step["args"][i] = mutate_value(step["args"][i], rng)
        elif rng.random() < 0.5:
            step["args"] = step["args"][:rng.randrange(len(step["args"]) + 1)]
        else:
            step["args"] = step["args"] + [mutate_value(0, rng)]
    # Repeat or reorder a few steps: calls after a close, two opens.
    for _ in range(rng.randint(0, 3)):
        at = rng.randrange(len(steps))
        steps.insert(rng.randrange(len(steps) + 1), json.loads(json.dumps(steps[at])))
    return steps


def scene_seed(rng):
    clip = _words(16 + 12, 0, 40, 1) + _words(0, 1, 2) + _floats(0, 0, 0, 1, 40, 4, 0.5, 0.5)
    inverse = _floats(*([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] * 2))
    steps = [
        {"op": "engine", "method": "createEntity", "args": [True, 4]},  # 0
        {"op": "engine", "method": "createDataModel", "args": [1, {"hex": clip}]},  # 1
        {"op": "engine", "method": "createDataModel", "args": [2, {"hex": inverse}]},  # 2
        {"op": "engine", "method": "createComponent", "args": [2, 1, 2]},  # 3
        {"op": "fill", "index": 3, "at": 0, "hex": ""},
        {"op": "engine", "method": "createAnimationClipBinding",
         "args": [{"words": ["id:1", 2, "id:0", "id:0"]}, 0, 1, 3, 1]},  # 4
        {"op": "engine", "method": "createAnimatorControllerStateModel", "args": [1]},  # 5
        {"op": "engine", "method": "createAnimatorControllerModel", "args": [1]},  # 6
        {"op": "engine", "method": "createComponent", "args": [3, 2]},  # 7
        {"op": "engine", "method": "createMatrixFlowCommandBuffer", "args": [64]},  # 8
        {"op": "engine", "method": "createComponent", "args": [1, 2]},
        {"op": "shared", "buffer": "entityCommands", "at": 0, "hex": _words(12, 2, 0, 0)},
        {"op": "shared", "buffer": "dirtyEntities", "at": 0, "hex": _words(1, 0)},
        {"op": "engine", "method": "refreshWorldTransform", "args": []},
        {"op": "engine", "method": "updateAnimators", "args": [{"words": [2, "id:3", "id:3"]}]},
        {"op": "engine", "method": "updateAnimator", "args": ["id:3"]},
        {"op": "method", "index": 6, "method": "update", "args": [0, {"u8": 0}]},
        {"op": "method", "index": 6, "method": "setMaskAtIndex", "args": [0, {"u8": 16}, 0, 2]},
        {"op": "engine", "method": "updateAnimatorControllers", "args": [{"words": [2, "id:6", "id:6"]}]},
        {"op": "engine", "method": "updateSkinningMatrix", "args": ["id:7"]},
        {"op": "engine", "method": "updateSkinningMatrices", "args": [{"words": [2, "id:7", "id:7"]}]},
        {"op": "method", "index": 8, "method": "execute", "args": []},
        {"op": "engine", "method": "frustumCulling",
         "args": [1, 0, 0, 5, 0, 0, 0, 0, 1, 0, 1, 1, 0.1, 100]},
        {"op": "engine", "method": "orthoCulling", "args": [1, 0, 0, 5, 0, 0, 0, 0, 1, 0, -1, 1, -1, 1, 0.1, 100]},
        {"op": "engine", "method": "setEntityName", "args": ["id:0", "str:name"]},
        {"op": "engine", "method": "refreshWorldTransform", "args": []},
    ]
    return steps


SCENE_METHODS = [
    ("createEntity", 2), ("createComponent", 3), ("createDataModel", 2), ("createAnimationClipBinding", 5),
    ("createAnimatorControllerModel", 1), ("createAnimatorControllerStateModel", 1),
    ("createMatrixFlowCommandBuffer", 1), ("updateAnimators", 1), ("updateAnimatorControllers", 1),
    ("updateSkinningMatrices", 1), ("refreshWorldTransform", 0), ("frustumCullingV2", 14), ("orthoCullingV2", 16),
]


def mutate_scene(rng, mutate_bytes):
    steps = scene_seed(rng)
    for _ in range(rng.randint(1, 8)):
        step = rng.choice(steps)
        r = rng.random()
        if step["op"] in ("fill", "shared"):
            size = rng.choice([4, 8, 16, 64, 256])
            step["hex"] = mutate_bytes(bytes.fromhex(step["hex"]) or bytes(size), rng)[:4096].hex()
            step["at"] = rng.choice([0, 4, 8, 12, 16, 20, 44, 108, rng.randrange(4096)])
        elif step.get("args") and r < 0.6:
            i = rng.randrange(len(step["args"]))
            a = step["args"][i]
            if isinstance(a, dict) and "hex" in a:
                a["hex"] = mutate_bytes(bytes.fromhex(a["hex"]), rng)[:65536].hex()
            elif isinstance(a, dict) and "words" in a:
                words = list(a["words"])
                for _ in range(rng.randint(1, 3)):
                    words[rng.randrange(len(words))] = rng.choice(
                        [0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 1 << 20, "id:%d" % rng.randrange(12), 4096])
                if rng.random() < 0.3:
                    words += ["id:%d" % rng.randrange(12) for _ in range(rng.randint(1, 40))]
                a["words"] = words
            else:
                step["args"][i] = rng.choice(NUMBER_EDGES + OTHER_EDGES + ["id:%d" % rng.randrange(12)])
        elif r < 0.8:
            name, count = rng.choice(SCENE_METHODS)
            args = [rng.choice(NUMBER_EDGES + ["id:%d" % rng.randrange(12), {"u8": rng.choice([0, 4, 64])}])
                    for _ in range(count)]
            steps.insert(rng.randrange(len(steps) + 1), {"op": "engine", "method": name, "args": args})
        else:
            steps.insert(rng.randrange(len(steps) + 1),
                         {"op": "fill", "index": rng.randrange(12), "at": rng.randrange(256),
                          "hex": rng.randbytes(rng.choice([4, 16, 64])).hex()})
    return steps


def _preload():
    paths = []
    for runtime in ("libasan.so", "libubsan.so"):
        found = subprocess.run(["g++", "-print-file-name=" + runtime], capture_output=True, text=True).stdout.strip()
        if os.path.isabs(found) and os.path.exists(found):
            paths.append(os.path.realpath(found))
    return ":".join(paths)


def add_jobs(context, count, rng, jobs):
    build = context.build
    node = "node"
    pagrins = os.path.join(context.bin_dir, "pagrins_module.node")
    scene = os.path.join(context.bin_dir, "scene_logic.node")
    fake = os.path.join(build, "tests", "fake_converter", "libpagrin.so")
    wrapper = os.path.join(build, "tests", "fake_pdf_wrapper", "libkypdfium.so")
    for needed in (pagrins, scene, fake, wrapper):
        if not os.path.exists(needed):
            raise SystemExit("addon-arguments: %s is not built" % needed)
    preload = _preload()
    # Node itself is no sanitizer build: the run-times come first, and node's
    # own allocations at exit are no leaks of the add-ons.
    env = ["env", "LD_PRELOAD=" + preload, "ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:allocator_may_return_null=1",
           "PAGRINS_MODULE=" + pagrins, "SCENE_LOGIC_ADDON=" + scene, "PAGRINS_FAKE_CONVERTER=" + fake,
           "PAGRINS_FAKE_PDF_WRAPPER=" + wrapper]

    folder = context.folder("addon-arguments")
    docviewer_driver = os.path.join(folder, "docviewer-driver.js")
    scene_driver = os.path.join(folder, "scene-driver.js")
    with open(docviewer_driver, "w") as f:
        f.write(DOCVIEWER_DRIVER)
    with open(scene_driver, "w") as f:
        f.write(SCENE_DRIVER)
    # The documents every docviewer run opens (small fixtures made here).
    fixtures = os.path.join(folder, "fixtures")
    os.makedirs(fixtures, exist_ok=True)
    with open(os.path.join(fixtures, "a.docx"), "wb") as f:
        f.write(b"PK\x03\x04word/document.xml FAKEPAGES=3\n")
    with open(os.path.join(fixtures, "a.xlsx"), "wb") as f:
        f.write(b"PK\x03\x04xl/workbook.xml FAKEIMAGES=3\n")
    ps = os.path.join(fixtures, "a.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n<< /PageSize [40 30] >> setpagedevice\n/Helvetica findfont 10 scalefont setfont\n"
                "5 10 moveto (Hi) show\nshowpage\n")
    subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + os.path.join(fixtures, "a.pdf"), ps], check=True)
    fifo = os.path.join(fixtures, "fifo")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)

    def check(status, stdout):
        return status == 0 and stdout.strip().endswith(b"done")

    for i in range(count):
        case = os.path.join(folder, "doc-%05d.json" % i)
        with open(case, "w") as f:
            json.dump([mutate_docviewer(rng) for _ in range(INPUTS_PER_RUN)], f)
        jobs.append(("docviewer_args", env + [node, "--expose-gc", docviewer_driver, case, fixtures], [case], check))
    for i in range(count):
        case = os.path.join(folder, "scene-%05d.json" % i)
        with open(case, "w") as f:
            json.dump([mutate_scene(rng, context.mutate_bytes) for _ in range(INPUTS_PER_RUN)], f)
        jobs.append(("scene_args", env + [node, "--expose-gc", scene_driver, case], [case], check))
