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

  // RFC 1321 over a Uint8Array; lower-case hexadecimal.
  function md5(bytes) {
    const shifts = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
    const sines = new Uint32Array(64);
    for (let i = 0; i < 64; ++i) sines[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32);
    const length = bytes.length;
    const padded = new Uint8Array((((length + 8) >>> 6) + 1) * 64);
    padded.set(bytes);
    padded[length] = 0x80;
    const view = new DataView(padded.buffer);
    view.setUint32(padded.length - 8, (length * 8) >>> 0, true);
    view.setUint32(padded.length - 4, Math.floor(length / 0x20000000), true);
    const state = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476];
    for (let block = 0; block < padded.length; block += 64) {
      let [a, b, c, d] = state;
      for (let i = 0; i < 64; ++i) {
        let f, g;
        if (i < 16) [f, g] = [(b & c) | (~b & d), i];
        else if (i < 32) [f, g] = [(d & b) | (~d & c), (5 * i + 1) % 16];
        else if (i < 48) [f, g] = [b ^ c ^ d, (3 * i + 5) % 16];
        else [f, g] = [c ^ (b | ~d), (7 * i) % 16];
        const s = shifts[(i >> 4) * 4 + (i % 4)];
        const sum = (a + f + sines[i] + view.getUint32(block + g * 4, true)) | 0;
        [a, d, c] = [d, c, b];
        b = (b + ((sum << s) | (sum >>> (32 - s)))) | 0;
      }
      state[0] = (state[0] + a) | 0;
      state[1] = (state[1] + b) | 0;
      state[2] = (state[2] + c) | 0;
      state[3] = (state[3] + d) | 0;
    }
    let hex = '';
    for (const word of state)
      for (let i = 0; i < 4; ++i) hex += ((word >>> (8 * i)) & 255).toString(16).padStart(2, '0');
    return hex;
  }

  function fileUrl(path) {
    const absolute = path.startsWith('/') ? path : '/' + path;
    return 'file://' + absolute.split('/').map((part) => encodeURIComponent(part).replace(/%3A/g, ':')).join('/');
  }

  // The viewer turns the runtime's web security off: the page reads local files.
  async function fileMd5(path) {
    const response = await fetch(fileUrl(path));
    if (!response.ok) throw new Error('cannot read ' + path);
    return md5(new Uint8Array(await response.arrayBuffer()));
  }

  const pause = (ms) => new Promise((done) => setTimeout(done, ms));

  return { readQuery, md5, fileMd5, pause };
})();
