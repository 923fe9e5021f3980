// A frame of a game under node: local transforms written into the entity
// records, hierarchy commands and the dirty list in the shared blocks, one
// refreshWorldTransform, and the world matrices read back, against scipy's
// rotations and numpy's products in float64.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

test('a three-entity chain gets the world matrices of scipy and numpy, and the blocks read empty', () => {
  const reference = frames.hierarchyReference();
  const engine = sceneLogic.getEngine();
  const frame = frames.hierarchyFrame(engine);
  frames.assertHierarchyFrame(frame, reference);
  // Nothing left to do: a second refresh changes no world float.
  const before = frame.worlds.map((w) => [...w]);
  assert.equal(engine.refreshWorldTransform(), null);
  assert.deepEqual([0, 1, 2].map((i) => frames.read3D(frame.chain.buffer, i).world), before);
});

test('a 2D entity turned by pi/2 at (5, 6) gets 0, -1, 0, 1, 0, 0, 5, 6, 1', () => {
  const world = frames.flatFrame(sceneLogic.getEngine());
  frames.assertClose(world, frames.FLAT_WORLD, 1e-6, '2D world');
});

test('a long dirty list is composed on the workers with the same result as a short one', () => {
  // 200 copies of the chain's middle record, listed at once (split over the
  // workers) in one engine and ten at a time (on the calling thread) in
  // another: every world float is the same bit for bit.
  const worlds = [200, 10].map((perFrame) => {
    const engine = sceneLogic.getEngine();
    const batch = engine.createEntity(true, 200);
    const roots = [];
    for (let i = 0; i < 200; ++i) {
      frames.write3D(batch.buffer, i, {
        euler: [0.01 * i, -0.02 * i, 0.03 * i],
        position: [i, -i, 0.5 * i],
        scale: [1 + i / 100, 2, 0.5],
      });
      roots.push(frames.ADD_ROOT, batch.id + i);
    }
    frames.queueCommands(engine, roots);
    for (let first = 0; first < 200; first += perFrame) {
      frames.listDirty(engine, Array.from({ length: perFrame }, (_, k) => batch.id + first + k));
      engine.refreshWorldTransform();
    }
    return new Uint8Array(batch.buffer.slice(0));
  });
  assert.deepEqual(worlds[0], worlds[1]);
});
