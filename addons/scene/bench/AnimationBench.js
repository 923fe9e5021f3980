// Times the Engine's updateAnimators over 1,000 animators of 20 entities
// each (Hermite sampling of two clips, their blend, the compose and world
// matrix of every entity), and one MatrixFlow command buffer of 10,000
// matrix products and inverses, each beside a plain JavaScript
// implementation of the same work on the same data in the same process.
// Checks that both agree, then prints the times and their ratio.
//   node --expose-gc AnimationBench.js <path of scene_logic.node>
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
  console.log(
    `${name}: engine ${nativeMs.toFixed(3)} ms, JavaScript ${scriptMs.toFixed(3)} ms, ` +
      `JavaScript / engine ${(scriptMs / nativeMs).toFixed(2)}`,
  );
}

const f32 = Math.fround;

// ---- Animators -----------------------------------------------------------

const ANIMATORS = 1000;
const TARGETS = 20;
const CLIPS = 16;
const RATE = 30;
const LENGTH = 60;
const BATCH = 4000; // entities per batch (a batch holds at most 4095)
// Curves of a target: position x, y, z, then the quaternion x, y, z, w.
const TYPES = [1, 2, 3, 7, 8, 9, 10];

// Clip c: for every target, every curve through three keys at 0, 30 and 60
// with random values and tangents (a quaternion that stays near the
// identity, so that the blend's arcs are short).
function makeClips() {
  const next = random(7);
  const between = (low, high) => f32(low + (high - low) * next());
  return Array.from({ length: CLIPS }, () =>
    Array.from({ length: TARGETS }, () =>
      TYPES.map((type) =>
        [0, 30, 60].map((time) => {
          const value = type === 10 ? between(0.8, 1) : type >= 7 ? between(-0.3, 0.3) : between(-5, 5);
          return [time, value, between(-1, 1), between(-1, 1)];
        }),
      ),
    ),
  );
}

function clipBytes(curvesByTarget) {
  const tracks = TARGETS * TYPES.length;
  const header = 16 + 12 * tracks;
  const buffer = new ArrayBuffer(header + 16 * 3 * tracks);
  const view = new DataView(buffer);
  view.setUint32(0, header, true);
  view.setFloat32(4, RATE, true);
  view.setUint32(8, LENGTH, true);
  view.setUint32(12, tracks, true);
  let entry = 16;
  let at = header;
  curvesByTarget.forEach((curves, target) =>
    curves.forEach((keys, k) => {
      view.setUint32(entry, target, true);
      view.setUint32(entry + 4, TYPES[k], true);
      view.setUint32(entry + 8, keys.length, true);
      entry += 12;
      for (const [time, value, inTangent, outTangent] of keys) {
        view.setUint32(at, time, true);
        view.setFloat32(at + 4, value, true);
        view.setFloat32(at + 8, inTangent, true);
        view.setFloat32(at + 12, outTangent, true);
        at += 16;
      }
    }),
  );
  return buffer;
}

// Animator i plays clips 2i and 2i + 1 (mod 16) at fractional times (fresh
// sampling every update) and weights that add up to 1 or less.
function animatorEntries(i) {
  return [
    { clip: (2 * i) % CLIPS, time: f32(0.37 + ((i * 1.3) % 58)), weight: f32(0.3 + 0.4 * ((i % 7) / 7)) },
    { clip: (2 * i + 1) % CLIPS, time: f32(0.61 + ((i * 0.7) % 58)), weight: f32(0.25) },
  ];
}

function animatorScene(clips) {
  const engine = sceneLogic.getEngine();
  const models = clips.map((c) => engine.createDataModel(1, clipBytes(c)));
  const batches = [];
  for (let made = 0; made < ANIMATORS * TARGETS; made += BATCH) batches.push(engine.createEntity(true, BATCH));
  const entityAt = (e) => ({ batch: batches[Math.floor(e / BATCH)], index: e % BATCH });
  const animators = [];
  for (let i = 0; i < ANIMATORS; ++i) {
    const animator = engine.createComponent(2, 2, 2 * TARGETS);
    const view = new DataView(animator.buffer);
    animatorEntries(i).forEach(({ clip, time, weight }, k) => {
      view.setUint32(12 * k, models[clip].id, true);
      view.setFloat32(12 * k + 4, time, true);
      view.setFloat32(12 * k + 8, weight, true);
    });
    for (let k = 0; k < 2 * TARGETS; ++k) {
      const { batch, index } = entityAt(i * TARGETS + (k % TARGETS));
      view.setUint32(24 + 4 * k, batch.id + index, true);
    }
    animators.push(animator);
  }
  for (const batch of batches) {
    const view = new DataView(batch.buffer);
    for (let e = 0; e < BATCH; ++e) for (let k = 0; k < 3; ++k) view.setFloat32(108 * e + 32 + 4 * k, 1, true);
  }
  // Each animator's entities form one tree: its first entity is the parent
  // of the other 19 (an update refreshes the tree it wrote). The commands go
  // in pieces that fit the command block.
  const handlerOf = (e) => {
    const { batch, index } = entityAt(e);
    return batch.id + index;
  };
  for (let first = 0; first < ANIMATORS; first += 200) {
    const words = [];
    for (let i = first; i < first + 200; ++i) {
      for (let k = 1; k < TARGETS; ++k) words.push(2, handlerOf(i * TARGETS), handlerOf(i * TARGETS + k));
    }
    const stream = new Uint32Array(engine.entityCommands);
    stream[0] = 4 * words.length;
    stream.set(words, 1);
    engine.refreshWorldTransform();
  }
  const list = new Uint32Array(1 + ANIMATORS);
  list[0] = ANIMATORS;
  list.set(animators.map((a) => a.id), 1);
  return { engine, models, batches, animators, list, entityAt };
}

// The clip's Hermite rule: hold before the first and past the last key.
function sample(keys, t) {
  if (t <= keys[0][0]) return keys[0][1];
  const last = keys[keys.length - 1];
  if (t >= last[0]) return last[1];
  let i = 1;
  while (keys[i][0] < t) ++i;
  const [t0, v0, , out0] = keys[i - 1];
  const [t1, v1, in1] = keys[i];
  const span = t1 - t0;
  const u = (t - t0) / span;
  const d = span / RATE;
  const u2 = u * u;
  const u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * v0 + (u3 - 2 * u2 + u) * d * out0 + (3 * u2 - 2 * u3) * v1 + (u3 - u2) * d * in1;
}

// The same update in JavaScript: sample both clips, blend per entity
// (positions by weight, quaternions along the shorter arc), normalise,
// compose each entity's local matrix (T · R · S) and its world matrix (the
// tree's first entity times the local one) into `world`.
function scriptAnimators(clips) {
  const world = new Float32Array(16 * ANIMATORS * TARGETS);
  const local = new Float64Array(16);
  const pose = new Float64Array(7);
  const other = new Float64Array(7);
  return () => {
    for (let i = 0; i < ANIMATORS; ++i) {
      const [a, b] = animatorEntries(i);
      const ta = a.time % LENGTH;
      const tb = b.time % LENGTH;
      const t = f32(b.weight / f32(a.weight + b.weight));
      for (let k = 0; k < TARGETS; ++k) {
        const ca = clips[a.clip][k];
        const cb = clips[b.clip][k];
        for (let c = 0; c < 7; ++c) {
          pose[c] = sample(ca[c], ta);
          other[c] = sample(cb[c], tb);
        }
        for (let c = 0; c < 3; ++c) pose[c] = (1 - t) * pose[c] + t * other[c];
        let cos = pose[3] * other[3] + pose[4] * other[4] + pose[5] * other[5] + pose[6] * other[6];
        const sign = cos < 0 ? -1 : 1;
        cos *= sign;
        let wa = 1 - t;
        let wb = t;
        if (1 - cos > 1e-6) {
          const theta = Math.acos(cos);
          const s = Math.sin(theta);
          wa = Math.sin((1 - t) * theta) / s;
          wb = Math.sin(t * theta) / s;
        }
        let [x, y, z, w] = [3, 4, 5, 6].map((c) => wa * pose[c] + wb * sign * other[c]);
        const length = Math.sqrt(x * x + y * y + z * z + w * w);
        [x, y, z, w] = [x / length, y / length, z / length, w / length];
        const root = world.subarray(16 * i * TARGETS, 16 * i * TARGETS + 16);
        const m = k === 0 ? root : local;
        m[0] = 1 - 2 * (y * y + z * z);
        m[1] = 2 * (x * y + z * w);
        m[2] = 2 * (x * z - y * w);
        m[3] = 0;
        m[4] = 2 * (x * y - z * w);
        m[5] = 1 - 2 * (x * x + z * z);
        m[6] = 2 * (y * z + x * w);
        m[7] = 0;
        m[8] = 2 * (x * z + y * w);
        m[9] = 2 * (y * z - x * w);
        m[10] = 1 - 2 * (x * x + y * y);
        m[11] = 0;
        m[12] = pose[0];
        m[13] = pose[1];
        m[14] = pose[2];
        m[15] = 1;
        if (k === 0) continue;
        const out = world.subarray(16 * (i * TARGETS + k), 16 * (i * TARGETS + k) + 16);
        for (let c = 0; c < 4; ++c) {
          for (let r = 0; r < 4; ++r) {
            out[4 * c + r] =
              root[r] * m[4 * c] + root[4 + r] * m[4 * c + 1] + root[8 + r] * m[4 * c + 2] + root[12 + r] * m[4 * c + 3];
          }
        }
      }
    }
    return world;
  };
}

function benchAnimators() {
  const clips = makeClips();
  const scene = animatorScene(clips);
  const script = scriptAnimators(clips);
  scene.engine.updateAnimators(scene.list);
  const scriptWorld = script();
  let worst = 0;
  for (let e = 0; e < ANIMATORS * TARGETS; ++e) {
    const { batch, index } = scene.entityAt(e);
    const engineWorld = new Float32Array(batch.buffer, 108 * index + 44, 16);
    for (let i = 0; i < 16; ++i) {
      const expected = scriptWorld[16 * e + i];
      const off = Math.abs(engineWorld[i] - expected) / Math.max(1, Math.abs(expected));
      worst = Math.max(worst, off);
    }
  }
  assert.ok(worst < 1e-4, `world matrices agree (worst relative difference ${worst})`);
  console.log(
    `animators: ${ANIMATORS} of ${TARGETS} entities, two clips each, world matrices agree (worst ${worst.toExponential(1)})`,
  );
  const nativeMs = time(() => scene.engine.updateAnimators(scene.list), 50);
  const scriptMs = time(script, 50);
  report('updateAnimators', nativeMs, scriptMs);
}

// ---- Command buffer ------------------------------------------------------

const MATRICES = 10000;
const PRODUCT = 6003;
const INVERSE = 6004;

// Data block: A_i at 64 i, B_i at 64 (N + i), products at 64 (2N + i),
// inverses at 64 (3N + i). Commands: for each i, P_i = A_i · B_i, then
// Q_i = inverse of P_i.
function commandScene() {
  const engine = sceneLogic.getEngine();
  const data = engine.createMatrixFlowCommandBuffer(4 * 64 * MATRICES);
  const floats = new Float32Array(data.buffer);
  const next = random(11);
  for (let m = 0; m < 2 * MATRICES; ++m) {
    // A turn, a scale near 1 and a shift: well conditioned.
    const [ax, ay, az] = [next(), next(), next()].map((v) => (v - 0.5) * 2);
    const angle = next() * Math.PI;
    const norm = Math.hypot(ax, ay, az) || 1;
    const [x, y, z] = [ax / norm, ay / norm, az / norm];
    const s = Math.sin(angle / 2);
    const q = [x * s, y * s, z * s, Math.cos(angle / 2)];
    const scale = 0.5 + next();
    const o = 16 * m;
    floats[o] = scale * (1 - 2 * (q[1] * q[1] + q[2] * q[2]));
    floats[o + 1] = scale * 2 * (q[0] * q[1] + q[2] * q[3]);
    floats[o + 2] = scale * 2 * (q[0] * q[2] - q[1] * q[3]);
    floats[o + 4] = scale * 2 * (q[0] * q[1] - q[2] * q[3]);
    floats[o + 5] = scale * (1 - 2 * (q[0] * q[0] + q[2] * q[2]));
    floats[o + 6] = scale * 2 * (q[1] * q[2] + q[0] * q[3]);
    floats[o + 8] = scale * 2 * (q[0] * q[2] + q[1] * q[3]);
    floats[o + 9] = scale * 2 * (q[1] * q[2] - q[0] * q[3]);
    floats[o + 10] = scale * (1 - 2 * (q[0] * q[0] + q[1] * q[1]));
    floats[o + 12] = (next() - 0.5) * 10;
    floats[o + 13] = (next() - 0.5) * 10;
    floats[o + 14] = (next() - 0.5) * 10;
    floats[o + 15] = 1;
  }
  const commands = engine.createMatrixFlowCommandBuffer(4 + 48 * MATRICES);
  const words = new Uint32Array(commands.buffer);
  words[0] = 48 * MATRICES;
  const id = data.memoryID;
  for (let i = 0; i < MATRICES; ++i) {
    const p = 64 * (2 * MATRICES + i);
    words.set([PRODUCT, id, 64 * i, id, 64 * (MATRICES + i), id, p], 1 + 12 * i);
    words.set([INVERSE, id, p, id, 64 * (3 * MATRICES + i)], 1 + 12 * i + 7);
  }
  return { engine, data, floats, commands };
}

// The same work in JavaScript over the same Float32Arrays: the product, and
// the inverse by cofactors.
function scriptCommands(floats) {
  const products = new Float32Array(16 * MATRICES);
  const inverses = new Float32Array(16 * MATRICES);
  return () => {
    for (let i = 0; i < MATRICES; ++i) {
      const a = 16 * i;
      const b = 16 * (MATRICES + i);
      const p = products.subarray(16 * i, 16 * i + 16);
      for (let c = 0; c < 4; ++c) {
        for (let r = 0; r < 4; ++r) {
          p[4 * c + r] =
            floats[a + r] * floats[b + 4 * c] +
            floats[a + 4 + r] * floats[b + 4 * c + 1] +
            floats[a + 8 + r] * floats[b + 4 * c + 2] +
            floats[a + 12 + r] * floats[b + 4 * c + 3];
        }
      }
      const [m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33] = p;
      const b00 = m00 * m11 - m01 * m10;
      const b01 = m00 * m12 - m02 * m10;
      const b02 = m00 * m13 - m03 * m10;
      const b03 = m01 * m12 - m02 * m11;
      const b04 = m01 * m13 - m03 * m11;
      const b05 = m02 * m13 - m03 * m12;
      const b06 = m20 * m31 - m21 * m30;
      const b07 = m20 * m32 - m22 * m30;
      const b08 = m20 * m33 - m23 * m30;
      const b09 = m21 * m32 - m22 * m31;
      const b10 = m21 * m33 - m23 * m31;
      const b11 = m22 * m33 - m23 * m32;
      const det = 1 / (b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06);
      const q = inverses.subarray(16 * i, 16 * i + 16);
      q[0] = (m11 * b11 - m12 * b10 + m13 * b09) * det;
      q[1] = (m02 * b10 - m01 * b11 - m03 * b09) * det;
      q[2] = (m31 * b05 - m32 * b04 + m33 * b03) * det;
      q[3] = (m22 * b04 - m21 * b05 - m23 * b03) * det;
      q[4] = (m12 * b08 - m10 * b11 - m13 * b07) * det;
      q[5] = (m00 * b11 - m02 * b08 + m03 * b07) * det;
      q[6] = (m32 * b02 - m30 * b05 - m33 * b01) * det;
      q[7] = (m20 * b05 - m22 * b02 + m23 * b01) * det;
      q[8] = (m10 * b10 - m11 * b08 + m13 * b06) * det;
      q[9] = (m01 * b08 - m00 * b10 - m03 * b06) * det;
      q[10] = (m30 * b04 - m31 * b02 + m33 * b00) * det;
      q[11] = (m21 * b02 - m20 * b04 - m23 * b00) * det;
      q[12] = (m11 * b07 - m10 * b09 - m12 * b06) * det;
      q[13] = (m00 * b09 - m01 * b07 + m02 * b06) * det;
      q[14] = (m31 * b01 - m30 * b03 - m32 * b00) * det;
      q[15] = (m20 * b03 - m21 * b01 + m22 * b00) * det;
    }
    return { products, inverses };
  };
}

function benchCommands() {
  const scene = commandScene();
  const script = scriptCommands(scene.floats);
  assert.equal(scene.commands.execute(), 0, 'the stream runs to its end');
  const { products, inverses } = script();
  let worst = 0;
  for (let k = 0; k < 16 * MATRICES; ++k) {
    for (const [engineValue, scriptValue] of [
      [scene.floats[32 * MATRICES + k], products[k]],
      [scene.floats[48 * MATRICES + k], inverses[k]],
    ]) {
      worst = Math.max(worst, Math.abs(engineValue - scriptValue) / Math.max(1, Math.abs(scriptValue)));
    }
  }
  assert.ok(worst < 1e-4, `products and inverses agree (worst relative difference ${worst})`);
  console.log(`command buffer: ${MATRICES} products and inverses, results agree (worst ${worst.toExponential(1)})`);
  const nativeMs = time(() => scene.commands.execute(), 50);
  const scriptMs = time(script, 50);
  report('MatrixFlow execute', nativeMs, scriptMs);
}

benchAnimators();
benchCommands();
