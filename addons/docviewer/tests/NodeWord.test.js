// NodeWord under the real node over the fake converter: a growing page
// count, page bitmaps of the fake's pattern (checked in numpy), the words of
// a page, the digest, the callback, passwords, and two objects of which one
// is collected while the other still reads. Run with --expose-gc.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-word-'));
const shimLog = path.join(work, 'shim.log');
process.env.ADDON_SHIM_LOG = shimLog;
const fakeFolder = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const addon = require(process.env.PAGRINS_MODULE);
const common = new addon.NodePagrinViewerCommon();

function calls() {
  if (!fs.existsSync(shimLog)) return [];
  const lines = fs.readFileSync(shimLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  fs.unlinkSync(shimLog);
  return lines;
}
const reports = (lines) => lines.filter((c) => c.fn === 'IDKeyReportCallback').map((c) => [c.id, c.key]);
const logs = (lines) => lines.filter((c) => c.fn === 'LogCallback').map((c) => c.text);
const doc = path.join(work, 'a.docx');
fs.writeFileSync(doc, 'PK\x03\x04word/document.xml FAKEPAGES=3\n');

function open(word, cache = path.join(work, 'cache')) {
  return word.InitFileName(false, doc, doc, '', path.join(work, 'report'), fakeFolder, cache);
}

test('without a loaded converter nothing goes through a missing entry', () => {
  const word = new addon.NodeWord();
  assert.equal(open(word), 1);
  assert.throws(() => word.GetPageCount(), /converter is not loaded/);
  assert.throws(() => addon.NodeWord(), { name: 'TypeError' });
});

test('open, growing count, pages, words and digest', () => {
  assert.equal(common.doInit(work, fakeFolder), true);
  const word = new addon.NodeWord();
  const cache = path.join(work, 'fresh-cache');
  calls();
  assert.equal(open(word, cache), 0);
  assert.ok(fs.statSync(path.join(cache, 'font')).isDirectory());
  const lines = calls();
  assert.deepEqual(reports(lines), [[1685, 198], [1685, 199]]);
  assert.match(logs(lines)[0], /^\d\d:\d\d:\d\d\.\d\d\d :  native : InitFileName start\n$/);
  assert.match(logs(lines)[1], /native load pagrin.dll start\xA3\xBA|native load pagrin.dll start/);

  const seen = [];
  for (let i = 0; i < 4; i++) seen.push(word.GetDocumentPageCountsStatus());
  assert.deepEqual(seen.map((s) => [s.pageCount, s.status]), [[1, false], [2, false], [3, true], [3, true]]);
  assert.deepEqual(Object.keys(seen[0]), ['pageCount', 'status']);

  // Page index 0 is the converter's page 1: its pattern, computed in numpy.
  const [w, h] = [64, 48];
  const pixels = new Uint8Array(w * h * 4);
  const view = word.GetSinglePage(0, w, h, pixels);
  assert.equal(view.length, pixels.length);
  fs.writeFileSync(path.join(work, 'p.rgba'), pixels);
  const same = execFileSync('/usr/bin/python3', ['-c', `
import sys, numpy as np
w, h, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
got = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4)
y, x = np.mgrid[0:h, 0:w]
want = np.stack([(x + n) & 255, (3 * y) & 255, (x ^ y) & 255, np.full_like(x, 255)], axis=-1).astype(np.uint8)
print(bool((got == want).all()))
`, path.join(work, 'p.rgba'), `${w}`, `${h}`, '1'], { encoding: 'utf8' }).trim();
  assert.equal(same, 'True');
  assert.throws(() => word.GetSinglePage(0, w, h, new Uint8Array(w * h * 4 - 1)), { name: 'RangeError' });
  assert.throws(() => word.GetSinglePage(0, w, h), { message: 'Invalid number of params' });

  const size = word.GetPageSizeByIndex(1);
  assert.deepEqual(size, { width: 420, height: 340 });
  const n = word.GetCharCounts(99);
  assert.equal(n, 'Page 2 text'.length);
  const chars = new Uint16Array(n);
  const boxes = new Uint32Array(n * 5);
  const text = word.GetSinglePageText(1, n, chars, boxes);
  assert.equal(String.fromCharCode(...chars), 'Page 2 text');
  assert.equal(text.text_count, n);
  assert.equal(text.pageHeight, 340);
  assert.deepEqual([...boxes.subarray(0, 5)], [0, 20, 30, 30, 42]);
  assert.throws(() => word.GetSinglePageText(1, n, new Uint16Array(n - 1), boxes), { name: 'RangeError' });
  assert.throws(() => word.GetSinglePageText(1, n, chars, new Uint32Array(n * 5 - 1)), { name: 'RangeError' });
  assert.throws(() => word.GetSinglePageText(1, n, chars), { message: 'Invalid number of params' });

  const digest = new Uint8Array(32).fill(0x2A);
  word.GetDocumentMd5(digest);
  assert.equal(Buffer.from(digest.subarray(0, 16)).toString(), 'fake-digest-' + fs.statSync(doc).size + '#'.repeat(16 - 12 - String(fs.statSync(doc).size).length));
  assert.deepEqual([...digest.subarray(16)], new Array(16).fill(0x2A));

  word.JsCallBack(() => 1);
  word.JsCallBack(() => 2);
  word.JsCallBack();

  const locked = path.join(work, 'locked.doc');
  fs.writeFileSync(locked, 'FAKEPWD=pw\n');
  assert.equal(word.Office03PwdVerify(locked, 'pw', work, fakeFolder, 66), 0x4001);
  assert.equal(word.Office03PwdVerify(locked, 'no', work, fakeFolder, 66), 0x4002);
});

test('of two objects one is collected, the other still reads', async () => {
  let first = new addon.NodeWord();
  const second = new addon.NodeWord();
  assert.equal(open(first), 0);
  assert.equal(open(second), 0);
  first = null;
  for (let i = 0; i < 5; i++) {
    global.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
  const pixels = new Uint8Array(4 * 4 * 4);
  second.GetSinglePage(2, 4, 4, pixels);
  assert.deepEqual([...pixels.subarray(0, 4)], [3, 0, 0, 255]);  // page 3's pattern at (0, 0)
  assert.equal(second.GetDocumentPageCountsStatus().pageCount >= 1, true);
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
