// Bone binding: refused loops with their warning line, the bone's world
// transform taken apart onto its bound entities (against scipy's Rotation
// and numpy's column norms), the degenerate bone, and the quaternion of a
// rotation matrix branch by branch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/RotationQuaternion.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/PythonReference.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::Entity;
using tarvo::engine::EntitySystem;
using tarvo::engine::Handler;
using tarvo::engine::quaternionFromRotationMatrix;
using tarvo::engine::readRecordFloat;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform3D;
namespace bone_record = tarvo::engine::entity3d_record;

namespace {

std::string cycleLine(Handler bind, Handler bone) {
  return "[TARVO_WARN][Engine]: Cycle Binding Detected, bind: " + std::to_string(static_cast<int>(bind)) +
         " to bone: " + std::to_string(static_cast<int>(bone)) + "\n";
}

constexpr char kExtractFailedLine[] = "[TARVO_WARN][Engine]: Entity3D world transform extract failed. \n";

// What a bound entity's record holds after a propagation.
struct BoundPose {
  uint8_t flag;
  std::array<float, 4> rotation;
  std::array<float, 3> position;
  std::array<float, 3> scale;
};

BoundPose boundPose(const Entity& entity) {
  BoundPose pose{entity.record()[bone_record::kRotationIsQuaternion], {}, {}, {}};
  for (uint32_t i = 0; i < 4; ++i) pose.rotation[i] = readRecordFloat(entity.record(), bone_record::kRotation, i);
  for (uint32_t i = 0; i < 3; ++i) {
    pose.position[i] = readRecordFloat(entity.record(), bone_record::kPosition, i);
    pose.scale[i] = readRecordFloat(entity.record(), bone_record::kScale, i);
  }
  return pose;
}

std::vector<Handler> listedHandlers(const EntitySystem& entities) {
  std::vector<Handler> listed;
  for (uint32_t i = 0; i < entities.listedCount(); ++i) listed.push_back(entities.listedHandler(i));
  return listed;
}

class BoneFixture : public testing::Test {
 protected:
  BoneFixture() : batch3D_(engine_.batch(8, true).handler), batch2D_(engine_.batch(2, false).handler) {}

  EntitySystem& entities() { return engine_.entities(); }
  // a..h: 3D entities; p, q: 2D.
  Entity* operator()(char name) {
    if (name >= 'p') return entities().findEntity(batch2D_ | static_cast<uint32_t>(name - 'p'));
    return entities().findEntity(batch3D_ | static_cast<uint32_t>(name - 'a'));
  }
  // Writes the bone's local transform, makes it a root and refreshes, so its
  // world matrix is recomputed and propagated.
  void placeBone(char bone, const Transform3D& transform) {
    tarvo::engine::testing::writeTransform(*(*this)(bone), transform);
    (*this)(bone)->compose();
    (*this)(bone)->markChanged(false);
    if (!entities().isRoot((*this)(bone))) entities().addRoot((*this)(bone));
    entities().refreshRoots();
  }

  TestEngine engine_;
  Handler batch3D_;
  Handler batch2D_;
};

}  // namespace

using SceneBoneBindingTest = BoneFixture;

// A binding that would close a loop writes the warning (the entity to bind
// first, then the bone) and leaves the entity unbound; its earlier binding is
// gone too. Bindings that close no loop are kept.
TEST_F(SceneBoneBindingTest, LoopsAreRefusedWithTheirWarning) {
  struct Row {
    const char* what;
    std::vector<std::pair<char, char>> earlier;  // (entity, bone), bound before
    char entity;
    char bone;
    bool refused;
  };
  const Row rows[] = {
      {"b to a after a to b", {{'a', 'b'}}, 'b', 'a', true},
      {"an entity to itself", {}, 'a', 'a', true},
      {"a loop of three", {{'a', 'b'}, {'b', 'c'}}, 'c', 'a', true},
      {"an entity bound elsewhere, to itself", {{'a', 'b'}}, 'a', 'a', true},
      {"a chain that closes no loop", {{'a', 'b'}, {'b', 'c'}}, 'd', 'a', false},
      {"a rebinding", {{'a', 'b'}}, 'a', 'c', false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (char name = 'a'; name <= 'h'; ++name) (*this)(name)->reset();
    for (const auto& [entity, bone] : row.earlier) (*this)(entity)->bindToBone((*this)(bone));
    Entity* entity = (*this)(row.entity);
    Entity* bone = (*this)(row.bone);
    testing::internal::CaptureStdout();
    entity->bindToBone(bone);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, row.refused ? cycleLine(entity->handler(), bone->handler()) : "");
    EXPECT_EQ(entity->bone(), row.refused ? nullptr : bone);
    for (char name = 'a'; name <= 'h'; ++name) {
      const Entity* other = (*this)(name);
      EXPECT_EQ(other->boundEntities().count(entity), other == entity->bone() ? 1u : 0u) << name;
    }
  }
  // After a to b, b to a is refused and a stays bound to b.
  (*this)('a')->bindToBone((*this)('b'));
  testing::internal::CaptureStdout();
  (*this)('b')->bindToBone((*this)('a'));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ((*this)('a')->bone(), (*this)('b'));
  EXPECT_EQ((*this)('b')->bone(), nullptr);
}

// Unbinding and resets keep the two sides of a binding in step; binding
// marks nothing and writes no transform.
TEST_F(SceneBoneBindingTest, UnbindingAndResetsClearBothSides) {
  Entity* a = (*this)('a');
  Entity* b = (*this)('b');
  Entity* c = (*this)('c');
  placeBone('b', {});
  placeBone('c', {});
  a->updateSubtree();
  const std::vector<uint8_t> before(a->record(), a->record() + bone_record::kSize);
  const uint32_t state = a->dirtyState();
  a->bindToBone(b);
  c->bindToBone(b);
  EXPECT_EQ(a->dirtyState(), state);
  EXPECT_EQ(std::vector<uint8_t>(a->record(), a->record() + bone_record::kSize), before);
  EXPECT_EQ(b->boundEntities().size(), 2u);

  a->unbindFromBone();
  EXPECT_EQ(a->bone(), nullptr);
  EXPECT_EQ(b->boundEntities().size(), 1u);
  a->bindToBone(nullptr);  // only unbinds, and there is nothing to unbind
  EXPECT_EQ(a->bone(), nullptr);

  a->bindToBone(b);
  b->reset();  // lets go of every entity bound to it
  EXPECT_TRUE(b->boundEntities().empty());
  EXPECT_EQ(a->bone(), nullptr);
  EXPECT_EQ(c->bone(), nullptr);
  c->bindToBone(b);
  c->reset();  // lets go of its own bone
  EXPECT_TRUE(b->boundEntities().empty());
}

// A bone with translation (1, 2, 3), scale 2 and no rotation gives each
// bound 3D entity that pose as a quaternion with the flag set, and lists it
// as dirty; the next refresh places the bound entity on the bone.
TEST_F(SceneBoneBindingTest, BoneWorldBecomesTheBoundLocalTransform) {
  (*this)('a')->bindToBone((*this)('b'));
  (*this)('c')->bindToBone((*this)('b'));
  (*this)('c')->record()[bone_record::kRotationIsQuaternion] = 0;
  placeBone('b', {false, {0, 0, 0, 0}, {1, 2, 3}, {2, 2, 2}});
  for (char name : {'a', 'c'}) {
    const BoundPose pose = boundPose(*(*this)(name));
    EXPECT_EQ(pose.flag, 1);
    EXPECT_EQ(pose.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(pose.scale, (std::array<float, 3>{2, 2, 2}));
    EXPECT_EQ(pose.rotation, (std::array<float, 4>{0, 0, 0, 1}));
  }
  // Bound entities go in address order, which is position order here.
  EXPECT_EQ(listedHandlers(entities()), (std::vector<Handler>{(*this)('a')->handler(), (*this)('c')->handler()}));

  // One refresh late: composed from the list and refreshed as a root, the
  // bound entity's world is the bone's.
  entities().addRoot((*this)('a'));
  entities().syncLocalTransform();
  entities().markListedEntities(false);
  entities().refreshRoots();
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ((*this)('a')->worldMatrix()[i], (*this)('b')->worldMatrix()[i]) << i;
}

// Bones of every orientation and scale under a rotated parent of uniform
// scale (so the world has no shear and its columns stay orthogonal): the bound
// entity's position is the world translation, its scale the lengths of the
// world's first three columns (numpy), its rotation that of the columns
// divided by them (scipy's from_matrix, up to the quaternion's sign).
TEST_F(SceneBoneBindingTest, DecompositionsMatchScipy) {
  std::mt19937 random(126);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  std::uniform_real_distribution<float> scale(0.25f, 3.0f);
  std::uniform_real_distribution<float> offset(-5.0f, 5.0f);
  Entity* parent = (*this)('d');
  Entity* bone = (*this)('b');
  parent->setParent(bone);
  bone->setParent((*this)('e'));  // a child of the bone: the pose is the bone's alone
  (*this)('a')->bindToBone(bone);
  std::string input;
  std::vector<std::array<float, 16>> worlds;
  std::vector<BoundPose> poses;
  constexpr int kCases = 40;
  for (int i = 0; i < kCases; ++i) {
    const float uniform = scale(random);
    tarvo::engine::testing::writeTransform(*parent, Transform3D{false,
                                                                {angle(random), angle(random), angle(random), 0},
                                                                {offset(random), offset(random), offset(random)},
                                                                {uniform, uniform, uniform}});
    parent->compose();
    tarvo::engine::testing::writeTransform(*bone, Transform3D{false,
                                                              {angle(random), angle(random), angle(random), 0},
                                                              {offset(random), offset(random), offset(random)},
                                                              {scale(random), scale(random), scale(random)}});
    bone->compose();
    parent->markChanged(true);
    parent->updateSubtree();
    std::array<float, 16> world{};
    std::copy(bone->worldMatrix(), bone->worldMatrix() + 16, world.begin());
    worlds.push_back(world);
    poses.push_back(boundPose(*(*this)('a')));
    std::ostringstream line;
    line.precision(17);
    for (float v : world) line << static_cast<double>(v) << ' ';
    input += line.str() + "\n";
  }
  const auto reference = tarvo::engine::testing::runPython(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
for line in sys.stdin:
    w = np.array([float(v) for v in line.split()]).reshape(4, 4, order='F')
    s = np.linalg.norm(w[:3, :3], axis=0)
    r = w[:3, :3] / s
    print(' '.join(repr(v) for v in [*w[:3, 3], *s, *Rotation.from_matrix(r).as_quat()]))
)",
                                                           input);
  ASSERT_TRUE(reference.ok) << reference.error;
  std::istringstream out(reference.out);
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(i);
    std::array<double, 10> expected{};
    for (double& v : expected) out >> v;
    ASSERT_TRUE(out);
    const BoundPose& pose = poses[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(pose.position[k], worlds[i][12 + k]);
      EXPECT_NEAR(pose.scale[k], expected[3 + k], 1e-6 * expected[3 + k]);
    }
    // q and -q are one rotation: compare with the sign that fits.
    double same = 0;
    for (int k = 0; k < 4; ++k) same += pose.rotation[k] * expected[6 + k];
    const double sign = same < 0 ? -1 : 1;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(pose.rotation[k], sign * expected[6 + k], 2e-6) << k;
  }
}

// A bone that cannot be taken apart gives every bound 3D entity the identity
// transform and writes one warning per propagation; 2D and disabled bound
// entities are left as they are, and with nothing else bound the bone is not
// even taken apart.
TEST_F(SceneBoneBindingTest, DegenerateBonesAndEntitiesThatTakeNoPose) {
  const Transform3D flat{false, {0, 0, 0, 0}, {4, 5, 6}, {1, 0, 1}};  // a zero column
  (*this)('a')->bindToBone((*this)('b'));
  (*this)('c')->bindToBone((*this)('b'));
  testing::internal::CaptureStdout();
  placeBone('b', flat);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kExtractFailedLine);
  for (char name : {'a', 'c'}) {
    const BoundPose pose = boundPose(*(*this)(name));
    EXPECT_EQ(pose.position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(pose.scale, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(pose.rotation, (std::array<float, 4>{0, 0, 0, 1}));
  }

  // Only a 2D entity and a disabled one bound to a degenerate bone.
  (*this)('a')->unbindFromBone();
  (*this)('c')->unbindFromBone();
  (*this)('p')->bindToBone((*this)('b'));
  (*this)('d')->bindToBone((*this)('b'));
  (*this)('d')->setEnabled(false);
  const std::vector<uint8_t> twoD((*this)('p')->record(), (*this)('p')->record() + 56);
  const std::vector<uint8_t> disabled((*this)('d')->record(), (*this)('d')->record() + bone_record::kSize);
  const uint32_t listed = entities().listedCount();
  testing::internal::CaptureStdout();
  placeBone('b', flat);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::vector<uint8_t>((*this)('p')->record(), (*this)('p')->record() + 56), twoD);
  EXPECT_EQ(std::vector<uint8_t>((*this)('d')->record(), (*this)('d')->record() + bone_record::kSize), disabled);
  EXPECT_EQ(entities().listedCount(), listed);
}

// Each branch of the conversion, with ties going to the later branch, and
// the quaternion's rotation checked against scipy for the special rows.
TEST(SceneRotationQuaternionTest, EachBranchGivesTheRotationsQuaternion) {
  struct Row {
    const char* what;
    float r[3][3];
    std::array<float, 4> expected;
  };
  const float h = std::sqrt(0.5f);
  const Row rows[] = {
      {"identity (trace branch)", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0, 1}},
      {"90 degrees about z (trace branch)", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 0, h, h}},
      {"180 degrees about x (first diagonal)", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 0, 0, 0}},
      {"180 degrees about y (second diagonal)", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {0, 1, 0, 0}},
      {"180 degrees about z (third diagonal)", {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0, 0, 1, 0}},
      // r00 = r11 is a tie: the second diagonal's branch takes it.
      {"180 degrees about (1, 1, 0)", {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {h, h, 0, 0}},
      // Every diagonal element equal: the last branch.
      {"120 degrees about (1, 1, 1) reversed", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  std::string input;
  for (const Row& row : rows) {
    for (const auto& line : row.r) {
      for (float v : line) input += std::to_string(v) + ' ';
    }
    input += '\n';
  }
  const auto scipy = tarvo::engine::testing::runPython(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
for line in sys.stdin:
    print(' '.join(repr(v) for v in Rotation.from_matrix(np.array(line.split(), float).reshape(3, 3)).as_quat()))
)",
                                                       input);
  ASSERT_TRUE(scipy.ok) << scipy.error;
  std::istringstream out(scipy.out);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::array<float, 4> q = quaternionFromRotationMatrix(row.r);
    std::array<double, 4> reference{};
    for (double& v : reference) out >> v;
    double same = 0;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(q[k], row.expected[k], 1e-7) << k;
      same += q[k] * reference[k];
    }
    EXPECT_NEAR(std::fabs(same), 1.0, 1e-6);  // the same rotation as scipy's
  }
}
