// Clip bindings over real entities: which entity each clip track drives,
// the default transforms they capture, keep, restore and drop when the
// targets change, and the root of the bound hierarchy.
#include "addons/scene/engine/animation/AnimationClipBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/engine/entity/TransformSnapshot.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

namespace clip_binding_test {

using tarvo::engine::AnimationClipBinding;
using tarvo::engine::Entity;
using tarvo::engine::Entity3D;
using tarvo::engine::Handler;
using tarvo::engine::TransformSnapshot;
using tarvo::engine::testing::Transform3D;

constexpr uint32_t F = AnimationClipBinding::kNoEntity;

// The fields a snapshot holds, compared whole.
void expectSameSnapshot(const TransformSnapshot& a, const TransformSnapshot& b) {
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.rotationIsQuaternion, b.rotationIsQuaternion);
  EXPECT_EQ(a.hasEuler, b.hasEuler);
  EXPECT_EQ(a.hasQuaternion, b.hasQuaternion);
  if (a.hasEuler) {
    EXPECT_EQ(a.eulerAngles, b.eulerAngles);
  }
  if (a.hasQuaternion) {
    EXPECT_EQ(a.quaternionValue, b.quaternionValue);
  }
}

class AnimationClipBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch3D_ = engine_.batch(8, true).handler;
    batch2D_ = engine_.batch(2, false).handler;
    clipA_ = engine_->createAnimationClipModel(nullptr, 0);
    clipB_ = engine_->createAnimationClipModel(nullptr, 0);
  }
  void TearDown() override {
    for (Handler binding : bindings_) engine_->destroyAnimationClipBinding(binding);
    engine_->destroyAnimationClipModel(clipA_);
    engine_->destroyAnimationClipModel(clipB_);
  }

  Handler e(uint32_t position) const { return batch3D_ + position; }
  Handler d(uint32_t position) const { return batch2D_ + position; }
  Entity3D& entity(uint32_t position) { return static_cast<Entity3D&>(*engine_.entities().findEntity(e(position))); }
  tarvo::engine::AnimationObjectRegistry& registry() { return engine_->animationObjectRegistry(); }

  // A binding over exactly `words` (a list as long as they are, after
  // `clipCount` clip handlers), kept for the end.
  Handler bind(const std::vector<uint32_t>& words, uint32_t clipCount, uint32_t captureMode) {
    const auto data = std::make_unique<uint8_t[]>(4 * words.size());
    std::memcpy(data.get(), words.data(), 4 * words.size());
    const Handler handler = engine_->createAnimationClipBinding(
        data.get(), 0, clipCount, static_cast<uint32_t>(words.size()) - clipCount, captureMode);
    if (handler != 0) bindings_.push_back(handler);
    return handler;
  }
  // updateBinding over exactly `words`, placed at an odd offset.
  bool rebind(Handler binding, const std::vector<uint32_t>& words, uint32_t clipCount, uint32_t removedMode,
              uint32_t keptMode, uint32_t addedMode) {
    constexpr uint32_t kOffset = 3;
    const auto data = std::make_unique<uint8_t[]>(kOffset + 4 * words.size());
    std::memcpy(data.get() + kOffset, words.data(), 4 * words.size());
    return registry().getAnimationClipBinding(binding)->updateBinding(data.get(), kOffset, clipCount,
                                                                      static_cast<uint32_t>(words.size()) - clipCount,
                                                                      removedMode, keptMode, addedMode);
  }

  tarvo::engine::testing::TestEngine engine_;
  Handler batch3D_ = 0, batch2D_ = 0, clipA_ = 0, clipB_ = 0;
  std::vector<Handler> bindings_;
};

// The lists as they are stored: none-entries for 0xFFFFFFFF, a 2D entity
// and an unknown handler; an empty list; a clip named twice keeps its first
// list while the second list's entities still get defaults.
TEST_F(AnimationClipBindingTest, TargetListsAndLookups) {
  ASSERT_TRUE(entity(7).setParent(&entity(0)));
  ASSERT_TRUE(engine_.entities().findEntity(d(0))->setParent(&entity(7)));
  const Handler binding = bind({clipB_, clipA_, clipB_,    //
                                4, e(0), F, d(0), 0x7000,  //
                                0,                         //
                                2, e(5), e(6)},
                               3, 1);
  ASSERT_EQ(binding, 0x1000u);
  const AnimationClipBinding& b = *registry().getAnimationClipBinding(binding);
  ASSERT_EQ(b.targets().size(), 2u);
  EXPECT_EQ(b.targets().at(clipB_), (AnimationClipBinding::TargetList{e(0), F, F, F}));
  EXPECT_TRUE(b.targets().at(clipA_).empty());

  EXPECT_EQ(b.getTarget(clipB_, 0), &entity(0));
  for (uint32_t k : {1u, 2u, 3u, 4u, 100u}) EXPECT_EQ(b.getTarget(clipB_, k), nullptr) << k;
  EXPECT_EQ(b.getTarget(clipA_, 0), nullptr);
  EXPECT_EQ(b.getTarget(0x9000, 0), nullptr);

  ASSERT_EQ(b.defaultValues().size(), 3u);
  for (uint32_t position : {0u, 5u, 6u}) EXPECT_NE(b.defaultValue(e(position)), nullptr) << position;
  EXPECT_EQ(b.defaultValue(d(0)), nullptr);

  // The root climbs 3D parents only: e7 is e0's parent, a 2D entity e7's.
  EXPECT_EQ(b.rootEntity(), &entity(7));
  // Without capture nothing is stored.
  const Handler plain = bind({clipB_, 1, e(1)}, 1, 0);
  EXPECT_TRUE(registry().getAnimationClipBinding(plain)->defaultValues().empty());
  EXPECT_EQ(registry().getAnimationClipBinding(plain)->rootEntity(), &entity(1));
  // A clip model that goes away stops resolving its targets.
  engine_->destroyAnimationClipModel(clipB_);
  EXPECT_EQ(b.getTarget(clipB_, 0), nullptr);
  clipB_ = 0;
}

// Data that names no clip model or runs out mid-list leaves a binding with
// nothing in it; a zero clip count or list length creates none.
TEST_F(AnimationClipBindingTest, RefusedTargetData) {
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    uint32_t clipCount;
  };
  const Row rows[] = {
      {"an unknown clip model", {clipA_, 0x7000, 1, e(0), 1, e(1)}, 2},
      {"a list past the list length", {clipA_, clipB_, 1, e(0), 3, e(1), e(2)}, 2},
      {"no count word left", {clipA_, clipB_, 1, e(0)}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Handler binding = bind(row.words, row.clipCount, 1);
    ASSERT_NE(binding, 0u);
    const AnimationClipBinding& b = *registry().getAnimationClipBinding(binding);
    EXPECT_TRUE(b.targets().empty());
    EXPECT_TRUE(b.defaultValues().empty());
    EXPECT_EQ(b.rootEntity(), nullptr);
  }
  const uint32_t word = clipA_;
  EXPECT_EQ(engine_->createAnimationClipBinding(&word, 0, 0, 1, 1), 0u);
  EXPECT_EQ(engine_->createAnimationClipBinding(&word, 0, 1, 0, 1), 0u);
  EXPECT_EQ(registry().objectCount(), 2u + std::size(rows));
}

// Capture takes the record as it stands: Euler angles or a quaternion, and
// the flags that say which; the identity holds both forms.
TEST_F(AnimationClipBindingTest, SnapshotCaptureFromEulerAndQuaternionRecords) {
  Transform3D euler;
  euler.rotation = {0.1f, 0.2f, 0.3f, 9};
  euler.position = {1, 2, 3};
  euler.scale = {4, 5, 6};
  tarvo::engine::testing::writeTransform(entity(0), euler);
  Transform3D quaternion;
  quaternion.quaternion = true;
  quaternion.rotation = {0, 0.6f, 0, 0.8f};
  quaternion.position = {-1, -2, -3};
  tarvo::engine::testing::writeTransform(entity(1), quaternion);

  const TransformSnapshot a = TransformSnapshot::capture(entity(0));
  EXPECT_EQ(a.position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(a.scale, (std::array<float, 3>{4, 5, 6}));
  EXPECT_FALSE(a.rotationIsQuaternion);
  EXPECT_TRUE(a.hasEuler);
  EXPECT_FALSE(a.hasQuaternion);
  EXPECT_EQ(a.eulerAngles, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));

  const TransformSnapshot b = TransformSnapshot::capture(entity(1));
  EXPECT_TRUE(b.rotationIsQuaternion);
  EXPECT_FALSE(b.hasEuler);
  EXPECT_TRUE(b.hasQuaternion);
  EXPECT_EQ(b.quaternionValue, (std::array<float, 4>{0, 0.6f, 0, 0.8f}));
  EXPECT_EQ(b.position, (std::array<float, 3>{-1, -2, -3}));

  const TransformSnapshot identity = TransformSnapshot::identity();
  EXPECT_EQ(identity.position, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(identity.scale, (std::array<float, 3>{1, 1, 1}));
  EXPECT_TRUE(identity.rotationIsQuaternion && identity.hasEuler && identity.hasQuaternion);
  EXPECT_EQ(identity.eulerAngles, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(identity.quaternionValue, (std::array<float, 4>{0, 0, 0, 1}));

  // A captured snapshot restores the record it came from.
  tarvo::engine::testing::writeTransform(entity(0), quaternion);
  a.restore(entity(0));
  expectSameSnapshot(TransformSnapshot::capture(entity(0)), a);
}

// updateBinding's modes. Entities R, K and A start at T0; the binding
// captures R and K; all three move to T1; the new targets are K and A. Each
// row gives the three modes and, per set, the default that must be stored
// afterwards (none, T0 or T1) and the transform the entity must hold.
TEST_F(AnimationClipBindingTest, UpdateModesForRemovedKeptAndAddedEntities) {
  enum Held { kNone, kT0, kT1 };
  struct Row {
    uint32_t removedMode, keptMode, addedMode;
    Held removedDefault, removedPose, keptDefault, keptPose, addedDefault;
  };
  const Row rows[] = {
      {0, 0, 0, kT0, kT1, kT0, kT1, kNone},                                                //
      {1, 1, 1, kNone, kT1, kT1, kT1, kT1},                                                //
      {2, 2, 2, kT0, kT0, kT0, kT0, kNone},                                                //
      {3, 3, 3, kNone, kT0, kT1, kT0, kNone},   {5, 4, 2, kNone, kT1, kNone, kT1, kNone},  // other values drop
      {6, 6, 0, kNone, kT0, kNone, kT0, kNone},  // the restore bit with another value
  };
  enum { R = 1, K = 2, A = 3 };
  Transform3D t0[4], t1[4];
  for (int i = 1; i < 4; ++i) {
    t0[i].quaternion = i == K;  // one entity of each rotation form
    t0[i].rotation = {0.1f * i, 0.2f, i == K ? 0 : 0.3f, i == K ? 0.9f : 0};
    t0[i].position = {1.0f * i, 2, 3};
    t1[i].rotation = {-0.5f, 0.25f * i, 0.125f, 0};
    t1[i].position = {-1.0f * i, 7, 8};
    t1[i].scale = {2, 2, 1.0f * i};
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.removedMode << row.keptMode << row.addedMode);
    for (int i = 1; i < 4; ++i) tarvo::engine::testing::writeTransform(entity(i), t0[i]);
    const Handler binding = bind({clipA_, 2, e(R), e(K)}, 1, 1);
    const TransformSnapshot s0[4] = {{},
                                     TransformSnapshot::capture(entity(R)),
                                     TransformSnapshot::capture(entity(K)),
                                     TransformSnapshot::capture(entity(A))};
    for (int i = 1; i < 4; ++i) {
      tarvo::engine::testing::writeTransform(entity(i), t1[i]);
      entity(i).compose();
      entity(i).refreshSubtree();
    }
    const TransformSnapshot s1[4] = {{},
                                     TransformSnapshot::capture(entity(R)),
                                     TransformSnapshot::capture(entity(K)),
                                     TransformSnapshot::capture(entity(A))};

    ASSERT_TRUE(rebind(binding, {clipA_, 2, e(K), e(A)}, 1, row.removedMode, row.keptMode, row.addedMode));
    const AnimationClipBinding& b = *registry().getAnimationClipBinding(binding);
    const auto expectDefault = [&](int i, Held held) {
      SCOPED_TRACE(i);
      const TransformSnapshot* stored = b.defaultValue(e(i));
      if (held == kNone) {
        EXPECT_EQ(stored, nullptr);
        return;
      }
      ASSERT_NE(stored, nullptr);
      expectSameSnapshot(*stored, held == kT0 ? s0[i] : s1[i]);
    };
    const auto expectPose = [&](int i, Held held) {
      SCOPED_TRACE(i);
      expectSameSnapshot(TransformSnapshot::capture(entity(i)), held == kT0 ? s0[i] : s1[i]);
      // A restore composes and marks the entity; nothing else touches it.
      EXPECT_EQ(entity(i).dirtyState(), held == kT0 ? Entity::kChanged : Entity::kClean);
      if (held == kT0) {
        EXPECT_EQ(entity(i).localMatrix()[12], s0[i].position[0]);
      }
    };
    expectDefault(R, row.removedDefault);
    expectPose(R, row.removedPose);
    expectDefault(K, row.keptDefault);
    expectPose(K, row.keptPose);
    expectDefault(A, row.addedDefault);
    expectPose(A, kT1);
    EXPECT_EQ(b.targets().at(clipA_), (AnimationClipBinding::TargetList{e(K), e(A)}));
  }
}

// A failed update changes nothing; an entity destroyed since the binding
// resolves no more and loses its default whatever the removed mode says;
// writeDefaultValues puts every stored default back.
TEST_F(AnimationClipBindingTest, FailedUpdatesDestroyedEntitiesAndDefaultWrites) {
  const Handler extra = engine_->createEntityBatch(1, true).handler;
  Transform3D pose;
  pose.position = {5, 6, 7};
  tarvo::engine::testing::writeTransform(entity(0), pose);
  const Handler binding = bind({clipA_, clipB_, 2, e(0), extra, 1, e(1)}, 2, 1);
  AnimationClipBinding& b = *registry().getAnimationClipBinding(binding);
  ASSERT_EQ(b.defaultValues().size(), 3u);
  const auto targets = b.targets();

  EXPECT_FALSE(rebind(binding, {clipA_, 0x7000, 1, e(2), 1, e(3)}, 2, 1, 1, 1));
  EXPECT_FALSE(rebind(binding, {clipA_, 5, e(2)}, 1, 1, 1, 1));
  EXPECT_EQ(b.targets(), targets);
  EXPECT_EQ(b.defaultValues().size(), 3u);
  EXPECT_EQ(b.rootEntity(), &entity(0));

  engine_->destroyEntityBatch(extra);
  EXPECT_EQ(b.getTarget(clipA_, 1), nullptr);
  EXPECT_EQ(b.getTarget(clipA_, 0), &entity(0));
  ASSERT_TRUE(rebind(binding, {clipA_, 1, e(0)}, 1, 0, 0, 0));
  EXPECT_EQ(b.defaultValue(extra), nullptr);
  EXPECT_NE(b.defaultValue(e(1)), nullptr);  // removed with mode 0: kept
  EXPECT_NE(b.defaultValue(e(0)), nullptr);

  Transform3D moved;
  moved.position = {-9, -9, -9};
  tarvo::engine::testing::writeTransform(entity(0), moved);
  tarvo::engine::testing::writeTransform(entity(1), moved);
  b.writeDefaultValues();
  EXPECT_EQ(TransformSnapshot::capture(entity(0)).position, (std::array<float, 3>{5, 6, 7}));
  EXPECT_EQ(TransformSnapshot::capture(entity(1)).position, (std::array<float, 3>{0, 0, 0}));
}

}  // namespace clip_binding_test
