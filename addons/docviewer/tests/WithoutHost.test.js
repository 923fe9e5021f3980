// Under plain node, without the viewer's exports: the class is made and
// every forward does nothing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');

const addon = require(process.env.PAGRINS_MODULE);

test('forwards without a host do nothing', () => {
  const common = new addon.NodePagrinViewerCommon();
  assert.equal(common.jsReportIdKey(1, 2, 3), undefined);
  assert.equal(common.jsReportKV(7, 'x'), undefined);
  assert.equal(common.jsWriteHLog('x'), undefined);
  assert.equal(common.JsOpenFileResp(1, 0), undefined);
  assert.equal(common.doInit('', ''), false);
  assert.equal(common.XlsPwdVerify('/x', '', '', ''), 16388);
});

test('without a wrapper library NodePdf opens nothing', () => {
  const doc = new addon.NodePdf();
  assert.equal(doc.InitFileName(false, '/x.pdf', '/x.pdf', '', 'r', '/nonexistent-folder', '/tmp'), 1);
  assert.equal(doc.PdfPwdVerify('/x.pdf', '', '/tmp', '/nonexistent-folder'), 20484);
  assert.throws(() => doc.GetPageCount(), /no document is open/);
});
