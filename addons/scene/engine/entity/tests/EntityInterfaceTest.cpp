// The entity interface that native code gets from an entity binding: world
// reads against scipy's rotations, the two world setters (the position
// setter undoes only the parent's translation), and the neutral answers for
// handlers that name no 3D entity.
#include "addons/scene/engine/entity/EntityInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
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

using tarvo::engine::Entity;
using tarvo::engine::EntityInterface;
using tarvo::engine::Handler;
using tarvo::engine::readRecordFloat;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform2D;
using tarvo::engine::testing::Transform3D;
namespace interface_record = tarvo::engine::entity3d_record;

namespace {

// The interface as a binding object holds it.
struct InterfaceUnderTest : EntityInterface {
  using EntityInterface::EntityInterface;
};

class InterfaceFixture : public testing::Test {
 protected:
  InterfaceFixture()
      : batch_(engine_.batch(4, true).handler), flat_(engine_.batch(1, false).handler), face_(engine_.context()) {}

  Entity* entity(uint32_t position) { return engine_.entities().findEntity(batch_ | position); }
  void place(uint32_t position, const Transform3D& transform) {
    tarvo::engine::testing::writeTransform(*entity(position), transform);
    entity(position)->compose();
  }
  // Recomputes every world matrix of the tree under entity 0.
  void refresh() {
    entity(0)->markChanged(true);
    entity(0)->updateSubtree();
  }

  TestEngine engine_;
  Handler batch_;
  Handler flat_;
  InterfaceUnderTest face_;
};

// Whether two quaternions name one rotation (q and -q do), within `tolerance`.
bool sameRotation(const std::array<float, 4>& a, const std::array<double, 4>& b, double tolerance) {
  double plus = 0;
  double minus = 0;
  for (int k = 0; k < 4; ++k) {
    plus = std::max(plus, std::fabs(a[k] - b[k]));
    minus = std::max(minus, std::fabs(a[k] + b[k]));
  }
  return std::min(plus, minus) <= tolerance;
}

}  // namespace

using SceneEntityInterfaceTest = InterfaceFixture;

// A handler that names no 3D entity reads neutral values, and the setters
// leave every record as it was.
TEST_F(SceneEntityInterfaceTest, NoEntityReadsNeutralAndWritesNothing) {
  tarvo::engine::testing::writeTransform(*engine_.entities().findEntity(flat_), Transform2D{0.5f, {1, 2}, {3, 4}});
  const Handler rows[] = {0, 0xABCDE000, flat_, batch_ | 4, batch_ | 0xFFF};
  for (const Handler handler : rows) {
    SCOPED_TRACE(handler);
    EXPECT_EQ(face_.subtreeChangeCounter(handler), 0u);
    EXPECT_EQ(face_.name(handler), nullptr);
    EXPECT_EQ(face_.worldPosition(handler), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(face_.worldRotation(handler), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(face_.worldDiagonal(handler), (std::array<float, 3>{0, 0, 0}));
    const auto* flat = engine_.entities().findEntity(flat_)->record();
    const std::vector<uint8_t> before(flat, flat + 56);
    face_.setWorldPosition(7, 8, 9, handler, true);
    face_.setWorldRotation(0, 1, 0, 0, handler, true);
    EXPECT_EQ(std::vector<uint8_t>(flat, flat + 56), before);
  }
}

// Name, counter, position and diagonal read the entity as it stands.
TEST_F(SceneEntityInterfaceTest, ReadsOfOneEntity) {
  engine_.entities().setEntityName(batch_ | 1, "hand");
  entity(1)->bumpSubtreeChangeCounter();
  entity(1)->bumpSubtreeChangeCounter();
  place(1, Transform3D{false, {0, 0, 0, 0}, {4, 5, 6}, {2, 3, 4}});
  entity(1)->markChanged(false);
  entity(1)->updateSubtree();
  EXPECT_STREQ(face_.name(batch_ | 1), "hand");
  EXPECT_EQ(face_.subtreeChangeCounter(batch_ | 1), 2u);
  EXPECT_EQ(face_.worldPosition(batch_ | 1), (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(face_.worldDiagonal(batch_ | 1), (std::array<float, 3>{2, 3, 4}));
}

// The world rotation of a chain with uniform scales equals the product of
// its rotations (scipy), whatever the scales.
TEST_F(SceneEntityInterfaceTest, WorldRotationsMatchScipy) {
  entity(0)->setParent(entity(1));
  entity(1)->setParent(entity(2));
  std::mt19937 random(11);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  std::uniform_real_distribution<float> scale(0.5f, 2.5f);
  std::string input;
  std::vector<std::array<float, 4>> answers;
  constexpr int kCases = 25;
  for (int i = 0; i < kCases; ++i) {
    std::ostringstream line;
    line.precision(17);
    for (uint32_t position = 0; position < 3; ++position) {
      const float s = scale(random);
      const Transform3D t{false, {angle(random), angle(random), angle(random), 0}, {1, 2, 3}, {s, s, s}};
      place(position, t);
      line << t.rotation[0] << ' ' << t.rotation[1] << ' ' << t.rotation[2] << ' ';
    }
    refresh();
    answers.push_back(face_.worldRotation(batch_ | 2));
    input += line.str() + "\n";
  }
  const auto scipy = tarvo::engine::testing::runPython(R"(
import sys
from scipy.spatial.transform import Rotation
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    r = Rotation.from_euler('XYZ', v[0:3]) * Rotation.from_euler('XYZ', v[3:6]) * Rotation.from_euler('XYZ', v[6:9])
    print(' '.join(repr(x) for x in r.as_quat()))
)",
                                                       input);
  ASSERT_TRUE(scipy.ok) << scipy.error;
  std::istringstream out(scipy.out);
  for (int i = 0; i < kCases; ++i) {
    std::array<double, 4> expected{};
    for (double& v : expected) out >> v;
    ASSERT_TRUE(out);
    EXPECT_TRUE(sameRotation(answers[i], expected, 2e-6))
        << i << ": " << answers[i][0] << ' ' << answers[i][1] << ' ' << answers[i][2] << ' ' << answers[i][3];
  }
}

// The position setter subtracts the parent's world translation only: a
// parent at (2, 0, 0), turned and scaled, gives the local position (3, 0, 0)
// for the world position (5, 0, 0). With refresh the local matrix is
// composed at once and the entity marked changed (its ancestors 1), without
// listing it; without, only the record changes.
TEST_F(SceneEntityInterfaceTest, WorldPositionUndoesOnlyTheParentsTranslation) {
  entity(0)->setParent(entity(1));
  place(0, Transform3D{false, {0.3f, 0.7f, 1.1f, 0}, {2, 0, 0}, {3, 3, 3}});
  place(1, Transform3D{});
  refresh();
  for (const bool withRefresh : {false, true}) {
    SCOPED_TRACE(withRefresh ? "with refresh" : "without refresh");
    const std::array<float, 16> localBefore = [&] {
      std::array<float, 16> m{};
      std::copy(entity(1)->localMatrix(), entity(1)->localMatrix() + 16, m.begin());
      return m;
    }();
    face_.setWorldPosition(5, 0, withRefresh ? 1.0f : 0.0f, batch_ | 1, withRefresh);
    const float z = withRefresh ? 1.0f : 0.0f;
    EXPECT_EQ(readRecordFloat(entity(1)->record(), interface_record::kPosition, 0), 3.0f);
    EXPECT_EQ(readRecordFloat(entity(1)->record(), interface_record::kPosition, 2), z);
    EXPECT_EQ(entity(1)->dirtyState(), withRefresh ? 2u : 0u);
    EXPECT_EQ(entity(0)->dirtyState(), withRefresh ? 1u : 0u);
    EXPECT_EQ(entity(1)->localMatrix()[12], withRefresh ? 3.0f : localBefore[12]);
    EXPECT_EQ(engine_.entities().listedCount(), 0u);
  }
  // Without a parent the position is taken as it stands.
  face_.setWorldPosition(5, 6, 7, batch_ | 3, false);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(readRecordFloat(entity(3)->record(), interface_record::kPosition, i), 5.0f + i);
}

// The rotation setter: under a turned parent, the entity's world rotation
// becomes the one asked for; without a parent the quaternion is stored as
// given. Either way the record holds a quaternion from then on.
TEST_F(SceneEntityInterfaceTest, WorldRotationSetsTheWorldRotation) {
  entity(0)->setParent(entity(1));
  place(0, Transform3D{false, {0.4f, -1.2f, 2.0f, 0}, {1, 2, 3}, {2, 2, 2}});
  place(1, Transform3D{false, {0.1f, 0.2f, 0.3f, 0}, {0, 1, 0}, {1, 1, 1}});
  refresh();
  const std::array<double, 4> wanted{0.5, -0.5, 0.5, 0.5};
  face_.setWorldRotation(0.5f, -0.5f, 0.5f, 0.5f, batch_ | 1, true);
  EXPECT_EQ(entity(1)->record()[interface_record::kRotationIsQuaternion], 1);
  EXPECT_EQ(entity(1)->dirtyState(), 2u);
  entity(0)->refreshSubtree();
  EXPECT_TRUE(sameRotation(face_.worldRotation(batch_ | 1), wanted, 2e-6));

  face_.setWorldRotation(0, 0, 1, 0, batch_ | 3, false);
  EXPECT_EQ(entity(3)->record()[interface_record::kRotationIsQuaternion], 1);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(readRecordFloat(entity(3)->record(), interface_record::kRotation, i), i == 2 ? 1.0f : 0.0f);
  }
}
