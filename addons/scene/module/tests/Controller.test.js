// The animator controller under node, from a table of small cases whose
// results were worked out by hand (the derivation beside each row), through
// EngineAnimatorControllerModel.update and setMaskAtIndex.
//
// Every case binds two 3D entities whose transforms are captured as their
// defaults: E0 at (1, 2, 3), scale 1, no rotation; E1 at (0, 0, 0), scale 2,
// no rotation (both as quaternions). Constant clips:
//   A: E0 position x 11 and scale x 3; E1 position x 5
//   B: E0 position x 21 and scale x 5
//   R: E0 a quarter turn about z, (0, 0, s, s) with s = sqrt(1/2)
//   Z: E0 position x 7 and the quaternion (0, 0, 0, 0)
// Layers read { mode, weight, states }: mode 0 overrides, 1 adds; states
// chain in the order given (unless `next` says otherwise).
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const f32 = Math.fround;
const S = f32(Math.SQRT1_2);
const NONE = 0xffffffff;

const CLIPS = {
  A: [blocks.constant(0, blocks.POSITION_X, 11), blocks.constant(0, blocks.SCALE_X, 3), blocks.constant(1, blocks.POSITION_X, 5)],
  B: [blocks.constant(0, blocks.POSITION_X, 21), blocks.constant(0, blocks.SCALE_X, 5)],
  R: [
    blocks.constant(0, blocks.ROTATION_X, 0),
    blocks.constant(0, blocks.ROTATION_Y, 0),
    blocks.constant(0, blocks.ROTATION_Z, S),
    blocks.constant(0, blocks.ROTATION_W, S),
  ],
  Z: [
    blocks.constant(0, blocks.POSITION_X, 7),
    blocks.constant(0, blocks.ROTATION_X, 0),
    blocks.constant(0, blocks.ROTATION_Y, 0),
    blocks.constant(0, blocks.ROTATION_Z, 0),
    blocks.constant(0, blocks.ROTATION_W, 0),
  ],
};

// Builds the scene, runs `before` (engine, parts) and one update; returns E0
// and E1's records.
function run({ layers, masks = [], binding = true, before, updateWith = [0, new ArrayBuffer(0)] }) {
  const engine = sceneLogic.getEngine();
  const entities = engine.createEntity(true, 2);
  const [e0, e1] = [entities.id, entities.id + 1];
  frames.write3D(entities.buffer, 0, { quaternion: [0, 0, 0, 1], position: [1, 2, 3] });
  frames.write3D(entities.buffer, 1, { quaternion: [0, 0, 0, 1], scale: [2, 2, 2] });
  const models = {};
  for (const [name, tracks] of Object.entries(CLIPS)) models[name] = engine.createDataModel(1, blocks.clip({ tracks }));
  const targets = blocks.bindingTargets([
    [models.A.id, [e0, e1]],
    [models.B.id, [e0]],
    [models.R.id, [e0]],
    [models.Z.id, [e0]],
  ]);
  const clipBinding = engine.createAnimationClipBinding(targets.buffer, 0, targets.clipCount, targets.listLength, 1);
  assert.notEqual(clipBinding.id, 0);
  const controller = engine.createAnimatorControllerModel(layers.length);
  const kept = [];
  const layerRecords = layers.map(({ mode, weight, states }) => {
    const made = states.map((s) => engine.createAnimatorControllerStateModel(s.entries.length));
    kept.push(...made);
    states.forEach((s, k) => {
      const next = s.next !== undefined ? made[s.next].id : k + 1 < made.length ? made[k + 1].id : NONE;
      blocks.writeState(made[k], {
        weight: s.weight ?? 1,
        fill: s.fill ?? 0,
        next,
        entries: s.entries.map(({ clip, weight: w = 1, reference }) => ({
          clip: models[clip].id,
          weight: w,
          reference: reference ? models[reference].id : NONE,
        })),
      });
    });
    return { mode, weight, state: made.length ? made[0].id : NONE };
  });
  blocks.writeController(controller, binding ? clipBinding.id : NONE, layerRecords);
  masks.forEach((pairs, index) => {
    const data = new DataView(new ArrayBuffer(8 * pairs.length));
    pairs.forEach(([entity, w], k) => {
      data.setUint32(8 * k, entity === 'E0' ? e0 : e1, true);
      data.setFloat32(8 * k + 4, w, true);
    });
    assert.equal(controller.setMaskAtIndex(index, data.buffer, 0, pairs.length), null);
  });
  if (before) before(engine, { entities, controller, e0, e1 });
  assert.equal(controller.update(...updateWith), null);
  return [0, 1].map((i) => frames.read3D(entities.buffer, i));
}

const state = (...entries) => ({ entries: entries.map((e) => (typeof e === 'string' ? { clip: e } : e)) });
const override = (weight, ...states) => ({ mode: 0, weight, states });
const additive = (weight, ...states) => ({ mode: 1, weight, states });

// [name, case, expected E0 position x, E0 scale x, E1 position x]
const POSITION_ROWS = [
  // One override layer at weight 1, one state, one entry: sampled values.
  ['a full override writes the samples', { layers: [override(1, state('A'))] }, [11, 3, 5]],
  // Entry weight 0.5: weight sums 0.5, so 0.5 · 11 + 0.5 · 1 = 6,
  // 0.5 · 3 + 0.5 · 1 = 2, and 0.5 · 5 + 0.5 · 0 = 2.5.
  ['a half-weighted entry mixes with the default', { layers: [override(1, state({ clip: 'A', weight: 0.5 }))] }, [6, 2, 2.5]],
  // Layer weight 0.25 over a full state: 0.25 · 11 + 0.75 · 1 = 3.5,
  // 0.25 · 3 + 0.75 = 1.5, 0.25 · 5 = 1.25.
  ['a quarter-weighted layer mixes with the default', { layers: [override(0.25, state('A'))] }, [3.5, 1.5, 1.25]],
  // Two override layers: the second replaces the first where it covers
  // (E0 x 21, scale 5); E1 keeps the first layer's 5.
  ['a later override layer replaces an earlier one', { layers: [override(1, state('A')), override(1, state('B'))] }, [21, 5, 5]],
  // An additive layer 1 whose clip is its own reference at the same time:
  // deltas 0, so layer 0's values stay (0 · 1 + 11).
  [
    'an additive layer against itself adds nothing',
    { layers: [override(1, state('A')), additive(1, state({ clip: 'A', reference: 'A' }))] },
    [11, 3, 5],
  ],
  // An additive layer 0 at weight 0.5: B against reference A gives delta
  // 10 in x and 2 in scale; x = 1 + 0.5 · 10 = 6, scale = 0.5 · 2 + 0.5 · 1
  // = 1.5. E1 is not in B's targets: untouched at 0.
  [
    'an additive layer 0 adds onto the defaults',
    { layers: [additive(0.5, state({ clip: 'B', reference: 'A' }))] },
    [6, 1.5, 0],
  ],
  // Mask 0 sets E0 to 0: only E1 is animated (an entity missing from a
  // non-empty mask keeps weight 1).
  ['a mask weight of 0 removes an entity', { layers: [override(1, state('A'))], masks: [[['E0', 0]]] }, [1, 1, 5]],
  // Mask weight 0.5 for E0 works like an entry weight of 0.5.
  ['a mask weight scales the entry', { layers: [override(1, state('A'))], masks: [[['E0', 0.5]]] }, [6, 2, 5]],
  // A state of weight 0 is not evaluated: only the second state (A) counts.
  ['a state of weight 0 is skipped', { layers: [override(1, { ...state('B'), weight: 0 }, state('A'))] }, [11, 3, 5]],
  // Two states of weight 0.5 whose chain comes back to the first: the loop
  // ends at the revisited state; x = 0.5 · 11 + 0.5 · 21 = 16, scale 4.
  [
    'a chain that loops ends at the first revisited state',
    { layers: [override(1, { ...state('A'), weight: 0.5 }, { ...state('B'), weight: 0.5, next: 0 })] },
    [16, 4, 2.5],
  ],
  // Without a binding nothing is written.
  ['no binding, nothing written', { layers: [override(1, state('A'))], binding: false }, [1, 1, 0]],
  // An off layer (mode 2) and a layer without states write nothing.
  ['off layers write nothing', { layers: [{ mode: 2, weight: 1, states: [state('A')] }, override(1)] }, [1, 1, 0]],
];

test('position and scale through layers, states, masks and chains', () => {
  for (const [name, spec, [x, scale, x1]] of POSITION_ROWS) {
    const [r0, r1] = run(spec);
    assert.deepEqual([r0.position[0], r0.scale[0], r1.position[0]], [x, scale, x1], name);
    // Channels nothing animates keep their values.
    assert.deepEqual([r0.position[1], r0.position[2], r1.scale[0]], [2, 3, 2], name);
  }
});

test('fill-defaults writes the default pose of every other bound entity', () => {
  // The state animates only E0 (B); E1, moved after the binding captured
  // it, gets its default back: position 0, scale 2, the identity
  // quaternion (weight 0 channels finish as 0 + 1 · default).
  const [r0, r1] = run({
    layers: [override(1, { ...state('B'), fill: 1 })],
    before: (engine, { entities }) => frames.write3D(entities.buffer, 1, { euler: [1, 1, 1], position: [99, 98, 97], scale: [9, 9, 9] }),
  });
  assert.deepEqual([r0.position[0], r0.scale[0]], [21, 5]);
  assert.deepEqual([r1.position, r1.scale, r1.flag, r1.rotation], [[0, 0, 0], [2, 2, 2], 1, [0, 0, 0, 1]]);
  // Without fill-defaults E1 keeps what was written into it.
  const [, untouched] = run({
    layers: [override(1, state('B'))],
    before: (engine, { entities }) => frames.write3D(entities.buffer, 1, { position: [99, 98, 97] }),
  });
  assert.equal(untouched.position[0], 99);
});

test('rotations: weighted, additive, and a zero quaternion left unwritten', () => {
  // Entry weight 0.5 of the quarter turn: the state's sum is 0.5 · (0, 0, s,
  // s) at weight 0.5. The layer takes that sum times its weight times the
  // state's weight 1: 0.25 · (0, 0, s, s) at weight 0.5. Its finish adds
  // (1 - 0.5) · (0, 0, 0, 1): (0, 0, s/4, s/4 + 1/2), then normalises.
  const [half] = run({ layers: [override(1, state({ clip: 'R', weight: 0.5 }))] });
  const [z, w] = [S / 4, S / 4 + 0.5];
  const length = Math.hypot(z, w);
  frames.assertClose(half.rotation, [0, 0, z / length, w / length], 2e-7, 'half turn');
  assert.equal(half.flag, 1);
  // An additive layer 1 of R against A (which has no rotation, so no
  // reference rotation): the delta is R itself, applied onto the default
  // identity: the quarter turn.
  const [added] = run({ layers: [override(1, state('A')), additive(1, state({ clip: 'R', reference: 'A' }))] });
  frames.assertClose(added.rotation, [0, 0, S, S], 2e-7, 'added turn');
  assert.equal(added.position[0], 11);
  // Z's quaternion (0, 0, 0, 0) normalises to nothing finite: the rotation
  // stays as it was, the position is written, the world matrix is finite.
  const [zero] = run({ layers: [override(1, state('Z'))] });
  assert.deepEqual([zero.position[0], zero.rotation], [7, [0, 0, 0, 1]]);
  assert.ok(zero.world.every(Number.isFinite));
});

test('update and setMaskAtIndex argument rules', () => {
  // update runs one step only with an ArrayBuffer as its second argument.
  const rows = [
    [[0, 5], 1],
    [[0], 1],
    [[], 1],
    [[0, new Uint8Array(4)], 1],
    [[undefined, new ArrayBuffer(1)], 11],
  ];
  for (const [updateWith, x] of rows) {
    const [r0] = run({ layers: [override(1, state('A'))], updateWith });
    assert.equal(r0.position[0], x, `update(${updateWith.map(String)})`);
  }
  // setMaskAtIndex: an index past the layers changes nothing; a count of 0
  // empties the mask; pairs must fit offset + 8 · count.
  const [cleared] = run({
    layers: [override(1, state('A'))],
    masks: [[['E0', 0]]],
    before: (engine, { controller }) => {
      assert.equal(controller.setMaskAtIndex(1, new ArrayBuffer(8), 0, 1), null);
      assert.equal(controller.setMaskAtIndex(0, new ArrayBuffer(8), 1, 1), null);
      assert.equal(controller.setMaskAtIndex(0, new Uint8Array(8), 0, 0), null);
      assert.equal(controller.setMaskAtIndex(0, new ArrayBuffer(8), 0), null);
    },
  });
  assert.equal(cleared.position[0], 1, 'the refused calls left the mask');
  const [emptied] = run({
    layers: [override(1, state('A'))],
    masks: [[['E0', 0]]],
    // (An empty ArrayBuffer has no data at all: it is refused.)
    before: (engine, { controller }) => controller.setMaskAtIndex(0, new ArrayBuffer(8), 8, 0),
  });
  assert.equal(emptied.position[0], 11, 'an empty mask animates every entity');
});

test('update() writes the local transforms only; updateAnimatorControllers also refreshes a non-root tree', () => {
  // P (at the origin, no root) is C's parent; the controller drives C alone
  // through clip A (position x 11, scale x 3).
  const engine = sceneLogic.getEngine();
  const entities = engine.createEntity(true, 2);
  const [p, c] = [entities.id, entities.id + 1];
  frames.write3D(entities.buffer, 0, { quaternion: [0, 0, 0, 1] });
  frames.write3D(entities.buffer, 1, { quaternion: [0, 0, 0, 1], position: [0, 2, 3] });
  frames.queueCommands(engine, [frames.SET_PARENT, p, c]);
  frames.listDirty(engine, [p, c]);
  engine.refreshWorldTransform();
  const clipA = engine.createDataModel(1, blocks.clip({ tracks: CLIPS.A }));
  const targets = blocks.bindingTargets([[clipA.id, [c]]]);
  const binding = engine.createAnimationClipBinding(targets.buffer, 0, targets.clipCount, targets.listLength, 1);
  const state = engine.createAnimatorControllerStateModel(1);
  blocks.writeState(state, { weight: 1, fill: 0, next: NONE, entries: [{ clip: clipA.id, weight: 1, reference: NONE }] });
  const controller = engine.createAnimatorControllerModel(1);
  blocks.writeController(controller, binding.id, [{ mode: 0, weight: 1, state: state.id }]);

  const worldBefore = frames.read3D(entities.buffer, 1).world;
  assert.equal(controller.update(0, new ArrayBuffer(0)), null);
  const stepped = frames.read3D(entities.buffer, 1);
  assert.deepEqual([stepped.position, stepped.scale], [[11, 2, 3], [3, 1, 1]]);
  assert.deepEqual(stepped.world, worldBefore, 'the world matrix is left as it was');

  assert.equal(engine.updateAnimatorControllers(blocks.handlerList([controller.id])), null);
  const refreshed = frames.read3D(entities.buffer, 1);
  assert.deepEqual([refreshed.world[0], refreshed.world.slice(12, 15)], [3, [11, 2, 3]]);
  assert.deepEqual([binding.id !== 0, state.id !== 0], [true, true]);
});
