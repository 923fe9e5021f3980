// The fake web runtime's renderer: it loads a page as a browser would and
// runs the page's own scripts. Arguments: the page address and the folder
// where the drawing surfaces are presented. Everything comes through the
// runtime library (PageRun.cpp) over two inherited sockets:
//   fd 4  requests of the page, one JSON line each, answered by one line:
//         fetch (served by the viewer's scheme handler), page command,
//         sync and async native call, record (a line in calls.jsonl);
//   fd 5  what the runtime does to the page: run a script in it (the
//         viewer's ExecuteJavaScript), a user's click on an element, unload.
// The page sees only what a page of this runtime has: a small DOM, timers,
// fetch (the viewer's scheme; file: too, since the viewer turns web security
// off, its body streamed as an engine streams it), the bridge `corvane` for
// page commands and native calls, 2D canvases, and `require` for native
// add-ons alone (node-on-web), no node module.
'use strict';
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const vm = require('node:vm');
const { ReadableStream } = require('node:stream/web');

const [address, outFolder] = process.argv.slice(2);
const kRequestFd = 4;
const kEventFd = 5;

// --- the runtime library, over fd 4 ---

let pendingInput = '';
function ask(request) {
  fs.writeSync(kRequestFd, JSON.stringify(request) + '\n');
  const chunk = Buffer.alloc(65536);
  for (;;) {
    const end = pendingInput.indexOf('\n');
    if (end >= 0) {
      const line = pendingInput.slice(0, end);
      pendingInput = pendingInput.slice(end + 1);
      return JSON.parse(line);
    }
    const n = fs.readSync(kRequestFd, chunk, 0, chunk.length, null);
    if (n <= 0) throw new Error('the runtime went away');
    pendingInput += chunk.toString('utf8', 0, n);
  }
}

function record(entry) {
  ask({ op: 'record', entry });
}

// --- a small DOM ---

class Element {
  constructor(tag, attributes = {}) {
    this.tagName = tag.toUpperCase();
    this.attributes = { ...attributes };
    this.children = [];
    this.parentNode = null;
    this.style = {};
    this.listeners = {};
    this.ownText = '';
  }
  get id() { return this.attributes.id || ''; }
  set id(value) { this.attributes.id = String(value); }
  get className() { return this.attributes.class || ''; }
  set className(value) { this.attributes.class = String(value); }
  get hidden() { return 'hidden' in this.attributes; }
  set hidden(value) {
    if (value) this.attributes.hidden = '';
    else delete this.attributes.hidden;
  }
  get textContent() { return this.ownText + this.children.map((c) => c.textContent).join(''); }
  set textContent(value) {
    for (const child of this.children) child.parentNode = null;
    this.children = [];
    this.ownText = String(value);
  }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  setAttribute(name, value) { this.attributes[name] = String(value); }
  appendChild(child) {
    if (child.parentNode) child.parentNode.removeChild(child);
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  removeChild(child) {
    this.children = this.children.filter((c) => c !== child);
    child.parentNode = null;
    return child;
  }
  addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); }
  dispatch(type) {
    const event = { type, target: this, preventDefault() {} };
    for (const listener of this.listeners[type] || []) listener.call(this, event);
  }
  walk(visit) {
    if (visit(this)) return true;
    return this.children.some((c) => c.walk(visit));
  }
}

// The runtime presents a canvas once the task that drew into it has ended.
let canvasCount = 0;
class Canvas extends Element {
  constructor(attributes) {
    super('canvas', attributes);
    this.width = Number(attributes.width || 300);
    this.height = Number(attributes.height || 150);
    this.serial = ++canvasCount;
    this.pixels = null;
    this.presentQueued = false;
  }
  getContext(kind) {
    if (kind !== '2d') return null;
    const canvas = this;
    return {
      canvas,
      createImageData: (w, h) => new ImageData(w, h),
      putImageData(image, dx = 0, dy = 0) { canvas.put(image, Math.trunc(dx), Math.trunc(dy)); },
    };
  }
  put(image, dx, dy) {
    const size = this.width * this.height * 4;
    if (!this.pixels || this.pixels.length !== size) this.pixels = new Uint8ClampedArray(size);
    for (let y = 0; y < image.height; ++y) {
      const ty = y + dy;
      if (ty < 0 || ty >= this.height) continue;
      const x0 = Math.max(0, -dx);
      const x1 = Math.min(image.width, this.width - dx);
      if (x1 <= x0) continue;
      const from = (y * image.width + x0) * 4;
      this.pixels.set(image.data.subarray(from, from + (x1 - x0) * 4), (ty * this.width + x0 + dx) * 4);
    }
    if (!this.presentQueued) {
      this.presentQueued = true;
      setImmediate(() => this.present());
    }
  }
  present() {
    this.presentQueued = false;
    const file = path.join(outFolder, `canvas-${this.serial}.rgba`);
    fs.writeFileSync(file, this.pixels);
    record({ call: 'Canvas', id: this.id, serial: this.serial, width: this.width, height: this.height, file });
  }
}

class ImageData {
  constructor(a, b, c) {
    if (typeof a === 'number') {
      this.width = a;
      this.height = b;
      this.data = new Uint8ClampedArray(a * b * 4);
    } else {
      this.data = a;
      this.width = b;
      this.height = c === undefined ? a.length / 4 / b : c;
    }
  }
}

function parseHtml(text, root) {
  const voidTags = new Set(['meta', 'link', 'br', 'img', 'input', 'hr']);
  const stack = [root];
  const tag = /<!--[\s\S]*?-->|<!DOCTYPE[^>]*>|<\/([a-zA-Z0-9]+)\s*>|<([a-zA-Z0-9]+)((?:\s+[^\s=>]+(?:="[^"]*")?)*)\s*\/?>/g;
  let at = 0;
  const addText = (t) => {
    if (t.trim()) stack[stack.length - 1].ownText += t.trim();
  };
  for (let m; (m = tag.exec(text));) {
    addText(text.slice(at, m.index));
    at = tag.lastIndex;
    if (m[1]) {
      if (stack.length > 1) stack.pop();
    } else if (m[2]) {
      const attributes = {};
      for (const a of (m[3] || '').matchAll(/([^\s=>]+)(?:="([^"]*)")?/g)) attributes[a[1]] = a[2] === undefined ? '' : a[2];
      const name = m[2].toLowerCase();
      const element = name === 'canvas' ? new Canvas(attributes) : new Element(name, attributes);
      stack[stack.length - 1].appendChild(element);
      if (name === 'script') {
        // A script's text is taken whole, up to its end tag.
        const end = text.indexOf('</script>', at);
        element.ownText = text.slice(at, end < 0 ? text.length : end);
        at = end < 0 ? text.length : end + '</script>'.length;
        tag.lastIndex = at;
      } else if (!voidTags.has(name)) {
        stack.push(element);
      }
    }
  }
  addText(text.slice(at));
}

// --- loading ---

function resolve(relative, base) {
  try {
    return new URL(relative, base).href;
  } catch {
    return relative;  // an address URL cannot parse is asked for as it stands
  }
}

function fetchBytes(url) {
  if (url.startsWith('file:')) {
    // The viewer turns the runtime's web security off: its pages read local files.
    return { ok: true, mime: '', data: fs.readFileSync(new URL(url)) };
  }
  const answer = ask({ op: 'fetch', url });
  return { ok: answer.ok, mime: answer.mime || '', data: Buffer.from(answer.data || '', 'base64') };
}

// --- the page's fetch ---

// File reads of the page's fetches still in node's pool. One of them may
// never end (a FIFO nobody writes to, a terminal), and node's exit waits for
// its pool: a page unloaded with such a read in flight ends at once.
let fileReadsInFlight = 0;
async function fileRead(promise) {
  ++fileReadsInFlight;
  try {
    return await promise;
  } finally {
    --fileReadsInFlight;
  }
}

const kFileChunk = 64 * 1024;

async function readChunk(file) {
  const chunk = Buffer.allocUnsafe(kFileChunk);
  const { bytesRead } = await fileRead(file.read(chunk, 0, chunk.length, null));
  return chunk.subarray(0, bytesRead);
}

// A response whose body is `body`, read as a stream or whole.
function response(ok, body) {
  const whole = async () => {
    const parts = [];
    const reader = body.getReader();
    for (let part; !(part = await reader.read()).done;) parts.push(part.value);
    return Buffer.concat(parts);
  };
  return {
    ok,
    body,
    arrayBuffer: async () => {
      const bytes = await whole();
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
    },
    text: async () => (await whole()).toString('utf8'),
  };
}

// A file: address as an engine serves it: opened and read without holding
// up the page, the body a stream that reads the file a chunk at a time as the
// page takes it, so that a device that never ends costs one chunk. The first
// read comes before the answer: a folder fails the fetch.
async function fileResponse(url) {
  const file = await fileRead(fs.promises.open(new URL(url), 'r'));
  let first;
  try {
    first = await readChunk(file);
  } catch (error) {
    await file.close();
    throw error;
  }
  const body = new ReadableStream({
    async pull(controller) {
      let chunk = first;
      first = null;
      try {
        if (!chunk) chunk = await readChunk(file);
      } catch (error) {
        await file.close();
        controller.error(new TypeError('Failed to read ' + url + ': ' + error.message));
        return;
      }
      if (chunk.length === 0) {
        await file.close();
        controller.close();
        return;
      }
      controller.enqueue(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.length));
    },
    async cancel() {
      await file.close();
    },
  }, { highWaterMark: 0 });
  return response(true, body);
}

const documentRoot = new Element('html');
const document = {
  documentElement: documentRoot,
  get body() { return this.find((e) => e.tagName === 'BODY') || documentRoot; },
  get title() {
    const t = this.find((e) => e.tagName === 'TITLE');
    return t ? t.textContent : '';
  },
  find(test) {
    let found = null;
    documentRoot.walk((e) => (test(e) ? ((found = e), true) : false));
    return found;
  },
  getElementById(id) { return this.find((e) => e.id === id); },
  createElement(name) { return name.toLowerCase() === 'canvas' ? new Canvas({}) : new Element(name); },
};

const windowListeners = {};
const page = {
  document,
  location: { href: address, search: address.includes('?') ? address.slice(address.indexOf('?')) : '' },
  URL,
  URLSearchParams,
  TextDecoder,
  ImageData,
  Promise,
  setTimeout,
  clearTimeout,
  setInterval,
  clearInterval,
  queueMicrotask,
  console: {
    log: (...a) => record({ call: 'PageConsole', text: a.join(' ') }),
    error: (...a) => record({ call: 'PageConsole', error: true, text: a.join(' ') }),
  },
  addEventListener(type, listener) { (windowListeners[type] = windowListeners[type] || []).push(listener); },
  fetch(url) {
    const target = resolve(url, address);
    if (target.startsWith('file:')) {
      return fileResponse(target).catch((error) => {
        throw new TypeError('Failed to fetch ' + url + ': ' + error.message);
      });
    }
    return new Promise((done, fail) => {
      try {
        const got = fetchBytes(target);
        done(response(got.ok, new ReadableStream({
          start(controller) {
            controller.enqueue(new Uint8Array(got.data.buffer, got.data.byteOffset, got.data.length));
            controller.close();
          },
        })));
      } catch (error) {
        fail(new TypeError('Failed to fetch ' + url + ': ' + error.message));
      }
    });
  },
  // The runtime's bridge to the viewer's web-view handler.
  corvane: {
    sendPageCommand(text) { ask({ op: 'command', text: String(text) }); },
    syncNativeCall(name, argument) { return ask({ op: 'sync_call', name, arg: String(argument) }).result; },
    nativeCall(name, args) {
      return new Promise((done) => setImmediate(() => done(ask({ op: 'native_call', name, args }).result)));
    },
  },
  // Node on the web, as the viewer switches it on, but for native add-ons
  // only: a page gets no node module of any kind.
  require(name) {
    const file = String(name).endsWith('.node') ? String(name) : String(name) + '.node';
    if (!path.isAbsolute(file) || !fs.existsSync(file)) throw new Error(`Cannot find module '${name}'`);
    return require(file);
  },
};
page.window = page;
page.self = page;
const context = vm.createContext(page);

function runScript(code, name) {
  try {
    vm.runInContext(code, context, { filename: name });
  } catch (error) {
    record({ call: 'PageError', where: name, message: String(error && error.stack ? error.stack : error) });
  }
}

process.on('uncaughtException', (error) => record({ call: 'PageError', message: String(error.stack || error) }));
process.on('unhandledRejection', (error) => record({ call: 'PageError', message: String((error && error.stack) || error) }));

const html = fetchBytes(address);
if (html.ok) {
  parseHtml(html.data.toString('utf8'), documentRoot);
  const loaded = [];
  documentRoot.walk((e) => {
    if (e.tagName === 'LINK' && e.getAttribute('rel') === 'stylesheet') loaded.push(['style', e]);
    if (e.tagName === 'SCRIPT') loaded.push(['script', e]);
    return false;
  });
  for (const [kind, e] of loaded) {
    if (kind === 'style') {
      fetchBytes(resolve(e.getAttribute('href'), address));
    } else if (e.getAttribute('src') !== null) {
      const url = resolve(e.getAttribute('src'), address);
      const got = fetchBytes(url);
      if (got.ok) runScript(got.data.toString('utf8'), url);
      else record({ call: 'PageError', where: url, message: 'not served' });
    } else {
      runScript(e.ownText, address);
    }
  }
  for (const type of ['DOMContentLoaded', 'load'])
    for (const listener of windowListeners[type] || []) listener.call(page, { type });
  record({ call: 'PageLoaded', title: document.title });
}

// --- what the runtime does to the page ---

function unload() {
  // node's own exit would wait for a file read that may never end.
  if (fileReadsInFlight > 0) process.kill(process.pid, 'SIGKILL');
  process.exit(0);
}

const events = new net.Socket({ fd: kEventFd, readable: true, writable: false });
let eventText = '';
events.on('data', (data) => {
  eventText += data.toString('utf8');
  for (let end; (end = eventText.indexOf('\n')) >= 0;) {
    const event = JSON.parse(eventText.slice(0, end));
    eventText = eventText.slice(end + 1);
    if (event.op === 'script') {
      runScript(event.code, 'ExecuteJavaScript');
    } else if (event.op === 'click') {
      const target = document.getElementById(event.id);
      record({ call: 'PageClick', id: event.id, found: !!target });
      if (target) target.dispatch('click');
    } else if (event.op === 'unload') {
      unload();
    }
  }
});
// The runtime gone: so is its page.
events.on('end', unload);
events.on('error', unload);
