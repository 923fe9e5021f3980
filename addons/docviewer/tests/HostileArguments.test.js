// Hostile arguments to every class of the add-on, each with what it must
// give instead of a crash, a hang or a success it did not have: Buffers that
// outlive the arrays they view, paths that are no regular file (a FIFO with
// no writer, a folder, /dev/zero), zooms that no float or int holds, the
// last page index, empty arrays. The fake converter itself is driven with
// the same paths, and a watch for opens of them shows that the add-on
// refuses them before the converter is reached. Fixtures are made here. Run
// with --expose-gc.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { once } = require('node:events');
const readline = require('node:readline');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-hostile-'));
process.env.ADDON_SHIM_LOG = path.join(work, 'shim.log');
process.env.VANTEL_DEBUG_LOG = path.join(work, 'debug.log');
const fakeFolder = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const wrapperFolder = path.dirname(process.env.PAGRINS_FAKE_PDF_WRAPPER);
const addon = require(process.env.PAGRINS_MODULE);
const common = new addon.NodePagrinViewerCommon();
assert.equal(common.doInit(work, fakeFolder), true);

const INT32_MAX = 2 ** 31 - 1;
const fifo = path.join(work, 'fifo');
execFileSync('mkfifo', [fifo]);
const folder = path.join(work, 'folder');
fs.mkdirSync(folder);
// Paths that are no regular file; reading any of them must neither wait nor
// run without end.
const NOT_REGULAR = [['a FIFO without a writer', fifo], ['a folder', folder], ['/dev/zero', '/dev/zero']];

const docx = path.join(work, 'a.docx');
fs.writeFileSync(docx, 'PK\x03\x04word/document.xml FAKEPAGES=3\n');
const xlsx = path.join(work, 'a.xlsx');
execFileSync('/usr/bin/python3', ['-c',
  'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("xl/workbook.xml", "<w/>")', xlsx]);
const pdf = path.join(work, 'a.pdf');
fs.writeFileSync(path.join(work, 'a.ps'), '%!PS\n<< /PageSize [40 30] >> setpagedevice\n0 0 1 setrgbcolor 0 0 20 30 rectfill\nshowpage\n');
execFileSync('gs', ['-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pdfwrite', `-sOutputFile=${pdf}`, path.join(work, 'a.ps')]);

function openWord() {
  const word = new addon.NodeWord();
  assert.equal(word.InitFileName(false, docx, docx, '', path.join(work, 'report'), fakeFolder, path.join(work, 'cache')), 0);
  return word;
}
function openPdf() {
  const doc = new addon.NodePdf();
  assert.equal(doc.InitFileName(false, pdf, pdf, '', path.join(work, 'r'), wrapperFolder, work), 0);
  return doc;
}
function openSheet() {
  const sheet = new addon.NodePagrinViewerBorderLess();
  assert.equal(sheet.openFile(xlsx, '', fakeFolder, work, work, false, 5000), true);
  return sheet;
}

async function collect() {
  for (let i = 0; i < 4; ++i) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  // Fresh arrays of the same size take any memory the collection freed.
  return Array.from({ length: 8 }, () => new Uint8Array(4096).fill(0xEE));
}

// Every method that answers with memory it was handed: [name, object maker,
// call with the arrays it makes, the returned Buffers, the first bytes each
// Buffer must still read].
const BUFFER_ROWS = [
  ['NodePdf.GetSinglePage', openPdf, (doc) => [doc.GetSinglePage(0, 40, 30, new Uint8Array(40 * 30 * 4))],
    // (0, 0) is the blue rectangle, drawn as BGRA or RGBA: blue and alpha set.
    (bufs) => assert.deepEqual([bufs[0][3], Math.max(bufs[0][0], bufs[0][2])], [255, 255])],
  ['NodePdf.GetDocumentMd5', openPdf, (doc) => [doc.GetDocumentMd5(new Uint8Array(32), 'abc')],
    (bufs) => assert.equal(bufs[0].toString(), '900150983cd24fb0d6963f7d28e17f72')],
  ['NodeWord.GetSinglePage', openWord, (word) => [word.GetSinglePage(2, 8, 2, new Uint8Array(8 * 2 * 4))],
    (bufs) => assert.deepEqual([...bufs[0].subarray(0, 8)], [3, 0, 0, 255, 4, 0, 1, 255])],
  ['NodeWord.GetSinglePageText', openWord, (word) => {
    word.GetPageSizeByIndex(0);
    const result = word.GetSinglePageText(0, 11, new Uint16Array(11), new Uint32Array(55));
    return [result.text_buffer, result.text_rect_buffer];
  }, (bufs) => {
    assert.equal(bufs[0].toString('utf16le'), 'Page 1 text');
    assert.deepEqual([...new Uint32Array(bufs[1].buffer, bufs[1].byteOffset, 5)], [0, 20, 30, 30, 42]);
  }],
  ['NodeWord.GetDocumentMd5', openWord, (word) => [word.GetDocumentMd5(new Uint8Array(16))],
    (bufs) => assert.match(bufs[0].toString(), /^fake-digest-\d+#*$/)],
];

test('a returned Buffer keeps the memory of the array it views after the array is dropped', async () => {
  for (const [name, make, call, check] of BUFFER_ROWS) {
    const object = make();
    let bufs = call(object);  // the arrays live nowhere but in the Buffers
    assert.ok(bufs.every(Buffer.isBuffer), name);
    const filler = await collect();
    check(bufs);
    assert.equal(filler.length, 8);
    bufs = null;
  }
});

test('a returned Buffer shares the array memory, and reads as empty once its ArrayBuffer is detached', () => {
  const word = openWord();
  const pixels = new Uint8Array(new ArrayBuffer(4 + 4 * 4 * 4), 4, 4 * 4 * 4);
  const view = word.GetSinglePage(0, 4, 4, pixels);
  assert.equal(view.length, pixels.length);
  pixels[0] = 77;
  assert.equal(view[0], 77);
  view[1] = 78;
  assert.equal(pixels[1], 78);
  structuredClone(pixels.buffer, { transfer: [pixels.buffer] });
  assert.equal(view.length, 0);
  assert.equal(view[0], undefined);
  // A detached array has no memory: refused as too small, never written.
  assert.throws(() => word.GetSinglePage(0, 4, 4, pixels), { name: 'RangeError' });
});

test('GetDocumentMd5 with an empty array copies nothing; a detached one is a TypeError', () => {
  const detached = () => {
    const a = new Uint8Array(8);
    structuredClone(a.buffer, { transfer: [a.buffer] });
    return a;
  };
  const doc = openPdf();
  const word = openWord();
  const pdfKey = doc.GetDocumentMd5(new Uint8Array(0), 'name');
  assert.deepEqual([Buffer.isBuffer(pdfKey), pdfKey.length], [true, 0]);
  const wordKey = word.GetDocumentMd5(new Uint8Array(0));
  assert.deepEqual([Buffer.isBuffer(wordKey), wordKey.length], [true, 0]);
  // A detached array has no memory to copy into, and no Buffer can view it.
  assert.throws(() => doc.GetDocumentMd5(detached(), 'name'), { name: 'TypeError', message: /detached/ });
  assert.throws(() => word.GetDocumentMd5(detached()), { name: 'TypeError', message: /detached/ });
});

// Every method that takes a path: [name, call, its answer for a path that is
// no regular file].
const PATH_ROWS = [
  ['getPdfFileType', (p) => common.getPdfFileType(p, '', work, fakeFolder), 0],
  ['getOfficeFileType', (p) => common.getOfficeFileType(p, '', work, fakeFolder), 0],
  ['XlsPwdVerify', (p) => common.XlsPwdVerify(p, '', work, fakeFolder), 0x4003],
  ['NodePdf.InitFileName', (p) => new addon.NodePdf().InitFileName(false, p, p, '', 'r', wrapperFolder, work), 1],
  ['NodePdf.PdfPwdVerify', (p) => new addon.NodePdf().PdfPwdVerify(p, '', work, wrapperFolder), 20484],
  ['NodeWord.InitFileName', (p) => new addon.NodeWord().InitFileName(false, p, p, '', 'r', fakeFolder, path.join(work, 'c')), 1],
  ['NodeWord.Office03PwdVerify', (p) => new addon.NodeWord().Office03PwdVerify(p, '', work, fakeFolder, 66), 0x4003],
  ['NodePagrinViewerBorderLess.openFile', (p) => new addon.NodePagrinViewerBorderLess().openFile(p, '', fakeFolder, work, work, false, 5000), false],
];
// The rows whose answer for such a path is the converter's own answer for a
// file it cannot read: the value alone cannot tell who refused.
const CONVERTER_ANSWER_ROWS = ['getOfficeFileType', 'XlsPwdVerify', 'NodeWord.Office03PwdVerify'];

// Reports every open of the watched paths themselves (inotify, through
// ctypes): one JSON list of the paths opened since the last report, written
// for each line read, so that a report covers exactly the calls made before
// it (the kernel queues an open's event before the open returns).
const WATCH_OPENS = `
import ctypes, json, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_OPEN = 0x20
fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
if fd < 0:
    sys.exit("inotify_init1: " + os.strerror(ctypes.get_errno()))
watched = {}
for p in sys.argv[1:]:
    wd = libc.inotify_add_watch(fd, os.fsencode(p), IN_OPEN)
    if wd < 0:
        sys.exit("inotify_add_watch %s: %s" % (p, os.strerror(ctypes.get_errno())))
    watched[wd] = p
print("ready", flush=True)
for _ in sys.stdin:
    opened = []
    while True:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            break
        at = 0
        while at < len(data):
            wd, mask, cookie, length = struct.unpack_from("iIII", data, at)
            if length == 0:  # the watched path itself, not a file in a watched folder
                opened.append(watched[wd])
            at += 16 + length
    print(json.dumps(opened), flush=True)
`;

async function watchOpens(paths) {
  const child = spawn('/usr/bin/python3', ['-c', WATCH_OPENS, ...paths], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const { value, done } = await lines.next();
    assert.ok(!done, 'the watcher ended early');
    return value;
  };
  assert.equal(await next(), 'ready');
  return {
    async opened() {
      child.stdin.write('\n');
      return JSON.parse(await next());
    },
    async close() {
      child.stdin.end();
      await once(child, 'exit');
    },
  };
}

test('paths that are no regular file get the failure value of each method, at once', () => {
  for (const [method, call, answer] of PATH_ROWS) {
    for (const [what, p] of NOT_REGULAR) assert.equal(call(p), answer, `${method} on ${what}`);
  }
  // The same calls on real files still work.
  assert.equal(common.getPdfFileType(pdf, '', work, fakeFolder), 1);
  assert.equal(common.getOfficeFileType(xlsx, '', work, fakeFolder), 257);
  assert.equal(common.XlsPwdVerify(xlsx, '', work, fakeFolder), 0x4000);
  // An open document stays open when another path is refused.
  const sheet = openSheet();
  assert.equal(sheet.openFile(fifo, '', fakeFolder, work, work, false, 5000), false);
  assert.equal(sheet.getExcelBaseInfoCount(), 2);
});

test('a FIFO or a folder is refused by the add-on before the converter is reached', async () => {
  // The fake converter opens every path it is handed before it looks at its
  // type; the add-on only asks for the type (stat), which opens nothing.
  const paths = NOT_REGULAR.filter(([, p]) => p !== '/dev/zero');
  const watch = await watchOpens(paths.map(([, p]) => p));
  try {
    for (const [method, call, answer] of PATH_ROWS.filter(([m]) => CONVERTER_ANSWER_ROWS.includes(m))) {
      for (const [what, p] of paths) {
        assert.equal(call(p), answer, `${method} on ${what}`);
        assert.deepEqual(await watch.opened(), [], `${method} on ${what}: the converter was reached`);
      }
    }
    // The watch does see the converter: driven directly, its three entries
    // open each path.
    execFileSync('/usr/bin/python3', ['-c', `
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
for p in sys.argv[2:]:
    b = p.encode()
    lib.getOfficeFileType(b, b"", b""); lib.XlsPwdVerify(b, b"", b""); lib.Do03OfficeFilePwdVerify(b, b"", b"", 66)
`, process.env.PAGRINS_FAKE_CONVERTER, ...paths.map(([, p]) => p)], { timeout: 20000 });
    const opened = await watch.opened();
    assert.deepEqual([...new Set(opened)].sort(), paths.map(([, p]) => p).sort());
  } finally {
    await watch.close();
  }
});

test('a zoom that is not finite or past 1000 is a RangeError; 1000 itself is drawn', () => {
  const sheet = openSheet();
  const pixels = new Uint8Array(4 * 4 * 4);
  const calls = {
    getTileBitmapByOffset: (zoom) => sheet.getTileBitmapByOffset(0, 0, 0, 0, 0, 0, 4, 4, false, zoom, 4, 4, pixels),
    getImagesInfoByOffset: (zoom) => sheet.getImagesInfoByOffset(0, zoom, 0, 0, 10, 10),
    getImageBitmapByImageID: (zoom) => sheet.getImageBitmapByImageID(0, 100, zoom, 0, 0, 0, 4, 4, 4, 4, pixels),
  };
  const refused = [NaN, Infinity, -Infinity, 2 ** 31, -(2 ** 31) - 1, 1e300, 1000.0001, -1000.0001, 2 ** 128];
  for (const [method, call] of Object.entries(calls)) {
    for (const zoom of refused) assert.throws(() => call(zoom), { name: 'RangeError' }, `${method}(${zoom})`);
    for (const zoom of [1000, -1000, 0.5]) assert.notEqual(call(zoom), false, `${method}(${zoom})`);
  }
  // The converter got the truncated zoom 1000: its records say 1000.25.
  assert.equal(calls.getImagesInfoByOffset(1000)[0].zoom, 1000.25);
});

test('NodeWord.GetSinglePage refuses a page index whose page number is no int32', () => {
  const word = openWord();
  const pixels = new Uint8Array(4 * 4);
  for (const index of [INT32_MAX, -1, -(2 ** 31)]) {
    pixels.fill(9);
    assert.throws(() => word.GetSinglePage(index, 1, 1, pixels), { name: 'RangeError' }, `index ${index}`);
    assert.deepEqual([...pixels], new Array(16).fill(9), `index ${index} drew nothing`);
  }
  // The last one inside: page number 2^31 - 1, whose (0, 0) red is 255.
  assert.equal(word.GetSinglePage(INT32_MAX - 1, 1, 1, pixels)[0], 255);
});

test('the fake converter answers "cannot read" for such paths instead of ending its process', () => {
  // Driven directly (the add-on no longer hands it such paths), in a child
  // with the same sanitizer run-times.
  const script = `
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
out = []
for p in sys.argv[2:]:
    b = p.encode()
    out.append([lib.getOfficeFileType(b, b"", b""), lib.XlsPwdVerify(b, b"", b""),
                lib.QverterLoadDocumentExtend(0, b, None, None, None, None, 0, None, None, None),
                lib.Do03OfficeFilePwdVerify(b, b"", b"", 66), bool(lib.OpenExcel(b, None, None, None, None, None, 0, 0))])
print(out)
`;
  const out = execFileSync('/usr/bin/python3', ['-c', script, process.env.PAGRINS_FAKE_CONVERTER, ...NOT_REGULAR.map(([, p]) => p)],
    { encoding: 'utf8', timeout: 20000 });
  assert.equal(out.trim(), JSON.stringify(NOT_REGULAR.map(() => [0, 0x4003, 3, 0x4003, false])).replace(/,/g, ', ').replace(/false/g, 'False'));
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
