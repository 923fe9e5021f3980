// Helpers of the viewer page: the values of its address and the MD5 of a
// local file (the name of the document's working folder in the cache).
'use strict';
var PagrinUtils = (function () {
  // The viewer writes every path URL-encoded, backslashes turned to slashes.
  function readQuery(search) {
    const query = new URLSearchParams(search);
    return {
      filePath: query.get('filepath') || '',
      reportPath: query.get('report_file_path') || '',
      extractPath: query.get('extract_path') || '',
      cachePath: query.get('cache_path') || '',
      reportId: Number(query.get('idkey_id') || 0),
      version: Number(query.get('pagrins_version') || 0),
      lang: query.get('lang') || 'en',
    };
  }

  // RFC 1321, fed a piece at a time, so that a document is hashed as its
  // bytes arrive and never held whole.
  const kShifts = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
  const kSines = new Int32Array(64);
  for (let i = 0; i < 64; ++i) kSines[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32) | 0;
  const kWordOf = new Uint8Array(64);
  const kShiftOf = new Uint8Array(64);
  for (let i = 0; i < 64; ++i) {
    kWordOf[i] = i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
    kShiftOf[i] = kShifts[(i >> 4) * 4 + (i % 4)];
  }

  class Md5 {
    constructor() {
      this.state = Int32Array.of(0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476);
      this.words = new Int32Array(16);
      this.partial = new Uint8Array(64); // the bytes short of a whole block
      this.partialLength = 0;
      this.length = 0; // bytes fed so far
    }

    update(bytes) {
      let at = 0;
      if (this.partialLength > 0) {
        at = Math.min(64 - this.partialLength, bytes.length);
        this.partial.set(bytes.subarray(0, at), this.partialLength);
        this.partialLength += at;
        if (this.partialLength === 64) {
          this.block(this.partial, 0);
          this.partialLength = 0;
        }
      }
      if (this.partialLength === 0) {
        for (; at + 64 <= bytes.length; at += 64) this.block(bytes, at);
        this.partial.set(bytes.subarray(at), 0);
        this.partialLength = bytes.length - at;
      }
      this.length += bytes.length;
    }

    block(bytes, at) {
      const x = this.words;
      for (let i = 0; i < 16; ++i, at += 4)
        x[i] = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
      const state = this.state;
      let a = state[0];
      let b = state[1];
      let c = state[2];
      let d = state[3];
      for (let i = 0; i < 64; ++i) {
        let f;
        if (i < 16) f = (b & c) | (~b & d);
        else if (i < 32) f = (d & b) | (~d & c);
        else if (i < 48) f = b ^ c ^ d;
        else f = c ^ (b | ~d);
        const sum = (a + f + kSines[i] + x[kWordOf[i]]) | 0;
        const s = kShiftOf[i];
        a = d;
        d = c;
        c = b;
        b = (b + ((sum << s) | (sum >>> (32 - s)))) | 0;
      }
      state[0] += a;
      state[1] += b;
      state[2] += c;
      state[3] += d;
    }

    // The digest in lower-case hexadecimal; the hash is spent.
    hex() {
      const length = this.length;
      const tail = new Uint8Array((this.partialLength < 56 ? 64 : 128) - this.partialLength);
      tail[0] = 0x80;
      const view = new DataView(tail.buffer);
      view.setUint32(tail.length - 8, (length * 8) >>> 0, true);
      view.setUint32(tail.length - 4, Math.floor(length / 0x20000000), true);
      this.update(tail);
      let hex = '';
      for (const word of this.state)
        for (let i = 0; i < 4; ++i) hex += ((word >>> (8 * i)) & 255).toString(16).padStart(2, '0');
      return hex;
    }
  }

  function md5(bytes) {
    const hash = new Md5();
    hash.update(bytes);
    return hash.hex();
  }

  function fileUrl(path) {
    const absolute = path.startsWith('/') ? path : '/' + path;
    return 'file://' + absolute.split('/').map((part) => encodeURIComponent(part).replace(/%3A/g, ':')).join('/');
  }

  // The largest document that gets a working folder: the runtime never handed
  // the page a larger file whole. A body that goes past it (a device or a
  // FIFO that never ends) is not read further.
  const kLargestNamedDocument = 2 ** 31 - 1;

  // The viewer turns the runtime's web security off: the page reads local
  // files. The body is hashed as it streams in, within `limit` bytes.
  async function fileMd5(path, limit = kLargestNamedDocument) {
    const response = await fetch(fileUrl(path));
    if (!response.ok) throw new Error('cannot read ' + path);
    const reader = response.body.getReader();
    const hash = new Md5();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return hash.hex();
      if (value.length > limit - hash.length) {
        reader.cancel();
        throw new Error(path + ' is larger than ' + limit + ' bytes');
      }
      hash.update(value);
    }
  }

  const pause = (ms) => new Promise((done) => setTimeout(done, ms));

  return { readQuery, md5, fileMd5, pause };
})();
