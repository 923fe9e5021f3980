// The animation object registry: each kind's create, get, update and
// destroy, the blocks it hands out and gives back, refused creations, and
// the world refresh that follows an animator's or a controller's update.
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addons/scene/common/Matrix4.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/testing/AnimationObjectRegistryPeer.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

namespace registry_test {

using tarvo::engine::AnimationObjectRegistry;
using tarvo::engine::CreationResult;
using tarvo::engine::EngineContext;
using tarvo::engine::Entity;
using tarvo::engine::Handler;
using tarvo::engine::testing::AnimationObjectRegistryPeer;
using tarvo::engine::testing::TestEngine;

// One kind as the engine context offers it.
struct Kind {
  const char* name;
  std::function<CreationResult(EngineContext&)> create;               // a handler-only kind leaves the block empty
  std::function<const void*(AnimationObjectRegistry&, Handler)> get;  // null: the kind has no get
  std::function<void(EngineContext&, Handler)> destroy;
  uint32_t blockSize;
};

std::vector<Kind> sevenKinds() {
  static const uint32_t targetData[] = {0x1000, 1, 0xFFFFFFFF};
  static const std::array<float, 32> twoMatrices{};
  return {
      {"animator component", [](EngineContext& c) { return c.createAnimatorComponent(2, 5); }, nullptr,
       [](EngineContext& c, Handler h) { c.destroyAnimatorComponent(h); }, 44},
      {"clip binding",
       [](EngineContext& c) {
         // Its one clip model is the clip model kind's 0x1000, made first.
         return CreationResult{c.createAnimationClipBinding(targetData, 0, 1, 2, 1), {}};
       },
       [](AnimationObjectRegistry& r, Handler h) -> const void* { return r.getAnimationClipBinding(h); },
       [](EngineContext& c, Handler h) { c.destroyAnimationClipBinding(h); }, 0},
      {"controller model", [](EngineContext& c) { return c.createAnimatorControllerModel(4); },
       [](AnimationObjectRegistry& r, Handler h) -> const void* { return r.getAnimatorControllerModel(h); },
       [](EngineContext& c, Handler h) { c.destroyAnimatorControllerModel(h); }, 52},
      {"controller state model", [](EngineContext& c) { return c.createAnimatorControllerStateModel(1); },
       [](AnimationObjectRegistry& r, Handler h) -> const void* { return r.getAnimatorControllerStateModel(h); },
       [](EngineContext& c, Handler h) { c.destroyAnimatorControllerStateModel(h); }, 32},
      {"skinning component", [](EngineContext& c) { return c.createSkinningComponent(1); }, nullptr,
       [](EngineContext& c, Handler h) { c.destroySkinningComponent(h); }, 76},
      {"bones inverse model",
       [](EngineContext& c) {
         return CreationResult{c.createSkeletonBonesInverseModel(twoMatrices.data(), 128), {}};
       },
       [](AnimationObjectRegistry& r, Handler h) -> const void* { return r.getSkeletonBonesInverseModel(h); },
       [](EngineContext& c, Handler h) { c.destroySkeletonBonesInverseModel(h); }, 0},
      {"clip model",
       [](EngineContext& c) {
         return CreationResult{c.createAnimationClipModel(nullptr, 0), {}};
       },
       [](AnimationObjectRegistry& r, Handler h) -> const void* { return r.getAnimationClipModel(h); },
       [](EngineContext& c, Handler h) { c.destroyAnimationClipModel(h); }, 0},
  };
}

// Every kind: its first object gets 0x1000 in its own allocator, its block
// has the kind's size and is the allocator's, the get ignores the
// sub-index, and the destroy gives back the block and the engine reference.
TEST(AnimationObjectRegistryTest, CreateGetAndDestroyEachKind) {
  TestEngine engine;
  EngineContext& context = engine.context();
  const Handler clip = context.createAnimationClipModel(nullptr, 0);  // the binding's clip
  ASSERT_EQ(clip, 0x1000u);
  const size_t blocksAtStart = context.memory().liveBlockCount();
  const int32_t referencesAtStart = context.referenceCount();
  std::vector<std::pair<Handler, size_t>> created;
  for (const Kind& kind : sevenKinds()) {
    SCOPED_TRACE(kind.name);
    const CreationResult result = kind.create(context);
    const bool isClipModel = std::string(kind.name) == "clip model";
    ASSERT_EQ(result.handler, isClipModel ? 0x2000u : 0x1000u);
    EXPECT_EQ(result.block.size, kind.blockSize);
    if (kind.blockSize != 0) {
      ASSERT_NE(result.block.data, nullptr);
      EXPECT_EQ(context.findMemory(result.block.memoryId), result.block);
      const auto* bytes = static_cast<const uint8_t*>(result.block.data);
      EXPECT_EQ(std::count(bytes, bytes + kind.blockSize, 0), kind.blockSize) << "zero-filled";
    } else {
      EXPECT_TRUE(result.block.empty());
    }
    if (kind.get) {
      const void* object = kind.get(context.animationObjectRegistry(), result.handler);
      EXPECT_NE(object, nullptr);
      EXPECT_EQ(kind.get(context.animationObjectRegistry(), result.handler | 0x5), object);
      EXPECT_EQ(kind.get(context.animationObjectRegistry(), result.handler + 0x1000), nullptr);
    }
    created.push_back({result.handler, kind.blockSize == 0 ? 0 : 1});
  }
  EXPECT_EQ(context.referenceCount(), referencesAtStart + 7);
  EXPECT_EQ(context.memory().liveBlockCount(), blocksAtStart + 4);
  EXPECT_EQ(context.animationObjectRegistry().objectCount(), 8u);

  const auto kinds = sevenKinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    const size_t blocksBefore = context.memory().liveBlockCount();
    kinds[i].destroy(context, created[i].first | 0x7);
    EXPECT_EQ(context.memory().liveBlockCount(), blocksBefore - created[i].second);
    if (kinds[i].get) {
      EXPECT_EQ(kinds[i].get(context.animationObjectRegistry(), created[i].first), nullptr);
    }
    kinds[i].destroy(context, created[i].first);  // a second destroy does nothing
  }
  EXPECT_EQ(context.memory().liveBlockCount(), blocksAtStart);
  EXPECT_EQ(context.referenceCount(), referencesAtStart);
  // The binding's clip model was never touched by the other kinds' destroys.
  EXPECT_NE(context.animationObjectRegistry().getAnimationClipModel(clip), nullptr);
  context.destroyAnimationClipModel(clip);
  EXPECT_EQ(context.animationObjectRegistry().objectCount(), 0u);
}

// A refused creation is all zero, allocates nothing and uses no handler;
// counts whose block would not fit 32 bits are refused too.
TEST(AnimationObjectRegistryTest, RefusedCreations) {
  TestEngine engine;
  EngineContext& context = engine.context();
  context.animationObjectRegistry();
  const size_t blocksAtStart = context.memory().liveBlockCount();
  const std::function<CreationResult()> refused[] = {
      [&] { return context.createAnimatorComponent(3, 0); },
      [&] { return context.createAnimatorComponent(0, 3); },
      [&] { return context.createAnimatorComponent(0xFFFFFFFF, 1); },
      [&] { return context.createAnimatorComponent(1, 0x40000000); },
      [&] { return context.createAnimatorControllerModel(0); },
      [&] { return context.createAnimatorControllerModel(0x20000000); },
      [&] { return context.createAnimatorControllerStateModel(0); },
      [&] { return context.createAnimatorControllerStateModel(0x0CCCCCCD); },
      [&] { return context.createSkinningComponent(0); },
      [&] { return context.createSkinningComponent(0x038E38E4); },
  };
  for (const auto& create : refused) {
    const CreationResult result = create();
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(result.block.data, nullptr);
  }
  EXPECT_EQ(context.memory().liveBlockCount(), blocksAtStart);
  EXPECT_EQ(context.animationObjectRegistry().objectCount(), 0u);
  // The next creations still get the first handlers.
  const CreationResult animator = context.createAnimatorComponent(3, 1);
  EXPECT_EQ(animator.handler, 0x1000u);
  EXPECT_EQ(animator.block.size, 40u);
  const Handler clip = context.createAnimationClipModel(nullptr, 0);
  EXPECT_EQ(clip, 0x1000u);
  context.destroyAnimatorComponent(animator.handler);
  EXPECT_NE(context.animationObjectRegistry().getAnimationClipModel(clip), nullptr);
  context.destroyAnimationClipModel(clip);
  EXPECT_EQ(context.animationObjectRegistry().getAnimationClipModel(clip), nullptr);
  // A clip binding without clips or list, or without data, is refused.
  const uint32_t words[] = {clip, 0};
  EXPECT_EQ(context.createAnimationClipBinding(words, 0, 0, 2, 0), 0u);
  EXPECT_EQ(context.createAnimationClipBinding(words, 0, 1, 0, 0), 0u);
  EXPECT_EQ(context.createAnimationClipBinding(nullptr, 0, 1, 1, 0), 0u);
  EXPECT_EQ(context.memory().liveBlockCount(), blocksAtStart);
}

// An animator of the test's making: writes a position into each of its
// entities, marks them, and names the first as the one it affected.
class WritingAnimator : public tarvo::engine::AnimatorComponent {
 public:
  WritingAnimator(EngineContext& context, std::vector<Entity*> entities)
      : AnimatorComponent(context, nullptr, 1, 1), entities_(std::move(entities)) {}
  void update() override {
    setAffectedEntity(nullptr);
    ++updates;
    for (Entity* entity : entities_) {
      tarvo::engine::testing::Transform3D t;
      t.position = {static_cast<float>(updates), 2, 3};
      tarvo::engine::testing::writeTransform(*entity, t);
      entity->compose();
      entity->markChanged(false);
      if (affectedEntity() == nullptr) setAffectedEntity(entity);
    }
  }
  int updates = 0;

 private:
  std::vector<Entity*> entities_;
};

class WritingController : public tarvo::engine::AnimatorControllerModel {
 public:
  WritingController(EngineContext& context, uint8_t* data, std::vector<Entity*> entities)
      : AnimatorControllerModel(context, data, 1), entities_(std::move(entities)) {}
  void update() override {
    for (Entity* entity : entities_) {
      tarvo::engine::testing::writeTransform(*entity, tarvo::engine::testing::Transform3D{});
      entity->compose();
      entity->markChanged(false);
    }
  }

 private:
  std::vector<Entity*> entities_;
};

class CountingSkinning : public tarvo::engine::SkinningMatrixComponent {
 public:
  explicit CountingSkinning(EngineContext& context) : SkinningMatrixComponent(context, nullptr, 1) {}
  void update() override { ++updates; }
  int updates = 0;
};

// Three trees of three entities each (a top with a child and a grandchild),
// all refreshed once.
class RegistryUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = engine_.batch(9, true).handler;
    for (uint32_t tree = 0; tree < 3; ++tree) {
      ASSERT_TRUE(at(tree, 0).setParent(&at(tree, 1)));
      ASSERT_TRUE(at(tree, 1).setParent(&at(tree, 2)));
      at(tree, 0).refreshSubtree();
    }
    engine_.entities().addRoot(&at(2, 0));  // tree 2 hangs from a root
  }
  Entity& at(uint32_t tree, uint32_t depth) { return *engine_.entities().findEntity(batch_ + 3 * tree + depth); }
  AnimationObjectRegistry& registry() { return engine_->animationObjectRegistry(); }
  bool worldIsCurrent(Entity& entity) {
    float expected[16];
    tarvo::engine::matrix4::product(entity.parent()->worldMatrix(), entity.localMatrix(), expected);
    const auto world = tarvo::engine::testing::recordWorld3D(entity);
    return std::equal(world.begin(), world.end(), expected);
  }

  TestEngine engine_;
  Handler batch_ = 0;
};

// The tree an animator touched is refreshed at once, from its top, and only
// once: each changed entity's world version moves by one. A tree that hangs
// from a root waits for the world refresh, and an untouched tree stays as
// it is.
TEST_F(RegistryUpdateTest, AnimatorUpdateRefreshesTheTouchedTreeOnce) {
  const CreationResult animator = engine_->createAnimatorComponent(1, 1);
  auto writer = std::make_unique<WritingAnimator>(engine_.context(), std::vector<Entity*>{&at(0, 1), &at(0, 2)});
  WritingAnimator* animation = writer.get();
  AnimationObjectRegistryPeer::replaceAnimator(registry(), animator.handler, std::move(writer));
  at(1, 2).markChanged(false);  // a changed entity in a tree nobody updates

  const uint32_t versions[] = {at(0, 0).worldVersion(), at(0, 1).worldVersion(), at(0, 2).worldVersion()};
  engine_->updateAnimatorComponent(animator.handler | 0x9);
  EXPECT_EQ(animation->updates, 1);
  EXPECT_EQ(at(0, 0).worldVersion(), versions[0]);
  EXPECT_EQ(at(0, 1).worldVersion(), versions[1] + 1);
  EXPECT_EQ(at(0, 2).worldVersion(), versions[2] + 1);
  for (uint32_t depth = 0; depth < 3; ++depth) EXPECT_EQ(at(0, depth).dirtyState(), Entity::kClean);
  EXPECT_TRUE(worldIsCurrent(at(0, 1)));
  EXPECT_TRUE(worldIsCurrent(at(0, 2)));
  EXPECT_EQ(tarvo::engine::testing::recordWorld3D(at(0, 2))[12], 2.0f);  // 1 from the child + 1 of its own
  EXPECT_EQ(at(1, 2).dirtyState(), Entity::kChanged);

  // Over a tree with a root, the update leaves the refresh to the world refresh.
  auto rooted = std::make_unique<WritingAnimator>(engine_.context(), std::vector<Entity*>{&at(2, 2)});
  AnimationObjectRegistryPeer::replaceAnimator(registry(), animator.handler, std::move(rooted));
  const uint32_t rootedVersion = at(2, 2).worldVersion();
  engine_->updateAnimatorComponent(animator.handler);
  EXPECT_EQ(at(2, 2).worldVersion(), rootedVersion);
  EXPECT_EQ(at(2, 2).dirtyState(), Entity::kChanged);
  EXPECT_EQ(at(2, 0).dirtyState(), Entity::kDescendantChanged);

  // An animator that wrote nothing (the engine's own, for now) refreshes nothing.
  const CreationResult idle = engine_->createAnimatorComponent(1, 1);
  engine_->updateAnimatorComponent(idle.handler);
  EXPECT_EQ(AnimationObjectRegistryPeer::animator(registry(), idle.handler)->affectedEntity(), nullptr);
  EXPECT_EQ(at(1, 2).dirtyState(), Entity::kChanged);
  engine_->updateAnimatorComponent(0x7000);  // unknown: nothing
  engine_->destroyAnimatorComponent(animator.handler);
  engine_->destroyAnimatorComponent(idle.handler);
}

// A controller refreshes the tree of its binding's root; without a binding
// (all ones, or a destroyed one) it refreshes nothing.
TEST_F(RegistryUpdateTest, ControllerUpdateRefreshesItsBindingsRootTree) {
  const Handler clip = engine_->createAnimationClipModel(nullptr, 0);
  const uint32_t words[] = {clip, 1, batch_ + 3 * 0 + 2};
  const Handler binding = engine_->createAnimationClipBinding(words, 0, 1, 2, 0);
  ASSERT_EQ(registry().getAnimationClipBinding(binding)->rootEntity(), &at(0, 0));
  const CreationResult controller = engine_->createAnimatorControllerModel(1);
  auto* block = static_cast<uint8_t*>(controller.block.data);
  AnimationObjectRegistryPeer::replaceController(
      registry(), controller.handler,
      std::make_unique<WritingController>(engine_.context(), block, std::vector<Entity*>{&at(0, 2)}));

  struct Row {
    const char* what;
    uint32_t firstWord;
    bool refreshed;
  };
  const Row rows[] = {
      {"no binding", 0xFFFFFFFF, false},
      {"an unknown binding", binding + 0x1000, false},
      {"its binding", binding | 0x3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::memcpy(block, &row.firstWord, 4);
    const uint32_t version = at(0, 2).worldVersion();
    engine_->updateAnimatorControllerModel(controller.handler);
    EXPECT_EQ(at(0, 2).worldVersion(), version + (row.refreshed ? 1 : 0));
    EXPECT_EQ(at(0, 2).dirtyState(), row.refreshed ? Entity::kClean : Entity::kChanged);
  }
  engine_->destroyAnimatorControllerModel(controller.handler);
  engine_->destroyAnimationClipBinding(binding);
  engine_->destroyAnimationClipModel(clip);
}

TEST_F(RegistryUpdateTest, SkinningUpdateRunsTheComponentOnce) {
  const CreationResult skinning = engine_->createSkinningComponent(2);
  EXPECT_EQ(skinning.block.size, 148u);
  auto counting = std::make_unique<CountingSkinning>(engine_.context());
  CountingSkinning* counter = counting.get();
  AnimationObjectRegistryPeer::replaceSkinning(registry(), skinning.handler, std::move(counting));
  engine_->updateSkinningComponent(skinning.handler);
  engine_->updateSkinningComponent(skinning.handler + 0x1000);
  EXPECT_EQ(counter->updates, 1);
  engine_->destroySkinningComponent(skinning.handler);
  EXPECT_EQ(AnimationObjectRegistryPeer::skinning(registry(), skinning.handler), nullptr);
}

// An engine whose scripts never made an animation object never makes the
// registry; one that did takes it down with its last reference.
TEST(AnimationObjectRegistryTest, CreatedOnFirstUseOnly) {
  TestEngine engine;
  engine->createEntityBatch(0, true);
  EXPECT_FALSE(engine->hasAnimationObjectRegistry());
  EXPECT_FALSE(engine->hasMatrixFlowCommandBuffers());
  const Handler clip = engine->createAnimationClipModel(nullptr, 0);
  EXPECT_TRUE(engine->hasAnimationObjectRegistry());
  EXPECT_FALSE(engine->hasEntitySystem());
  engine->destroyAnimationClipModel(clip);
}

}  // namespace registry_test
