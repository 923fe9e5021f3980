// Hostile arguments to the Engine: counts that would make one call allocate
// and clear gigabytes are refused (the object comes back with id 0, as for a
// count of 0), just inside each bound the object is made; an engine whose
// worker threads cannot start throws an Error and leaves nothing running.
// Run as `node --expose-gc`, with the add-ons' paths in SCENE_LOGIC_ADDON and
// SCENE_ENGINE_TEST_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const testAddon = require(process.env.SCENE_ENGINE_TEST_ADDON);

// Every engine made here stays referenced to the end: a collected engine joins
// its worker threads, which would change the thread counts measured below.
const engines = [];

// [what, make(engine, n), the largest n made, its buffer's byte length]
const BOUNDS = [
  ['a command buffer of n bytes', (e, n) => e.createMatrixFlowCommandBuffer(n), 64 * 2 ** 20, 64 * 2 ** 20],
  ['a controller of n layers', (e, n) => e.createAnimatorControllerModel(n), 1024, 4 + 12 * 1024],
  ['a controller state of n entries', (e, n) => e.createAnimatorControllerStateModel(n), 4096, 12 + 20 * 4096],
  ['a skinning component of n joints', (e, n) => e.createComponent(3, n), 65536, 4 + 72 * 65536],
  ['an animator of n clip entries', (e, n) => e.createComponent(2, n, 1), 4096, 12 * 4096 + 4],
  ['an animator of n entities', (e, n) => e.createComponent(2, 1, n), 65536, 12 + 4 * 65536],
];

test('counts past their bound give the refused object; the bound itself is made', () => {
  const engine = sceneLogic.getEngine();
  engines.push(engine);
  for (const [what, make, largest, bytes] of BOUNDS) {
    // Past the bound, the values a script might pass through ToUint32 (-5 is
    // 2^32 - 5), and the counts whose sizes wrap 32 bits.
    for (const n of [largest + 1, 0xFFFFFFFF, -5, 357913941, 59652323, 2 ** 31].filter((v) => v >>> 0 > largest)) {
      const refused = make(engine, n);
      // (Only numbers are compared: a message that printed a buffer of
      // 64 MiB would take longer than the test.)
      assert.deepEqual([refused.id, typeof refused.buffer], [0, 'undefined'], `${what}, n = ${n}`);
    }
    const made = make(engine, largest);
    assert.notEqual(made.id, 0, `${what}, n = ${largest}`);
    assert.equal(made.buffer.byteLength, bytes, `${what}, n = ${largest}`);
  }
});

function threadCount() {
  return Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
}

test('an engine whose worker threads cannot start throws, and leaves no thread behind', () => {
  engines.push(testAddon.getEngine());  // the process's own threads for engines are up
  // Whatever the collector would free meanwhile is freed before the count.
  global.gc();
  const before = threadCount();
  // The first thread refused, or the third after two started.
  for (const started of [0, 2, 3]) {
    assert.throws(() => testAddon.getEngineStartingThreads(started),
      { name: 'Error', message: /^cannot start the engine's worker threads: thread start refused/ }, `after ${started}`);
    assert.equal(threadCount(), before, `the ${started} started threads were joined`);
  }
  // With all four started, the engine works as any other.
  const engine = testAddon.getEngineStartingThreads(4);
  engines.push(engine);
  assert.equal(threadCount(), before + 4);
  const entities = engine.createEntity(true, 2);
  assert.notEqual(entities.id, 0);
});
