// NodePagrinViewerCommon under the real node, with the viewer's exports
// played by the host shim (preloaded; each call a JSON line in
// $ADDON_SHIM_LOG) and the converter by the fake libpagrin.so. The tests run
// in order: the converter library and the bound exports are process-wide.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-'));
const shimLog = path.join(work, 'shim.log');
process.env.ADDON_SHIM_LOG = shimLog;
const tag = process.env.PAGRINS_HOST_TAG;
const fakeFolder = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const addon = require(process.env.PAGRINS_MODULE);

// The shim's lines since the last call.
function calls() {
  if (!fs.existsSync(shimLog)) return [];
  const lines = fs.readFileSync(shimLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  fs.unlinkSync(shimLog);
  return lines;
}
const logs = (lines) => lines.filter((c) => c.fn === 'LogCallback').map((c) => c.text);

test('the module exports its class, which needs new', () => {
  assert.deepEqual(Object.keys(addon), ['NodePdf', 'NodeWord', 'NodePagrinViewerBorderLess', 'NodePagrinViewerCommon']);
  assert.throws(() => addon.NodePagrinViewerCommon(), {
    name: 'TypeError', message: "Class constructors cannot be invoked without 'new'" });
  const proto = addon.NodePagrinViewerCommon.prototype;
  const d = Object.getOwnPropertyDescriptor(proto, 'doInit');
  assert.equal(d.writable, true);
  assert.equal(d.enumerable, true);
  assert.equal(d.configurable, false);
});

test('forwards reach the viewer with its tag, as the edge table says', () => {
  const common = new addon.NodePagrinViewerCommon('ignored', 1);
  calls();
  common.jsReportIdKey(1, 2, 3);
  common.jsReportIdKey(1, 2);  // too few: nothing
  common.jsReportKV(7, 'a,b,c');
  common.jsReportKV(7);
  common.jsWriteHLog('plain 100% text');
  common.jsWriteHLog();
  common.JsOpenFileResp(20482, 0);
  common.JsOpenFileResp(20482);
  assert.deepEqual(calls(), [
    { fn: 'IDKeyReportCallback', tag, id: 1, key: 2, value: 3 },
    { fn: 'KVReportCallback', tag, key: 7, text: 'a,b,c' },
    { fn: 'LogCallback', tag, text: 'plain 100% text' },
    { fn: 'OpenFileRespCallback', tag, result: 20482, flag: 0 },
  ]);
  assert.equal(tag.length, 13);
});

test('a failed conversion leaves an exception and the forward goes on with the empty value', () => {
  const common = new addon.NodePagrinViewerCommon();
  calls();
  assert.throws(() => common.jsReportIdKey('one', 2, 3), Error);
  assert.throws(() => common.jsReportKV(7, {}), Error);
  assert.deepEqual(calls(), [
    { fn: 'IDKeyReportCallback', tag, id: 0, key: 2, value: 3 },
    { fn: 'KVReportCallback', tag, key: 7, text: '' },
  ]);
});

test('converter start-up and the checks that need it', () => {
  const common = new addon.NodePagrinViewerCommon();
  calls();
  // Before any load, and from a folder without the library.
  assert.equal(common.XlsPwdVerify('/x.xls', '', work, work), 16388);
  assert.equal(common.getOfficeFileType('/x.doc', '', work, work), 0);
  calls();
  assert.equal(common.doInit(work, ''), false);
  assert.deepEqual(logs(calls()), ['doInit in', 'doInit out']);
  // A folder a NUL would cut is refused.
  assert.equal(common.doInit(work, fakeFolder + '\0/elsewhere'), false);
  calls();
  assert.equal(common.doInit(work, fakeFolder), true);
  assert.deepEqual(logs(calls()),
    ['doInit in', 'LoadLibrary in', 'LoadLibrary out', 'GetProcAddress in', 'GetProcAddress out', 'doInit out']);
  assert.equal(common.doInit(work, fakeFolder), true);
  assert.deepEqual(logs(calls()), ['doInit in', 'doInit out']);

  const ole2 = Buffer.from([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]);
  for (const [name, type] of [['a.doc', 66], ['a.ppt', 130], ['a.xls', 258], ['a.bin', 0]]) {
    fs.writeFileSync(path.join(work, name), Buffer.concat([ole2, Buffer.alloc(504)]));
    assert.equal(common.getOfficeFileType(path.join(work, name), '', work, fakeFolder), type, name);
  }
  for (const [name, part, type] of [['b.docx', 'word/document.xml', 65], ['b.pptx', 'ppt/presentation.xml', 129],
    ['b.xlsx', 'xl/workbook.xml', 257]]) {
    execFileSync('/usr/bin/python3', ['-c',
      'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr(sys.argv[2], "<x/>")',
      path.join(work, name), part]);
    assert.equal(common.getOfficeFileType(path.join(work, name), '', work, fakeFolder), type, name);
  }
  fs.writeFileSync(path.join(work, 'p.xls'), Buffer.concat([ole2, Buffer.from('FAKEPWD=secret\n')]));
  assert.equal(common.XlsPwdVerify(path.join(work, 'p.xls'), 'secret', work, fakeFolder), 0x4001);
  assert.equal(common.XlsPwdVerify(path.join(work, 'p.xls'), 'bad', work, fakeFolder), 0x4002);
});

test('getPdfFileType wants 50 bytes that begin with %PDF-', () => {
  const common = new addon.NodePagrinViewerCommon();
  const make = (name, size) => {
    const bytes = Buffer.alloc(size, 0x20);
    bytes.write('%PDF-');
    fs.writeFileSync(path.join(work, name), bytes);
    return path.join(work, name);
  };
  assert.equal(common.getPdfFileType(make('49.pdf', 49), '', '', ''), 0);
  assert.equal(common.getPdfFileType(make('50.pdf', 50), '', '', ''), 1);
  assert.equal(common.getPdfFileType(make('5000.pdf', 5000), '', '', ''), 1);
  assert.equal(common.getPdfFileType(path.join(work, 'missing.pdf'), '', '', ''), 0);
  assert.equal(common.getPdfFileType(path.join(work, '50.pdf') + '\0.txt', '', '', ''), 0);
  fs.writeFileSync(path.join(work, 'not.pdf'), Buffer.alloc(60, 0x41));
  assert.equal(common.getPdfFileType(path.join(work, 'not.pdf'), '', '', ''), 0);
  assert.throws(() => common.getPdfFileType(42), Error);
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
