// Mixing poses and writing them into entities. The quaternion paths are
// checked against scipy: the plain blend is scipy's Slerp between the two
// rotations, the additive one adds scipy's rotation of t times the second
// rotation's rotation vector (its inverse when the two point apart).
#include "addons/scene/engine/animation/PoseBlending.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/PythonReference.h"
#include "addons/scene/testing/TestEngine.h"

namespace pose_blending_test {

using tarvo::engine::blendPose;
using tarvo::engine::Entity;
using tarvo::engine::kNotAnimated;
using tarvo::engine::kNotAnimatedBits;
using tarvo::engine::lerpComponent;
using tarvo::engine::TransformPose;
using Quaternion = std::array<float, 4>;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float N = kNotAnimated;

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

TransformPose quaternionPose(const Quaternion& q) {
  TransformPose pose;
  pose.rotationIsQuaternion = 1;
  for (uint32_t i = 0; i < 4; ++i) pose[6 + i] = q[i];
  return pose;
}

Quaternion rotationOf(const TransformPose& pose) { return {pose[6], pose[7], pose[8], pose[9]}; }

// Only not-a-number is missing; infinities mix as values.
TEST(PoseBlendingTest, LerpComponentTreatsNotANumberAsMissing) {
  struct Row {
    float a, b, t, expected;
  };
  const Row rows[] = {
      {2, 6, 0.25f, 3}, {N, 2, 0.25f, 0.5f},   {4, N, 0.25f, 3},
      {N, N, 0.5f, N},  {kInf, 1, 0.5f, kInf}, {1, -kInf, 0.5f, -kInf},
      {N, 7, 0, 0},     {7, N, 1, 0},          {-std::nanf("1"), 2, 0.5f, 1},
  };
  for (const Row& row : rows) {
    const float got = lerpComponent(row.a, row.b, row.t);
    if (std::isnan(row.expected)) {
      EXPECT_EQ(bits(got), kNotAnimatedBits) << row.a << " " << row.b;
    } else {
      EXPECT_EQ(got, row.expected) << row.a << " " << row.b << " " << row.t;
    }
  }
}

// The cases of mixing Euler and quaternion poses, and missing rotations.
TEST(PoseBlendingTest, RotationFormsAndMissingRotations) {
  struct Row {
    const char* what;
    uint8_t aQuaternion;
    Quaternion a;
    Quaternion b;
    float t;
    bool additive;
    Quaternion expected;
  };
  const Row rows[] = {
      {"Euler A mixes x, y, z by component and keeps its w",
       0,
       {0, 1, 2, N},
       {4, 5, 6, 0.5f},
       0.5f,
       false,
       {2, 3, 4, N}},
      {"Euler A keeps even an animated w", 0, {0, 0, 0, 3}, {4, 4, 4, 9}, 0.25f, true, {1, 1, 1, 3}},
      {"quaternion A with w missing takes B", 1, {0, 0, 0, N}, {0, 0.6f, 0, 0.8f}, 0.3f, false, {0, 0.6f, 0, 0.8f}},
      {"B missing keeps A", 1, {0, 0, 0.6f, 0.8f}, {0, N, 0, 1}, 0.3f, true, {0, 0, 0.6f, 0.8f}},
      {"both missing are all missing", 1, {N, 0, 0, 1}, {0, 0, N, 1}, 0.3f, false, {N, N, N, N}},
      {"opposite identities: the shorter arc is no turn", 1, {0, 0, 0, 1}, {0, 0, 0, -1}, 0.3f, false, {0, 0, 0, 1}},
      {"t = 1 gives B", 1, {0, 0, 0, 1}, {0.6f, 0, 0, 0.8f}, 1, false, {0.6f, 0, 0, 0.8f}},
      {"t = 1 gives B negated when they point apart",
       1,
       {0, 0, 0, 1},
       {0.6f, 0, 0, -0.8f},
       1,
       false,
       {-0.6f, 0, 0, 0.8f}},
      {"additive: a rotation without vector part adds the identity",
       1,
       {0.1f, 0.2f, 0.3f, 0.4f},
       {0, 0, 0, -2},
       0.7f,
       true,
       {0.1f, 0.2f, 0.3f, 1.4f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TransformPose a = quaternionPose(row.a);
    a.rotationIsQuaternion = row.aQuaternion;
    TransformPose b = quaternionPose(row.b);
    b.rotationIsQuaternion = static_cast<uint8_t>(1 - row.aQuaternion);  // never consulted
    blendPose(a, b, row.t, row.additive);
    EXPECT_EQ(a.rotationIsQuaternion, row.aQuaternion);
    for (uint32_t i = 0; i < 4; ++i) {
      if (std::isnan(row.expected[i])) {
        EXPECT_EQ(bits(a[6 + i]), kNotAnimatedBits) << i;
      } else {
        EXPECT_NEAR(a[6 + i], row.expected[i], 1e-6f) << i;
      }
    }
  }
}

// Position and scale mix by lerpComponent whatever the rotation form: at
// t = 0 a component animated on both sides stays, one animated only in B
// becomes 0, one animated in neither stays missing.
TEST(PoseBlendingTest, PositionAndScaleMixByComponent) {
  TransformPose a;
  a[0] = 1;
  a[1] = 2;
  a[3] = 5;
  TransformPose b;
  b[0] = 9;
  b[2] = 4;
  b[3] = 7;
  blendPose(a, b, 0, false);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], 5);
  EXPECT_EQ(bits(a[4]), kNotAnimatedBits);
  blendPose(a, b, 0.5f, true);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[2], 2);
  EXPECT_EQ(a[3], 6);
}

// Each input line: a kind (s for the spherical blend, a for the additive
// one), quaternion a, quaternion b, t. Each answer: the expected quaternion.
constexpr char kScipyBlends[] = R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation, Slerp

for line in sys.stdin:
    kind, *v = line.split()
    v = [float(x) for x in v]
    a, b, t = np.array(v[0:4]), np.array(v[4:8]), v[8]
    if kind == 's':
        q = Slerp([0.0, 1.0], Rotation.from_quat([a, b]))([t]).as_quat()[0]
        # The blend keeps a's sign along the shorter arc.
        if q @ a < 0:
            q = -q
    else:
        bp = b if b[3] > 0 else -b
        scale = t if a @ b >= 0 else -t
        q = a + Rotation.from_rotvec(scale * Rotation.from_quat(bp).as_rotvec()).as_quat()
    print(' '.join(repr(float(x)) for x in q))
)";

Quaternion randomQuaternion(std::mt19937& random, float length) {
  std::normal_distribution<float> normal;
  Quaternion q{normal(random), normal(random), normal(random), normal(random)};
  const float norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& v : q) v = v / norm * length;
  return q;
}

TEST(PoseBlendingTest, QuaternionBlendsMatchScipy) {
  struct Case {
    char kind;
    Quaternion a, b;
    float t;
  };
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<Case> cases;
  for (int i = 0; i < 60; ++i) {
    const Quaternion a = randomQuaternion(random, 1);
    Quaternion b = randomQuaternion(random, 1);
    if (i % 10 == 0) {
      // Nearly the same rotation: the blend turns linear.
      b = a;
      b[0] += 2e-4f;
      const float n = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3]);
      for (float& v : b) v /= n;
    }
    if (i % 3 == 0) {
      for (float& v : b) v = -v;  // pointing apart: the shorter arc negates b
    }
    cases.push_back({'s', a, b, i % 7 == 0 ? 0.0f : i % 11 == 0 ? 1.0f : unit(random)});
  }
  for (int i = 0; i < 60; ++i) {
    // The additive blend takes any lengths and either sign of w.
    const Quaternion a = randomQuaternion(random, 0.5f + unit(random));
    Quaternion b = randomQuaternion(random, 0.5f + unit(random));
    if (i == 0) b[3] = 0;  // w = 0 is negated too
    cases.push_back({'a', a, b, unit(random)});
  }
  std::ostringstream input;
  input.precision(9);
  for (const Case& c : cases) {
    input << c.kind;
    for (float v : c.a) input << ' ' << v;
    for (float v : c.b) input << ' ' << v;
    input << ' ' << c.t << '\n';
  }
  const auto python = tarvo::engine::testing::runPython(kScipyBlends, input.str());
  ASSERT_TRUE(python.ok) << python.error;
  std::istringstream answers(python.out);
  double worst = 0;
  for (const Case& c : cases) {
    std::array<double, 4> expected{};
    for (double& v : expected) answers >> v;
    ASSERT_TRUE(answers) << "scipy gave fewer answers than cases";
    TransformPose a = quaternionPose(c.a);
    blendPose(a, quaternionPose(c.b), c.t, c.kind == 'a');
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(a[6 + i], expected[i], 4e-6) << c.kind << " t " << c.t << " component " << i;
      worst = std::max(worst, std::fabs(a[6 + i] - expected[i]) / 4e-6);
    }
  }
  RecordProperty("worst_error_of_bound", std::to_string(worst));
}

// Writes into a 3D record: only the animated fields, the rotation flag only
// with an animated w; the local matrix is rebuilt and the entity (not its
// children) marked changed.
TEST(PoseBlendingTest, ApplyWritesAnimatedFieldsOf3DEntities) {
  using tarvo::engine::testing::Transform3D;
  tarvo::engine::testing::TestEngine engine;
  const auto batch = engine.batch(3, true);
  Entity& parent = *engine.entities().findEntity(batch.handler);
  Entity& entity = *engine.entities().findEntity(batch.handler + 1);
  Entity& child = *engine.entities().findEntity(batch.handler + 2);
  ASSERT_TRUE(parent.setParent(&entity));
  ASSERT_TRUE(entity.setParent(&child));
  parent.refreshSubtree();
  ASSERT_EQ(parent.dirtyState(), Entity::kClean);

  Transform3D start;
  start.quaternion = true;
  start.rotation = {0, 0.6f, 0, 0.8f};
  start.position = {1, 2, 3};
  start.scale = {4, 5, 6};
  tarvo::engine::testing::writeTransform(entity, start);
  std::vector<uint8_t> before(entity.record(), entity.record() + tarvo::engine::entity3d_record::kSize);

  TransformPose onlyX;
  onlyX[0] = 10;
  onlyX.rotationIsQuaternion = 0;  // not written: w is not animated
  tarvo::engine::applyPoseToEntity(onlyX, entity);
  std::vector<uint8_t> expected = before;
  const float ten = 10;
  std::memcpy(expected.data() + tarvo::engine::entity3d_record::kPosition, &ten, 4);
  EXPECT_EQ(std::vector<uint8_t>(entity.record(), entity.record() + expected.size()), expected);
  EXPECT_EQ(entity.localMatrix()[12], 10);
  EXPECT_EQ(entity.localMatrix()[13], 2);
  EXPECT_EQ(entity.dirtyState(), Entity::kChanged);
  EXPECT_EQ(parent.dirtyState(), Entity::kDescendantChanged);
  EXPECT_EQ(child.dirtyState(), Entity::kClean);

  // An Euler pose over a quaternion record: x, y, z land in the rotation,
  // the flag stays set because w is not animated.
  TransformPose euler;
  euler[6] = 0.1f;
  euler[7] = 0.2f;
  euler[8] = 0.3f;
  euler[4] = 2;
  tarvo::engine::applyPoseToEntity(euler, entity);
  using tarvo::engine::readRecordFloat;
  namespace rec = tarvo::engine::entity3d_record;
  EXPECT_EQ(entity.record()[rec::kRotationIsQuaternion], 1);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kRotation, 0), 0.1f);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kRotation, 3), 0.8f);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kScale, 1), 2);

  // A whole Euler record from a pose whose w is animated with flag 0.
  TransformPose full;
  for (uint32_t c = 0; c < 10; ++c) full[c] = static_cast<float>(c) * 0.1f;
  full.rotationIsQuaternion = 0;
  tarvo::engine::applyPoseToEntity(full, entity);
  EXPECT_EQ(entity.record()[rec::kRotationIsQuaternion], 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(readRecordFloat(entity.record(), rec::kRotation, i), full[6 + i]);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(readRecordFloat(entity.record(), rec::kPosition, i), full[i]);
    EXPECT_EQ(readRecordFloat(entity.record(), rec::kScale, i), full[3 + i]);
  }
}

// A 2D entity takes position x, y, scale x, y and component 8 as its angle.
TEST(PoseBlendingTest, ApplyWritesTheFiveFieldsOf2DEntities) {
  tarvo::engine::testing::TestEngine engine;
  const auto batch = engine.batch(1, false);
  Entity& entity = *engine.entities().findEntity(batch.handler);
  tarvo::engine::testing::writeTransform(entity, tarvo::engine::testing::Transform2D{});
  TransformPose pose = quaternionPose({0.1f, 0.2f, 0.3f, 0.9f});
  pose[0] = 7;
  pose[1] = 8;
  pose[2] = 99;
  pose[3] = 2;
  pose[4] = 3;
  pose[5] = 99;
  tarvo::engine::applyPoseToEntity(pose, entity);
  namespace rec = tarvo::engine::entity2d_record;
  using tarvo::engine::readRecordFloat;
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kRotation), 0.3f);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kPosition, 0), 7);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kPosition, 1), 8);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kScale, 0), 2);
  EXPECT_EQ(readRecordFloat(entity.record(), rec::kScale, 1), 3);
  // Nothing past the transform fields changed; the local matrix holds them.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(readRecordFloat(entity.record(), rec::kWorld, i), 0) << i;
  EXPECT_EQ(entity.localMatrix()[12], 7);
  EXPECT_EQ(entity.dirtyState(), Entity::kChanged);
}

}  // namespace pose_blending_test
