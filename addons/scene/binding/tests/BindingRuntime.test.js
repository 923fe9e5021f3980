// The binding runtime under the real node, through a test add-on of its own
// classes: Widget and Gizmo (a Widget) on the never-installed TestBase, and
// Gadget beside them. Run as `node --expose-gc`, with the add-on's path in
// SCENE_BINDING_TEST_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const zlib = require('node:zlib');

const addonPath = process.env.SCENE_BINDING_TEST_ADDON;
const addon = require(addonPath);
addon.install(false);

// One full collection, then one turn of the loop for V8's second weak pass.
async function collect() {
  globalThis.gc();
  await new Promise((resolve) => setImmediate(resolve));
}

test('a method finds its native object only through a receiver of its class or a subclass', () => {
  const widget = addon.makeWidget(7);
  const gizmo = addon.makeGizmo(9);
  const gadget = addon.makeGadget();
  const id = Object.getPrototypeOf(widget).id;
  const kind = Object.getPrototypeOf(gadget).kind;
  const WidgetClass = widget.constructor;
  const rows = [
    ['a Widget', id, widget, 7],
    ['a Gizmo, whose type lists Widget', id, gizmo, 9],
    ['a Gadget', id, gadget, null],
    ['a plain object', id, {}, null],
    ['the prototype itself', id, Object.getPrototypeOf(widget), null],
    ['an object made by the class constructor', id, new WidgetClass(), null],
    ['an object whose prototype is a Widget', id, Object.create(widget), null],
    ["another add-on's object with internal fields", id, zlib.createDeflate()._handle, null],
    ['a number', id, 5, null],
    ['undefined', id, undefined, null],
    ['Gadget.kind on a Gadget', kind, gadget, 'gadget'],
    ['Gadget.kind on a Widget', kind, widget, null],
  ];
  for (const [what, method, receiver, expected] of rows) {
    assert.equal(method.call(receiver), expected, what);
  }
  assert.equal(widget.label, 'widget 7');
  assert.equal(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(widget), 'label'), undefined);
});

test('installed classes are named, not global, and their methods cannot be deleted', () => {
  const widget = addon.makeWidget(1);
  assert.equal(widget.constructor.name, 'Widget');
  assert.equal(addon.makeGizmo(2).constructor.name, 'Gizmo');
  assert.ok(addon.makeGizmo(2) instanceof widget.constructor, 'Gizmo inherits the installed Widget class');
  assert.equal(globalThis.Widget, undefined);
  const prototype = Object.getPrototypeOf(widget);
  assert.equal(Reflect.deleteProperty(prototype, 'id'), false);
  assert.equal(typeof prototype.id, 'function');
});

test('type records list every ancestor once, and installing again changes nothing', () => {
  const expected = {
    Widget: ['TestBase', 'ky::BindingBase'],
    Gizmo: ['Widget', 'TestBase', 'ky::BindingBase'],
    Gadget: ['ky::BindingBase'],
  };
  const before = addon.makeWidget(1).constructor;
  for (let round = 0; round < 2; ++round) {
    for (const [name, parents] of Object.entries(expected)) assert.deepEqual(addon.typeParents(name), parents, name);
    addon.install(true);  // with a method the first install did not have
  }
  const after = addon.makeWidget(2);
  assert.equal(after.constructor, before);
  assert.equal(after.extra, undefined);
});

test('collection deletes native objects in two weak passes and returns their external memory', async () => {
  await collect();
  await collect();
  const destroyedBefore = addon.destroyedCount();
  const wrappedBefore = addon.wrappedCount();
  const memoryBefore = addon.externalMemory();
  let kept = [addon.makeWidget(1), addon.makeGizmo(2), addon.makeGadget()];
  assert.equal(addon.externalMemory() - memoryBefore, 48 + 56 + 32);
  assert.equal(addon.wrappedCount() - wrappedBefore, 3);
  (() => {
    for (let i = 0; i < 100; ++i) addon.makeWidget(i);
  })();
  await collect();
  assert.equal(addon.destroyedCount() - destroyedBefore, 100);
  assert.equal(kept[0].id(), 1, 'objects still referenced survive');
  kept = null;
  await collect();
  assert.equal(addon.destroyedCount() - destroyedBefore, 103);
  assert.equal(addon.wrappedCount(), wrappedBefore);
  assert.equal(addon.externalMemory(), memoryBefore);
});

test('a creation result sets id, and buffer with memoryID only for a handler with a block', () => {
  const rows = [
    // [handler, size, keys, id]
    [0, 16, ['id'], 0],
    [0x1000, 0, ['id'], 0x1000],
    [0x2000, 24, ['id', 'buffer', 'memoryID'], 0x2000],
    [0xfffff000, 8, ['id', 'buffer', 'memoryID'], 4294963200],
  ];
  for (const [handler, size, keys, id] of rows) {
    const owner = addon.makeOwner(handler, size, 5);
    // An owner is a Widget, whose accessor `label` is an own property too.
    assert.deepEqual(Object.keys(owner).filter((key) => key !== 'label'), keys, `handler ${handler} size ${size}`);
    assert.equal(owner.id, id);
    if (owner.buffer) {
      assert.ok(owner.buffer instanceof ArrayBuffer);
      assert.deepEqual([...new Uint8Array(owner.buffer)], Array.from({ length: size }, (_, i) => 5 + i));
      assert.equal(typeof owner.memoryID, 'number');
      assert.notEqual(addon.blockAddress(owner.memoryID), null);
    }
  }
});

test('a kept buffer outlives its owner, and its block goes with the buffer', async () => {
  await collect();
  let owner = addon.makeOwner(0x1000, 100, 3);
  let buffer = owner.buffer;
  const memoryId = owner.memoryID;
  const destroyed = addon.destroyedCount();
  owner = null;
  await collect();
  assert.equal(addon.destroyedCount(), destroyed + 1, 'the owner was collected');
  assert.notEqual(addon.blockAddress(memoryId), null, 'the buffer still holds the block');
  let bytes = new Uint8Array(buffer);
  assert.deepEqual([...bytes], Array.from({ length: 100 }, (_, i) => 3 + i));
  bytes.fill(0xee);
  assert.ok(bytes.every((b) => b === 0xee));
  buffer = bytes = null;
  // V8 frees backing stores as it sweeps, possibly off the JavaScript thread.
  for (let round = 0; round < 10 && addon.blockAddress(memoryId) !== null; ++round) await collect();
  assert.equal(addon.blockAddress(memoryId), null);
});

test('a reused block gets a fresh ArrayBuffer, and one block may back two at once', async () => {
  let owner = addon.makeOwner(0x1000, 64, 9);
  const oldId = owner.memoryID;
  const oldAddress = addon.blockAddress(oldId);
  owner = null;
  for (let round = 0; round < 10 && addon.blockAddress(oldId) !== null; ++round) await collect();
  assert.equal(addon.blockAddress(oldId), null);

  const reused = addon.makeOwner(0x2000, 64, 0);
  assert.equal(addon.blockAddress(reused.memoryID), oldAddress, 'the allocator hands the same block out again');
  assert.notEqual(reused.memoryID, oldId);
  const first = new Uint8Array(reused.buffer);
  const second = new Uint8Array(addon.bufferOverBlock(reused.memoryID));
  first[10] = 0x5a;
  assert.equal(second[10], 0x5a);
  assert.equal(second.length, 64);
});

test('string properties carry every UTF-8 byte, NULs included', () => {
  const object = {};
  addon.setString(object, 'version', 'a\u0000b\u20ac');
  assert.equal(object.version, 'a\u0000b\u20ac');
});

test("the runtime's checks end the process, also in an optimised build", () => {
  const rows = [
    ['wrapTwice', 'v8MemoryAdjustSize_ == 0'],
    ['wrapPlainObject', 'object->InternalFieldCount() > 0'],
    ['resultWithoutData', 'result.data != nullptr'],
  ];
  for (const [call, expression] of rows) {
    const child = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(addonPath)}).${call}()`], {
      encoding: 'utf8',
    });
    assert.equal(child.signal, 'SIGABRT', `${call}: ${child.stderr}`);
    assert.match(child.stderr, new RegExp(`Assertion \`${expression.replace(/[()>]/g, '\\$&')}' failed`), call);
  }
});

test('each Worker has classes of its own, and its end deletes what it still wraps', async () => {
  // The count is the process's: collect this thread's garbage of earlier cases first, so that
  // none of it is deleted while the Worker runs and counted as the Worker's.
  await collect();
  const before = addon.destroyedAnywhereCount();
  const worker = new Worker(
    `
    const { parentPort } = require('node:worker_threads');
    const addon = require(${JSON.stringify(addonPath)});
    addon.install(false);
    globalThis.kept = Array.from({ length: 10 }, (_, i) => addon.makeOwner(0x1000 * (i + 1), 32, i));
    const gizmo = addon.makeGizmo(4);
    parentPort.postMessage({
      id: Object.getPrototypeOf(gizmo).id.call(gizmo),
      foreign: Object.getPrototypeOf(gizmo).id.call({}),
      parents: addon.typeParents('Gizmo'),
      wrapped: addon.wrappedCount(),
    });
    `,
    { eval: true },
  );
  const [message] = await Promise.all([
    new Promise((resolve) => worker.once('message', resolve)),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.deepEqual(message, { id: 4, foreign: null, parents: ['Widget', 'TestBase', 'ky::BindingBase'], wrapped: 11 });
  assert.equal(addon.destroyedAnywhereCount() - before, 11, "the Worker's objects went with its environment");
});
