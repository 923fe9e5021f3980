// Culling under node: random scenes of bounds components against a numpy
// plane test of the same spheres (spheres within 1e-4 of a plane are left
// out of the comparison, where float32 and float64 may disagree), both
// result forms, the candidate list, and the growth of cullingResult.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

// A small seeded generator (mulberry32), so every run sees the same scene.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// One 3D root with `transform`, refreshed, and `count` bounds components of
// it at seeded random centres, radii and masks.
function buildScene(engine, { seed, count, transform = {} }) {
  const root = engine.createEntity(true, 1);
  frames.write3D(root.buffer, 0, transform);
  frames.queueCommands(engine, [frames.ADD_ROOT, root.id]);
  frames.listDirty(engine, [root.id]);
  engine.refreshWorldTransform();
  const next = random(seed);
  const between = (low, high) => Math.fround(low + (high - low) * next());
  const components = engine.createComponent(1, count);
  const spheres = [];
  for (let i = 0; i < count; ++i) {
    const sphere = {
      handler: components.id + i,
      center: [between(-60, 60), between(-60, 60), between(-110, 10)],
      radius: between(0.05, 6),
      mask: 1 + Math.floor(next() * 7), // 1..7: layers 1, 2 and 4 mixed
    };
    frames.writeBounds(components.buffer, i, { ...sphere, entity: root.id });
    spheres.push(sphere);
  }
  return { root, components, spheres, world: frames.read3D(root.buffer, 0).world };
}

// numpy: the camera's planes and the sphere test, in float64, for each query.
const PLANE_TEST = `
import json, sys
import numpy as np
data = json.load(sys.stdin)
w = np.array(data['world']).reshape(4, 4, order='F')
centers = np.array([s['center'] + [1.0] for s in data['spheres']]) @ w.T
radii = np.array([s['radius'] for s in data['spheres']]) * np.linalg.norm(w[:, :3], axis=0).max()
def unit(v):
    return v / np.sqrt(v @ v)
answers = []
for q in data['queries']:
    eye, target, up = (np.array(q[k], float) for k in ('eye', 'target', 'up'))
    z = unit(eye - target); x = unit(np.cross(up, z)); y = np.cross(z, x)
    near, far = q['near'], q['far']
    n_point, f_point = eye - near * z, eye - far * z
    if q['kind'] == 'perspective':
        h = np.tan(q['fov'] / 2) * near; wd = h * q['aspect']
        top, bottom = n_point + h * y, n_point - h * y
        left, right = n_point - wd * x, n_point + wd * x
        planes = [(-z, n_point), (z, f_point),
                  (np.cross(unit(top - eye), x), top), (np.cross(x, unit(bottom - eye)), bottom),
                  (np.cross(unit(left - eye), y), left), (np.cross(y, unit(right - eye)), right)]
    else:
        planes = [(-z, n_point), (z, f_point),
                  (-y, n_point + q['top'] * y), (y, n_point + q['bottom'] * y),
                  (x, n_point + q['left'] * x), (-x, n_point + q['right'] * x)]
    margins = np.stack([centers[:, :3] @ n - n @ p + radii for n, p in planes], axis=1)
    depth = (centers[:, :3] - eye) @ -z
    candidate = np.array([(s['mask'] & q['mask']) != 0 for s in data['spheres']])
    visible = candidate & (margins >= 0).all(axis=1)
    borderline = candidate & (np.abs(margins) < 1e-4).any(axis=1)
    handlers = [s['handler'] for s in data['spheres']]
    answers.append({
        'visible': [handlers[i] for i in np.flatnonzero(visible)],
        'borderline': [handlers[i] for i in np.flatnonzero(borderline)],
        'depth': {str(handlers[i]): float(depth[i]) for i in range(len(handlers))},
    })
print(json.dumps(answers))
`;

function cameraArguments(query) {
  const { mask, eye, target, up } = query;
  const values =
    query.kind === 'perspective'
      ? [query.fov, query.aspect, query.near, query.far]
      : [query.left, query.right, query.bottom, query.top, query.near, query.far];
  return [mask, ...eye, ...target, ...up, ...values];
}

// What the engine answered, as lists.
function unpack(answer) {
  return {
    objects: Array.from(new Uint32Array(answer.objects)),
    distances: Array.from(new Float32Array(answer.distances)),
    hash: answer.hash,
  };
}

function readStored(engine) {
  const view = new DataView(engine.cullingResult);
  const n = view.getUint32(4, true);
  return {
    hash: view.getUint32(0, true),
    objects: Array.from({ length: n }, (_, i) => view.getUint32(8 + 4 * i, true)),
    distances: Array.from({ length: n }, (_, i) => view.getFloat32(8 + 4 * n + 4 * i, true)),
  };
}

function assertMatchesPlaneTest(result, reference, what) {
  const leftOut = new Set(reference.borderline);
  const sure = (list) => list.filter((h) => !leftOut.has(h));
  assert.deepEqual(sure(result.objects).sort(), sure(reference.visible).sort(), `${what}: the visible set`);
  for (let i = 0; i < result.objects.length; ++i) {
    const depth = reference.depth[result.objects[i]];
    assert.ok(Math.abs(result.distances[i] - depth) <= 1e-4 * Math.max(1, Math.abs(depth)), `${what}: depth ${i}`);
    if (i > 0) assert.ok(result.distances[i - 1] <= result.distances[i], `${what}: sorted at ${i}`);
  }
  assert.equal(result.hash, frames.foldHash(result.objects), `${what}: hash`);
}

const PERSPECTIVE = {
  kind: 'perspective',
  eye: [0, 0, 0],
  target: [0, 0, -1],
  up: [0, 1, 0],
  fov: Math.PI / 2,
  aspect: 1,
  near: 1,
  far: 100,
};
const QUERIES = [
  ...[1, 2, 4, 5, 0xffffffff].map((mask) => ({ ...PERSPECTIVE, mask })),
  {
    ...PERSPECTIVE,
    mask: 3,
    eye: [5, -3, 10],
    target: [-10, 4, -60],
    up: [0.2, 1, 0.1],
    fov: 1.1,
    aspect: 1.6,
    near: 0.5,
    far: 80,
  },
  {
    kind: 'orthographic',
    mask: 1,
    eye: [0, 0, 0],
    target: [0, 0, -1],
    up: [0, 1, 0],
    left: -30,
    right: 25,
    bottom: -20,
    top: 15,
    near: 2,
    far: 90,
  },
  {
    kind: 'orthographic',
    mask: 6,
    eye: [10, 5, 20],
    target: [0, 0, -50],
    up: [0.3, 1, 0],
    left: -40,
    right: 10,
    bottom: -5,
    top: 35,
    near: 0,
    far: 120,
  },
];
// The camera values as the engine receives them: float32 (the mask stays).
function asFloats(query) {
  const narrow = (key, value) => {
    if (Array.isArray(value)) return value.map(Math.fround);
    return typeof value === 'number' && key !== 'mask' ? Math.fround(value) : value;
  };
  return Object.fromEntries(Object.entries(query).map(([key, value]) => [key, narrow(key, value)]));
}

const SCENES = [
  { name: 'an identity root', seed: 126, transform: {} },
  {
    name: 'a turned, scaled and moved root',
    seed: 127,
    transform: { euler: [0.2, -0.4, 0.3], position: [3, -2, -20], scale: [1.5, 0.5, 1] },
  },
];

for (const scene of SCENES) {
  test(`200 components of ${scene.name} against numpy's plane test, in both result forms`, () => {
    const engine = sceneLogic.getEngine();
    const built = buildScene(engine, { seed: scene.seed, count: 200, transform: scene.transform });
    const references = frames.python(PLANE_TEST, {
      world: built.world,
      spheres: built.spheres,
      queries: QUERIES.map(asFloats),
    });
    let seen = 0;
    QUERIES.forEach((query, q) => {
      const what = `${query.kind} query ${q}`;
      const args = cameraArguments(query);
      const call = query.kind === 'perspective' ? 'frustumCulling' : 'orthoCulling';
      const answer = engine[call](...args);
      assert.notEqual(answer, null, `${what} sees something`);
      assert.deepEqual(Object.keys(answer), ['objects', 'distances', 'hash']);
      const result = unpack(answer);
      assertMatchesPlaneTest(result, references[q], what);
      seen += result.objects.length;
      if (query.kind === 'perspective') assert.deepEqual(unpack(engine.cullWithCamera(...args)), result);
      // The V2 form writes the same result into cullingResult.
      assert.equal(engine[`${call}V2`](...args), false);
      assert.equal(engine.cullingResult.byteLength, 8008);
      assert.deepEqual(readStored(engine), result);
    });
    assert.ok(seen > 100, `the scene is seen in part (${seen})`);
  });
}

test('a candidate list as the 15th (or 17th) argument, and what is not one', () => {
  const engine = sceneLogic.getEngine();
  const { spheres } = buildScene(engine, { seed: 5, count: 50 });
  const args = cameraArguments({ ...PERSPECTIVE, mask: 0xffffffff });
  const all = unpack(engine.frustumCulling(...args));
  const chosen = all.objects[3];
  const list = (words, bytes = 4 * words.length) => {
    const buffer = new ArrayBuffer(bytes);
    new Uint32Array(buffer, 0, Math.min(words.length, bytes >> 2)).set(words.slice(0, bytes >> 2));
    return buffer;
  };
  assert.deepEqual(unpack(engine.frustumCulling(...args, list([1, chosen]))).objects, [chosen]);
  assert.deepEqual(unpack(engine.frustumCulling(...args, list([2, chosen, chosen]))).objects, [chosen, chosen]);
  assert.equal(engine.frustumCulling(...args, list([2, chosen])), null, 'N = 2 in 8 bytes');
  assert.equal(engine.frustumCulling(...args, list([1], 4)), null, '4 bytes');
  assert.equal(engine.frustumCulling(...args, list([0, chosen])), null, 'N = 0');
  assert.equal(engine.frustumCullingV2(...args, list([2, chosen])), null);
  // Not looked at: a typed array, a 16th argument, other values.
  for (const extra of [[new Uint32Array([1, chosen])], [list([1, chosen]), 0], [12345], ['list'], [null]]) {
    assert.deepEqual(unpack(engine.frustumCulling(...args, ...extra)), all);
  }
  // Orthographic: the 17th.
  const box = cameraArguments({ ...QUERIES[6], mask: 0xffffffff });
  const boxAll = unpack(engine.orthoCulling(...box));
  assert.deepEqual(unpack(engine.orthoCulling(...box, list([1, boxAll.objects[0]]))).objects, [boxAll.objects[0]]);
  assert.equal(engine.orthoCulling(...box, list([3, 1, 2])), null);
  // Too few arguments: null, and nothing runs.
  assert.equal(engine.frustumCulling(...args.slice(0, 13)), null);
  assert.equal(engine.orthoCulling(...box.slice(0, 15)), null);
  assert.equal(engine.frustumCullingV2(...args.slice(0, 13)), null);
  assert.equal(spheres.length, 50);
});

test('cullingResult grows past 1000 entries into a new buffer, and the old one stays readable', async () => {
  const engine = sceneLogic.getEngine();
  const root = engine.createEntity(true, 1);
  frames.write3D(root.buffer, 0, {});
  frames.queueCommands(engine, [frames.ADD_ROOT, root.id]);
  frames.listDirty(engine, [root.id]);
  engine.refreshWorldTransform();
  const args = cameraArguments({ ...PERSPECTIVE, mask: 1 });
  const fresh = readStored(engine);
  assert.deepEqual(fresh, { hash: 0, objects: [], distances: [] }, 'a fresh Engine reads N and hash 0');

  const batch = engine.createComponent(1, 1001);
  for (let i = 0; i < 1001; ++i) {
    const sphere = { enabled: i < 5 ? 1 : 0, center: [0, 0, -10 - i / 100], radius: 1, entity: root.id };
    frames.writeBounds(batch.buffer, i, sphere);
  }
  assert.equal(engine.frustumCullingV2(...args), false);
  const five = readStored(engine);
  assert.equal(five.objects.length, 5);
  const old = engine.cullingResult;
  const oldBytes = new Uint8Array(old.slice(0));

  for (let i = 5; i < 1001; ++i) new Uint8Array(batch.buffer)[28 * i] = 1;
  assert.equal(engine.frustumCullingV2(...args), true);
  assert.notEqual(engine.cullingResult, old);
  assert.equal(engine.cullingResult.byteLength, 11856);
  const grown = readStored(engine);
  assert.deepEqual(grown, unpack(engine.frustumCulling(...args)));
  assert.equal(grown.objects.length, 1001);
  // The old buffer kept its storage (collected garbage in between).
  await frames.collectGarbage();
  assert.equal(old.byteLength, 8008);
  assert.deepEqual(new Uint8Array(old), oldBytes);

  new Uint8Array(batch.buffer)[0] = 0;
  assert.equal(engine.frustumCullingV2(...args), false, '1000 visible');
  assert.equal(engine.cullingResult.byteLength, 11856);
  const more = engine.createComponent(1, 200);
  for (let i = 0; i < 200; ++i) frames.writeBounds(more.buffer, i, { center: [1, 0, -20], radius: 1, entity: root.id });
  assert.equal(engine.frustumCullingV2(...args), false, '1200 visible');
  assert.equal(readStored(engine).objects.length, 1200);

  // Nothing visible: null and false; the buffer keeps the last result.
  const lastResult = readStored(engine);
  const nothing = cameraArguments({ ...PERSPECTIVE, mask: 1, target: [0, 0, 1] });
  assert.equal(engine.frustumCulling(...nothing), null);
  assert.equal(engine.frustumCullingV2(...nothing), false);
  assert.deepEqual(readStored(engine), lastResult);
  assert.equal(engine.orthoCullingV2(...cameraArguments({ ...QUERIES[6], target: [0, 0, 1] })), false);
  assert.deepEqual(readStored(engine), lastResult);
});
