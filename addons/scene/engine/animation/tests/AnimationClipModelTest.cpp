// Binary animation clips written by Python's struct module, parsed and
// sampled. A Python model of the format (which curve each sample type feeds,
// which records fit the data) says what every clip must hold; scipy's
// CubicHermiteSpline is the reference of the curve between keys.
#include "addons/scene/engine/animation/AnimationClipModel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/scene/engine/animation/AnimationCurve.h"
#include "addons/scene/testing/HexBytes.h"
#include "addons/scene/testing/PythonReference.h"

namespace clip_model_test {

using tarvo::engine::AnimationClipModel;
using tarvo::engine::AnimationCurve;
using tarvo::engine::Keyframe;
using tarvo::engine::kNotAnimatedBits;
using tarvo::engine::PoseMap;
using tarvo::engine::TransformPose;
using tarvo::engine::testing::fromHex;
using tarvo::engine::testing::runPython;

constexpr char kHeaderErrorLine[] = "[TARVO_FATAL][Engine]: animation clip header data error\n";
constexpr char kContentErrorLine[] = "[TARVO_FATAL][Engine]: animation clip content data error\n";
constexpr char kWrongTypeLine[] = "[TARVO_FATAL][Engine]: wrong sample type\n";

// The clip table. For each clip the script prints
//   clip NAME HEX
//   log NAME CODES      the expected log lines in order: w wrong type,
//                       h header error, c content error ("-" for none)
//   target NAME T QUAT  each track the parse must leave
//   curve NAME T C N t v in out ...   each non-empty curve, its keys in order
// Its parse model follows the format: the header must state 16 + 12 n and fit
// the data; records follow entry after entry, and the first record that
// passes the end stops the parse with what was read.
constexpr char kClipTable[] = R"(
import struct

CURVE = {1: 0, 2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 7: 6, 8: 7, 9: 8, 10: 9, 11: 6, 12: 7, 13: 8}

def clip(rate, length, entries, cut=None, header_size=None):
    header = 16 + 12 * len(entries) if header_size is None else header_size
    data = struct.pack('<IfII', header, rate, length, len(entries))
    for target, kind, keys in entries:
        data += struct.pack('<III', target, kind, len(keys))
    for target, kind, keys in entries:
        for key in keys:
            data += struct.pack('<Ifff', *key)
    return data if cut is None else data[:cut]

def model(data):
    log, tracks = [], {}
    if len(data) <= 16:
        return log, tracks
    header, rate, length, count = struct.unpack_from('<IfII', data, 0)
    if header != 16 + 12 * count or header > len(data):
        return ['h'], tracks
    record = 0
    for i in range(count):
        target, kind, keys = struct.unpack_from('<III', data, 16 + 12 * i)
        track = tracks.setdefault(target, {'quat': 0, 'curves': {}})
        for j in range(keys):
            offset = header + 16 * (record + j)
            if offset + 16 > len(data):
                log.append('c')
                return log, tracks
            key = data[offset:offset + 16]
            if kind not in CURVE:
                log.append('w')
                continue
            track['curves'].setdefault(CURVE[kind], []).append(key)
            if kind == 10:
                track['quat'] = 1
        record += keys
    return log, tracks

def keys(base, n, start=None):
    start = base * 1000 if start is None else start
    return [(start + 10 * k, float(base * 100 + k), 0.5 * k, -0.25 * k) for k in range(n)]

every_type = [(0, kind, keys(kind, 2)) for kind in (1, 2, 3, 4, 5, 6)]
# Euler keys before the rotation keys of the same curve: both land in file order.
every_type += [(0, kind, keys(kind, 2, start=100 * kind)) for kind in (11, 12, 13)]
every_type += [(0, kind, keys(kind, 2)) for kind in (7, 8, 9)]
every_type += [(1, kind, keys(kind + 20, 3)) for kind in (7, 8, 9, 10)]
every_type += [(2, 1, [])]                              # a track without keys
every_type += [(3, 1, keys(31, 1)), (3, 2, keys(32, 2))]  # two entries, one track
every_type += [(4, 14, keys(40, 1)), (4, 0, keys(41, 1)), (4, 3, keys(42, 1))]

two_by_two = [(5, 1, keys(51, 2)), (6, 2, keys(61, 2))]
whole = clip(30.0, 50, two_by_two)

clips = {
    'every_type': clip(30.0, 100000, every_type),
    'header_only': clip(30.0, 10, []),
    'short': clip(30.0, 10, two_by_two)[:10],
    'no_tracks': clip(30.0, 10, []) + bytes(8),
    'cut_in_table': clip(30.0, 10, two_by_two, cut=30),
    'wrong_header_size': clip(30.0, 10, two_by_two, header_size=28),
    'header_past_data': clip(30.0, 10, two_by_two, cut=39),
    'cut_in_records': whole[:40 + 16 * 2 + 7],
    'ends_at_data_end': whole,
    'one_byte_short': whole[:-1],
    'length_zero': clip(30.0, 0, two_by_two),
}
for name, data in clips.items():
    print('clip', name, data.hex())
    log, tracks = model(data)
    print('log', name, ''.join(log) or '-')
    for target, track in sorted(tracks.items()):
        print('target', name, target, track['quat'])
        for curve, records in sorted(track['curves'].items()):
            fields = []
            for record in records:
                fields += [repr(float(x)) for x in struct.unpack('<Ifff', record)]
            print('curve', name, target, curve, len(records), ' '.join(fields))
)";

struct ExpectedCurve {
  std::vector<Keyframe> keys;
};

struct ExpectedClip {
  std::vector<uint8_t> bytes;
  std::string log;
  std::map<uint32_t, int> quaternion;                             // target -> rotationIsQuaternion
  std::map<std::pair<uint32_t, uint32_t>, ExpectedCurve> curves;  // (target, curve)
};

std::map<std::string, ExpectedClip> readClipTable() {
  const auto python = runPython(kClipTable, "");
  EXPECT_TRUE(python.ok) << python.error;
  std::map<std::string, ExpectedClip> clips;
  std::istringstream lines(python.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind, name;
    in >> kind >> name;
    ExpectedClip& clip = clips[name];
    if (kind == "clip") {
      std::string hex;
      in >> hex;
      clip.bytes = fromHex(hex);
    } else if (kind == "log") {
      in >> clip.log;
      if (clip.log == "-") clip.log.clear();
    } else if (kind == "target") {
      uint32_t target;
      int quaternion;
      in >> target >> quaternion;
      clip.quaternion[target] = quaternion;
    } else if (kind == "curve") {
      uint32_t target, curve, count;
      in >> target >> curve >> count;
      ExpectedCurve& expected = clip.curves[{target, curve}];
      for (uint32_t k = 0; k < count; ++k) {
        double time, value, inTangent, outTangent;
        in >> time >> value >> inTangent >> outTangent;
        expected.keys.push_back({static_cast<uint32_t>(time), static_cast<float>(value), static_cast<float>(inTangent),
                                 static_cast<float>(outTangent)});
      }
    }
  }
  return clips;
}

std::string expectedLog(const std::string& codes) {
  std::string log;
  for (char code : codes) log += code == 'w' ? kWrongTypeLine : code == 'h' ? kHeaderErrorLine : kContentErrorLine;
  return log;
}

bool sameKeys(const std::vector<Keyframe>& a, const std::vector<Keyframe>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Keyframe)) == 0);
}

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Every clip of the table holds exactly the tracks, curves and keys the
// format gives it, logs what it must on its first use, and never parses
// again: a clip that failed part-way keeps its keys once.
TEST(AnimationClipModelTest, ParsesEveryClipOfThePythonTable) {
  const auto clips = readClipTable();
  ASSERT_EQ(clips.size(), 11u);
  for (const auto& [name, expected] : clips) {
    SCOPED_TRACE(name);
    AnimationClipModel model(expected.bytes.data(), static_cast<uint32_t>(expected.bytes.size()));
    EXPECT_EQ(model.parsed(), expected.bytes.size() <= AnimationClipModel::kHeaderSize);

    testing::internal::CaptureStdout();
    model.sampleFrame(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedLog(expected.log));
    EXPECT_TRUE(model.parsed());
    const bool broken = expected.log.find_first_of("hc") != std::string::npos;
    EXPECT_EQ(model.failed(), broken);

    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(model.tracks().size(), expected.quaternion.size());
      EXPECT_EQ(model.targetCount(), expected.quaternion.size());
      for (const auto& [target, track] : model.tracks()) {
        ASSERT_EQ(expected.quaternion.count(target), 1u) << target;
        EXPECT_EQ(track.rotationIsQuaternion ? 1 : 0, expected.quaternion.at(target)) << target;
        for (uint32_t c = 0; c < tarvo::engine::kPoseComponentCount; ++c) {
          const auto found = expected.curves.find({target, c});
          const std::vector<Keyframe> none;
          EXPECT_TRUE(sameKeys(track.curves[c].keys(), found == expected.curves.end() ? none : found->second.keys))
              << "target " << target << " curve " << c;
        }
      }
      // Later samples neither log nor parse again.
      testing::internal::CaptureStdout();
      model.sampleFrame(3);
      model.sampleTime(2.5f);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
  }
}

// The header's rate and length hold even when the clip is refused; a length
// of 0 samples to nothing although the clip has tracks.
TEST(AnimationClipModelTest, HeaderValuesAndEmptySamples) {
  const auto clips = readClipTable();
  for (const char* name : {"cut_in_table", "wrong_header_size", "length_zero"}) {
    SCOPED_TRACE(name);
    const auto& bytes = clips.at(name).bytes;
    AnimationClipModel model(bytes.data(), static_cast<uint32_t>(bytes.size()));
    testing::internal::CaptureStdout();
    model.ensureParsed();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.rate(), 30u);
    EXPECT_EQ(model.length(), std::string(name) == "length_zero" ? 0u : 10u);
    EXPECT_TRUE(model.sampleFrame(4).empty());
    EXPECT_TRUE(model.sampleTime(4.5f).empty());
  }
  AnimationClipModel none(nullptr, 0);
  EXPECT_TRUE(none.parsed());
  EXPECT_EQ(none.targetCount(), 0u);
  EXPECT_TRUE(none.sampleFrame(1).empty());
}

// A track's pose: each curve evaluated, a curve without keys not animated
// (the quiet pattern exactly), the track's rotation form copied; whole
// frames come from the cache, the same map at f and f + length, and equal
// both the curves and the sample by time.
TEST(AnimationClipModelTest, WholeFramesTakeTheCacheAndEqualTheCurves) {
  const auto clips = readClipTable();
  const auto& bytes = clips.at("every_type").bytes;
  AnimationClipModel model(bytes.data(), static_cast<uint32_t>(bytes.size()));
  testing::internal::CaptureStdout();
  model.ensureParsed();
  testing::internal::GetCapturedStdout();

  const uint32_t frames[] = {0, 5, 10, 1000, 1005, 1010, 1011, 6000, 13015, 99999};
  for (uint32_t frame : frames) {
    SCOPED_TRACE(frame);
    const PoseMap& cached = model.sampleFrame(frame);
    EXPECT_EQ(&cached, &model.sampleFrame(frame + model.length()));
    const PoseMap byTime = model.sampleTime(static_cast<float>(frame));
    ASSERT_EQ(cached.size(), model.tracks().size());
    for (const auto& [target, track] : model.tracks()) {
      const TransformPose& pose = cached.at(target);
      EXPECT_EQ(pose.rotationIsQuaternion, track.rotationIsQuaternion ? 1 : 0);
      for (uint32_t c = 0; c < tarvo::engine::kPoseComponentCount; ++c) {
        const float curve = track.curves[c].evaluate(static_cast<float>(frame), model.rate());
        EXPECT_EQ(bitsOf(pose[c]), bitsOf(curve)) << target << "/" << c;
        EXPECT_EQ(bitsOf(byTime.at(target)[c]), bitsOf(curve)) << target << "/" << c;
        if (track.curves[c].empty()) {
          EXPECT_EQ(bitsOf(pose[c]), kNotAnimatedBits);
        }
      }
    }
  }
  EXPECT_EQ(model.cachedFrameCount(), std::size(frames));
  // The Euler track: x, y, z animated, w not; a key hit exactly.
  const PoseMap& euler = model.sampleFrame(7000);
  EXPECT_EQ(euler.at(0).rotationIsQuaternion, 0);
  EXPECT_EQ(bitsOf(euler.at(0)[9]), kNotAnimatedBits);
  EXPECT_EQ(euler.at(0)[6], 700.0f);
  EXPECT_EQ(model.sampleFrame(30010).at(1)[9], 3001.0f);
  EXPECT_EQ(model.sampleFrame(0).at(1).rotationIsQuaternion, 1);
}

// Hermite values at fractional times against scipy's CubicHermiteSpline
// over the same keys, the slopes being the tangents divided by the rate; a
// segment's left key gives its out-tangent, the right key its in-tangent.
// The bound is 8 float roundings of the terms' magnitudes.
constexpr char kHermiteReference[] = R"(
import struct
import numpy as np
from scipy.interpolate import CubicHermiteSpline

rng = np.random.default_rng(20240611)
for rate in (30.0, 24.0, 1.0, 7.5):
    times = sorted(rng.choice(np.arange(2, 120), size=7, replace=False).tolist())
    values = rng.uniform(-50, 50, 7).astype(np.float32)
    ins = rng.uniform(-400, 400, 7).astype(np.float32)
    outs = rng.uniform(-400, 400, 7).astype(np.float32)
    data = struct.pack('<IfII', 28, rate, 200, 1) + struct.pack('<III', 0, 2, 7)
    for k in range(7):
        data += struct.pack('<Ifff', times[k], values[k], ins[k], outs[k])
    print('clip', data.hex())
    irate = int(rate)
    for t in np.concatenate([rng.uniform(times[0], times[-1], 60), [times[0] + 0.5, times[-1] - 0.25]]):
        t = float(np.float32(t))
        i = next(i for i in range(7) if times[i] >= t)
        t0, t1 = times[i - 1], times[i]
        v0, v1, m0, m1 = float(values[i - 1]), float(values[i]), float(outs[i - 1]), float(ins[i])
        spline = CubicHermiteSpline([t0, t1], [v0, v1], [m0 / irate, m1 / irate])
        d = (t1 - t0) / irate
        scale = abs(v0) + abs(v1) + d * (abs(m0) + abs(m1))
        print('at', repr(t), repr(float(spline(t))), repr(float(scale)))
)";

TEST(AnimationClipModelTest, HermiteMatchesScipyBetweenKeys) {
  const auto python = runPython(kHermiteReference, "");
  ASSERT_TRUE(python.ok) << python.error;
  std::istringstream lines(python.out);
  std::string line;
  std::unique_ptr<AnimationClipModel> model;
  int clips = 0, checked = 0;
  double worst = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "clip") {
      std::string hex;
      in >> hex;
      const auto bytes = fromHex(hex);
      model = std::make_unique<AnimationClipModel>(bytes.data(), static_cast<uint32_t>(bytes.size()));
      ++clips;
      continue;
    }
    double t, expected, scale;
    in >> t >> expected >> scale;
    const PoseMap poses = model->sampleTime(static_cast<float>(t));
    ASSERT_EQ(poses.size(), 1u);
    const double got = poses.at(0)[1];
    const double bound = 8 * 0x1p-24 * scale;
    EXPECT_NEAR(got, expected, bound) << "clip " << clips << " t " << t;
    worst = std::max(worst, std::fabs(got - expected) / bound);
    ++checked;
  }
  EXPECT_EQ(clips, 4);
  EXPECT_EQ(checked, 4 * 62);
  RecordProperty("worst_error_of_bound", std::to_string(worst));
}

// The curve's edges: before, at and past its keys, whole times that hit a
// key, constant segments, and negative sample times.
TEST(AnimationClipModelTest, CurveEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* what;
    std::vector<Keyframe> keys;
    float t;
    uint32_t rate;
    float expected;  // NaN: not finite expected
  };
  const std::vector<Keyframe> pair = {{0, 1, 0, 0}, {10, 3, 0, 0}};
  const Row rows[] = {
      {"at the first key", pair, 0, 30, 1},
      {"at the second key exactly", pair, 10, 30, 3},
      {"past the last key", pair, 12, 30, 3},
      {"before the first key", pair, -1.5f, 30, 1},
      {"half way with flat tangents", pair, 5, 30, 2},
      {"one key", {{4, 7, 1, 1}}, 9.5f, 30, 7},
      {"left out-tangent infinite", {{0, 1, 0, inf}, {10, 3, 0, 0}}, 7.25f, 30, 1},
      {"right out-tangent infinite", {{0, 1, 0, 0}, {10, 3, 0, -inf}}, 2.5f, 30, 1},
      {"a whole time hits the first key at it", {{0, 1, 0, 0}, {5, 2, 0, 0}, {5, 9, 0, 0}, {8, 4, 0, 0}}, 5, 30, 2},
      // A span of 30 at rate 30 leaves the tangents unscaled: u = 1/2 gives
      // h10 = 1/8 and h11 = -1/8, so the value is 8/8 - 16/8.
      {"rate equal to the span", {{0, 0, 0, 8}, {30, 0, 16, 0}}, 15, 30, 0.125f * 8 - 0.125f * 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AnimationCurve curve;
    for (const Keyframe& key : row.keys) curve.append(key);
    EXPECT_EQ(curve.evaluate(row.t, row.rate), row.expected);
  }
  // A right key whose in-tangent is infinite still takes the Hermite form.
  AnimationCurve steep;
  steep.append({0, 1, 0, 0});
  steep.append({10, 3, inf, 0});
  EXPECT_TRUE(std::isinf(steep.evaluate(5, 30)));
  EXPECT_EQ(bitsOf(AnimationCurve().evaluate(1, 30)), kNotAnimatedBits);
}

// The f32 rate as the model divides by it.
TEST(AnimationClipModelTest, RateTruncatesTowardZero) {
  struct Row {
    float rate;
    uint32_t expected;
  };
  const Row rows[] = {
      {30.9f, 30},        {0.5f, 0},  {3e9f, 3000000000u}, {-30.0f, 4294967266u},
      {std::nanf(""), 0}, {1e30f, 0}, {-1e30f, 0},         {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(tarvo::engine::clipRateFromFloat(row.rate), row.expected) << row.rate;
}

// A negative sample time stays negative after the wrap and so holds every
// curve at its first key.
TEST(AnimationClipModelTest, NegativeTimesWrapWithTheirSign) {
  const auto clips = readClipTable();
  const auto& bytes = clips.at("ends_at_data_end").bytes;
  AnimationClipModel model(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const PoseMap poses = model.sampleTime(-1.5f);
  EXPECT_EQ(poses.at(5)[0], 5100.0f);
  EXPECT_EQ(poses.at(6)[1], 6100.0f);
  // -51.5 wraps to -1.5 as well, 51.5 to 1.5.
  EXPECT_EQ(model.sampleTime(-51.5f).at(5)[0], 5100.0f);
  EXPECT_EQ(bitsOf(model.sampleTime(51.5f).at(5)[0]), bitsOf(model.sampleTime(1.5f).at(5)[0]));
}

// Workers sample one fresh model at once: it is parsed once and every
// thread sees the same poses, the cached references staying put.
TEST(AnimationClipModelTest, ConcurrentSamplingParsesOnce) {
  const auto clips = readClipTable();
  const auto& bytes = clips.at("every_type").bytes;
  AnimationClipModel reference(bytes.data(), static_cast<uint32_t>(bytes.size()));
  testing::internal::CaptureStdout();
  reference.ensureParsed();
  AnimationClipModel shared(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (uint32_t frame = 0; frame < 400; frame += 7) {
        const PoseMap& a = shared.sampleFrame(frame + static_cast<uint32_t>(w));
        const PoseMap b = shared.sampleTime(static_cast<float>(frame) + 0.5f);
        if (a.size() != shared.targetCount() || b.size() != a.size()) ++mismatches[w];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string log = testing::internal::GetCapturedStdout();
  // The reference parse and the shared one each log the wrong types once.
  EXPECT_EQ(log, std::string(kWrongTypeLine) + kWrongTypeLine + kWrongTypeLine + kWrongTypeLine);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(mismatches[w], 0);
  for (uint32_t frame = 0; frame < 403; ++frame) {
    const PoseMap& a = shared.sampleFrame(frame);
    const PoseMap& b = reference.sampleFrame(frame);
    for (const auto& [target, pose] : b) {
      EXPECT_EQ(std::memcmp(a.at(target).components.data(), pose.components.data(), sizeof pose.components), 0);
    }
  }
}

}  // namespace clip_model_test
