// Shared by the Engine's node tests: the shared-buffer layouts as JavaScript
// writes them, a Python reference runner, and the hierarchy frame that
// several tests build and check.
'use strict';
const { execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');

const PYTHON = '/usr/bin/python3';

// Runs `script` under /usr/bin/python3 with `input` (JSON) on standard input;
// the script prints JSON, which comes back parsed.
function python(script, input) {
  const out = execFileSync(PYTHON, ['-c', script], { input: JSON.stringify(input), encoding: 'utf8' });
  return JSON.parse(out);
}

// The 108-byte record of a 3D entity: flag, rotation (Euler x, y, z or a
// quaternion x, y, z, w), position, scale; the world matrix at byte 44.
const RECORD_3D = 108;
const RECORD_2D = 56;
const BOUNDS_RECORD = 28;

function write3D(buffer, index, { euler, quaternion, position = [0, 0, 0], scale = [1, 1, 1] }) {
  const view = new DataView(buffer, index * RECORD_3D, RECORD_3D);
  view.setUint8(0, quaternion ? 1 : 0);
  const rotation = quaternion || [...(euler || [0, 0, 0]), 0];
  rotation.forEach((v, i) => view.setFloat32(4 + 4 * i, v, true));
  position.forEach((v, i) => view.setFloat32(20 + 4 * i, v, true));
  scale.forEach((v, i) => view.setFloat32(32 + 4 * i, v, true));
}

function read3D(buffer, index) {
  const view = new DataView(buffer, index * RECORD_3D, RECORD_3D);
  const floats = (offset, n) => Array.from({ length: n }, (_, i) => view.getFloat32(offset + 4 * i, true));
  return {
    flag: view.getUint8(0),
    rotation: floats(4, 4),
    position: floats(20, 3),
    scale: floats(32, 3),
    world: floats(44, 16),
  };
}

function write2D(buffer, index, { rotation = 0, position = [0, 0], scale = [1, 1] }) {
  const view = new DataView(buffer, index * RECORD_2D, RECORD_2D);
  view.setFloat32(0, rotation, true);
  position.forEach((v, i) => view.setFloat32(4 + 4 * i, v, true));
  scale.forEach((v, i) => view.setFloat32(12 + 4 * i, v, true));
}

function world2D(buffer, index) {
  return Array.from(new Float32Array(buffer, index * RECORD_2D + 20, 9));
}

function writeBounds(buffer, index, { enabled = 1, mask = 1, center, radius, entity }) {
  const view = new DataView(buffer, index * BOUNDS_RECORD, BOUNDS_RECORD);
  view.setUint8(0, enabled);
  view.setUint32(4, mask >>> 0, true);
  center.forEach((v, i) => view.setFloat32(8 + 4 * i, v, true));
  view.setFloat32(20, radius, true);
  view.setUint32(24, entity >>> 0, true);
}

// Command opcodes of the entityCommands stream.
const ADD_ROOT = 1;
const SET_PARENT = 2;
const BIND_BONE = 6;
const BIND_BONES = 7;
const UNBIND_BONES = 9;

// Writes the stream (words) with its length L in bytes (by default its own).
function queueCommands(engine, words, length = 4 * words.length) {
  const view = new Uint32Array(engine.entityCommands);
  view[0] = length >>> 0;
  view.set(words.map((w) => w >>> 0), 1);
}

function listDirty(engine, handlers, count = handlers.length) {
  const view = new Uint32Array(engine.dirtyEntities);
  view[0] = count >>> 0;
  view.set(handlers, 1);
}

function streamLength(engine) {
  return new Uint32Array(engine.entityCommands)[0];
}

function dirtyCount(engine) {
  return new Uint32Array(engine.dirtyEntities)[0];
}

const f32 = Math.fround;

// The hierarchy frame: three 3D entities chained b0 <- b1 <- b2 (record 0
// Euler (0, 0, pi/2) at (1, 2, 3); record 1 the same turn as a quaternion at
// (0, 1, 0), scale 2; record 2 the identity). The commands (L = 32) add b0
// as a root and chain the three; the dirty list is [3, b0, b1, b2]. Returns
// the refresh's answer, the world floats at byte 44 of each record, and what
// the engine's buffers read afterwards.
function hierarchyFrame(engine) {
  const chain = engine.createEntity(true, 3);
  const b = [chain.id, chain.id + 1, chain.id + 2];
  write3D(chain.buffer, 0, { euler: [0, 0, f32(Math.PI / 2)], position: [1, 2, 3] });
  write3D(chain.buffer, 1, { quaternion: [0, 0, 0.7071068, 0.7071068], position: [0, 1, 0], scale: [2, 2, 2] });
  write3D(chain.buffer, 2, {});
  queueCommands(engine, [ADD_ROOT, b[0], SET_PARENT, b[0], b[1], SET_PARENT, b[1], b[2]]);
  assert.equal(streamLength(engine), 32);
  listDirty(engine, b);
  const answer = engine.refreshWorldTransform();
  return {
    answer,
    worlds: [0, 1, 2].map((i) => read3D(chain.buffer, i).world),
    afterwards: { streamLength: streamLength(engine), dirtyCount: dirtyCount(engine) },
    chain,
  };
}

// A 2D entity turned by pi/2 at (5, 6), added as a root, listed and
// refreshed: its 9 world floats.
function flatFrame(engine) {
  const flat = engine.createEntity(false, 1);
  write2D(flat.buffer, 0, { rotation: f32(Math.PI / 2), position: [5, 6] });
  queueCommands(engine, [ADD_ROOT, flat.id]);
  listDirty(engine, [flat.id]);
  engine.refreshWorldTransform();
  return world2D(flat.buffer, 0);
}

// The world matrices of the frame's chain, by scipy and numpy in float64
// from the same float32 inputs: T · R · S per entity, chained down.
function hierarchyReference() {
  return python(
    `
import json, sys
import numpy as np
from scipy.spatial.transform import Rotation
data = json.load(sys.stdin)
def trs(r, p, s):
    m = np.eye(4)
    m[:3, :3] = r.as_matrix() * np.asarray(s)[None, :]
    m[:3, 3] = p
    return m
local = [
    trs(Rotation.from_euler('XYZ', data['euler']), [1, 2, 3], [1, 1, 1]),
    trs(Rotation.from_quat(data['quaternion']), [0, 1, 0], [2, 2, 2]),
    np.eye(4),
]
worlds, world = [], np.eye(4)
for m in local:
    world = world @ m
    worlds.append(list(world.flatten(order='F')))
print(json.dumps(worlds))
`,
    { euler: [0, 0, f32(Math.PI / 2)], quaternion: [0, 0, f32(0.7071068), f32(0.7071068)] },
  );
}

const HIERARCHY_2D = [0, -1, 0, 1, 0, 0, 5, 6, 1];

function assertClose(actual, expected, tolerance, what) {
  assert.equal(actual.length, expected.length, what);
  actual.forEach((v, i) => {
    assert.ok(Math.abs(v - expected[i]) <= tolerance, `${what}[${i}]: ${v} against ${expected[i]}`);
  });
}

// Checks a hierarchy frame against the reference (computed once).
function assertHierarchyFrame(frame, reference) {
  assert.equal(frame.answer, null);
  frame.worlds.forEach((world, i) => assertClose(world, reference[i], 1e-6, `world of b${i}`));
  assert.deepEqual(frame.afterwards, { streamLength: 0, dirtyCount: 0 });
}

// The u32 fold of hash * 31 + handler.
function foldHash(handlers) {
  let hash = 0;
  for (const h of handlers) hash = (Math.imul(hash, 31) + h) >>> 0;
  return hash;
}

async function collectGarbage() {
  for (let round = 0; round < 3; ++round) {
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
}

module.exports = {
  python,
  RECORD_3D,
  RECORD_2D,
  BOUNDS_RECORD,
  write3D,
  read3D,
  write2D,
  world2D,
  writeBounds,
  ADD_ROOT,
  SET_PARENT,
  BIND_BONE,
  BIND_BONES,
  UNBIND_BONES,
  queueCommands,
  listDirty,
  streamLength,
  dirtyCount,
  hierarchyFrame,
  flatFrame,
  FLAT_WORLD: HIERARCHY_2D,
  hierarchyReference,
  assertHierarchyFrame,
  assertClose,
  foldHash,
  collectGarbage,
};
