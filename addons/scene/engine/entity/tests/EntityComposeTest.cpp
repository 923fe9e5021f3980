// Composing local matrices and chaining world matrices, against scipy's
// Rotation and numpy's products in float64. The conventions, stated as
// scipy names them:
//   Euler angles (x, y, z) of a 3D record: R = Rx(x) · Ry(y) · Rz(z) for
//     column vectors, scipy's intrinsic sequence "XYZ" with angles (x, y, z);
//   a quaternion (x, y, z, w) of a record: scipy's scalar-last from_quat,
//     used as it stands: a quaternion k·u (u of unit length) gives
//     I + k²(R(u) − I), which scipy's normalising reader cannot give;
//   a 2D rotation r: the upper-left 2x2 block of scipy's "z" rotation by −r;
//   a snapshot's quaternion from Euler angles (x, y, z): Ry(y) · Rx(x) ·
//     Rz(z), scipy's intrinsic "YXZ" with angles (y, x, z);
//   local = T · R · S and world = parent world · local, column-major.
#include "addons/scene/engine/entity/Entity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformSnapshot.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/PythonReference.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::Entity;
using tarvo::engine::Entity3D;
using tarvo::engine::EntitySystem;
using tarvo::engine::TransformSnapshot;
using tarvo::engine::testing::Transform2D;
using tarvo::engine::testing::Transform3D;

namespace {

constexpr double kFloatRoundoff = 0x1p-24;
constexpr double kPi = 3.14159265358979323846;

// Each case is one line for Python: a kind, then its numbers.
//   e x y z sx sy sz px py pz      3D record with Euler angles
//   q x y z w sx sy sz px py pz    3D record with a quaternion
//   d r sx sy px py                2D record
//   s x y z                        a snapshot's quaternion from Euler angles
// The answer is one line per case: 16 column-major elements of the local
// matrix (4 quaternion elements for "s").
constexpr char kScipyCompose[] = R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation

def trs(rotation, position, scale):
    m = np.eye(4)
    m[:3, :3] = rotation * np.asarray(scale)[None, :]
    m[:3, 3] = position
    return m

for line in sys.stdin:
    kind, *v = line.split()
    v = [float(x) for x in v]
    if kind == 'e':
        m = trs(Rotation.from_euler('XYZ', v[0:3]).as_matrix(), v[6:9], v[3:6])
    elif kind == 'q':
        q = np.array(v[0:4])
        k2 = q @ q
        r = np.eye(3) if k2 == 0 else np.eye(3) + k2 * (Rotation.from_quat(q).as_matrix() - np.eye(3))
        m = trs(r, v[7:10], v[4:7])
    elif kind == 'd':
        r = np.eye(3)
        r[:2, :2] = Rotation.from_euler('z', -v[0]).as_matrix()[:2, :2]
        m = trs(r, [v[3], v[4], 0.0], [v[1], v[2], 1.0])
    else:
        q = Rotation.from_euler('YXZ', [v[1], v[0], v[2]]).as_quat()
        print(' '.join(repr(x) for x in q))
        continue
    print(' '.join(repr(x) for x in m.flatten(order='F')))
)";

struct Case {
  std::string line;  // for Python
  bool is3D = true;
  Transform3D t3;
  Transform2D t2;
};

std::vector<std::vector<double>> askScipy(const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const auto result = tarvo::engine::testing::runPython(kScipyCompose, input);
  EXPECT_TRUE(result.ok) << result.error;
  std::vector<std::vector<double>> answers;
  std::istringstream out(result.out);
  std::string line;
  while (std::getline(out, line)) {
    std::istringstream numbers(line);
    std::vector<double> row;
    for (double v; numbers >> v;) row.push_back(v);
    answers.push_back(row);
  }
  EXPECT_EQ(answers.size(), lines.size());
  return answers;
}

std::string numbers(std::initializer_list<float> values) {
  std::ostringstream out;
  out.precision(17);  // the float's exact value, read back by Python as that double
  for (float v : values) out << ' ' << static_cast<double>(v);
  return out.str();
}

Case euler(float x, float y, float z, std::array<float, 3> scale, std::array<float, 3> position) {
  Case c;
  c.t3 = {false, {x, y, z, 99.0f}, position, scale};  // the fourth float is not read
  c.line = "e" + numbers({x, y, z, scale[0], scale[1], scale[2], position[0], position[1], position[2]});
  return c;
}

Case quaternion(std::array<float, 4> q, std::array<float, 3> scale, std::array<float, 3> position) {
  Case c;
  c.t3 = {true, q, position, scale};
  c.line = "q" + numbers({q[0], q[1], q[2], q[3], scale[0], scale[1], scale[2], position[0], position[1], position[2]});
  return c;
}

Case flat(float r, std::array<float, 2> scale, std::array<float, 2> position) {
  Case c;
  c.is3D = false;
  c.t2 = {r, position, scale};
  c.line = "d" + numbers({r, scale[0], scale[1], position[0], position[1]});
  return c;
}

class ComposeFixture : public testing::Test {
 protected:
  EntitySystem& entities() { return engine_.entities(); }
  // A batch of `count` entities: its handler, the first entity's.
  tarvo::engine::Handler batch(uint32_t count, bool is3D) { return engine_.batch(count, is3D).handler; }

  tarvo::engine::testing::TestEngine engine_;
};

}  // namespace

using SceneEntityComposeTest = ComposeFixture;

// Every local matrix is within float32 bounds of scipy's: the rotation
// columns within 16u of the scale (products of up to three rounded sines
// and cosines, or quaternion terms, summed in pairs), the translation
// exact, row 3 exactly (0, 0, 0, 1).
TEST_F(SceneEntityComposeTest, LocalMatricesMatchScipyRotations) {
  std::vector<Case> cases = {
      euler(0, 0, static_cast<float>(kPi / 2), {1, 1, 1}, {1, 2, 3}),
      quaternion({0, 0, 0.7071068f, 0.7071068f}, {1, 1, 1}, {1, 2, 3}),
      euler(static_cast<float>(kPi), 0, 0, {2, 3, 4}, {0, 0, 0}),
      quaternion({0.5f, 0.5f, 0.5f, 0.5f}, {-1, 2, 0.5f}, {-4, 5, -6}),
      quaternion({0, 0, 0.7071068f * 2, 0.7071068f * 2}, {1, 1, 1}, {0, 0, 0}),  // length 2
      quaternion({0.1f, -0.2f, 0.3f, 0.4f}, {1, 1, 1}, {0, 0, 0}),               // length below 1
      quaternion({0, 0, 0, 0}, {1, 1, 1}, {7, 8, 9}),                            // no rotation at all
      flat(static_cast<float>(kPi / 2), {1, 1}, {5, 6}),
      flat(-0.3f, {2, -0.5f}, {-1, 0.25f}),
  };
  std::mt19937 random(151);
  std::uniform_real_distribution<float> angle(static_cast<float>(-kPi), static_cast<float>(kPi));
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_real_distribution<float> scale(0.25f, 3);
  for (int i = 0; i < 24; ++i) {
    cases.push_back(euler(angle(random), angle(random), angle(random), {scale(random), scale(random), scale(random)},
                          {10 * unit(random), 10 * unit(random), 10 * unit(random)}));
    std::array<float, 4> q{unit(random), unit(random), unit(random), unit(random)};
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& v : q) v /= length;
    cases.push_back(quaternion(q, {scale(random), scale(random), scale(random)},
                               {10 * unit(random), 10 * unit(random), 10 * unit(random)}));
    cases.push_back(flat(angle(random), {scale(random), scale(random)}, {10 * unit(random), 10 * unit(random)}));
  }
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const auto scipy = askScipy(lines);
  ASSERT_EQ(scipy.size(), cases.size());

  const tarvo::engine::Handler batch3D = batch(static_cast<uint32_t>(cases.size()), true);
  const tarvo::engine::Handler batch2D = batch(static_cast<uint32_t>(cases.size()), false);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    Entity* entity = entities().findEntity((cases[i].is3D ? batch3D : batch2D) | static_cast<uint32_t>(i));
    ASSERT_NE(entity, nullptr);
    if (cases[i].is3D) {
      writeTransform(*entity, cases[i].t3);
    } else {
      writeTransform(*entity, cases[i].t2);
    }
    entity->compose();
    const float* local = entity->localMatrix();
    for (int column = 0; column < 3; ++column) {
      double columnScale = std::fabs(cases[i].is3D ? cases[i].t3.scale[column]
                                     : column < 2  ? cases[i].t2.scale[column]
                                                   : 1);
      if (cases[i].is3D && cases[i].t3.quaternion) {
        const auto& q = cases[i].t3.rotation;
        columnScale *= std::max(1.0, static_cast<double>(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]));
      }
      for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR(local[4 * column + row], scipy[i][4 * column + row], 16 * kFloatRoundoff * columnScale)
            << "row " << row << " column " << column;
      }
      EXPECT_EQ(local[4 * column + 3], 0.0f);
    }
    for (int row = 0; row < 4; ++row) EXPECT_EQ(local[12 + row], scipy[i][12 + row]) << "translation row " << row;
  }
}

// A snapshot's quaternion from Euler angles is scipy's "YXZ" rotation (up
// to its sign); and the same angles compose to another matrix through the
// entity's own "XYZ" Euler order than through that quaternion.
TEST_F(SceneEntityComposeTest, SnapshotQuaternionsFollowTheirOwnEulerOrder) {
  const std::vector<std::array<float, 3>> angles = {
      {0.3f, 0.5f, 0.7f}, {0, 0, 0}, {static_cast<float>(kPi / 2), 0.1f, -0.2f}, {-2.5f, 1.2f, 3.0f}, {1, -1, 0.5f}};
  std::vector<std::string> lines;
  for (const auto& a : angles) lines.push_back("s" + numbers({a[0], a[1], a[2]}));
  const auto scipy = askScipy(lines);
  ASSERT_EQ(scipy.size(), angles.size());
  for (size_t i = 0; i < angles.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    TransformSnapshot snapshot;
    snapshot.hasEuler = true;
    snapshot.eulerAngles = angles[i];
    const auto q = snapshot.quaternion();
    EXPECT_TRUE(snapshot.hasQuaternion);
    const double sign =
        (q[3] * scipy[i][3] + q[0] * scipy[i][0] + q[1] * scipy[i][1] + q[2] * scipy[i][2]) < 0 ? -1 : 1;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], sign * scipy[i][k], 8 * kFloatRoundoff) << "element " << k;
  }

  const tarvo::engine::Handler handler = batch(2, true);
  auto* byEuler = static_cast<Entity3D*>(entities().findEntity(handler));
  auto* byQuaternion = static_cast<Entity3D*>(entities().findEntity(handler | 1));
  TransformSnapshot snapshot;
  snapshot.hasEuler = true;
  snapshot.eulerAngles = {0.3f, 0.5f, 0.7f};
  snapshot.restore(*byEuler);
  snapshot.quaternion();
  snapshot.rotationIsQuaternion = true;
  snapshot.restore(*byQuaternion);
  double difference = 0;
  for (int i = 0; i < 16; ++i) {
    difference = std::max(difference,
                          std::fabs(static_cast<double>(byEuler->localMatrix()[i]) - byQuaternion->localMatrix()[i]));
  }
  EXPECT_GT(difference, 0.1);
}

// World matrices chain parent world · local down a hierarchy, and the
// refresh writes them into the records: 16 floats at offset 44 of a 3D
// record, rows 0, 1, 3 of columns 0, 1, 3 in a 2D record. The reference is
// numpy's float64 chain of scipy's local matrices L; each element's error
// bound E carries the parent's bound, the local matrix's own (16u of its
// column's scale, as above) and the product's rounding:
//   E_i = E_(i-1)·|L_i| + |W_(i-1)|·D_i + γ4·|W_(i-1)|·|L_i|.
TEST_F(SceneEntityComposeTest, WorldMatricesChainDownTheHierarchy) {
  std::vector<Case> chain = {
      euler(0, 0, static_cast<float>(kPi / 2), {1, 1, 1}, {1, 2, 3}),
      quaternion({0, 0, 0.7071068f, 0.7071068f}, {2, 2, 2}, {0, 1, 0}),
      euler(0.3f, -0.4f, 1.1f, {0.5f, 1.5f, 1}, {-2, 0.5f, 4}),
      quaternion({0.2f, 0.4f, -0.4f, 0.8f}, {1, 3, 0.75f}, {1, 1, 1}),
      euler(-1.2f, 0.7f, 2.9f, {1.25f, 1.25f, 1.25f}, {0.1f, -0.2f, 0.3f}),
  };
  std::vector<std::string> lines;
  for (const Case& c : chain) lines.push_back(c.line);
  const auto scipy = askScipy(lines);
  ASSERT_EQ(scipy.size(), chain.size());

  const tarvo::engine::Handler handler = batch(static_cast<uint32_t>(chain.size()), true);
  std::vector<Entity*> nodes;
  for (size_t i = 0; i < chain.size(); ++i) {
    nodes.push_back(entities().findEntity(handler | static_cast<uint32_t>(i)));
    writeTransform(*nodes.back(), chain[i].t3);
    nodes.back()->compose();
    if (i > 0) {
      ASSERT_TRUE(nodes[i - 1]->setParent(nodes[i]));
    }
  }
  entities().addRoot(nodes[0]);
  entities().refreshRoots();

  constexpr double kGamma4 = 4 * kFloatRoundoff / (1 - 4 * kFloatRoundoff);
  std::array<double, 16> world{}, bound{};
  for (int d = 0; d < 4; ++d) world[5 * d] = 1;
  for (size_t i = 0; i < chain.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::array<double, 16> localBound{};
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row)
        localBound[4 * column + row] = 16 * kFloatRoundoff * std::fabs(chain[i].t3.scale[column]);
    }
    std::array<double, 16> next{}, nextBound{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 4; ++k) {
          const double parent = world[4 * k + r], local = scipy[i][4 * c + k];
          next[4 * c + r] += parent * local;
          nextBound[4 * c + r] += bound[4 * k + r] * std::fabs(local) + std::fabs(parent) * localBound[4 * c + k] +
                                  (i == 0 ? 0 : kGamma4 * std::fabs(parent) * std::fabs(local));
        }
      }
    }
    world = next;
    bound = nextBound;
    const auto written = tarvo::engine::testing::recordWorld3D(*nodes[i]);
    for (int e = 0; e < 16; ++e) {
      EXPECT_NEAR(nodes[i]->worldMatrix()[e], world[e], bound[e]) << "element " << e;
      EXPECT_EQ(written[e], nodes[i]->worldMatrix()[e]) << "record element " << e;
    }
    EXPECT_EQ(nodes[i]->worldVersion(), 1u);
  }

  // The 2D case: rotation π/2 at (5, 6) under no parent.
  Entity* flat2D = entities().findEntity(batch(1, false));
  writeTransform(*flat2D, Transform2D{static_cast<float>(kPi / 2), {5, 6}, {1, 1}});
  flat2D->compose();
  entities().addRoot(flat2D);
  entities().refreshRoots();
  const std::array<float, 9> expected = {0, -1, 0, 1, 0, 0, 5, 6, 1};
  const auto written = tarvo::engine::testing::recordWorld2D(*flat2D);
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(written[e], expected[e], 2 * kFloatRoundoff) << "element " << e;
}
