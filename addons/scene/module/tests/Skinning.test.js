// Skinning under node: joint matrices against numpy's world @ invBind, the
// 64-byte strides of 3D joints and 36-byte strides of 2D ones, the fatal
// line of bad inverse data byte for byte (from a second node process), and
// what a missing model, entity or bone leaves written.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

// Two inverse bind matrices (column-major): a turn, scale and shift, and a
// shear with a shift.
const INVERSE_BIND = [
  [0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 0.5, 0, 1, -3, 4, 1],
  [1, 0, 0.25, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, -0.5, 0.75, 2, 1],
];

function inverseData(matrices) {
  return new Float32Array(matrices.flat()).buffer;
}

function presetJoints(component, count, stride) {
  new Float32Array(component.buffer, 4 + 8 * count, (stride * count) / 4).fill(-7);
}

// numpy's world @ invBind per joint, in float64 from the float32 inputs;
// for 2D joints rows and columns 0, 1 and 3 of the inverse with the 3x3
// homogeneous world.
function reference(worlds, bones, flat) {
  return frames.python(
    `
import json, sys
import numpy as np
data = json.load(sys.stdin)
inv = [np.array(m, dtype=np.float32).astype(np.float64).reshape(4, 4, order='F') for m in data['inverse']]
out = []
for world, bone in zip(data['worlds'], data['bones']):
    w = np.array(world, dtype=np.float32).astype(np.float64)
    if data['flat']:
        keep = [0, 1, 3]
        out.append(list((w.reshape(3, 3, order='F') @ inv[bone][np.ix_(keep, keep)]).flatten(order='F')))
    else:
        out.append(list((w.reshape(4, 4, order='F') @ inv[bone]).flatten(order='F')))
print(json.dumps(out))
`,
    { inverse: INVERSE_BIND, worlds, bones, flat },
  );
}

test('3D joints get world @ invBind at 64-byte strides', () => {
  const engine = sceneLogic.getEngine();
  const model = engine.createDataModel(2, inverseData(INVERSE_BIND));
  assert.notEqual(model.id, 0);
  const entities = engine.createEntity(true, 2);
  frames.write3D(entities.buffer, 0, { euler: [0.3, -0.2, 1.1], position: [1, 2, 3], scale: [1, 2, 0.5] });
  frames.write3D(entities.buffer, 1, { quaternion: [0, 0.6, 0, 0.8], position: [-4, 0.5, 2] });
  frames.queueCommands(engine, [frames.ADD_ROOT, entities.id, frames.SET_PARENT, entities.id, entities.id + 1]);
  frames.listDirty(engine, [entities.id, entities.id + 1]);
  engine.refreshWorldTransform();

  const skin = engine.createComponent(3, 2);
  assert.equal(skin.buffer.byteLength, 4 + 72 * 2);
  const bones = [1, 0];
  blocks.writeSkinning(skin, model.id, bones, [entities.id, entities.id + 1]);
  assert.equal(engine.updateSkinningMatrix(skin.id), null);
  const expected = reference([0, 1].map((i) => frames.read3D(entities.buffer, i).world), bones, false);
  [0, 1].forEach((j) => frames.assertClose(blocks.jointMatrix(skin, 2, j), expected[j], 2e-5, `joint ${j}`));
});

test('2D joints get the homogeneous 2D part at 36-byte strides', () => {
  const engine = sceneLogic.getEngine();
  const model = engine.createDataModel(2, inverseData(INVERSE_BIND));
  const flat = engine.createEntity(false, 2);
  frames.write2D(flat.buffer, 0, { rotation: 0.4, position: [5, 6], scale: [2, 3] });
  frames.write2D(flat.buffer, 1, { rotation: -1.2, position: [-1, 0.5] });
  frames.queueCommands(engine, [frames.ADD_ROOT, flat.id, frames.ADD_ROOT, flat.id + 1]);
  frames.listDirty(engine, [flat.id, flat.id + 1]);
  engine.refreshWorldTransform();
  const skin = engine.createComponent(3, 2);
  presetJoints(skin, 2, 64);
  const bones = [0, 1];
  blocks.writeSkinning(skin, model.id, bones, [flat.id, flat.id + 1]);
  engine.updateSkinningMatrix(skin.id);
  const expected = reference([0, 1].map((i) => frames.world2D(flat.buffer, i)), bones, true);
  [0, 1].forEach((j) => frames.assertClose(blocks.jointMatrix(skin, 2, j, 9), expected[j], 2e-5, `joint ${j}`));
  // Past the two 36-byte matrices the output is untouched.
  assert.deepEqual(Array.from(new Float32Array(skin.buffer, 4 + 16 + 72, 4)), [-7, -7, -7, -7]);
});

test('a missing model, entity or bone leaves its joints as they were', () => {
  const engine = sceneLogic.getEngine();
  const model = engine.createDataModel(2, inverseData([INVERSE_BIND[0]]));
  const entities = engine.createEntity(true, 3);
  const skin = engine.createComponent(3, 3);
  const joints = () => [0, 1, 2].map((j) => blocks.jointMatrix(skin, 3, j)[0]);
  const run = (modelId, bones, handlers) => {
    presetJoints(skin, 3, 64);
    blocks.writeSkinning(skin, modelId, bones, handlers);
    engine.updateSkinningMatrices(blocks.handlerList([skin.id]));
    return joints();
  };
  const [e0, e1, e2] = [0, 1, 2].map((i) => entities.id + i);
  // Unwritten entities hold the identity world: joint = invBind[0], whose
  // float 0 is 0.
  assert.deepEqual(run(model.id, [0, 0, 0], [e0, e1, e2]), [0, 0, 0]);
  // No such model: nothing written.
  assert.deepEqual(run(0, [0, 0, 0], [e0, e1, e2]), [-7, -7, -7]);
  // Joint 1's entity does not exist: joint 0 written, 1 and 2 not.
  assert.deepEqual(run(model.id, [0, 0, 0], [e0, 0x9999000, e2]), [0, -7, -7]);
  // Bone 1 of a one-bone model names no matrix: that joint alone stays.
  assert.deepEqual(run(model.id, [0, 1, 0], [e0, e1, e2]), [0, -7, 0]);
  assert.deepEqual(run(model.id, [0, 0xffffffff, 0], [e0, e1, e2]), [0, -7, 0]);
});

test('inverse data that is no whole number of matrices prints the fatal line, byte for byte', () => {
  const script = `
const engine = require(process.env.SCENE_LOGIC_ADDON).getEngine();
const model = engine.createDataModel(2, new ArrayBuffer(100));
const skin = engine.createComponent(3, 1);
new DataView(skin.buffer).setUint32(0, model.id, true);
engine.updateSkinningMatrix(skin.id);
`;
  const out = execFileSync(process.execPath, ['-e', script], { encoding: 'latin1' });
  // The model exists (without matrices): its skinning logs nothing more,
  // since the entity lookup of joint 0 (handler 0) fails first.
  assert.equal(out, '[TARVO_FATAL][Engine]: bone inverse data error\n[TARVO_FATAL][Engine]: entity not found\n');
});

test('createComponent type 3 and createDataModel argument rules', () => {
  const engine = sceneLogic.getEngine();
  assert.equal(engine.createComponent(3), null);
  assert.equal(engine.createComponent(3, 0).id, 0);
  assert.equal(engine.createDataModel(2), null);
  const other = engine.createDataModel(3, new ArrayBuffer(64));
  assert.deepEqual([other.constructor.name, Object.keys(other), other.id], ['EngineDataModel', ['id'], 0]);
  // A view gives its own bytes: 64 of them from byte 64 make one matrix.
  const view = new Float32Array(new ArrayBuffer(192), 64, 16);
  assert.notEqual(engine.createDataModel(2, view).id, 0);
});
