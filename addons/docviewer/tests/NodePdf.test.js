// NodePdf under the real node over the fake PDF wrapper (poppler), checked
// against poppler's own tools: pdfinfo for counts and sizes, pdftoppm for
// pixels (compared in numpy), pdftotext -bbox for words and their boxes.
// Fixtures are made here: a 3-page PDF by gs from PostScript, an encrypted
// copy by qpdf. The viewer's exports are the preloaded host shim.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-pdf-'));
const shimLog = path.join(work, 'shim.log');
process.env.ADDON_SHIM_LOG = shimLog;
const wrapperFolder = path.dirname(process.env.PAGRINS_FAKE_PDF_WRAPPER);
const addon = require(process.env.PAGRINS_MODULE);
// The pages make one first: it binds the viewer's exports for every class.
new addon.NodePagrinViewerCommon();

function calls() {
  if (!fs.existsSync(shimLog)) return [];
  const lines = fs.readFileSync(shimLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  fs.unlinkSync(shimLog);
  return lines;
}
const reports = (lines) => lines.filter((c) => c.fn === 'IDKeyReportCallback').map((c) => [c.id, c.key]);
const logs = (lines) => lines.filter((c) => c.fn === 'LogCallback').map((c) => c.text);

const sizes = [[300, 400], [612, 792], [200, 150]];
const pdf = path.join(work, 'a.pdf');
const enc = path.join(work, 'enc.pdf');
{
  let ps = '%!PS\n';
  sizes.forEach(([w, h], i) => {
    ps += `<< /PageSize [${w} ${h}] >> setpagedevice\n/Helvetica findfont 20 scalefont setfont\n` +
      `0 0 1 setrgbcolor 10 10 ${w / 2} ${h / 3} rectfill\n0 setgray 15 ${h - 40} moveto (Page ${i + 1} hello world) show\n` +
      `15 ${h - 80} moveto (Second line ${i + 1}) show\nshowpage\n`;
  });
  fs.writeFileSync(path.join(work, 'a.ps'), ps);
  execFileSync('gs', ['-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pdfwrite', `-sOutputFile=${pdf}`,
    path.join(work, 'a.ps')]);
  execFileSync('qpdf', ['--encrypt', 'u', 'o', '256', '--', pdf, enc]);
}

function openPdf() {
  const doc = new addon.NodePdf();
  assert.equal(doc.InitFileName(false, pdf, pdf, '', path.join(work, 'r'), wrapperFolder, work), 0);
  return doc;
}

test('construction, argument counts and methods before an open', () => {
  calls();
  assert.throws(() => addon.NodePdf(), { name: 'TypeError' });
  const doc = new addon.NodePdf();
  assert.deepEqual(calls().map((c) => c.text), ['native init NodePdf construcre !!!!!']);
  assert.throws(() => doc.InitFileName(), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetSinglePage(0, 10, 10), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetSinglePageText(0, 1, new Uint16Array(1)), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetDocumentMd5(new Uint8Array(4)), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetPageSizeByIndex(), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetCharCounts(), { message: 'Invalid number of params' });
  assert.throws(() => doc.GetPageCount(), /no document is open/);
  assert.throws(() => doc.GetSinglePage(0, 2, 2, new Uint8Array(16)), /no document is open/);
});

test('passwords and the open counters', () => {
  const doc = new addon.NodePdf();
  calls();
  assert.equal(doc.PdfPwdVerify(enc, '', work, wrapperFolder), 20483);
  assert.equal(doc.PdfPwdVerify(enc, 'bad', work, wrapperFolder), 20482);
  assert.deepEqual(reports(calls()), []);
  assert.equal(doc.PdfPwdVerify(enc, 'u', work, wrapperFolder), 20481);
  assert.deepEqual(reports(calls()), [[1685, 200]]);
  assert.equal(doc.InitFileName(true, pdf, pdf, '', 'r', wrapperFolder, work), 0);
  assert.deepEqual(reports(calls()), [[1685, 197], [1685, 200]]);
  assert.equal(doc.InitFileName(true, enc, enc, 'bad', 'r', wrapperFolder, work), 2);
  assert.equal(doc.InitFileName(true, pdf, path.join(work, 'missing.pdf'), '', 'r', wrapperFolder, work), 1);
  assert.deepEqual(reports(calls()), [[1685, 197], [1685, 197]]);
});

test('count and sizes equal pdfinfo', () => {
  const doc = openPdf();
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '3', pdf], { encoding: 'utf8' });
  assert.equal(doc.GetPageCount(), Number(/Pages:\s+(\d+)/.exec(info)[1]));
  for (let i = 0; i < 3; i++) {
    const m = new RegExp(`Page\\s+${i + 1} size:\\s+([\\d.]+) x ([\\d.]+) pts`).exec(info);
    const size = doc.GetPageSizeByIndex(i);
    assert.deepEqual(Object.keys(size), ['width', 'height']);
    assert.ok(Math.abs(size.width - Number(m[1])) < 0.01, `${size.width} ${m[1]}`);
    assert.ok(Math.abs(size.height - Number(m[2])) < 0.01);
  }
  assert.throws(() => doc.GetPageSizeByIndex(7), /dGetPageSizeByIndex exception/);
});

test('pages match pdftoppm at 72 dpi', () => {
  const doc = openPdf();
  for (let i = 0; i < 3; i++) {
    const [w, h] = sizes[i];
    const pixels = new Uint8Array(w * h * 4);
    const view = doc.GetSinglePage(i, w, h, pixels);
    assert.ok(Buffer.isBuffer(view));
    pixels[0] ^= 0xFF;  // the view shares the array's memory
    assert.equal(view[0], pixels[0]);
    pixels[0] ^= 0xFF;
    assert.equal(view.length, w * h * 4);
    const raw = path.join(work, `page${i}.rgba`);
    fs.writeFileSync(raw, pixels);
    execFileSync('pdftoppm', ['-r', '72', '-f', `${i + 1}`, '-l', `${i + 1}`, pdf, path.join(work, `ref${i}`)]);
    const ppm = fs.readdirSync(work).find((f) => f.startsWith(`ref${i}`) && f.endsWith('.ppm'));
    const out = execFileSync('/usr/bin/python3', ['-c', `
import sys, numpy as np
w, h = int(sys.argv[3]), int(sys.argv[4])
ours = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4)
data = open(sys.argv[2], 'rb').read()
parts = data.split(maxsplit=4)
pw, ph = int(parts[1]), int(parts[2])
ref = np.frombuffer(parts[4], dtype=np.uint8)[:pw * ph * 3].reshape(ph, pw, 3)
hh, ww = min(h, ph), min(w, pw)
d = np.abs(ours[:hh, :ww, :3].astype(int) - ref[:hh, :ww].astype(int))
print(pw, ph, d.mean(), (d > 64).mean(), int(ours[:, :, 3].min()))
`, raw, path.join(work, ppm), `${w}`, `${h}`], { encoding: 'utf8' }).trim().split(' ').map(Number);
    assert.deepEqual(out.slice(0, 2), [w, h], `pdftoppm size of page ${i + 1}`);
    assert.ok(out[2] < 2, `mean difference ${out[2]} on page ${i + 1}`);
    assert.ok(out[3] < 0.01, `share of far pixels ${out[3]} on page ${i + 1}`);
    assert.equal(out[4], 255);  // opaque
  }
  assert.throws(() => doc.GetSinglePage(0, 300, 400, new Uint8Array(300 * 400 * 4 - 1)), { name: 'RangeError' });
  assert.throws(() => doc.GetSinglePage(0, -1, 400, new Uint8Array(16)), { name: 'RangeError' });
  assert.throws(() => doc.GetSinglePage('x', 300, 400, new Uint8Array(8)), Error);
  assert.throws(() => doc.GetSinglePage(0, 300, 400, [1, 2, 3]), Error);
});

test('text and boxes agree with pdftotext -bbox', () => {
  const doc = openPdf();
  for (let i = 0; i < 3; i++) {
    const n = doc.GetCharCounts(i);
    const chars = new Uint16Array(n);
    const boxes = new Uint32Array(n * 5);
    const r = doc.GetSinglePageText(i, n, chars, boxes);
    assert.deepEqual(Object.keys(r), ['text_buffer', 'text_rect_buffer', 'text_count', 'pageHeight']);
    assert.equal(r.text_count, n);
    assert.equal(r.pageHeight, sizes[i][1]);
    assert.equal(r.text_buffer.length, n * 2);
    assert.equal(r.text_rect_buffer.length, n * 20);
    const words = [];
    for (let c = 0; c < n; c++) {
      const [g, l, t, rr, b] = boxes.subarray(c * 5, c * 5 + 5);
      if (!words[g]) words[g] = { text: '', l, t, r: rr, b };
      const word = words[g];
      word.text += String.fromCharCode(chars[c]);
      word.l = Math.min(word.l, l); word.t = Math.min(word.t, t);
      word.r = Math.max(word.r, rr); word.b = Math.max(word.b, b);
    }
    const html = execFileSync('pdftotext', ['-bbox', '-f', `${i + 1}`, '-l', `${i + 1}`, pdf, '-'], { encoding: 'utf8' });
    const ref = [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map((m) => ({ text: m[5], l: +m[1], t: +m[2], r: +m[3], b: +m[4] }));
    assert.deepEqual(words.map((w) => w.text), ref.map((w) => w.text), `words of page ${i + 1}`);
    words.forEach((w, k) => {
      for (const side of ['l', 't', 'r', 'b'])
        assert.ok(Math.abs(w[side] - ref[k][side]) <= 2, `${w.text} ${side} ${w[side]} vs ${ref[k][side]}`);
    });
  }
  // The count passed in is the count returned, even beyond the page's.
  const big = doc.GetSinglePageText(0, 500, new Uint16Array(500), new Uint32Array(2500));
  assert.equal(big.text_count, 500);
  assert.throws(() => doc.GetSinglePageText(0, 10, new Uint16Array(9), new Uint32Array(50)), { name: 'RangeError' });
  assert.throws(() => doc.GetSinglePageText(0, 10, new Uint16Array(10), new Uint32Array(49)), { name: 'RangeError' });
});

test('the document key is the md5 of the name, as hashlib computes it', () => {
  const doc = new addon.NodePdf();
  const name = 'C:\\a\\b.pdf';
  const md5 = execFileSync('/usr/bin/python3', ['-c', 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())', name],
    { encoding: 'utf8' }).trim();
  const out = new Uint8Array(40).fill(0x7A);
  const view = doc.GetDocumentMd5(out, name);
  assert.equal(view.length, 40);
  assert.equal(Buffer.from(out.subarray(0, 32)).toString(), md5);
  assert.deepEqual([...out.subarray(32)], new Array(8).fill(0x7A));
  const small = new Uint8Array(4);
  doc.GetDocumentMd5(small, name);
  assert.equal(Buffer.from(small).toString(), md5.slice(0, 4));
  const other = new Uint8Array(32);
  doc.GetDocumentMd5(other, 'C:\\a\\b_pdf');  // once the same key as the name above; now apart
  assert.notEqual(Buffer.from(other).toString(), md5);
});

test('hostile files and paths fail cleanly', () => {
  const doc = new addon.NodePdf();
  const noise = path.join(work, 'noise.pdf');
  execFileSync('sh', ['-c', `head -c 20000 /dev/urandom > '${noise}'`]);
  assert.equal(doc.PdfPwdVerify(noise, '', work, wrapperFolder), 20484);
  const half = path.join(work, 'half.pdf');
  const bytes = fs.readFileSync(pdf);
  fs.writeFileSync(half, bytes.subarray(0, bytes.length >> 1));
  assert.ok([20481, 20484].includes(doc.PdfPwdVerify(half, '', work, wrapperFolder)));
  assert.equal(doc.PdfPwdVerify(pdf + '\0.txt', '', work, wrapperFolder), 20484);
  assert.equal(doc.InitFileName(false, pdf, pdf + '\0.txt', '', 'r', wrapperFolder, work), 1);
  assert.equal(doc.InitFileName(false, pdf, pdf, '', 'r', wrapperFolder + '\0x', work), 0);  // the library is loaded already
});

test('a document path that is no regular file is refused with its reason in the log, closing the open one', () => {
  const fifo = path.join(work, 'fifo.pdf');
  execFileSync('mkfifo', [fifo]);
  const folder = path.join(work, 'folder.pdf');
  fs.mkdirSync(folder);
  for (const [what, p] of [['a FIFO without a writer', fifo], ['a folder', folder]]) {
    const doc = openPdf();
    calls();
    assert.equal(doc.InitFileName(false, pdf, p, '', 'r', wrapperFolder, work), 1, what);
    const lines = calls();
    assert.deepEqual(logs(lines), ['pdf open failed: the document is not a regular file'], what);
    assert.deepEqual(reports(lines), [[1685, 197]], what);
    assert.throws(() => doc.GetPageCount(), /no document is open/, what);
  }
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
