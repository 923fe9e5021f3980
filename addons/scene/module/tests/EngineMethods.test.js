// The Engine's methods for entities and components under node: their
// argument rules as tables, the objects they return, what collection
// destroys, and the entity interface that native code asks an EngineEntity
// for (through the test add-on, which builds the same engines).
// Run as `node --expose-gc`, with the add-ons' paths in SCENE_LOGIC_ADDON and
// SCENE_ENGINE_TEST_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const testAddon = require(process.env.SCENE_ENGINE_TEST_ADDON);

// What a create method returned: class, own keys, id, buffer size.
function describe(object) {
  if (object === null) return null;
  return {
    className: object.constructor.name,
    keys: Object.keys(object),
    id: object.id,
    bytes: object.buffer ? object.buffer.byteLength : undefined,
  };
}

const made = (className, id, bytes) => ({ className, keys: ['id', 'buffer', 'memoryID'], id, bytes });
const refused = (className) => ({ className, keys: ['id'], id: 0, bytes: undefined });
const idOnly = (className, id) => ({ className, keys: ['id'], id, bytes: undefined });

test('createEntity and createComponent, argument by argument', () => {
  const rows = [
    ['createEntity', [], made('EngineEntity', 0x1000, 56)],
    ['createEntity', [true, 0], made('EngineEntity', 0x2000, 108)],
    ['createEntity', [1, 3], made('EngineEntity', 0x3000, 3 * 108)],
    ['createEntity', ['', '2'], made('EngineEntity', 0x4000, 2 * 56)],
    ['createEntity', [true, undefined], made('EngineEntity', 0x5000, 108)],
    ['createEntity', [false, 4095], made('EngineEntity', 0x6000, 4095 * 56)],
    ['createEntity', [true, 4096], refused('EngineEntity')],
    ['createEntity', [true, -1], refused('EngineEntity')],
    ['createEntity', [true, 2 ** 32 + 2], made('EngineEntity', 0x7000, 2 * 108)],
    ['createComponent', [], null],
    ['createComponent', [7], null],
    ['createComponent', [0], null],
    ['createComponent', [1], made('EngineComponent', 0x1000, 28)],
    ['createComponent', [1, 0], made('EngineComponent', 0x2000, 28)],
    ['createComponent', ['1', 5], made('EngineComponent', 0x3000, 5 * 28)],
    ['createComponent', [1, 4095], made('EngineComponent', 0x4000, 4095 * 28)],
    ['createComponent', [1, 4096], refused('EngineComponent')],
    ['createComponent', [2 ** 32 + 1, 2], made('EngineComponent', 0x5000, 2 * 28)],
    // The animation kinds: each kind numbers its objects from 0x1000.
    ['createComponent', [2, 1], null],
    ['createComponent', [2, 1, 1], made('EngineComponent', 0x1000, 12 + 4)],
    ['createComponent', [2, 0, 3], refused('EngineComponent')],
    ['createComponent', [3, 2], made('EngineComponent', 0x1000, 4 + 2 * 72)],
    ['createDataModel', [1], null],
    ['createDataModel', [1, new ArrayBuffer(8)], idOnly('EngineDataModel', 0x1000)],
    ['createDataModel', [3, new ArrayBuffer(8)], refused('EngineDataModel')],
    ['createAnimationClipBinding', [new ArrayBuffer(8), 0, 1, 1, 0], idOnly('EngineAnimationClipBinding', 0x1000)],
    ['createAnimationClipBinding', [new ArrayBuffer(7), 0, 1, 1, 0], null],
    ['createAnimationClipBinding', [new Uint32Array(2), 0, 1, 1, 0], null],
    ['createAnimationClipBinding', [new ArrayBuffer(8), 0, 0, 2, 0], refused('EngineAnimationClipBinding')],
    ['createAnimatorControllerModel', [], null],
    ['createAnimatorControllerModel', [2], made('EngineAnimatorControllerModel', 0x1000, 4 + 2 * 12)],
    ['createAnimatorControllerModel', [0], refused('EngineAnimatorControllerModel')],
    ['createAnimatorControllerStateModel', [1], made('EngineAnimatorControllerStateModel', 0x1000, 12 + 20)],
    ['createMatrixFlowCommandBuffer', [24], made('EngineMatrixFlowCommandBuffer', 0x1000, 24)],
  ];
  const engine = sceneLogic.getEngine();
  const kept = [];
  for (const [method, args, expected] of rows) {
    const object = engine[method](...args);
    kept.push(object);
    assert.deepEqual(describe(object), expected, `${method}(${args.map(String).join(', ')})`);
  }
  // Each object of a class shares one prototype, which has no methods and is
  // not on the global object.
  const entity = kept[0];
  const prototype = Object.getPrototypeOf(entity);
  assert.equal(Object.getPrototypeOf(kept[1]), prototype);
  assert.deepEqual(Object.getOwnPropertyNames(prototype), ['constructor']);
  assert.equal(globalThis.EngineEntity, undefined);
  assert.equal(typeof entity.id, 'number');
  assert.equal(typeof entity.memoryID, 'number');
  assert.ok(entity.buffer instanceof ArrayBuffer);
  assert.ok(new Uint8Array(kept[5].buffer).every((byte) => byte === 0), 'records start zero-filled');
});

test('setEntityName renames only with a handler and a name; every method answers null or its result', () => {
  const engine = testAddon.getEngine();
  const entity = engine.createEntity(true, 2);
  const nameOf = (handler) => testAddon.entityInterface(entity, 'name', handler);
  const rows = [
    [[entity.id, 'hand'], 'hand'],
    [[entity.id, ''], 'hand'],
    [[0, 'zero'], 'hand'],
    [[entity.id], 'hand'],
    [[entity.id, 42], '42'],
    [[String(entity.id), 'Ünïcødé ✓'], 'Ünïcødé ✓'],
    [[entity.id + 4095, 'far'], 'Ünïcødé ✓'],
  ];
  for (const [args, expected] of rows) {
    assert.equal(engine.setEntityName(...args), null, `setEntityName(${args})`);
    assert.equal(nameOf(entity.id), expected, `after setEntityName(${args})`);
  }
  assert.equal(nameOf(entity.id + 1), '');
  for (const method of ['refreshWorldTransform', 'updateAnimator', 'updateAnimators', 'updateSkinningMatrix',
    'updateSkinningMatrices', 'updateAnimatorControllers']) {
    assert.equal(engine[method](), null, method);
  }
});

test('collected objects destroy their engine objects, and new ones reuse the handlers', async () => {
  const engine = testAddon.getEngine();
  testAddon.countLiveObjects(engine);
  const probe = engine.createEntity(true, 1); // stays, to ask the entity interface
  const position = (handler) => testAddon.entityInterface(probe, 'worldPosition', handler);

  let entity = engine.createEntity(true, 2);
  let component = engine.createComponent(1, 3);
  const [entityId, componentId] = [entity.id, component.id];
  frames.write3D(entity.buffer, 1, { position: [4, 5, 6] });
  frames.queueCommands(engine, [frames.ADD_ROOT, entityId + 1]);
  frames.listDirty(engine, [entityId + 1]);
  engine.refreshWorldTransform();
  assert.deepEqual(position(entityId + 1), [4, 5, 6]);
  assert.equal(testAddon.liveObjectCount(engine, '"EngineEntity"'), 2);
  assert.equal(testAddon.liveObjectCount(engine, '"EngineComponent"'), 1);

  entity = null;
  component = null;
  await frames.collectGarbage();
  assert.deepEqual(position(entityId + 1), [0, 0, 0], 'the batch is gone');
  assert.equal(testAddon.liveObjectCount(engine, '"EngineEntity"'), 1);
  assert.equal(testAddon.liveObjectCount(engine, '"EngineComponent"'), 0);
  assert.equal(engine.createEntity(true, 1).id, entityId);
  assert.equal(engine.createComponent(1, 1).id, componentId);
  // The root list lost the destroyed entity: refreshing is safe.
  assert.equal(engine.refreshWorldTransform(), null);
});

test('collected animation objects destroy their engine objects; only components and models uncount', async () => {
  const engine = testAddon.getEngine();
  testAddon.countLiveObjects(engine);
  const kept = engine.createDataModel(1, new ArrayBuffer(0));
  (() => {
    const targets = new Uint32Array([kept.id, 1, 0xffffffff]).buffer;
    engine.createComponent(2, 1, 1);
    engine.createComponent(3, 1);
    engine.createDataModel(2, new ArrayBuffer(64));
    engine.createAnimationClipBinding(targets, 0, 1, 2, 0);
    engine.createAnimatorControllerModel(1);
    engine.createAnimatorControllerStateModel(1);
  })();
  assert.equal(testAddon.animationObjectCount(engine), 7);
  const counts = () => ['"EngineComponent"', '"EngineDataModel"', 'unknown'].map((n) => testAddon.liveObjectCount(engine, n));
  assert.deepEqual(counts(), [2, 2, 1]);
  await frames.collectGarbage();
  assert.equal(testAddon.animationObjectCount(engine), 1);
  // The clip binding's "unknown" is counted at creation and never taken back.
  assert.deepEqual(counts(), [0, 1, 1]);
});

test('native code gets the entity interface from an EngineEntity, and from nothing else', () => {
  const engine = testAddon.getEngine();
  const family = engine.createEntity(true, 2);
  const [parent, child] = [family.id, family.id + 1];
  frames.write3D(family.buffer, 0, { euler: [0.5, 0.25, 1], position: [2, 0, 0], scale: [3, 3, 3] });
  frames.write3D(family.buffer, 1, { position: [1, 1, 1] });
  frames.queueCommands(engine, [frames.ADD_ROOT, parent, frames.SET_PARENT, parent, child]);
  frames.listDirty(engine, [parent, child]);
  engine.refreshWorldTransform();
  const ask = (object, operation, ...args) => testAddon.entityInterface(object, operation, ...args);

  for (const [what, object] of [
    ['an EngineComponent', engine.createComponent(1, 1)],
    ['the Engine', engine],
    ['a plain object', { id: parent }],
    ['a number', parent],
  ]) {
    assert.equal(ask(object, 'worldPosition', parent), null, what);
  }
  // Any EngineEntity of the engine answers for any of its entities.
  const other = engine.createEntity(false, 1);
  assert.deepEqual(ask(other, 'worldPosition', parent), [2, 0, 0]);
  assert.deepEqual(ask(family, 'worldDiagonal', other.id), [0, 0, 0], 'a 2D entity reads neutral');
  assert.deepEqual(ask(family, 'worldRotation', 0), [0, 0, 0, 1]);
  assert.equal(ask(family, 'subtreeChangeCounter', child), 2, 'listed itself, and below its listed parent');

  // World position (5, 0, 0) under a parent at (2, 0, 0), turned and scaled:
  // only the parent's translation is undone, so the local position is (3, 0, 0).
  ask(family, 'setWorldPosition', 5, 0, 0, child, true);
  assert.deepEqual(frames.read3D(family.buffer, 1).position, [3, 0, 0]);
  // A world rotation set under the turned parent is the child's world rotation.
  const h = Math.SQRT1_2;
  ask(family, 'setWorldRotation', 0, h, 0, h, child, true);
  assert.equal(frames.read3D(family.buffer, 1).flag, 1);
  engine.refreshWorldTransform();
  const rotation = ask(family, 'worldRotation', child);
  const sign = Math.sign(rotation[3]);
  frames.assertClose(rotation.map((v) => v * sign), [0, h, 0, h], 2e-6, 'world rotation');
});
