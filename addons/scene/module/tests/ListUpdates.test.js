// The list updates under node: updateAnimators, updateAnimatorControllers
// and updateSkinningMatrices over 1,000 objects each give, bit for bit, what
// the single-object calls give one by one in a twin engine. Lists come as
// ArrayBuffers and as views, with duplicates, 0 and unknown handlers; a
// count past the list's bytes updates nothing.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const COUNT = 1000;

// Two Hermite clips over target 0: position x, y and a rotation quaternion.
const WALK = blocks.clip({
  length: 40,
  tracks: [
    { target: 0, type: blocks.POSITION_X, keys: [[0, 0, 0, 1], [20, 4, 0.5, 0.5], [40, 1, -1, 0]] },
    { target: 0, type: blocks.POSITION_Y, keys: [[0, 1, 0, 0], [40, -2, 0, 0]] },
    { target: 0, type: blocks.ROTATION_X, keys: [[0, 0], [40, 0.3]] },
    { target: 0, type: blocks.ROTATION_Y, keys: [[0, 0], [40, 0.1]] },
    { target: 0, type: blocks.ROTATION_Z, keys: [[0, 0.2], [40, 0.5]] },
    { target: 0, type: blocks.ROTATION_W, keys: [[0, 1], [40, 0.8]] },
  ],
});
const WAVE = blocks.clip({
  length: 30,
  tracks: [
    { target: 0, type: blocks.POSITION_X, keys: [[0, 2, 0, 0], [30, -2, 0, 0]] },
    { target: 0, type: blocks.SCALE_X, keys: [[0, 1, 0, 0], [15, 2, 0, 0], [30, 1, 0, 0]] },
    { target: 0, type: blocks.ROTATION_X, keys: [[0, 0.1]] },
    { target: 0, type: blocks.ROTATION_Y, keys: [[0, 0]] },
    { target: 0, type: blocks.ROTATION_Z, keys: [[0, 0]] },
    { target: 0, type: blocks.ROTATION_W, keys: [[0, 1]] },
  ],
});
const INVERSE_BIND = new Float32Array([1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.5, -1, 3, 1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1]).buffer;

// The same 1,000 animators (two blended clips on one entity each), 1,000
// controllers (each over its own entity through its own binding) and 1,000
// skinning components (two joints each) in every engine it builds.
function build() {
  const engine = sceneLogic.getEngine();
  const walk = engine.createDataModel(1, WALK);
  const wave = engine.createDataModel(1, WAVE);
  const bones = engine.createDataModel(2, INVERSE_BIND);
  const animated = engine.createEntity(true, COUNT);
  const driven = engine.createEntity(true, COUNT);
  const animators = [];
  const controllers = [];
  const skins = [];
  const kept = [];
  for (let i = 0; i < COUNT; ++i) {
    frames.write3D(animated.buffer, i, { euler: [0, 0, 0.001 * i], position: [i, 0, 0] });
    frames.write3D(driven.buffer, i, { quaternion: [0, 0, 0, 1], position: [0, i, 0], scale: [1, 1 + i / COUNT, 1] });
    const animator = engine.createComponent(2, 2, 2);
    blocks.writeAnimator(
      animator,
      [
        { clip: walk.id, time: (i * 0.37) % 40, weight: 0.25 + (i % 4) * 0.2 },
        { clip: wave.id, time: i % 30, weight: 0.5 },
      ],
      [animated.id + i, animated.id + i],
    );
    animators.push(animator);

    const targets = blocks.bindingTargets([[walk.id, [driven.id + i]]]);
    const binding = engine.createAnimationClipBinding(targets.buffer, 0, targets.clipCount, targets.listLength, 1);
    const controller = engine.createAnimatorControllerModel(1);
    const state = engine.createAnimatorControllerStateModel(1);
    blocks.writeState(state, { weight: 1, entries: [{ clip: walk.id, time: (i * 0.11) % 40, weight: 0.5 + (i % 5) * 0.1 }] });
    blocks.writeController(controller, binding.id, [{ mode: 0, weight: 0.9, state: state.id }]);
    controllers.push(controller);
    kept.push(binding, state);

    const skin = engine.createComponent(3, 2);
    blocks.writeSkinning(skin, bones.id, [i % 2, (i + 1) % 2], [animated.id + i, driven.id + ((i * 7) % COUNT)]);
    skins.push(skin);
  }
  return { engine, animated, driven, animators, controllers, skins, kept, models: [walk, wave, bones] };
}

// Copies of the entity records and skinning blocks.
const copy = (buffer) => Buffer.from(buffer.slice(0));
const snapshot = (scene) => ({
  animated: copy(scene.animated.buffer),
  driven: copy(scene.driven.buffer),
  skins: Buffer.concat(scene.skins.map((s) => copy(s.buffer))),
});

function handlerWords(handlers, extra = []) {
  // Every handler, then each tenth again, then 0 and unknown handlers.
  return [...handlers, ...handlers.filter((_, i) => i % 10 === 0), 0, 0x7fff000, ...extra];
}

test('1,000 objects of each kind: the list updates equal the single calls bit for bit', () => {
  const single = build();
  for (const a of single.animators) single.engine.updateAnimator(a.id);
  // A controller's own update() runs its step alone; the registry's update
  // (step and tree refresh) of one controller is a list of one.
  for (const c of single.controllers) single.engine.updateAnimatorControllers(blocks.handlerList([c.id]));
  for (const s of single.skins) single.engine.updateSkinningMatrix(s.id);
  const expected = snapshot(single);

  const listed = build();
  const before = snapshot(listed);
  // A count past the list's bytes, or a count of 0, updates nothing.
  const animatorIds = listed.animators.map((a) => a.id);
  const short = blocks.handlerList(animatorIds, COUNT + 1);
  assert.equal(listed.engine.updateAnimators(short), null);
  assert.equal(listed.engine.updateAnimators(blocks.handlerList(animatorIds, 0)), null);
  assert.equal(listed.engine.updateAnimators(new ArrayBuffer(4)), null);
  assert.equal(listed.engine.updateAnimators(), null);
  assert.equal(listed.engine.updateAnimators(42), null);
  assert.deepEqual(snapshot(listed), before);

  // Animators as an ArrayBuffer; controllers as a Uint32Array 16 bytes into
  // its buffer (whose own first word says 0); skinning as a DataView.
  assert.equal(listed.engine.updateAnimators(blocks.handlerList(handlerWords(animatorIds))), null);
  const controllerWords = handlerWords(listed.controllers.map((c) => c.id));
  const backing = new Uint32Array(4 + 1 + controllerWords.length);
  backing.set([controllerWords.length, ...controllerWords], 4);
  assert.equal(listed.engine.updateAnimatorControllers(new Uint32Array(backing.buffer, 16)), null);
  const skinList = blocks.handlerList(handlerWords(listed.skins.map((s) => s.id)));
  assert.equal(listed.engine.updateSkinningMatrices(new DataView(skinList)), null);

  const actual = snapshot(listed);
  assert.ok(actual.animated.equals(expected.animated), 'animated entities');
  assert.ok(actual.driven.equals(expected.driven), 'controller entities');
  assert.ok(actual.skins.equals(expected.skins), 'skinning blocks');
  // The updates did write something.
  assert.ok(!actual.animated.equals(before.animated) && !actual.driven.equals(before.driven) && !actual.skins.equals(before.skins));
});

test('a list of one handler updates on the calling thread; an 8-byte list is enough', () => {
  const engine = sceneLogic.getEngine();
  const model = engine.createDataModel(1, blocks.clip({ tracks: [blocks.constant(0, blocks.POSITION_X, 4)] }));
  const entity = engine.createEntity(true, 1);
  const animator = engine.createComponent(2, 1, 1);
  blocks.writeAnimator(animator, [{ clip: model.id, time: 0, weight: 1 }], [entity.id]);
  assert.equal(engine.updateAnimators(new Uint32Array([1]).buffer), null);
  assert.equal(frames.read3D(entity.buffer, 0).position[0], 0);
  assert.equal(engine.updateAnimators(new Uint32Array([1, animator.id]).buffer), null);
  assert.equal(frames.read3D(entity.buffer, 0).position[0], 4);
});
