// A whole game frame under node, 60 times: 100 animated entities in 10
// chains of 10 (one animator and one clip per chain), the world refresh,
// skinning of every entity and culling of each chain's last entity. The
// world matrices, joint matrices and visible sets at frames 1, 30 and 60
// equal a numpy and scipy replay of the same clips, from the keys on.
// Run as `node --expose-gc`, with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const frames = require('./sceneFrames.js');
const blocks = require('./animationBlocks.js');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);
const TREES = 10;
const DEPTH = 10;
const RATE = 30;
const LENGTH = 40;
const CHECKED = [1, 30, 60];
const timeOf = (frame) => frame * 0.75;
const f32 = Math.fround;

// Chain t's clip: per target k, position x through three Hermite keys with
// tangents, y and z constant, and an Euler z turn through two keys. The
// roots stand 10 apart in x, 30 in front of the camera.
function chainTracks(t) {
  const tracks = [];
  for (let k = 0; k < DEPTH; ++k) {
    // Small reaches below the root keep every chain's end more than 2 away
    // from the frustum's side planes.
    const base = k === 0 ? 10 * t - 47.5 : f32(0.05 * k);
    const reach = k === 0 ? 1 : 0.1;
    tracks.push(
      {
        target: k,
        type: blocks.POSITION_X,
        keys: [[0, base, 0, 0.5], [20, f32(base + reach), -0.25, 0.75], [40, base, 0.3, 0]],
      },
      blocks.constant(k, blocks.POSITION_Y, k === 0 ? 0 : 1),
      blocks.constant(k, blocks.POSITION_Z, k === 0 ? -30 : 0),
      { target: k, type: blocks.EULER_Z, keys: [[0, 0, 0, 0.2], [40, f32(0.01 + 0.004 * k), 0.1, 0]] },
    );
  }
  return tracks;
}

// Bone k's inverse bind matrix: the inverse of a shift by (0, k, 0).
const INVERSE_BIND = Array.from({ length: DEPTH }, (_, k) => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -k, 0, 1]);

const CAMERA = [1, 0, 0, 0, 0, 0, -1, 0, 1, 0, Math.PI / 2, 1, 1, 100];

const REPLAY = `
import json, math, sys
import numpy as np
from scipy.interpolate import CubicHermiteSpline
data = json.load(sys.stdin)
rate, length = data['rate'], data['length']
def curve(keys, t):
    # The clip's rule: hold before the first and after the last key; a
    # segment is a Hermite spline whose tangents are per rate units.
    if t <= keys[0][0]: return keys[0][1]
    if t >= keys[-1][0]: return keys[-1][1]
    for (t0, v0, _, out0), (t1, v1, in1, _) in zip(keys, keys[1:]):
        if t0 <= t <= t1:
            return float(CubicHermiteSpline([t0, t1], [v0, v1], [out0 / rate, in1 / rate])(t))
def local(pose):
    c, s = math.cos(pose['rz']), math.sin(pose['rz'])
    m = np.eye(4)
    m[:2, :2] = [[c, -s], [s, c]]
    m[:3, 3] = pose['p']
    return m
inverse = [np.array(m, float).reshape(4, 4, order='F') for m in data['inverse']]
out = []
for frame in data['frames']:
    t = math.fmod(frame * 0.75, length)
    worlds, joints, visible = [], [], []
    for tree, tracks in enumerate(data['trees']):
        world = np.eye(4)
        by_target = {}
        for track in tracks:
            by_target.setdefault(track['target'], {})[track['type']] = track['keys']
        for k in range(len(by_target)):
            curves = by_target[k]
            pose = {'p': [curve(curves[1], t), curve(curves[2], t), curve(curves[3], t)], 'rz': curve(curves[13], t)}
            world = world @ local(pose)
            worlds.append(list(world.flatten(order='F')))
            joints.append(list((world @ inverse[k]).flatten(order='F')))
        x, z = world[0, 3], world[2, 3]
        # A 90-degree frustum looking down -z: clear of its side planes by
        # more than the sphere and the animation's reach.
        assert abs(abs(x) - (-z)) > 2, (frame, tree)
        if abs(x) < -z: visible.append(tree)
    out.append({'worlds': worlds, 'joints': joints, 'visible': visible})
print(json.dumps(out))
`;

test('e2e: 60 frames of 10 animated chains, refreshed, skinned and culled, follow the numpy replay', () => {
  const trees = Array.from({ length: TREES }, (_, t) => chainTracks(t));
  const reference = frames.python(REPLAY, { rate: RATE, length: LENGTH, frames: CHECKED, inverse: INVERSE_BIND, trees });

  const engine = sceneLogic.getEngine();
  const entities = engine.createEntity(true, TREES * DEPTH);
  const id = (t, k) => entities.id + t * DEPTH + k;
  // Unit scale and no turn to start with: the clips leave scale alone.
  for (let e = 0; e < TREES * DEPTH; ++e) frames.write3D(entities.buffer, e, {});
  const commands = [];
  for (let t = 0; t < TREES; ++t) {
    commands.push(frames.ADD_ROOT, id(t, 0));
    for (let k = 1; k < DEPTH; ++k) commands.push(frames.SET_PARENT, id(t, k - 1), id(t, k));
  }
  frames.queueCommands(engine, commands);
  engine.refreshWorldTransform();

  const bones = engine.createDataModel(2, new Float32Array(INVERSE_BIND.flat()).buffer);
  const bounds = engine.createComponent(1, TREES);
  const animators = [];
  const skins = [];
  const kept = [];
  for (let t = 0; t < TREES; ++t) {
    const clip = engine.createDataModel(1, blocks.clip({ rate: RATE, length: LENGTH, tracks: trees[t] }));
    const animator = engine.createComponent(2, 1, DEPTH);
    blocks.writeAnimator(animator, [{ clip: clip.id, time: 0, weight: 1 }], Array.from({ length: DEPTH }, (_, k) => id(t, k)));
    const skin = engine.createComponent(3, DEPTH);
    blocks.writeSkinning(skin, bones.id, Array.from({ length: DEPTH }, (_, k) => k), Array.from({ length: DEPTH }, (_, k) => id(t, k)));
    frames.writeBounds(bounds.buffer, t, { center: [0, 0, 0], radius: 0.5, entity: id(t, DEPTH - 1) });
    animators.push(animator);
    skins.push(skin);
    kept.push(clip);
  }
  const animatorList = blocks.handlerList(animators.map((a) => a.id));
  const skinList = blocks.handlerList(skins.map((s) => s.id));

  for (let frame = 1; frame <= 60; ++frame) {
    for (const animator of animators) new DataView(animator.buffer).setFloat32(4, timeOf(frame), true);
    assert.equal(engine.updateAnimators(animatorList), null);
    assert.equal(engine.refreshWorldTransform(), null);
    assert.equal(engine.updateSkinningMatrices(skinList), null);
    const culled = engine.frustumCulling(...CAMERA);
    const at = CHECKED.indexOf(frame);
    if (at < 0) continue;
    const expected = reference[at];
    for (let e = 0; e < TREES * DEPTH; ++e) {
      frames.assertClose(frames.read3D(entities.buffer, e).world, expected.worlds[e], 2e-4, `frame ${frame} world ${e}`);
      const [t, k] = [Math.floor(e / DEPTH), e % DEPTH];
      frames.assertClose(blocks.jointMatrix(skins[t], DEPTH, k), expected.joints[e], 2e-4, `frame ${frame} joint ${e}`);
    }
    const visible = Array.from(new Uint32Array(culled.objects)).map((h) => h - bounds.id).sort((a, b) => a - b);
    assert.deepEqual(visible, expected.visible, `frame ${frame} visible chains`);
  }
});
