// Shared by the animation tests under node: the binary clip, and the blocks
// of animator components, controllers, state models, clip bindings and
// skinning components as JavaScript writes them (little-endian).
'use strict';

// Sample types of a clip track.
const POSITION_X = 1;
const POSITION_Y = 2;
const POSITION_Z = 3;
const SCALE_X = 4;
const ROTATION_X = 7;
const ROTATION_Y = 8;
const ROTATION_Z = 9;
const ROTATION_W = 10;
const EULER_X = 11;
const EULER_Y = 12;
const EULER_Z = 13;

// A binary clip: tracks [{ target, type, keys: [[time, value, in, out], ...] }].
function clip({ rate = 30, length = 100, tracks }) {
  const keyCount = tracks.reduce((n, t) => n + t.keys.length, 0);
  const header = 16 + 12 * tracks.length;
  const buffer = new ArrayBuffer(header + 16 * keyCount);
  const view = new DataView(buffer);
  view.setUint32(0, header, true);
  view.setFloat32(4, rate, true);
  view.setUint32(8, length, true);
  view.setUint32(12, tracks.length, true);
  let at = header;
  tracks.forEach((track, i) => {
    view.setUint32(16 + 12 * i, track.target, true);
    view.setUint32(20 + 12 * i, track.type, true);
    view.setUint32(24 + 12 * i, track.keys.length, true);
    for (const [time, value, inTangent = 0, outTangent = 0] of track.keys) {
      view.setUint32(at, time, true);
      view.setFloat32(at + 4, value, true);
      view.setFloat32(at + 8, inTangent, true);
      view.setFloat32(at + 12, outTangent, true);
      at += 16;
    }
  });
  return buffer;
}

// A constant track: the value at key 0 holds for ever.
const constant = (target, type, value) => ({ target, type, keys: [[0, value]] });

// The animator component's block: entries [{ clip, time, weight }], then
// the entity handlers.
function writeAnimator(component, entries, handlers) {
  const view = new DataView(component.buffer);
  entries.forEach(({ clip: handler, time, weight }, i) => {
    view.setUint32(12 * i, handler >>> 0, true);
    view.setFloat32(12 * i + 4, time, true);
    view.setFloat32(12 * i + 8, weight, true);
  });
  if (handlers) handlers.forEach((h, k) => view.setUint32(12 * entries.length + 4 * k, h >>> 0, true));
}

// Clip binding target data: clip handlers, then per clip a count and its
// entity handlers. Returns { buffer, clipCount, listLength }.
function bindingTargets(lists) {
  const words = lists.map(([clipHandler]) => clipHandler);
  const clipCount = words.length;
  for (const [, entities] of lists) words.push(entities.length, ...entities);
  return { buffer: new Uint32Array(words.map((w) => w >>> 0)).buffer, clipCount, listLength: words.length - clipCount };
}

// The controller model's block: binding handler, then layers [{ mode,
// weight, state }].
function writeController(controller, binding, layers) {
  const view = new DataView(controller.buffer);
  view.setUint32(0, binding >>> 0, true);
  layers.forEach(({ mode, weight, state }, i) => {
    view.setUint32(4 + 12 * i, mode >>> 0, true);
    view.setFloat32(8 + 12 * i, weight, true);
    view.setUint32(12 + 12 * i, state >>> 0, true);
  });
}

// A state model's block: weight, fillDefaults, next; then entries [{ clip,
// time, weight, reference, referenceTime }].
function writeState(state, { weight = 1, fill = 0, next = 0xffffffff, entries }) {
  const view = new DataView(state.buffer);
  view.setFloat32(0, weight, true);
  view.setFloat32(4, fill, true);
  view.setUint32(8, next >>> 0, true);
  entries.forEach(({ clip: handler, time = 0, weight: w = 1, reference = 0xffffffff, referenceTime = 0 }, j) => {
    view.setUint32(12 + 20 * j, handler >>> 0, true);
    view.setFloat32(16 + 20 * j, time, true);
    view.setFloat32(20 + 20 * j, w, true);
    view.setUint32(24 + 20 * j, reference >>> 0, true);
    view.setFloat32(28 + 20 * j, referenceTime, true);
  });
}

// The skinning component's block: model handler, bone indices, entity
// handlers; the joints' output follows.
function writeSkinning(component, model, bones, entities) {
  const view = new DataView(component.buffer);
  view.setUint32(0, model >>> 0, true);
  bones.forEach((b, j) => view.setUint32(4 + 4 * j, b >>> 0, true));
  entities.forEach((h, j) => view.setUint32(4 + 4 * bones.length + 4 * j, h >>> 0, true));
}

function jointMatrix(component, jointCount, j, floats = 16) {
  const stride = floats === 16 ? 64 : 36;
  return Array.from(new Float32Array(component.buffer.slice(4 + 8 * jointCount + stride * j, 4 + 8 * jointCount + stride * j + 4 * floats)));
}

// A handler list as the list updates take it.
function handlerList(handlers, count = handlers.length) {
  const words = new Uint32Array(1 + handlers.length);
  words[0] = count >>> 0;
  words.set(handlers.map((h) => h >>> 0), 1);
  return words.buffer;
}

module.exports = {
  POSITION_X,
  POSITION_Y,
  POSITION_Z,
  SCALE_X,
  ROTATION_X,
  ROTATION_Y,
  ROTATION_Z,
  ROTATION_W,
  EULER_X,
  EULER_Y,
  EULER_Z,
  clip,
  constant,
  writeAnimator,
  bindingTargets,
  writeController,
  writeState,
  writeSkinning,
  jointMatrix,
  handlerList,
};
