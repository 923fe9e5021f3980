// The animator component under node: which entries are active, which
// handlers their targets drive, the single-entry path (unweighted), the
// blend of several entries (positions by weight, rotations normalised, Euler
// rotations left alone), and what stops an update.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const f32 = Math.fround;
const S = f32(Math.SQRT1_2);

// An engine with `count` 3D entities at x = -1, the given clips (each a
// list of tracks) as models, and an animator of the given entries over the
// handlers (entity indices; -1 for the all-ones handler). Returns the
// records after one update.
function animate({ count = 1, clips, entries, handlers }) {
  const engine = sceneLogic.getEngine();
  const entities = engine.createEntity(true, count);
  for (let i = 0; i < count; ++i) frames.write3D(entities.buffer, i, { euler: [0.1, 0.2, 0.3], position: [-1, -1, -1] });
  const models = clips.map((tracks) => engine.createDataModel(1, blocks.clip({ tracks })));
  const ids = handlers.map((i) => (i < 0 ? 0xffffffff : entities.id + i));
  const animator = engine.createComponent(2, entries.length, ids.length);
  blocks.writeAnimator(
    animator,
    entries.map(([clip, time, weight]) => ({ clip: clip < 0 ? 0xdead000 : models[clip].id, time, weight })),
    ids,
  );
  engine.updateAnimator(animator.id);
  return Array.from({ length: count }, (_, i) => frames.read3D(entities.buffer, i));
}

const xTrack = (target, value) => blocks.constant(target, blocks.POSITION_X, value);

test('an entry is active for weights in (0, 1]; one active entry writes its poses unweighted', () => {
  const rows = [
    [1, 7],
    [0.2, 7],
    [f32(1.0000001), -1],
    [0, -1],
    [-0.5, -1],
    [NaN, -1],
  ];
  for (const [weight, x] of rows) {
    const [record] = animate({ clips: [[xTrack(0, 7)]], entries: [[0, 0, weight]], handlers: [0] });
    assert.equal(record.position[0], x, `weight ${weight}`);
  }
});

test("an entry's targets drive the handlers after the earlier entries' target counts", () => {
  // Clip 0 animates targets 0 and 1, clip 1 target 0: with entry 0 at
  // weight 0, entry 1's target 0 is handler 2.
  const records = animate({
    count: 3,
    clips: [[xTrack(0, 1), xTrack(1, 2)], [xTrack(0, 3)]],
    entries: [[0, 0, 0], [1, 0, 1]],
    handlers: [0, 1, 2],
  });
  assert.deepEqual(records.map((r) => r.position[0]), [-1, -1, 3]);
  // A target past the handler array, and the all-ones handler, drive nothing.
  const skipped = animate({ count: 2, clips: [[xTrack(0, 5), xTrack(1, 6), xTrack(2, 7)]], entries: [[0, 0, 1]], handlers: [-1, 1] });
  assert.deepEqual(skipped.map((r) => r.position[0]), [-1, 6]);
});

test('two entries on one entity blend by weight; their quaternions are normalised', () => {
  // Positions 2 and 6 at weights 0.5 and 0.5: t = 0.5 / 1.0, so 4. The
  // rotations identity and a quarter turn about z meet half way: the eighth
  // turn (0, 0, sin(pi/8), cos(pi/8)) once normalised.
  const quarter = [
    blocks.constant(0, blocks.ROTATION_X, 0),
    blocks.constant(0, blocks.ROTATION_Y, 0),
    blocks.constant(0, blocks.ROTATION_Z, S),
    blocks.constant(0, blocks.ROTATION_W, S),
  ];
  const identity = [
    blocks.constant(0, blocks.ROTATION_X, 0),
    blocks.constant(0, blocks.ROTATION_Y, 0),
    blocks.constant(0, blocks.ROTATION_Z, 0),
    blocks.constant(0, blocks.ROTATION_W, 1),
  ];
  const [record] = animate({
    count: 1,
    clips: [[xTrack(0, 2), ...identity], [xTrack(0, 6), ...quarter]],
    entries: [[0, 0, 0.5], [1, 0, 0.5]],
    handlers: [0, 0],
  });
  assert.equal(record.position[0], 4);
  assert.equal(record.flag, 1);
  frames.assertClose(record.rotation, [0, 0, Math.sin(Math.PI / 8), Math.cos(Math.PI / 8)], 2e-7, 'rotation');

  // Three entries: 1, 2 and 4 at 0.2, 0.3 and 0.5: t = 0.6 gives 1.6, then
  // t = 0.5 gives 2.8 (in float32 steps).
  const [three] = animate({
    count: 1,
    clips: [[xTrack(0, 1)], [xTrack(0, 2)], [xTrack(0, 4)]],
    entries: [[0, 0, 0.2], [1, 0, 0.3], [2, 0, 0.5]],
    handlers: [0, 0, 0],
  });
  const t1 = f32(f32(0.3) / f32(f32(0.2) + f32(0.3)));
  const x1 = f32(f32(f32(1 - t1) * 1) + f32(t1 * 2));
  const t2 = f32(f32(0.5) / f32(f32(f32(0.2) + f32(0.3)) + f32(0.5)));
  assert.equal(three.position[0], f32(f32(f32(1 - t2) * x1) + f32(t2 * 4)));
});

test('two blended Euler clips leave the rotation as it was and write the position', () => {
  // The fourth rotation component is never animated in an Euler clip, so
  // the normalisation makes all four missing.
  const euler = (angle, x) => [xTrack(0, x), blocks.constant(0, blocks.EULER_Z, angle)];
  const [record] = animate({ clips: [euler(1, 2), euler(2, 4)], entries: [[0, 0, 0.5], [1, 0, 0.5]], handlers: [0, 0] });
  assert.equal(record.position[0], 3);
  assert.equal(record.flag, 0);
  assert.deepEqual(record.rotation.slice(0, 3), [f32(0.1), f32(0.2), f32(0.3)]);
});

test('a clip handler that names no model stops the update before anything is written', () => {
  const records = animate({
    count: 2,
    clips: [[xTrack(0, 5)]],
    entries: [[0, 0, 1], [-1, 0, 0]],
    handlers: [0, 1],
  });
  assert.deepEqual(records.map((r) => r.position[0]), [-1, -1]);
});

test('createComponent type 2 and updateAnimator argument rules', () => {
  const engine = sceneLogic.getEngine();
  assert.equal(engine.createComponent(2, 1), null);
  const refused = engine.createComponent(2, 0, 3);
  assert.deepEqual([refused.constructor.name, refused.id, refused.buffer], ['EngineComponent', 0, undefined]);
  const animator = engine.createComponent(2, 2, 3);
  assert.equal(animator.buffer.byteLength, 2 * 12 + 3 * 4);
  assert.equal(engine.updateAnimator(0x7777000), null);
  assert.equal(engine.updateAnimator(), null);
  assert.equal(engine.updateAnimator(animator.id), null);
});
