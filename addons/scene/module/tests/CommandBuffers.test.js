// MatrixFlow command buffers from JavaScript: createMatrixFlowCommandBuffer,
// the stream written through `buffer`, `execute` and its result codes, the
// products and inverses against numpy, and collection destroying the buffer.
// Run as `node --expose-gc`, with the add-ons' paths in SCENE_LOGIC_ADDON
// and SCENE_ENGINE_TEST_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const testAddon = require(process.env.SCENE_ENGINE_TEST_ADDON);

const PRODUCT = 6003;
const INVERSE = 6004;
const DIVIDE = 1004;
const RUN = 1;

// Writes the command words after the stream length.
function stream(commandBuffer, words) {
  const view = new Uint32Array(commandBuffer.buffer);
  view[0] = 4 * words.length;
  view.set(words.map((w) => w >>> 0), 1);
}

test('a command buffer made from JavaScript multiplies and inverts as numpy does', () => {
  const engine = sceneLogic.getEngine();
  const commands = engine.createMatrixFlowCommandBuffer(256);
  assert.equal(commands.constructor.name, 'EngineMatrixFlowCommandBuffer');
  assert.deepEqual(Object.keys(commands), ['id', 'buffer', 'memoryID']);
  assert.equal(commands.buffer.byteLength, 256);
  // A fresh buffer runs no command.
  assert.equal(commands.execute(), 0);

  const data = engine.createMatrixFlowCommandBuffer(4 * 64);
  const floats = new Float32Array(data.buffer);
  const a = [2, 0, 0, 0, 0, 1, 0.5, 0, 0, -1, 3, 0, 1, 2, 3, 1];
  const b = [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 4, -5, 6, 1];
  floats.set(a, 0);
  floats.set(b, 16);
  const ref = (offset) => [data.memoryID, offset];
  stream(commands, [PRODUCT, ...ref(0), ...ref(64), ...ref(128), INVERSE, ...ref(128), ...ref(192)]);
  assert.equal(commands.execute(), 0);
  const expected = frames.python(
    `
import json, sys
import numpy as np
a, b = (np.array(m, dtype=np.float32).astype(np.float64).reshape(4, 4, order='F') for m in json.load(sys.stdin))
p = a @ b
print(json.dumps([list(p.flatten(order='F')), list(np.linalg.inv(p).flatten(order='F'))]))
`,
    [a, b],
  );
  frames.assertClose(Array.from(floats.subarray(32, 48)), expected[0], 1e-5, 'a @ b');
  frames.assertClose(Array.from(floats.subarray(48, 64)), expected[1], 1e-5, 'inverse');
});

test('execute answers the result codes of the stream', () => {
  const engine = sceneLogic.getEngine();
  const commands = engine.createMatrixFlowCommandBuffer(64);
  const data = engine.createMatrixFlowCommandBuffer(16);
  new Float32Array(data.buffer).set([6, 0, 7, 7]);
  const ref = (offset) => [data.memoryID, offset];
  const rows = [
    ['every command ran', [DIVIDE, ...ref(8), ...ref(12), ...ref(0)], 0],
    ['an unknown nested buffer', [RUN, 0x7654000], 1],
    ['operands past the stream', [PRODUCT, ...ref(0)], 2],
    ['an unknown code', [1005], 3],
    ['a reference past its block', [PRODUCT, ...ref(0), ...ref(0), ...ref(0)], 4],
    ['a scalar divisor of 0', [DIVIDE, ...ref(8), ...ref(4), ...ref(0)], 5],
  ];
  for (const [name, words, code] of rows) {
    stream(commands, words);
    assert.equal(commands.execute(), code, name);
  }
  // 7 / 7 ran; the division by 0 left its destination alone.
  assert.equal(new Float32Array(data.buffer)[0], 1);
});

test('createMatrixFlowCommandBuffer argument rules and refusals', () => {
  const engine = sceneLogic.getEngine();
  assert.equal(engine.createMatrixFlowCommandBuffer(), null);
  const refused = engine.createMatrixFlowCommandBuffer(0);
  assert.deepEqual([refused.constructor.name, Object.keys(refused), refused.id], ['EngineMatrixFlowCommandBuffer', ['id'], 0]);
  assert.equal(refused.execute(), 1);
  const made = engine.createMatrixFlowCommandBuffer('12');
  assert.equal(made.buffer.byteLength, 12);
  // A method of the class called on another object answers null.
  assert.equal(made.execute.call({}), null);
});

test('a collected command buffer destroys its engine buffer', async () => {
  const engine = testAddon.getEngine();
  const keep = engine.createMatrixFlowCommandBuffer(64);
  (() => {
    for (let i = 0; i < 5; ++i) engine.createMatrixFlowCommandBuffer(64);
  })();
  assert.equal(testAddon.commandBufferCount(engine), 6);
  await frames.collectGarbage();
  assert.equal(testAddon.commandBufferCount(engine), 1);
  assert.equal(keep.execute(), 0);
});
