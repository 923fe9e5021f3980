// The node module "scene_logic" under the real node: its exports, the Engine
// object that getEngine builds and its shared buffers, also inside a Worker.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const zlib = require('node:zlib');

const addonPath = process.env.SCENE_LOGIC_ADDON;
const sceneLogic = require(addonPath);

const engineMethods = [
  'createEntity', 'createComponent', 'createDataModel', 'createAnimationClipBinding',
  'createAnimatorControllerModel', 'createAnimatorControllerStateModel', 'setEntityName',
  'refreshWorldTransform', 'cullWithCamera', 'frustumCulling', 'frustumCullingV2', 'orthoCulling',
  'orthoCullingV2', 'updateAnimator', 'updateAnimators', 'updateAnimatorControllers',
  'updateSkinningMatrix', 'updateSkinningMatrices', 'createMatrixFlowCommandBuffer',
];

async function collect() {
  globalThis.gc();
  await new Promise((resolve) => setImmediate(resolve));
}

// What a fresh Engine shows: its class, buffers and their contents. Also run
// inside a Worker, so it stands alone.
function describeEngine(engine) {
  const zero = (buffer) => new Uint8Array(buffer).every((byte) => byte === 0);
  return {
    className: engine.constructor.name,
    ownProperties: Object.keys(engine),
    sizes: [engine.dirtyEntities.byteLength, engine.entityCommands.byteLength, engine.cullingResult.byteLength],
    allZero: [zero(engine.dirtyEntities), zero(engine.entityCommands), zero(engine.cullingResult)],
    arrayBuffers: [engine.dirtyEntities, engine.entityCommands, engine.cullingResult].every(
      (buffer) => buffer instanceof ArrayBuffer,
    ),
  };
}

const freshEngine = {
  className: 'Engine',
  ownProperties: ['dirtyEntities', 'entityCommands', 'cullingResult'],
  sizes: [49152, 49152, 8008],
  allZero: [true, true, true],
  arrayBuffers: true,
};

test('the module exports getEngine and getVersion, and getVersion answers a fresh object', () => {
  assert.deepEqual(Object.keys(sceneLogic), ['getEngine', 'getVersion']);
  assert.equal(sceneLogic.getEngine.name, 'getEngine');
  assert.equal(sceneLogic.getVersion.name, 'getVersion');
  const first = sceneLogic.getVersion();
  assert.deepEqual(first, { version: '138' });
  assert.equal(typeof first.version, 'string');
  first.version = 'changed';
  const second = sceneLogic.getVersion(1, 2);
  assert.notEqual(second, first);
  assert.equal(second.version, '138');
});

test('the add-on file exports only its module entry', () => {
  const symbols = execFileSync('nm', ['-D', '--defined-only', addonPath], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => line.split(' ').pop());
  assert.deepEqual(symbols, [`node_register_module_v${process.versions.modules}`]);
});

test('getEngine builds an Engine with its shared buffers, whatever its arguments', () => {
  for (const args of [[], [1, 'two', { three: 3 }, null, undefined]]) {
    assert.deepEqual(describeEngine(sceneLogic.getEngine(...args)), freshEngine, `arguments ${args.length}`);
  }
});

test('Engine is no global class, and its methods answer null on a receiver that is no Engine', () => {
  const engine = sceneLogic.getEngine();
  const prototype = Object.getPrototypeOf(engine);
  assert.equal(globalThis.Engine, undefined);
  assert.deepEqual(
    Object.getOwnPropertyNames(prototype).filter((name) => name !== 'constructor'),
    engineMethods,
  );
  const receivers = [
    ['a plain object', {}],
    ['the prototype', prototype],
    ['an object made by the class constructor', new engine.constructor()],
    ["another add-on's object", zlib.createDeflate()._handle],
    ['an object of another engine class', engine.createEntity()],
  ];
  for (const name of engineMethods) {
    assert.equal(Reflect.deleteProperty(prototype, name), false, `${name} cannot be deleted`);
    for (const [what, receiver] of receivers) {
      assert.equal(prototype[name].call(receiver, 1, 2, 3), null, `${name} on ${what}`);
    }
  }
});

test('two engines share no memory', () => {
  const a = sceneLogic.getEngine();
  const b = sceneLogic.getEngine();
  for (const name of ['dirtyEntities', 'entityCommands', 'cullingResult']) {
    assert.notEqual(a[name], b[name]);
    new Uint8Array(a[name]).fill(0x77);
    assert.ok(new Uint8Array(b[name]).every((byte) => byte === 0), name);
  }
});

test('shared buffers that JavaScript keeps stay valid after their Engine is collected', async () => {
  let engine = sceneLogic.getEngine();
  const buffers = [engine.dirtyEntities, engine.entityCommands, engine.cullingResult];
  buffers.forEach((buffer, i) => new Uint8Array(buffer).fill(0x10 + i));
  let collected = false;
  const registry = new FinalizationRegistry(() => {
    collected = true;
  });
  registry.register(engine, 'engine');
  engine = null;
  for (let round = 0; round < 10 && !collected; ++round) await collect();
  assert.ok(collected, 'the Engine was collected');
  await collect();  // its native side goes in the second weak pass
  buffers.forEach((buffer, i) => {
    const bytes = new Uint8Array(buffer);
    assert.ok(bytes.every((byte) => byte === 0x10 + i), `buffer ${i} kept its bytes`);
    bytes.fill(0x99);
    assert.ok(bytes.every((byte) => byte === 0x99), `buffer ${i} is still writable`);
  });
});

test('a Worker gets engines of its own', async () => {
  const worker = new Worker(
    `
    const { parentPort, workerData } = require('node:worker_threads');
    const sceneLogic = require(workerData.addonPath);
    const describeEngine = ${describeEngine.toString()};
    const engine = sceneLogic.getEngine();
    parentPort.postMessage({
      engine: describeEngine(engine),
      version: sceneLogic.getVersion().version,
      refresh: engine.refreshWorldTransform(),
      foreign: Object.getPrototypeOf(engine).createEntity.call({}),
    });
    `,
    { eval: true, workerData: { addonPath } },
  );
  const [message, exitCode] = await Promise.all([
    new Promise((resolve) => worker.once('message', resolve)),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.deepEqual(message, { engine: freshEngine, version: '138', refresh: null, foreign: null });
  assert.equal(exitCode, 0);
});
