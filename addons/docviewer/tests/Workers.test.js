// The add-on in a page and two worker_threads at once: each environment gets
// its own classes, they open documents, report and set callbacks together;
// a worker ends and the page's callback and objects carry on.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pagrins-workers-'));
process.env.ADDON_SHIM_LOG = path.join(work, 'shim.log');
const fakeFolder = path.dirname(process.env.PAGRINS_FAKE_CONVERTER);
const addon = require(process.env.PAGRINS_MODULE);
const doc = path.join(work, 'a.docx');
fs.writeFileSync(doc, 'PK\x03\x04word/document.xml FAKEPAGES=2\n');

const workerSource = `
const { parentPort, workerData } = require('node:worker_threads');
const addon = require(workerData.module);
const common = new addon.NodePagrinViewerCommon();
common.doInit(workerData.work, workerData.fakeFolder);
const word = new addon.NodeWord();
word.JsCallBack(() => 'worker');
const opened = word.InitFileName(false, workerData.doc, workerData.doc, '', 'r', workerData.fakeFolder, workerData.work);
for (let i = 0; i < 50; i++) common.jsReportIdKey(9000 + workerData.id, i, 1);
const pixels = new Uint8Array(8 * 8 * 4);
word.GetSinglePage(0, 8, 8, pixels);
parentPort.postMessage({ opened, first: [...pixels.subarray(0, 4)] });
`;

function runWorker(id) {
  const worker = new Worker(workerSource, { eval: true, workerData: { module: process.env.PAGRINS_MODULE, work, fakeFolder, doc, id } });
  return new Promise((resolve, reject) => {
    let message;
    worker.on('message', (m) => { message = m; });
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 ? resolve(message) : reject(new Error(`worker exit ${code}`))));
  });
}

test('a page and two workers at once', async () => {
  const common = new addon.NodePagrinViewerCommon();
  assert.equal(common.doInit(work, fakeFolder), true);
  const word = new addon.NodeWord();
  word.JsCallBack(() => 'page');
  const workers = [runWorker(1), runWorker(2)];
  for (let i = 0; i < 50; i++) common.jsReportIdKey(9000, i, 1);
  const results = await Promise.all(workers);
  for (const r of results) {
    assert.equal(r.opened, 0);
    assert.deepEqual(r.first, [1, 0, 0, 255]);
  }
  // The workers have ended: the page's callback and objects carry on.
  word.JsCallBack(() => 'page again');
  assert.equal(word.InitFileName(false, doc, doc, '', 'r', fakeFolder, work), 0);
  assert.ok(word.GetDocumentPageCountsStatus().pageCount >= 1);
  const reports = fs.readFileSync(process.env.ADDON_SHIM_LOG, 'utf8').split('\n').filter(Boolean)
    .map((l) => JSON.parse(l)).filter((c) => c.fn === 'IDKeyReportCallback' && c.id >= 9000);
  for (const id of [9000, 9001, 9002])
    assert.deepEqual(reports.filter((c) => c.id === id).map((c) => c.key), [...Array(50).keys()], `sender ${id}`);
});

test.after(() => fs.rmSync(work, { recursive: true, force: true }));
