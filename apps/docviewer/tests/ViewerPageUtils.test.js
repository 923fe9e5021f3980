// The viewer page's Common/utils.js under node, in a context of its own as
// the page has it: the MD5 that names a document's working folder, taken
// from a fetched body that streams in pieces, against node's own MD5.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const vm = require('node:vm');

// The page's helpers with a fetch that answers every address with the body
// `bodyFor(url)` makes.
function pageUtils(bodyFor) {
  const context = vm.createContext({
    URLSearchParams,
    setTimeout,
    fetch: async (url) => new Response(bodyFor(url)),
  });
  vm.runInContext(fs.readFileSync(process.env.VIEWER_PAGE_UTILS, 'utf8'), context);
  return context.PagrinUtils;
}

// `bytes` in pieces of the sizes given, taken in turn.
function piecesOf(bytes, sizes) {
  let at = 0;
  let turn = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      const size = sizes[turn++ % sizes.length];
      controller.enqueue(bytes.slice(at, at + size));
      at += size;
    },
  }, { highWaterMark: 0 });
}

// A body that never ends, as a device gives it. It fails once `guard` bytes
// were taken, so that a page that reads it whole fails here rather than
// filling the memory.
function endless(pulled, guard) {
  const piece = new Uint8Array(64 * 1024);
  return new ReadableStream({
    pull(controller) {
      if (pulled.bytes >= guard) return controller.error(new Error('read past the guard'));
      pulled.bytes += piece.length;
      controller.enqueue(piece);
    },
  }, { highWaterMark: 0 });
}

const reference = (bytes) => crypto.createHash('md5').update(bytes).digest('hex');

test('a body is named by its MD5 however it is cut, up to the limit and not past it', async () => {
  const limit = 70000;
  const bytes = crypto.randomBytes(limit + 1);
  // Lengths about the block (64) and the length field (56), and the limit.
  const lengths = [0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4099, limit];
  const cuts = [[1], [7, 64], [63, 1, 65], [65536]];
  for (const length of lengths) {
    for (const sizes of cuts) {
      const utils = pageUtils(() => piecesOf(bytes.subarray(0, length), sizes));
      assert.equal(await utils.fileMd5('/doc.pdf', limit), reference(bytes.subarray(0, length)),
        `${length} bytes cut as ${sizes}`);
    }
  }

  // One byte more is refused, and so is a body that never ends, which is
  // read no further than a piece past the limit.
  const over = pageUtils(() => piecesOf(bytes, [65536]));
  await assert.rejects(over.fileMd5('/doc.pdf', limit), /\/doc\.pdf is larger than 70000 bytes/);
  const pulled = { bytes: 0 };
  const device = pageUtils(() => endless(pulled, 64 * 1024 * 1024));
  await assert.rejects(device.fileMd5('/dev/zero', limit), /\/dev\/zero is larger than 70000 bytes/);
  assert.ok(pulled.bytes <= limit + 64 * 1024, `${pulled.bytes} bytes read`);
});
