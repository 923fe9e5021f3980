// Times the Engine's frustumCullingV2 over 10,000 bounds components and its
// refreshWorldTransform over 4,000 entities in 100 trees, each beside a plain
// JavaScript implementation of the same work on the same data in the same
// process: the same sphere test, sort and hash; the same compose and matrix
// products over Float32Arrays. Checks that both agree, then prints the times
// and their ratio.
//   node --expose-gc SceneBench.js <path of scene_logic.node>
'use strict';
const assert = require('node:assert/strict');

const sceneLogic = require(process.argv[2]);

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

// Milliseconds per call of `run`, over `rounds` calls after a warm-up.
function time(run, rounds) {
  for (let i = 0; i < Math.max(3, rounds / 10); ++i) run();
  const start = process.hrtime.bigint();
  for (let i = 0; i < rounds; ++i) run();
  return Number(process.hrtime.bigint() - start) / 1e6 / rounds;
}

function report(name, nativeMs, scriptMs) {
  const ratio = scriptMs / nativeMs;
  console.log(
    `${name}: engine ${nativeMs.toFixed(3)} ms, JavaScript ${scriptMs.toFixed(3)} ms, ` +
      `JavaScript / engine ${ratio.toFixed(2)}`,
  );
}

// ---- Culling -------------------------------------------------------------

const COMPONENTS = 10000;
const CAMERA = { eye: [0, 0, 0], target: [0, 0, -1], up: [0, 1, 0], fov: Math.PI / 2, aspect: 1, near: 1, far: 100 };

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a, k) => [a[0] * k, a[1] * k, a[2] * k];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => scale(a, 1 / Math.sqrt(dot(a, a)));

function frustumPlanes({ eye, target, up, fov, aspect, near, far }) {
  const z = unit(sub(eye, target));
  const x = unit(cross(up, z));
  const y = cross(z, x);
  const h = Math.tan(fov / 2) * near;
  const w = h * aspect;
  const n = sub(eye, scale(z, near));
  const top = add(n, scale(y, h));
  const bottom = sub(n, scale(y, h));
  const left = sub(n, scale(x, w));
  const right = add(n, scale(x, w));
  const planes = [
    [scale(z, -1), n],
    [z, sub(eye, scale(z, far))],
    [cross(unit(sub(top, eye)), x), top],
    [cross(x, unit(sub(bottom, eye))), bottom],
    [cross(unit(sub(left, eye)), y), left],
    [cross(y, unit(sub(right, eye))), right],
  ];
  return { planes: planes.map(([normal, point]) => ({ normal, d: -dot(normal, point) })), forward: scale(z, -1) };
}

// The scene: one root at the identity, its components at random centres
// with distinct depths and never within 1e-3 of a plane, so that float32
// and float64 agree on every sphere.
function cullingScene() {
  const engine = sceneLogic.getEngine();
  const root = engine.createEntity(true, 1);
  const rootRecord = new DataView(root.buffer);
  for (let i = 0; i < 3; ++i) rootRecord.setFloat32(32 + 4 * i, 1, true);
  new Uint32Array(engine.entityCommands).set([8, 1, root.id]);
  new Uint32Array(engine.dirtyEntities).set([1, root.id]);
  engine.refreshWorldTransform();

  const { planes } = frustumPlanes(CAMERA);
  const next = random(2024);
  const depths = new Set();
  const spheres = [];
  while (spheres.length < COMPONENTS) {
    const center = [Math.fround(-80 + 160 * next()), Math.fround(-80 + 160 * next()), Math.fround(-110 + 120 * next())];
    const radius = Math.fround(0.05 + 3 * next());
    const clear = planes.every(({ normal, d }) => Math.abs(dot(normal, center) + d + radius) > 1e-3);
    if (!clear || depths.has(center[2])) continue;
    depths.add(center[2]);
    spheres.push({ center, radius, mask: 1 + Math.floor(next() * 3) });
  }
  // Batches of at most 4095 components.
  const handlers = [];
  const records = [];
  for (let first = 0; first < COMPONENTS; first += 4095) {
    const count = Math.min(4095, COMPONENTS - first);
    const batch = engine.createComponent(1, count);
    const view = new DataView(batch.buffer);
    for (let i = 0; i < count; ++i) {
      const s = spheres[first + i];
      view.setUint8(28 * i, 1);
      view.setUint32(28 * i + 4, s.mask, true);
      s.center.forEach((v, k) => view.setFloat32(28 * i + 8 + 4 * k, v, true));
      view.setFloat32(28 * i + 20, s.radius, true);
      view.setUint32(28 * i + 24, root.id, true);
      handlers.push(batch.id + i);
    }
    records.push({ first, count, view, batch });
  }
  return { engine, root, spheres, handlers, records };
}

// The same work in JavaScript: candidates by their records (enabled, mask),
// world spheres through the root's world matrix (cached until it moves, as
// the engine caches them), the plane test, the sort by depth, the hash, and
// the result written like cullingResult.
function scriptCulling(scene, mask) {
  const world = new Float32Array(scene.root.buffer, 44, 16);
  const worldCenters = new Float64Array(3 * COMPONENTS);
  const worldRadii = new Float64Array(COMPONENTS);
  const columns = [0, 4, 8].map((c) => Math.hypot(world[c], world[c + 1], world[c + 2], world[c + 3]));
  const radiusScale = Math.max(...columns);
  for (const { first, count, view } of scene.records) {
    for (let i = 0; i < count; ++i) {
      const [cx, cy, cz] = [0, 1, 2].map((k) => view.getFloat32(28 * i + 8 + 4 * k, true));
      const j = first + i;
      worldCenters[3 * j] = world[0] * cx + world[4] * cy + world[8] * cz + world[12];
      worldCenters[3 * j + 1] = world[1] * cx + world[5] * cy + world[9] * cz + world[13];
      worldCenters[3 * j + 2] = world[2] * cx + world[6] * cy + world[10] * cz + world[14];
      worldRadii[j] = view.getFloat32(28 * i + 20, true) * radiusScale;
    }
  }
  const result = new ArrayBuffer(8 + 8 * COMPONENTS);
  const out = new DataView(result);
  const visibleIndex = new Uint32Array(COMPONENTS);
  const visibleDepth = new Float64Array(COMPONENTS);
  return () => {
    const { planes, forward } = frustumPlanes(CAMERA);
    let n = 0;
    for (const { first, count, view } of scene.records) {
      for (let i = 0; i < count; ++i) {
        if (view.getUint8(28 * i) === 0 || (view.getUint32(28 * i + 4, true) & mask) === 0) continue;
        const j = first + i;
        const c = [worldCenters[3 * j], worldCenters[3 * j + 1], worldCenters[3 * j + 2]];
        const r = worldRadii[j];
        let outside = false;
        for (const { normal, d } of planes) {
          if (dot(normal, c) + d < -r) {
            outside = true;
            break;
          }
        }
        if (outside) continue;
        visibleIndex[n] = j;
        visibleDepth[n] = dot(sub(c, CAMERA.eye), forward);
        ++n;
      }
    }
    const order = Array.from(visibleIndex.subarray(0, n).keys()).sort(
      (a, b) => visibleDepth[a] - visibleDepth[b] || a - b,
    );
    let hash = 0;
    out.setUint32(4, n, true);
    order.forEach((k, i) => {
      const handler = scene.handlers[visibleIndex[k]];
      hash = (Math.imul(hash, 31) + handler) >>> 0;
      out.setUint32(8 + 4 * i, handler, true);
      out.setFloat32(8 + 4 * n + 4 * i, visibleDepth[k], true);
    });
    out.setUint32(0, hash, true);
    return result;
  };
}

function storedResult(buffer) {
  const view = new DataView(buffer);
  const n = view.getUint32(4, true);
  return {
    hash: view.getUint32(0, true),
    objects: Array.from(new Uint32Array(buffer.slice(8, 8 + 4 * n))),
    distances: Array.from(new Float32Array(buffer.slice(8 + 4 * n, 8 + 8 * n))),
  };
}

function benchCulling() {
  const scene = cullingScene();
  const { eye, target, up, fov, aspect, near, far } = CAMERA;
  const args = [1, ...eye, ...target, ...up, fov, aspect, near, far];
  const script = scriptCulling(scene, 1);
  scene.engine.frustumCullingV2(...args);
  const engineResult = storedResult(scene.engine.cullingResult);
  const scriptResult = storedResult(script());
  assert.equal(engineResult.objects.length, scriptResult.objects.length, 'visible counts');
  assert.deepEqual(engineResult.objects, scriptResult.objects, 'visible components, nearest first');
  assert.equal(engineResult.hash, scriptResult.hash, 'hash');
  console.log(`culling: ${COMPONENTS} components, ${engineResult.objects.length} visible, results agree`);
  const nativeMs = time(() => scene.engine.frustumCullingV2(...args), 200);
  const scriptMs = time(script, 200);
  report('frustumCullingV2', nativeMs, scriptMs);
}

// ---- World refresh -------------------------------------------------------

const TREES = 100;
const PER_TREE = 40;
const ENTITIES = TREES * PER_TREE;

// 100 trees of 40 entities, entity k of a tree under entity (k - 1) / 2;
// every entity listed as dirty every frame.
function refreshScene() {
  const engine = sceneLogic.getEngine();
  const batch = engine.createEntity(true, ENTITIES);
  const view = new DataView(batch.buffer);
  const next = random(99);
  for (let e = 0; e < ENTITIES; ++e) {
    const base = 108 * e;
    for (let k = 0; k < 3; ++k) {
      view.setFloat32(base + 4 + 4 * k, -1 + 2 * next(), true);
      view.setFloat32(base + 20 + 4 * k, -2 + 4 * next(), true);
      view.setFloat32(base + 32 + 4 * k, 0.8 + 0.4 * next(), true);
    }
  }
  const commands = [];
  for (let t = 0; t < TREES; ++t) {
    commands.push(1, batch.id + t * PER_TREE);
    for (let k = 1; k < PER_TREE; ++k) commands.push(2, batch.id + t * PER_TREE + ((k - 1) >> 1), batch.id + t * PER_TREE + k);
  }
  const stream = new Uint32Array(engine.entityCommands);
  stream[0] = 4 * commands.length;
  stream.set(commands, 1);
  const list = Array.from({ length: ENTITIES }, (_, e) => batch.id + e);
  const listAll = () => {
    const dirty = new Uint32Array(engine.dirtyEntities);
    dirty[0] = ENTITIES;
    dirty.set(list, 1);
  };
  return { engine, batch, view, listAll };
}

// The same work in JavaScript over the same records: the local matrix of
// each entity (Euler angles, T · Rx · Ry · Rz · S) and the world matrices
// down each tree, written into Float32Arrays.
function scriptRefresh(view) {
  const local = new Float32Array(16 * ENTITIES);
  const world = new Float32Array(16 * ENTITIES);
  return () => {
    for (let e = 0; e < ENTITIES; ++e) {
      const base = 108 * e;
      const [x, y, z] = [0, 1, 2].map((k) => view.getFloat32(base + 4 + 4 * k, true));
      const [sx, sy, sz] = [0, 1, 2].map((k) => view.getFloat32(base + 32 + 4 * k, true));
      const [cx, snx, cy, sny, cz, snz] = [Math.cos(x), Math.sin(x), Math.cos(y), Math.sin(y), Math.cos(z), Math.sin(z)];
      const m = local.subarray(16 * e, 16 * e + 16);
      m[0] = sx * cy * cz;
      m[1] = sx * (snx * sny * cz + cx * snz);
      m[2] = sx * (snx * snz - cx * sny * cz);
      m[3] = 0;
      m[4] = -sy * cy * snz;
      m[5] = sy * (cx * cz - snx * sny * snz);
      m[6] = sy * (snx * cz + cx * sny * snz);
      m[7] = 0;
      m[8] = sz * sny;
      m[9] = -sz * snx * cy;
      m[10] = sz * cx * cy;
      m[11] = 0;
      for (let k = 0; k < 3; ++k) m[12 + k] = view.getFloat32(base + 20 + 4 * k, true);
      m[15] = 1;
    }
    for (let t = 0; t < TREES; ++t) {
      for (let k = 0; k < PER_TREE; ++k) {
        const e = t * PER_TREE + k;
        const l = local.subarray(16 * e, 16 * e + 16);
        const w = world.subarray(16 * e, 16 * e + 16);
        if (k === 0) {
          w.set(l);
          continue;
        }
        const p = world.subarray(16 * (e - k + ((k - 1) >> 1)), 16 * (e - k + ((k - 1) >> 1)) + 16);
        for (let c = 0; c < 4; ++c) {
          for (let r = 0; r < 4; ++r) {
            w[4 * c + r] = p[r] * l[4 * c] + p[4 + r] * l[4 * c + 1] + p[8 + r] * l[4 * c + 2] + p[12 + r] * l[4 * c + 3];
          }
        }
      }
    }
    return world;
  };
}

function benchRefresh() {
  const scene = refreshScene();
  const script = scriptRefresh(scene.view);
  scene.listAll();
  scene.engine.refreshWorldTransform();
  const scriptWorld = script();
  let worst = 0;
  for (let e = 0; e < ENTITIES; ++e) {
    for (let i = 0; i < 16; ++i) {
      const engineValue = scene.view.getFloat32(108 * e + 44 + 4 * i, true);
      const difference = Math.abs(engineValue - scriptWorld[16 * e + i]);
      worst = Math.max(worst, difference / Math.max(1, Math.abs(scriptWorld[16 * e + i])));
    }
  }
  assert.ok(worst < 1e-4, `world matrices agree (worst relative difference ${worst})`);
  console.log(`refresh: ${ENTITIES} entities in ${TREES} trees, world matrices agree (worst ${worst.toExponential(1)})`);
  const nativeMs = time(() => {
    scene.listAll();
    scene.engine.refreshWorldTransform();
  }, 200);
  const scriptMs = time(script, 200);
  report('refreshWorldTransform', nativeMs, scriptMs);
}

benchCulling();
benchRefresh();
