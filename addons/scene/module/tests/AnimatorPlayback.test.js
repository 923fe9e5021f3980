// An animator component playing a clip that Python wrote, under node: the
// sampled positions against scipy's CubicHermiteSpline, the last key held
// past the end, and whole times served from the clip's frame cache.
// Run as `node --expose-gc`, with the test add-on's path in
// SCENE_ENGINE_TEST_ADDON (it builds the same engines as scene_logic).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const testAddon = require(process.env.SCENE_ENGINE_TEST_ADDON);

const TIMES = [0, 5, 10, 5.5];

test('a Hermite clip drives an entity as scipy samples it, and holds its last key past the end', () => {
  // Target 0, position x, keys (0, 0) and (10, 10) with zero tangents; rate
  // 30, length 20. scipy's spline through the same keys gives the reference
  // at the fractional and whole times.
  const { clip, reference } = frames.python(
    `
import json, struct, sys
from scipy.interpolate import CubicHermiteSpline
times = json.load(sys.stdin)
keys = [(0, 0.0, 0.0, 0.0), (10, 10.0, 0.0, 0.0)]
data = struct.pack('<IfII', 16 + 12, 30.0, 20, 1) + struct.pack('<III', 0, 1, len(keys))
data += b''.join(struct.pack('<Ifff', *k) for k in keys)
spline = CubicHermiteSpline([0, 10], [0, 10], [0, 0])
print(json.dumps({'clip': list(data), 'reference': [float(spline(t)) for t in times]}))
`,
    TIMES,
  );
  const engine = testAddon.getEngine();
  const model = engine.createDataModel(1, new Uint8Array(clip).buffer);
  assert.equal(model.constructor.name, 'EngineDataModel');
  assert.notEqual(model.id, 0);
  const entity = engine.createEntity(true, 1);
  frames.write3D(entity.buffer, 0, { position: [-1, 2, 3] });
  const animator = engine.createComponent(2, 1, 1);
  assert.equal(animator.buffer.byteLength, 12 + 4);

  const play = (time) => {
    blocks.writeAnimator(animator, [{ clip: model.id, time, weight: 1 }], [entity.id]);
    assert.equal(engine.updateAnimator(animator.id), null);
    assert.equal(engine.refreshWorldTransform(), null);
    return frames.read3D(entity.buffer, 0);
  };
  const cached = [];
  TIMES.forEach((time, i) => {
    const record = play(time);
    // Float32 keys and a float32 evaluation: a few ulps of 10.
    assert.ok(Math.abs(record.position[0] - reference[i]) <= 4e-6, `x at ${time}: ${record.position[0]} against ${reference[i]}`);
    assert.deepEqual(record.position.slice(1), [2, 3], 'y and z are not animated');
    assert.equal(record.world[12], record.position[0], 'the world matrix follows');
    cached.push(testAddon.cachedFrameCount(engine, model.id));
  });
  // Whole times 0, 5 and 10 each add a frame to the cache; 5.5 samples by time.
  assert.deepEqual(cached, [1, 2, 3, 3]);
  // Past the last key the last value holds (where scipy would extrapolate).
  const late = play(12);
  assert.equal(late.position[0], 10);
  assert.equal(late.world[12], 10);
  assert.equal(testAddon.cachedFrameCount(engine, model.id), 4);
});
