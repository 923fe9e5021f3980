// The viewer page: opens the document its address names with the viewer's
// add-on, draws it (PDF and word-processing or presentation pages, or the
// shown sheet of a workbook), reports the open result to the viewer, and
// carries out the full-screen commands between page and window.
'use strict';
(function () {
  const query = PagrinUtils.readQuery(location.search);
  const $ = (id) => document.getElementById(id);

  // File types as the add-on and the converter name them.
  const kPdf = 1;
  const kWordKinds = [65, 66, 129, 130]; // docx, doc, pptx, ppt
  const kSheetKinds = [257, 258]; // xlsx, xls
  const kOld03Kinds = [66, 130]; // the binary formats check passwords apart
  // The converter's password verdicts that let a document open.
  const kNoPassword = 0x4000;
  const kRightPassword = 0x4001;
  // The error code reported with the file type (0: opened).
  const kOpened = 0;
  const kNotOpened = 1;
  const kPasswordNeeded = 2;
  const kUnknownType = 3;
  // Page commands, shared with the document window.
  const kFullScreenTitleShown = 997;
  const kNormal = 998;
  const kFullScreen = 999;
  const kOpenWithOtherApp = 1000;

  const kPagePollMs = 20; // the converter lays a document out in the background
  const kPagePollLimit = 3000;
  const kSheetOpenTimeoutMs = 30000;
  const kMaxTile = 2048;

  const addon = require(query.extractPath + '/pagrins_module');
  // Made first: it binds the viewer's exports for every class of the add-on.
  const common = new addon.NodePagrinViewerCommon();
  const log = (text) => common.jsWriteHLog('viewer page: ' + text);
  // Documents stay open for the page's life: the add-on closes on collection.
  const held = [];

  function showStatus(text, isError) {
    $('status').textContent = text;
    $('status').className = isError ? 'error' : '';
    $('status').hidden = text === '';
  }

  // Draws RGBA pixels into a new canvas under #pages.
  function drawCanvas(id, width, height, pixels, overlays = []) {
    const canvas = document.createElement('canvas');
    canvas.id = id;
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    const image = context.createImageData(width, height);
    image.data.set(pixels.subarray(0, width * height * 4));
    context.putImageData(image, 0, 0);
    for (const overlay of overlays) {
      const part = context.createImageData(overlay.width, overlay.height);
      part.data.set(overlay.pixels.subarray(0, overlay.width * overlay.height * 4));
      context.putImageData(part, overlay.x, overlay.y);
    }
    $('pages').appendChild(canvas);
  }

  // One pixel per point, as the page's own size gives it.
  function drawPage(documentObject, index) {
    const size = documentObject.GetPageSizeByIndex(index);
    const width = Math.max(1, Math.round(size.width));
    const height = Math.max(1, Math.round(size.height));
    const pixels = new Uint8Array(width * height * 4);
    documentObject.GetSinglePage(index, width, height, pixels);
    drawCanvas('page-' + (index + 1), width, height, pixels);
  }

  function openPdf(workFolder) {
    const pdf = new addon.NodePdf();
    held.push(pdf);
    const status = pdf.InitFileName(false, query.filePath, query.filePath, '', query.reportPath, query.extractPath,
      workFolder);
    if (status === 2) return { result: 20483, error: kPasswordNeeded };
    if (status !== 0) return { result: kPdf, error: kNotOpened };
    const count = pdf.GetPageCount();
    drawPage(pdf, 0);
    $('pageinfo').textContent = count + (count === 1 ? ' page' : ' pages');
    // The other pages follow, one a task, so the page stays responsive.
    for (let index = 1; index < count; ++index) setTimeout(() => drawPage(pdf, index), 0);
    return { result: kPdf, error: kOpened };
  }

  async function openWord(type, workFolder) {
    const word = new addon.NodeWord();
    held.push(word);
    if (kOld03Kinds.includes(type)) {
      const verdict = word.Office03PwdVerify(query.filePath, '', workFolder, query.extractPath, type);
      if (verdict !== kNoPassword && verdict !== kRightPassword) return { result: type, error: kPasswordNeeded };
    }
    const status = word.InitFileName(false, query.filePath, query.filePath, '', query.reportPath, query.extractPath,
      workFolder);
    if (status !== 0) return { result: type, error: kNotOpened };
    // Pages are drawn as the converter finds them; the open counts once the
    // first one is drawn.
    let drawn = 0;
    for (let round = 0; round < kPagePollLimit; ++round) {
      const { pageCount, status: complete } = word.GetDocumentPageCountsStatus();
      while (drawn < pageCount) drawPage(word, drawn++);
      $('pageinfo').textContent = drawn + (drawn === 1 ? ' page' : ' pages');
      if (complete) break;
      await PagrinUtils.pause(kPagePollMs);
    }
    return { result: type, error: drawn > 0 ? kOpened : kNotOpened };
  }

  function openSheet(type, workFolder) {
    const verdict = common.XlsPwdVerify(query.filePath, '', workFolder, query.extractPath);
    if (verdict !== kNoPassword && verdict !== kRightPassword) return { result: type, error: kPasswordNeeded };
    const book = new addon.NodePagrinViewerBorderLess();
    held.push(book);
    if (!book.openFile(query.filePath, '', query.extractPath, workFolder + '/font', workFolder, false,
      kSheetOpenTimeoutMs))
      return { result: type, error: kNotOpened };
    const count = book.getExcelBaseInfoCount() || 0;
    const sheets = [];
    for (let index = 0; index < count; ++index) {
      const sheet = book.getExcelBaseInfoSheet(index);
      if (sheet && !sheet.isHidden) sheets.push(sheet);
    }
    const shown = sheets.find((sheet) => sheet.isSelected) || sheets[0];
    if (!shown || !book.loadSelectedSheetAndSelectedRowData()) return { result: type, error: kNotOpened };
    for (const sheet of sheets) {
      const tab = document.createElement('span');
      tab.className = sheet === shown ? 'sheet-tab shown' : 'sheet-tab';
      tab.textContent = sheet.sheetname;
      $('sheets').appendChild(tab);
    }
    $('sheets').hidden = false;

    // The loaded part of the sheet as one tile, its images drawn over it.
    const extent = book.getExcelSizeHasLoaded(shown.sheetIndex);
    if (!extent) return { result: type, error: kNotOpened };
    const width = Math.max(1, Math.min(extent.right - extent.left, kMaxTile));
    const height = Math.max(1, Math.min(extent.bottom - extent.top, kMaxTile));
    const pixels = new Uint8ClampedArray(width * height * 4);
    if (!book.getTileBitmapByOffset(shown.sheetIndex, 0, extent.left, extent.top, 0, 0, width, height, false, 1,
      width, height, pixels))
      return { result: type, error: kNotOpened };
    const overlays = [];
    const images = book.getImagesInfoByOffset(shown.sheetIndex, 1, extent.left, extent.top, extent.left + width,
      extent.top + height) || [];
    for (const image of images) {
      const w = image.right - image.left;
      const h = image.bottom - image.top;
      if (w <= 0 || h <= 0 || w > kMaxTile || h > kMaxTile) continue;
      const imagePixels = new Uint8ClampedArray(w * h * 4);
      if (book.getImageBitmapByImageID(shown.sheetIndex, image.id, image.zoom, image.rotation, image.left, image.top,
        image.right, image.bottom, w, h, imagePixels))
        overlays.push({ x: image.left - extent.left, y: image.top - extent.top, width: w, height: h,
          pixels: imagePixels });
    }
    drawCanvas('sheet-' + (shown.sheetIndex + 1), width, height, pixels, overlays);
    const cell = book.getDefaultSelectInfo(shown.sheetIndex);
    if (cell) {
      $('cell').textContent = cell.cellText;
      $('cell').hidden = false;
    }
    $('pageinfo').textContent = shown.sheetname;
    return { result: type, error: kOpened };
  }

  async function open() {
    // The document's working folder in the cache is named by its MD5.
    let workFolder = query.cachePath;
    try {
      workFolder = query.cachePath + '/' + (await PagrinUtils.fileMd5(query.filePath));
    } catch (error) {
      log('no working folder: ' + error.message);
    }
    common.doInit(workFolder, query.extractPath);
    let type = common.getPdfFileType(query.filePath, '', workFolder, query.extractPath);
    if (type !== kPdf) type = common.getOfficeFileType(query.filePath, '', workFolder, query.extractPath);
    let answer = { result: type, error: kUnknownType };
    if (type === kPdf) answer = openPdf(workFolder);
    else if (kWordKinds.includes(type)) answer = await openWord(type, workFolder);
    else if (kSheetKinds.includes(type)) answer = openSheet(type, workFolder);
    if (answer.error === kOpened) showStatus('', false);
    else if (answer.error === kPasswordNeeded) showStatus('This document is protected by a password.', true);
    else showStatus('This document cannot be opened.', true);
    log('open result ' + answer.result + ', error ' + answer.error);
    common.JsOpenFileResp(answer.result, answer.error);
  }

  // --- page commands ---

  let fullScreen = false;
  function setFullScreen(on) {
    fullScreen = on;
    $('fullscreen').textContent = on ? 'Exit full screen' : 'Full screen';
  }
  $('fullscreen').addEventListener('click', () => {
    setFullScreen(!fullScreen);
    corvane.sendPageCommand(String(fullScreen ? kFullScreen : kNormal));
  });
  $('openwith').addEventListener('click', () => corvane.sendPageCommand(String(kOpenWithOtherApp)));

  // The document window calls in: 997 when the pointer nears the top edge in
  // full screen (the title bar comes back), 998 on Esc (full screen ends).
  // The page answers with the command that does it.
  window.PagrinCallJs = function (code) {
    if (code === kFullScreenTitleShown && fullScreen) {
      corvane.sendPageCommand(String(kFullScreenTitleShown));
    } else if (code === kNormal) {
      setFullScreen(false);
      corvane.sendPageCommand(String(kNormal));
    }
  };

  // The viewer's bridge answers its two checks: a sync call and a busy-work call.
  log('bridge ' + (corvane.syncNativeCall('doSyncWork', '') === 'result' ? 'ready' : 'silent'));
  corvane.nativeCall('doBusyWork', [2019, 'orm', { Hollund: query.version }])
    .then((answer) => log('busy work answered ' + JSON.stringify(answer)));

  open().catch((error) => {
    showStatus('This document cannot be opened.', true);
    log('open failed: ' + error.message);
    common.JsOpenFileResp(0, kNotOpened);
  });
})();
