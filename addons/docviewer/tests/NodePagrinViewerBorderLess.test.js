// NodePagrinViewerBorderLess under the real node over the fake converter's
// synthetic workbook: the edge table, tiles and images of the fake's
// pattern, cell texts, and hostile counts and arrays. The debugger output
// goes to $VANTEL_DEBUG_LOG.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-sheet-'));
process.env.ADDON_SHIM_LOG = path.join(work, 'shim.log');
process.env.VANTEL_DEBUG_LOG = path.join(work, 'debug.log');
const fakeFolder = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const addon = require(process.env.PAGRINS_MODULE);
const common = new addon.NodePagrinViewerCommon();
const Sheet = addon.NodePagrinViewerBorderLess;

const book = path.join(work, 'a.xlsx');
execFileSync('/usr/bin/python3', ['-c',
  'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w") as z: z.writestr("xl/workbook.xml", "<w/>")', book]);
const openArgs = (file) => [file, '', fakeFolder, work, work, false, 5000];

test('made before the converter was loaded: false for its whole life', () => {
  const early = new Sheet();
  assert.equal(early.openFile(...openArgs(book)), false);
  assert.equal(early.getExcelBaseInfoCount(), false);
  assert.equal(early.closeFile(false), false);
  assert.equal(common.doInit(work, fakeFolder), true);
  assert.equal(early.openFile(...openArgs(book)), false);
  assert.throws(() => Sheet(), { name: 'TypeError' });
});

test('a workbook, its sheets, tiles, images and cells', () => {
  const sheet = new Sheet();
  assert.equal(sheet.getExcelBaseInfoCount(), false);  // nothing open
  assert.equal(sheet.openFile(...openArgs(path.join(work, 'missing.xlsx'))), false);
  assert.equal(sheet.openFile(...openArgs(book)), true);
  assert.equal(sheet.getExcelBaseInfoCount(), 2);
  const info = sheet.getExcelBaseInfoSheet(1);
  assert.deepEqual(Object.keys(info), ['sheetIndex', 'headerWidth', 'headerHeight', 'isSelected', 'isHidden', 'sheetname']);
  assert.deepEqual(info, { sheetIndex: 1, headerWidth: 40, headerHeight: 20, isSelected: false, isHidden: true, sheetname: 'Sheet2' });
  assert.equal(sheet.getExcelBaseInfoSheet(5), false);
  assert.equal(sheet.loadSelectedSheetAndSelectedRowData(), true);
  assert.deepEqual(sheet.getExcelSizeHasLoaded(0), { sheetIndex: 0, left: 0, top: 0, right: 1000, bottom: 800 });

  const [w, h] = [32, 16];
  const pixels = new Uint8ClampedArray(w * h * 4);
  assert.equal(sheet.getTileBitmapByOffset(1, 0, 100, 7, 0, 0, w, h, true, 1.0, w, h, pixels), true);
  fs.writeFileSync(path.join(work, 'tile.rgba'), pixels);
  const same = execFileSync('/usr/bin/python3', ['-c', `
import sys, numpy as np
w, h = 32, 16
got = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4)
y, x = np.mgrid[0:h, 0:w]
want = np.stack([(x + 100) & 255, (y + 7) & 255, np.full_like(x, 40), np.full_like(x, 255)], axis=-1).astype(np.uint8)
print(bool((got == want).all()))
`, path.join(work, 'tile.rgba')], { encoding: 'utf8' }).trim();
  assert.equal(same, 'True');
  assert.throws(() => sheet.getTileBitmapByOffset(1, 0, 0, 0, 0, 0, w, h, true, 1.0, w, h, new Uint8Array(10)),
    { name: 'RangeError' });

  const images = sheet.getImagesInfoByOffset(0, 1.5, 0, 0, 500, 500);
  assert.equal(images.length, 2);
  assert.deepEqual(Object.keys(images[0]), ['sheetIndex', 'id', 'zoom', 'rotation', 'left', 'top', 'right', 'bottom']);
  // Zoom 1.5 reached the converter as 1; records keep their own float zoom.
  assert.deepEqual(images[1], { sheetIndex: 0, id: 101, zoom: 1.25, rotation: 90, left: 10, top: 20, right: 60, bottom: 60 });
  const bitmap = new Uint8Array(8 * 8 * 4);
  assert.equal(sheet.getImageBitmapByImageID(0, 101, 1.0, 0, 0, 0, 8, 8, 8, 8, bitmap), true);
  assert.deepEqual([...bitmap.subarray(0, 4)], [101, 0, 7, 255]);
  assert.match(fs.readFileSync(process.env.VANTEL_DEBUG_LOG, 'utf8'),
    /elapsed time: [\d.e-]+ mini sencond,tag:getImageBitmapByImageIDC\n/);

  assert.deepEqual(sheet.getDefaultSelectInfo(0),
    { sheetIndex: 0, row: 0, col: 0, left: 0, top: 0, right: 64, bottom: 20, cellText: 'R0C0' });
  assert.deepEqual(sheet.getSelectInfoByPoint(1, 130, 45),
    { sheetIndex: 1, row: 2, col: 2, left: 128, top: 40, right: 192, bottom: 60, cellText: 'R2C2' });
  assert.equal(sheet.getSelectInfoByPoint(1, -1, 0), false);
  assert.throws(() => sheet.getSelectInfoByPoint('one', 1, 1), Error);

  assert.equal(sheet.closeFile(false), true);
  assert.equal(sheet.closeFile(false), false);
});

test('image counts the record memory cannot hold are refused', () => {
  const crowded = path.join(work, 'crowded.xls');
  fs.writeFileSync(crowded, Buffer.concat([Buffer.from([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]),
    Buffer.from('FAKEIMAGES=200\n')]));
  const none = path.join(work, 'none.xls');
  fs.writeFileSync(none, Buffer.concat([Buffer.from([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]),
    Buffer.from('FAKEIMAGES=0\n')]));
  const sheet = new Sheet();
  assert.equal(sheet.openFile(...openArgs(crowded)), true);
  assert.equal(sheet.getImagesInfoByOffset(0, 1, 0, 0, 10, 10), false);
  const log = fs.readFileSync(process.env.ADDON_SHIM_LOG, 'utf8');
  assert.match(log, /getImagesInfoByOffset: image count 200 refused/);
  assert.equal(sheet.openFile(...openArgs(none)), true);  // replaces (and closes) the first
  assert.deepEqual(sheet.getImagesInfoByOffset(0, 1, 0, 0, 10, 10), []);
  assert.equal(sheet.openFile(...openArgs(book + '\0.xls')), false);
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
