// The list updates of animators, controllers and skinning components: over
// many objects on the worker pool they give, bit for bit, what the single
// updates give one by one in a twin engine, also when a list repeats
// handlers, names unknown ones, and when two objects drive one entity tree.
// Refused lists update nothing. (scripts/tsan.sh runs this suite under
// ThreadSanitizer.)
#include "addons/scene/engine/animation/AnimationListUpdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/animation/AnimationClipModel.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

namespace list_update_test {

using tarvo::engine::AnimationListKind;
using tarvo::engine::CreationResult;
using tarvo::engine::EngineContext;
using tarvo::engine::Entity;
using tarvo::engine::Handler;
using tarvo::engine::Keyframe;
using tarvo::engine::updateAnimationList;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform3D;
using tarvo::engine::testing::writeTransform;

constexpr uint32_t kTrees = 24;
constexpr uint32_t kTreeSize = 4;
constexpr uint32_t kNoHandler = 0xFFFFFFFF;

struct Track {
  uint32_t target;
  uint32_t sampleType;
  std::vector<Keyframe> keys;
};

std::vector<uint8_t> clipBytes(uint32_t length, const std::vector<Track>& tracks) {
  std::vector<uint8_t> bytes;
  const auto word = [&](uint32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
  };
  const float rate = 30;
  uint32_t rateBits;
  std::memcpy(&rateBits, &rate, 4);
  word(16 + 12 * static_cast<uint32_t>(tracks.size()));
  word(rateBits);
  word(length);
  word(static_cast<uint32_t>(tracks.size()));
  for (const Track& track : tracks) {
    word(track.target);
    word(track.sampleType);
    word(static_cast<uint32_t>(track.keys.size()));
  }
  for (const Track& track : tracks) {
    for (const Keyframe& key : track.keys) {
      const size_t at = bytes.size();
      bytes.resize(at + sizeof key);
      std::memcpy(bytes.data() + at, &key, sizeof key);
    }
  }
  return bytes;
}

template <class T>
void put(const CreationResult& object, uint64_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(object.block.data) + offset, &value, sizeof value);
}

// kTrees trees of kTreeSize entities (a root with a chain below it). Per
// tree: two animators, one on the root and one on the chain's end (two
// objects on one tree), a controller over the middle entities through its
// own binding, and a skinning component over all four. Everything is the
// same in every scene built.
class Scene {
 public:
  Scene() {
    EngineContext& context = engine_.context();
    walk_ = clipBytes(40, {{0, 1, {{0, 0, 0, 1}, {20, 4, 0.5f, 0.5f}, {40, 1, -1, 0}}},
                           {0, 7, {{0, 0, 0, 0}, {40, 0.3f, 0, 0}}},
                           {0, 8, {{0, 0.1f, 0, 0}}},
                           {0, 9, {{0, 0.2f, 0, 0}, {40, 0.5f, 0, 0}}},
                           {0, 10, {{0, 1, 0, 0}, {40, 0.8f, 0, 0}}},
                           {1, 2, {{0, -1, 0, 0}, {30, 2, 0, 0}}}});
    clips_.push_back(context.createAnimationClipModel(walk_.data(), static_cast<uint32_t>(walk_.size())));
    const float inverse[32] = {1, 0, 0, 0, 0,  2, 0, 0, 0, 0, 1, 0, 0.5f, -1, 3, 1,
                               0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1,    1,  1, 1};
    bones_ = context.createSkeletonBonesInverseModel(inverse, sizeof inverse);
    entities_ = engine_.batch(kTrees * kTreeSize, true);
    for (uint32_t t = 0; t < kTrees; ++t) {
      Entity* previous = nullptr;
      for (uint32_t k = 0; k < kTreeSize; ++k) {
        Entity* node = engine_.entities().findEntity(entity(t, k));
        writeTransform(*node, Transform3D{false, {0.01f * t, 0, 0.1f * k, 0}, {float(t), float(k), 0}, {1, 1, 1}});
        node->compose();
        if (previous != nullptr) previous->setParent(node);
        previous = node;
      }
      for (uint32_t end : {0u, kTreeSize - 1}) {
        const CreationResult animator = context.createAnimatorComponent(1, 2);
        put(animator, 0, clips_[0]);
        put(animator, 4, end == 0 ? 0.25f * t : float(t % 7));
        put(animator, 8, 1.0f);
        put(animator, 12, entity(t, end));
        put(animator, 16, kNoHandler);
        animators_.push_back(animator.handler);
      }
      const uint32_t targets[] = {clips_[0], 2, entity(t, 1), entity(t, 2)};
      const Handler binding = context.createAnimationClipBinding(targets, 0, 1, 3, 1);
      bindings_.push_back(binding);
      const CreationResult state = context.createAnimatorControllerStateModel(1);
      put(state, 0, 1.0f);
      put(state, 4, 0.0f);
      put(state, 8, kNoHandler);
      put(state, 12, clips_[0]);
      put(state, 16, 1.5f + t);
      put(state, 20, 0.75f);
      states_.push_back(state.handler);
      const CreationResult controller = context.createAnimatorControllerModel(1);
      put(controller, 0, binding);
      put(controller, 4, 0u);
      put(controller, 8, 0.8f);
      put(controller, 12, state.handler);
      controllers_.push_back(controller.handler);
      const CreationResult skin = context.createSkinningComponent(kTreeSize);
      put(skin, 0, bones_);
      for (uint32_t k = 0; k < kTreeSize; ++k) {
        put(skin, 4 + 4 * k, k % 2);
        put(skin, 4 + 4 * kTreeSize + 4 * k, entity(t, k));
      }
      skins_.push_back(skin);
    }
  }
  ~Scene() {
    EngineContext& context = engine_.context();
    for (Handler h : animators_) context.destroyAnimatorComponent(h);
    for (Handler h : controllers_) context.destroyAnimatorControllerModel(h);
    for (Handler h : states_) context.destroyAnimatorControllerStateModel(h);
    for (Handler h : bindings_) context.destroyAnimationClipBinding(h);
    for (const CreationResult& s : skins_) context.destroySkinningComponent(s.handler);
    for (Handler h : clips_) context.destroyAnimationClipModel(h);
    context.destroySkeletonBonesInverseModel(bones_);
  }

  Handler entity(uint32_t tree, uint32_t k) const { return entities_.handler + tree * kTreeSize + k; }
  EngineContext& context() { return engine_.context(); }

  // The list words: N, every handler, each third again, 0 and an unknown one.
  static std::vector<uint32_t> list(const std::vector<Handler>& handlers) {
    std::vector<uint32_t> words{0};
    words.insert(words.end(), handlers.begin(), handlers.end());
    for (size_t i = 0; i < handlers.size(); i += 3) words.push_back(handlers[i]);
    words.push_back(0);
    words.push_back(0x7FFF000);
    words[0] = static_cast<uint32_t>(words.size() - 1);
    return words;
  }

  void updateOneByOne() {
    for (Handler h : animators_) context().updateAnimatorComponent(h);
    for (Handler h : controllers_) context().updateAnimatorControllerModel(h);
    for (const CreationResult& s : skins_) context().updateSkinningComponent(s.handler);
  }
  void updateByLists() {
    std::vector<Handler> skins;
    for (const CreationResult& s : skins_) skins.push_back(s.handler);
    for (auto [kind, handlers] :
         {std::pair{AnimationListKind::kAnimators, animators_},
          std::pair{AnimationListKind::kControllers, controllers_}, std::pair{AnimationListKind::kSkinning, skins}}) {
      const std::vector<uint32_t> words = list(handlers);
      ASSERT_TRUE(updateAnimationList(context(), kind, words.data(), 4 * words.size()));
    }
  }

  // Every entity record and skinning block.
  std::vector<uint8_t> state() const {
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(entities_.block.data),
                               static_cast<uint8_t*>(entities_.block.data) + entities_.block.size);
    for (const CreationResult& s : skins_) {
      const auto* data = static_cast<const uint8_t*>(s.block.data);
      bytes.insert(bytes.end(), data, data + s.block.size);
    }
    return bytes;
  }

 private:
  TestEngine engine_;
  std::vector<uint8_t> walk_;
  std::vector<Handler> clips_;
  Handler bones_ = 0;
  CreationResult entities_;
  std::vector<Handler> animators_, bindings_, states_, controllers_;
  std::vector<CreationResult> skins_;
};

TEST(AnimationListUpdate, ListsEqualTheSingleUpdatesBitForBit) {
  Scene single;
  Scene listed;
  const std::vector<uint8_t> before = listed.state();
  single.updateOneByOne();
  listed.updateByLists();
  const std::vector<uint8_t> expected = single.state();
  EXPECT_NE(expected, before);
  EXPECT_EQ(listed.state(), expected);
}

TEST(AnimationListUpdate, RefusedListsUpdateNothing) {
  Scene scene;
  const std::vector<uint8_t> before = scene.state();
  const uint32_t words[] = {3, 0x1000, 0x2000};
  const uint32_t zero[] = {0, 0x1000};
  for (AnimationListKind kind :
       {AnimationListKind::kAnimators, AnimationListKind::kControllers, AnimationListKind::kSkinning}) {
    EXPECT_FALSE(updateAnimationList(scene.context(), kind, words, sizeof words));
    EXPECT_FALSE(updateAnimationList(scene.context(), kind, zero, sizeof zero));
    EXPECT_FALSE(updateAnimationList(scene.context(), kind, words, 4));
    EXPECT_FALSE(updateAnimationList(scene.context(), kind, nullptr, 0));
  }
  EXPECT_EQ(scene.state(), before);
  // One handler in 8 bytes is enough, and runs on the calling thread.
  const uint32_t one[] = {1, 0x1000};
  EXPECT_TRUE(updateAnimationList(scene.context(), AnimationListKind::kAnimators, one, sizeof one));
  EXPECT_NE(scene.state(), before);
}

TEST(AnimationListUpdate, AListOnAFreshEngineCreatesWhatItNeedsFirst) {
  TestEngine engine;
  const uint32_t words[] = {2, 0x1000, 0x2000};
  EXPECT_TRUE(updateAnimationList(engine.context(), AnimationListKind::kControllers, words, sizeof words));
  EXPECT_TRUE(engine->hasEntitySystem());
  EXPECT_TRUE(engine->hasAnimationObjectRegistry());
}

// A bone in one tree drives an entity of another tree that an animator of
// the same list writes: per pair, tree A is a0 <- a1 and tree B b0 <- b1,
// b1 is bound to the bone a1, one animator moves a0 (its tree's refresh
// hands a1's pose to b1) and one moves b1. Whatever order the workers take,
// the list gives what the single updates give in handler order. (Under
// ThreadSanitizer, scripts/tsan.sh, this showed the race of b1's record
// between a0's tree refresh, through the bone, and b1's animator on another
// worker, until the list ran such updates in one task.)
TEST(AnimationListUpdate, ABoneDrivingAnotherTreeOfTheSameList) {
  constexpr uint32_t kPairs = 32;
  // Fills `animators` and `clip`; the caller destroys them (the records hold
  // the engine).
  const auto build = [](TestEngine& engine, std::vector<Handler>& animators, Handler& clip) {
    EngineContext& context = engine.context();
    static const std::vector<uint8_t> move =
        clipBytes(40, {{0, 1, {{0, 0, 0, 1}, {40, 4, 0.5f, 0.5f}}}, {0, 2, {{0, -1, 0, 0}, {40, 2, 0, 0}}}});
    clip = context.createAnimationClipModel(move.data(), static_cast<uint32_t>(move.size()));
    const CreationResult batch = engine.batch(4 * kPairs, true);
    for (uint32_t p = 0; p < kPairs; ++p) {
      Entity* e[4];
      for (uint32_t k = 0; k < 4; ++k) {
        e[k] = engine.entities().findEntity(batch.handler + 4 * p + k);
        writeTransform(*e[k], Transform3D{false, {0, 0, 0.1f * k, 0}, {float(p), float(k), 0}, {1, 1, 1}});
        e[k]->compose();
      }
      e[0]->setParent(e[1]);  // a0 <- a1
      e[2]->setParent(e[3]);  // b0 <- b1
      e[3]->bindToBone(e[1]);
      for (uint32_t k : {0u, 3u}) {
        const CreationResult animator = context.createAnimatorComponent(1, 1);
        put(animator, 0, clip);
        put(animator, 4, 1.5f + p + k);
        put(animator, 8, 1.0f);
        put(animator, 12, batch.handler + 4 * p + k);
        animators.push_back(animator.handler);
      }
    }
    return batch;
  };
  TestEngine single, listed;
  std::vector<Handler> singleAnimators, listedAnimators;
  Handler singleClip = 0, listedClip = 0;
  const CreationResult singleBatch = build(single, singleAnimators, singleClip);
  const CreationResult listedBatch = build(listed, listedAnimators, listedClip);
  for (Handler h : singleAnimators) single.context().updateAnimatorComponent(h);
  std::vector<uint32_t> words{static_cast<uint32_t>(listedAnimators.size())};
  words.insert(words.end(), listedAnimators.begin(), listedAnimators.end());
  ASSERT_TRUE(updateAnimationList(listed.context(), AnimationListKind::kAnimators, words.data(), 4 * words.size()));
  const auto bytes = [](const CreationResult& batch) {
    const auto* data = static_cast<const uint8_t*>(batch.block.data);
    return std::vector<uint8_t>(data, data + batch.block.size);
  };
  EXPECT_EQ(bytes(listedBatch), bytes(singleBatch));
  for (auto [engine, animators, clip] :
       {std::tuple{&single, &singleAnimators, singleClip}, std::tuple{&listed, &listedAnimators, listedClip}}) {
    for (Handler h : *animators) engine->context().destroyAnimatorComponent(h);
    engine->context().destroyAnimationClipModel(clip);
  }
}

}  // namespace list_update_test
