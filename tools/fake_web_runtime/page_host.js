// The viewer page's own run, as the fake web runtime plays it under the real
// node: what the page does with the add-on once it is loaded (no HTML runs).
// Arguments: the page address and the folder for what the page draws.
// The add-on comes from the address's extract folder (where the converter
// and the PDF library lie too); the viewer's exports are the preloaded host
// shim in forwarding mode, so each call reaches the running viewer.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const [address, outFolder] = process.argv.slice(2);
const query = new URLSearchParams(address.slice(address.indexOf('?') + 1));
// The viewer encodes paths with backslashes as slashes; the query's decoding
// gives them back as written.
const filePath = query.get('filepath') || '';
const extractFolder = query.get('extract_path') || '';
const cacheFolder = query.get('cache_path') || outFolder;

const addon = require(path.join(extractFolder, 'pagrins_module.node'));
// The page makes this first: it binds the viewer's exports for every class.
const common = new addon.NodePagrinViewerCommon();
common.jsWriteHLog('page host: ' + path.basename(filePath));
const converterReady = common.doInit(cacheFolder, extractFolder);

function openPdf() {
  const doc = new addon.NodePdf();
  const status = doc.InitFileName(true, filePath, filePath, '', path.join(cacheFolder, 'report'), extractFolder,
    cacheFolder);
  // A locked document asks for its password; one that cannot be read at all
  // (missing, damaged, not a PDF) is not opened.
  if (status === 2) return { result: 20483, flag: 0 };
  if (status !== 0) return { result: 0, flag: 0 };
  const size = doc.GetPageSizeByIndex(0);
  const width = Math.round(size.width);
  const height = Math.round(size.height);
  const pixels = new Uint8Array(width * height * 4);
  doc.GetSinglePage(0, width, height, pixels);
  fs.writeFileSync(path.join(outFolder, 'page0.rgba'), pixels);
  fs.writeFileSync(path.join(outFolder, 'page0.json'), JSON.stringify({ width, height, pages: doc.GetPageCount() }));
  return { result: 1, flag: 0 };
}

function openOffice() {
  // Word, presentation and spreadsheet files are converted; their kind is
  // what the converter reports.
  if (!converterReady) return { result: 0, flag: 0 };
  return { result: common.getOfficeFileType(filePath, '', cacheFolder, extractFolder), flag: 0 };
}

// The page works in a folder of its own per document under the cache path,
// named by the MD5 of the document's content (what the viewer's cache
// bookkeeping measures and ages).
if (query.get('cache_path')) {
  try {
    const digest = crypto.createHash('md5').update(fs.readFileSync(filePath)).digest('hex');
    fs.mkdirSync(path.join(cacheFolder, digest), { recursive: true });
  } catch (error) {
    common.jsWriteHLog('page host: no working folder: ' + error.message);
  }
}

const extension = path.extname(filePath).toLowerCase();
const answer = extension === '.pdf' ? openPdf() : openOffice();
common.JsOpenFileResp(answer.result, answer.flag);
