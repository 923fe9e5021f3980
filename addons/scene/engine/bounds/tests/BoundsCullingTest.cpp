// Bounds components and camera culling: the view volumes of both cameras,
// the sphere test at its edges, order and hash, which components are
// candidates, and the world-sphere cache with entities that come and go.
// (Random scenes against a numpy plane test run under node.)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "addons/scene/engine/bounds/BoundsComponentSystem.h"
#include "addons/scene/engine/bounds/BoundsRecord.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::BoundsComponentSystem;
using tarvo::engine::CandidateList;
using tarvo::engine::CullingResult;
using tarvo::engine::Entity;
using tarvo::engine::Handler;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform3D;
namespace sphere_record = tarvo::engine::bounds_record;

namespace {

constexpr float kQuarterTurn = 1.5707963267948966f;

struct Sphere {
  std::array<float, 3> center;
  float radius;
  uint32_t layerMask = 1;
  uint8_t enabled = 1;
};

class CullingFixture : public testing::Test {
 protected:
  CullingFixture() : entities_(engine_.batch(4, true).handler), flat_(engine_.batch(1, false).handler) {
    // Entity 0: a root with the identity transform, refreshed once.
    placeEntity(0, Transform3D{});
  }

  BoundsComponentSystem& bounds() { return engine_->boundsComponentSystem(); }
  Entity* entity(uint32_t position) { return engine_.entities().findEntity(entities_ | position); }
  void placeEntity(uint32_t position, const Transform3D& transform) {
    Entity* e = entity(position);
    tarvo::engine::testing::writeTransform(*e, transform);
    e->compose();
    e->markChanged(false);
    e->updateSubtree();
  }

  // A batch of components, component i over `spheres[i]`, of entity 0.
  Handler makeComponents(const std::vector<Sphere>& spheres) {
    const auto created = engine_.bounds(static_cast<uint32_t>(spheres.size()));
    auto* records = static_cast<uint8_t*>(created.block.data);
    for (size_t i = 0; i < spheres.size(); ++i) writeSphere(records + sphere_record::kSize * i, spheres[i], entities_);
    return created.handler;
  }
  static void writeSphere(uint8_t* record, const Sphere& sphere, Handler entity) {
    record[sphere_record::kEnabled] = sphere.enabled;
    std::memcpy(record + sphere_record::kLayerMask, &sphere.layerMask, 4);
    std::memcpy(record + sphere_record::kCenter, sphere.center.data(), 12);
    std::memcpy(record + sphere_record::kRadius, &sphere.radius, 4);
    std::memcpy(record + sphere_record::kEntity, &entity, 4);
  }
  uint8_t* record(Handler component) {
    const auto* batch = engine_->boundsComponentSystem().findComponent(component);
    return const_cast<uint8_t*>(batch->record());
  }

  // The perspective camera of the examples: at the origin looking down -z,
  // a quarter turn of vertical view, square, near 1, far 100.
  CullingResult perspective(uint32_t mask = 1, CandidateList candidates = {}) {
    CullingResult result;
    bounds().frustumCulling(result, mask, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, kQuarterTurn, 1, 1, 100, candidates);
    return result;
  }
  CullingResult orthographic() {
    CullingResult result;
    bounds().orthoCulling(result, 1, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, -5, 5, -5, 5, 1, 100, {});
    return result;
  }

  TestEngine engine_;
  Handler entities_;
  Handler flat_;
};

}  // namespace

using SceneBoundsCullingTest = CullingFixture;

// One sphere at a time against both cameras: visible or not, and its
// distance along the view direction.
TEST_F(SceneBoundsCullingTest, SpheresAgainstBothViewVolumes) {
  struct Row {
    const char* what;
    Sphere sphere;
    bool perspectiveSees;
    bool orthographicSees;
    float distance;
  };
  const Row rows[] = {
      {"straight ahead", {{0, 0, -10}, 1}, true, true, 10},
      {"beyond the far plane by less than its radius", {{0, 0, -100.5f}, 1}, true, true, 100.5f},
      {"beyond the far plane by more", {{0, 0, -102}, 1}, false, false, 0},
      {"off to the side, inside the cone", {{5, 0, -10}, 1}, true, true, 10},
      {"outside the cone", {{20, 0, -10}, 1}, false, false, 0},
      {"past the box's right side by more than its radius", {{6, 0, -10}, 0.5f}, true, false, 10},
      {"past the box's right side by less", {{6, 0, -10}, 1.5f}, true, true, 10},
      {"behind the eye, reaching past the near plane", {{0, 0, 0.5f}, 2}, true, true, -0.5f},
      {"exactly its radius in front of the near plane", {{0, 0, -0.5f}, 0.5f}, true, true, 0.5f},
      {"a hair more than its radius in front of it", {{0, 0, -0.5f}, 0.4999f}, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Handler component = makeComponents({row.sphere});
    for (const bool isPerspective : {true, false}) {
      const CullingResult result = isPerspective ? perspective() : orthographic();
      const bool sees = isPerspective ? row.perspectiveSees : row.orthographicSees;
      ASSERT_EQ(result.objects.size(), sees ? 1u : 0u) << (isPerspective ? "perspective" : "orthographic");
      if (!sees) {
        EXPECT_EQ(result.hash, 0u);
        continue;
      }
      EXPECT_EQ(result.objects[0], component);
      EXPECT_EQ(result.distances[0], row.distance);
      EXPECT_EQ(result.hash, component);
      EXPECT_EQ(bounds().findComponent(component)->depth(), row.distance);
    }
    engine_->destroyBoundsComponents(component);
  }
}

// The visible set comes back nearest first (ties in candidate order), and
// the hash folds the sorted handlers: the same set in another order hashes
// differently.
TEST_F(SceneBoundsCullingTest, NearestFirstWithTheHashOfTheOrder) {
  const Handler batch = makeComponents({{{0, 0, -5}, 1}, {{0, 0, -2}, 1}, {{1, 0, -5}, 1}});
  const CullingResult result = perspective();
  EXPECT_EQ(result.objects, (std::vector<uint32_t>{batch + 1, batch, batch + 2}));
  EXPECT_EQ(result.distances, (std::vector<float>{2, 5, 5}));
  EXPECT_EQ(result.hash, ((batch + 1) * 31 + batch) * 31 + batch + 2);

  // Two handlers in both orders: 0x1000 then 0x1001, and the other way.
  engine_->destroyBoundsComponents(batch);
  const Handler two = makeComponents({{{0, 0, -2}, 1}, {{0, 0, -3}, 1}});
  ASSERT_EQ(two, 0x1000u);
  EXPECT_EQ(perspective().hash, 0x1000u * 31 + 0x1001u);
  std::memcpy(record(two) + sphere_record::kCenter + 8, std::array<float, 1>{-4}.data(), 4);
  // The centre is read again only when the entity's world moves.
  EXPECT_EQ(perspective().hash, 0x1000u * 31 + 0x1001u);
  placeEntity(0, Transform3D{});
  EXPECT_EQ(perspective().hash, 0x1001u * 31 + 0x1000u);
}

// Which components are candidates at all, with and without a handler list.
TEST_F(SceneBoundsCullingTest, CandidatesAndHandlerLists) {
  const Handler batch = makeComponents({{{0, 0, -10}, 1},
                                        {{0, 0, -10}, 1, 2},     // layer 2 only
                                        {{0, 0, -10}, 1, 1, 0},  // disabled
                                        {{0, 0, -10}, 1},        // no entity (below)
                                        {{0, 0, -10}, 1},        // an unknown entity
                                        {{0, 0, -10}, 1},        // a 2D entity
                                        {{0, 0, -10}, 1, 3}});   // layers 1 and 2
  const Handler none = 0;
  const Handler unknown = 0xABCDE000;
  std::memcpy(record(batch + 3) + sphere_record::kEntity, &none, 4);
  std::memcpy(record(batch + 4) + sphere_record::kEntity, &unknown, 4);
  std::memcpy(record(batch + 5) + sphere_record::kEntity, &flat_, 4);
  EXPECT_EQ(perspective(1).objects, (std::vector<uint32_t>{batch, batch + 6}));
  EXPECT_EQ(perspective(2).objects, (std::vector<uint32_t>{batch + 1, batch + 6}));
  EXPECT_EQ(perspective(0).objects, (std::vector<uint32_t>{}));

  struct Row {
    const char* what;
    std::vector<uint32_t> list;
    std::vector<uint32_t> expected;
  };
  const Row rows[] = {
      {"the listed ones, in list order", {batch + 6, batch}, {batch + 6, batch}},
      {"one listed twice is tested twice", {batch, batch}, {batch, batch}},
      {"non-candidates stay out", {batch + 1, batch + 2, batch + 3, batch + 4, batch + 5}, {}},
      {"a position past the batch selects nothing", {batch + 7, batch + 0xFFF}, {}},
      {"an unknown batch or handler 0 selects nothing", {0xABCDE000, 0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(perspective(1, {row.list.data(), static_cast<uint32_t>(row.list.size())}).objects, row.expected);
  }
  // A list pointer with no entries: no candidates.
  const uint32_t listed = batch;
  EXPECT_TRUE(perspective(1, {&listed, 0}).objects.empty());
  // A list at an odd address is read as it stands.
  std::array<uint8_t, 9> odd{};
  std::memcpy(odd.data() + 1, &listed, 4);
  std::memcpy(odd.data() + 5, &listed, 4);
  EXPECT_EQ(perspective(1, {odd.data() + 1, 2}).objects, (std::vector<uint32_t>{batch, batch}));
}

// The world sphere: centre through the world matrix, radius times the
// longest column; recomputed when the entity's world moves, and looked up
// again when entity batches come or go, so a destroyed entity is never used
// and a handler handed out again names its new entity.
TEST_F(SceneBoundsCullingTest, WorldSpheresFollowTheirEntities) {
  const Handler component = makeComponents({{{0, 0, -1}, 1}});
  const Handler entityOne = entities_ | 1;
  std::memcpy(record(component) + sphere_record::kEntity, &entityOne, 4);
  EXPECT_TRUE(perspective().objects.empty()) << "entity 1 was never refreshed: radius 0 at the origin";

  // Scale 3 along y, moved to (0, 0, -20): centre (0, 0, -21), radius 3.
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -20}, {1, 3, 1}});
  CullingResult result = perspective();
  ASSERT_EQ(result.objects.size(), 1u);
  EXPECT_EQ(result.distances[0], 21.0f);
  // Radius 3 in world units: beyond the far plane by 2.5 is still visible.
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -101.5f}, {1, 3, 1}});
  EXPECT_EQ(perspective().objects.size(), 1u);
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -102.5f}, {1, 3, 1}});
  EXPECT_TRUE(perspective().objects.empty());

  // A centre and radius written while the entity stands still take effect
  // at its next world update.
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -10}, {1, 1, 1}});
  EXPECT_EQ(perspective().objects.size(), 1u);
  const float small = 0.5f;
  const std::array<float, 3> aside{80, 0, 0};
  std::memcpy(record(component) + sphere_record::kRadius, &small, 4);
  std::memcpy(record(component) + sphere_record::kCenter, aside.data(), 12);
  EXPECT_EQ(perspective().objects.size(), 1u) << "the cached sphere stays";
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -10}, {1, 1, 1}});
  EXPECT_TRUE(perspective().objects.empty()) << "now at (80, 0, -10)";
  std::memcpy(record(component) + sphere_record::kCenter, std::array<float, 3>{0, 0, -1}.data(), 12);
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -10}, {1, 1, 1}});
  EXPECT_EQ(perspective().objects.size(), 1u);

  // The entities' batch goes: the component is no longer active, even though
  // its record still names the same handler.
  const Handler batchOfEntities = entities_;
  engine_->destroyEntityBatch(batchOfEntities);
  EXPECT_TRUE(perspective().objects.empty());
  // The handler is handed out again: the component now follows the new
  // entity, from its first world matrix on.
  const auto again = engine_.batch(4, true);
  ASSERT_EQ(again.handler, batchOfEntities);
  EXPECT_TRUE(perspective().objects.empty()) << "the new entity has no world matrix yet";
  placeEntity(1, Transform3D{false, {0, 0, 0, 0}, {0, 0, -10}, {1, 1, 1}});
  EXPECT_EQ(perspective().objects.size(), 1u);
}

// Hostile numbers cannot break the culling: a camera of NaNs, spheres of
// infinities and NaNs are tested and sorted without fault.
TEST_F(SceneBoundsCullingTest, NonFiniteInputStaysHarmless) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Handler batch = makeComponents(
      {{{nan, 0, -10}, 1}, {{0, 0, -10}, inf}, {{0, 0, -3}, 1}, {{0, 0, nan}, 1}, {{0, 0, -2}, nan}, {{0, 0, -1}, 1}});
  CullingResult result = perspective();
  // Sorted by depth, NaN depths last in candidate order.
  ASSERT_GE(result.objects.size(), 3u);
  EXPECT_EQ(result.objects[0], batch + 5);
  for (size_t i = 1; i < result.objects.size(); ++i) {
    const float before = result.distances[i - 1];
    const float after = result.distances[i];
    EXPECT_TRUE(std::isnan(after) || (!std::isnan(before) && before <= after)) << i;
  }
  bounds().frustumCulling(result, 1, {nan, nan, nan}, {0, 0, -1}, {0, 1, 0}, nan, nan, nan, nan, {});
  bounds().orthoCulling(result, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, inf, -inf, nan, 0, 0, 0, {});
  SUCCEED();
}
