// What JavaScript writes into the shared blocks, and what it passes where a
// buffer belongs, cannot make the engine read or write outside memory: each
// row gives null, false or the clamped result, and a valid frame afterwards
// gets the same world matrices as on a fresh engine. (The sanitizer build
// runs this file with AddressSanitizer loaded.)
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

const CAMERA = [1, 0, 0, 0, 0, 0, -1, 0, 1, 0, Math.PI / 2, 1, 1, 100];

// An engine with one entity and one visible bounds component of it.
function sceneWithOneSphere() {
  const engine = sceneLogic.getEngine();
  const root = engine.createEntity(true, 1);
  frames.write3D(root.buffer, 0, {});
  frames.queueCommands(engine, [frames.ADD_ROOT, root.id]);
  frames.listDirty(engine, [root.id]);
  engine.refreshWorldTransform();
  const sphere = engine.createComponent(1, 1);
  frames.writeBounds(sphere.buffer, 0, { center: [0, 0, -10], radius: 1, entity: root.id });
  return { engine, root, sphere };
}

function detach(buffer) {
  structuredClone(buffer, { transfer: [buffer] });
}

test('hostile blocks and arguments, one row each, then a valid frame', () => {
  const reference = frames.hierarchyReference();
  const rows = [
    {
      what: 'a dirty count of 0xFFFFFFFF over stale handlers',
      run({ engine, root }) {
        const view = new Uint32Array(engine.dirtyEntities);
        view.fill(root.id);
        view[0] = 0xffffffff;
        return { answer: engine.refreshWorldTransform(), count: frames.dirtyCount(engine) };
      },
      expected: { answer: null, count: 0 },
    },
    {
      what: 'a command whose operands pass the end of the stream',
      run({ engine, root }) {
        frames.queueCommands(engine, [frames.SET_PARENT, root.id, root.id + 1, root.id], 8);
        return { answer: engine.refreshWorldTransform(), length: frames.streamLength(engine) };
      },
      expected: { answer: null, length: 0 },
    },
    {
      what: 'a stream length past the block',
      run({ engine }) {
        new Uint32Array(engine.entityCommands).fill(0xffffffff);
        return { answer: engine.refreshWorldTransform(), length: frames.streamLength(engine) };
      },
      expected: { answer: null, length: 0 },
    },
    {
      what: 'bone arrays of length 0xFFFFFFFF',
      run({ engine, root }) {
        const stream = [frames.BIND_BONES, 0xffffffff, root.id, root.id, frames.UNBIND_BONES, 0xffffffff];
        frames.queueCommands(engine, stream);
        const first = engine.refreshWorldTransform();
        frames.queueCommands(engine, [frames.UNBIND_BONES, 0xffffffff, root.id]);
        return { answers: [first, engine.refreshWorldTransform()], length: frames.streamLength(engine) };
      },
      expected: { answers: [null, null], length: 0 },
    },
    {
      what: 'unknown opcodes',
      run({ engine }) {
        frames.queueCommands(engine, [0, 12, 99, 0xffffffff, 0x80000000, 7]);
        return { answer: engine.refreshWorldTransform(), length: frames.streamLength(engine) };
      },
      expected: { answer: null, length: 0 },
    },
    {
      what: 'a handler list whose N is larger than its buffer',
      run({ engine, sphere }) {
        const list = new Uint32Array([0x40000000, sphere.id, sphere.id]).buffer;
        return [engine.frustumCulling(...CAMERA, list), engine.frustumCullingV2(...CAMERA, list)];
      },
      expected: [null, null],
    },
    {
      what: 'views with odd offsets where a list belongs',
      run({ engine, sphere }) {
        const bytes = new Uint8Array(13);
        new DataView(bytes.buffer).setUint32(1, 1, true);
        new DataView(bytes.buffer).setUint32(5, sphere.id, true);
        const answers = [new Uint8Array(bytes.buffer, 1, 8), new DataView(bytes.buffer, 3, 9)].map((view) =>
          Array.from(new Uint32Array(engine.frustumCulling(...CAMERA, view).objects)),
        );
        return answers;
      },
      expected: 'every component',
    },
    {
      what: 'a detached ArrayBuffer as the list, and a detached cullingResult',
      run({ engine }) {
        const list = new Uint32Array([1, 0]).buffer;
        detach(list);
        const answers = [engine.frustumCulling(...CAMERA, list), engine.frustumCullingV2(...CAMERA, list)];
        // JavaScript gives its view of the result away: the engine's storage
        // stays, and the next V2 call writes into it as before.
        detach(engine.cullingResult);
        answers.push(engine.frustumCullingV2(...CAMERA), engine.cullingResult.byteLength);
        return answers;
      },
      expected: [null, null, false, 0],
    },
    {
      what: 'numbers and strings where buffers belong',
      run({ engine, sphere }) {
        return [12345, 'buffer', {}, -1].map((extra) =>
          Array.from(new Uint32Array(engine.frustumCulling(...CAMERA, extra).objects)).includes(sphere.id),
        );
      },
      expected: [true, true, true, true],
    },
    {
      what: 'arguments whose conversion throws',
      run({ engine }) {
        const boom = {
          valueOf() {
            throw new Error('boom');
          },
        };
        const thrown = [];
        for (const call of [
          () => engine.frustumCulling(boom, ...CAMERA.slice(1)),
          () => engine.orthoCullingV2(...CAMERA.slice(0, 5), boom, ...CAMERA.slice(6), 1, 2),
          () => engine.createEntity(true, boom),
          () => engine.createComponent(Symbol('type')),
          () => engine.setEntityName(1, Symbol('name')),
        ]) {
          try {
            call();
            thrown.push('nothing');
          } catch (error) {
            thrown.push(error.constructor.name);
          }
        }
        return thrown;
      },
      expected: ['Error', 'Error', 'Error', 'TypeError', 'TypeError'],
    },
  ];
  for (const row of rows) {
    const scene = sceneWithOneSphere();
    const answer = row.run(scene);
    if (row.expected === 'every component') {
      for (const objects of answer) assert.deepEqual(objects, [scene.sphere.id], row.what);
    } else {
      assert.deepEqual(answer, row.expected, row.what);
    }
    // The engine goes on: a valid frame on it matches the reference.
    frames.assertHierarchyFrame(frames.hierarchyFrame(scene.engine), reference);
  }
});

test('animation methods whose buffer is detached, or detached by an argument conversion, refuse', () => {
  const engine = sceneLogic.getEngine();
  const entities = engine.createEntity(true, 2);
  const clip = engine.createDataModel(1, new Uint32Array([16, 0, 10, 0]).buffer);
  const targets = () => new Uint32Array([clip.id, 2, entities.id, entities.id + 1]).buffer;
  const detachingOffset = (buffer) => ({
    valueOf() {
      detach(buffer);
      return 0;
    },
  });
  let buffer = targets();
  assert.equal(engine.createAnimationClipBinding(buffer, detachingOffset(buffer), 1, 3, 1), null);
  buffer = targets();
  detach(buffer);
  assert.equal(engine.createAnimationClipBinding(buffer, 0, 1, 3, 1), null);
  const binding = engine.createAnimationClipBinding(targets(), 0, 1, 3, 1);
  assert.notEqual(binding.id, 0);
  buffer = targets();
  assert.equal(binding.updateBinding(buffer, detachingOffset(buffer), 1, 3, 0, 0, 1), false);
  assert.equal(binding.updateBinding(targets(), 0, 1, 3, 0, 0, 1), true);

  const controller = engine.createAnimatorControllerModel(1);
  const pairs = new ArrayBuffer(8);
  assert.equal(controller.setMaskAtIndex(0, pairs, detachingOffset(pairs), 1), null);
  // Lists and data models read a detached buffer or view as no bytes.
  const list = new Uint32Array([1, 0x1000]);
  detach(list.buffer);
  for (const method of ['updateAnimators', 'updateAnimatorControllers', 'updateSkinningMatrices']) {
    assert.equal(engine[method](list), null, method);
  }
  const bones = new ArrayBuffer(64);
  detach(bones);
  assert.notEqual(engine.createDataModel(2, bones).id, 0, 'a model of no matrices');
});
