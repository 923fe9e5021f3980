// Bone binding under node: the cycle warning on the process's standard
// output, byte for byte, and a bone's world transform handed to the entity
// bound to it.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

test('binding a to b and then b to a writes the cycle warning with b and a', () => {
  // A process of its own, whose standard output holds nothing but the
  // engine's lines; it reports the handlers on standard error.
  const script = `
    const frames = require(${JSON.stringify(require.resolve('./sceneFrames.js'))});
    const engine = require(process.env.SCENE_LOGIC_ADDON).getEngine();
    const pair = engine.createEntity(true, 2);
    const [a, b] = [pair.id, pair.id + 1];
    frames.queueCommands(engine, [frames.BIND_BONE, a, b, frames.BIND_BONE, b, a]);
    engine.refreshWorldTransform();
    process.stderr.write(JSON.stringify({ a, b }));
  `;
  const result = spawnSync(process.execPath, ['-e', script], {
    env: process.env,
    encoding: 'latin1',
  });
  assert.equal(result.status, 0, result.stderr);
  const { a, b } = JSON.parse(result.stderr.slice(result.stderr.lastIndexOf('{')));
  assert.equal(result.stdout, `[TARVO_WARN][Engine]: Cycle Binding Detected, bind: ${b} to bone: ${a}\n`);
});

test('a bone at (1, 2, 3) with scale 2 hands its pose to the bound entity and lists it', () => {
  const engine = sceneLogic.getEngine();
  const pair = engine.createEntity(true, 2);
  const [bound, bone] = [pair.id, pair.id + 1];
  frames.write3D(pair.buffer, 1, { position: [1, 2, 3], scale: [2, 2, 2] });
  frames.write3D(pair.buffer, 0, { euler: [0.3, 0.2, 0.1], position: [9, 9, 9] });
  frames.queueCommands(engine, [frames.ADD_ROOT, bone, frames.BIND_BONE, bound, bone]);
  frames.listDirty(engine, [bone]);
  assert.equal(engine.refreshWorldTransform(), null);
  const record = frames.read3D(pair.buffer, 0);
  assert.deepEqual(
    { position: record.position, scale: record.scale, rotation: record.rotation, flag: record.flag },
    { position: [1, 2, 3], scale: [2, 2, 2], rotation: [0, 0, 0, 1], flag: 1 },
  );
  // Listed for the next refresh, which places it on the bone.
  assert.deepEqual(Array.from(new Uint32Array(engine.dirtyEntities, 0, 2)), [1, bound]);
  frames.queueCommands(engine, [frames.ADD_ROOT, bound]);
  engine.refreshWorldTransform();
  frames.assertClose(frames.read3D(pair.buffer, 0).world, frames.read3D(pair.buffer, 1).world, 0, 'world on the bone');
  assert.equal(frames.dirtyCount(engine), 0);
});
