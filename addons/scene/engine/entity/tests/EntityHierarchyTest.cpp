// The entity hierarchy: change states, parent operations, cycles, reset,
// the subtree refresh, batches and handlers, names and snapshots. Entities
// are written a to h (one 3D batch, positions 0 to 7); a tree prints as
// name, state and children, as "a2(b1(c0) d2)".
#include "addons/scene/engine/entity/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/engine/entity/TransformSnapshot.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::Entity;
using tarvo::engine::Entity3D;
using tarvo::engine::EntitySystem;
using tarvo::engine::Handler;
using tarvo::engine::TransformSnapshot;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform3D;

namespace {

class HierarchyFixture : public testing::Test {
 protected:
  HierarchyFixture() : handler_(engine_.batch(8, true).handler) {}

  EntitySystem& entities() { return engine_.entities(); }
  Entity* operator()(char name) { return entities().findEntity(handler_ | static_cast<uint32_t>(name - 'a')); }
  char nameOf(const Entity* entity) { return static_cast<char>('a' + (entity->handler() & 0xFFF)); }

  // Builds the forest of `shape` ("a(b(c) d) e") from a to h, every one
  // of them clean, enabled and unnamed, and no root listed.
  void build(const std::string& shape) {
    for (char name = 'a'; name <= 'h'; ++name) (*this)(name)->reset();  // each leaves its parent
    while (!entities().roots().empty()) entities().removeRoot(entities().roots().front());
    std::vector<Entity*> open;
    Entity* last = nullptr;
    for (char c : shape) {
      if (c == '(') {
        open.push_back(last);
      } else if (c == ')') {
        open.pop_back();
      } else if (c != ' ') {
        last = (*this)(c);
        if (!open.empty()) open.back()->setParent(last);
      }
    }
    for (char name = 'a'; name <= 'h'; ++name) {
      if ((*this)(name)->parent() == nullptr) (*this)(name)->updateSubtree();
    }
  }
  std::string tree(char name) {
    const Entity* entity = (*this)(name);
    std::string out = std::string(1, name) + std::to_string(entity->dirtyState());
    if (!entity->children().empty()) {
      out += '(';
      for (size_t i = 0; i < entity->children().size(); ++i) {
        out += (i ? " " : "") + tree(nameOf(entity->children()[i]));
      }
      out += ')';
    }
    return out;
  }
  // Every parentless entity's tree, in name order.
  std::string forest() {
    std::string out;
    for (char name = 'a'; name <= 'h'; ++name) {
      if ((*this)(name)->parent() == nullptr) out += (out.empty() ? "" : " ") + tree(name);
    }
    return out;
  }

  TestEngine engine_;
  Handler handler_;
};

}  // namespace

using SceneEntityHierarchyTest = HierarchyFixture;

// markChanged sets 2 on the entity and 1 on each clean ancestor, up to the
// first one that was not clean; with descendants, they become 2 as well,
// except below a child that was already 2.
TEST_F(SceneEntityHierarchyTest, MarkingChangesStatesUpAndDown) {
  struct Row {
    const char* prepared;  // entities marked changed before (alone), in order
    char target;
    bool withDescendants;
    const char* expected;
  };
  const Row rows[] = {
      {"", 'c', false, "a1(b1(c2(d0(e0))) f0) g0 h0"},  {"", 'c', true, "a1(b1(c2(d2(e2))) f0) g0 h0"},
      {"f", 'c', false, "a1(b1(c2(d0(e0))) f2) g0 h0"}, {"b", 'c', false, "a1(b2(c2(d0(e0))) f0) g0 h0"},
      {"d", 'c', true, "a1(b1(c2(d2(e0))) f0) g0 h0"},  // d was already 2: not descended into
      {"", 'a', true, "a2(b2(c2(d2(e2))) f2) g0 h0"},   {"", 'g', false, "a0(b0(c0(d0(e0))) f0) g2 h0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "prepared " << row.prepared << ", mark " << row.target);
    build("a(b(c(d(e))) f) g h");
    for (const char* p = row.prepared; *p; ++p) (*this)(*p)->markChanged(false);
    (*this)(row.target)->markChanged(row.withDescendants);
    EXPECT_EQ(forest(), row.expected);
  }
}

// Parent operations as a table: each row starts from a clean forest, runs
// one operation and shows the forest after it. A refused attach (an entity
// below itself or one of its own descendants) changes nothing at all.
TEST_F(SceneEntityHierarchyTest, ParentOperationsAndRefusedCycles) {
  enum Op { kSetParent, kInsertChild, kRemoveFromParent };
  struct Row {
    const char* what;
    const char* shape;
    Op op;
    char parent;  // the entity the operation is called on (the new parent)
    char child;
    uint32_t index;
    bool accepted;
    const char* expected;
  };
  const Row rows[] = {
      {"a new child goes last", "a(b c) d", kSetParent, 'a', 'd', 0, true, "a1(b0 c0 d2) e0 f0 g0 h0"},
      {"its subtree is marked, its new ancestors get 1", "a(b(c)) d(e(f))", kSetParent, 'c', 'd', 0, true,
       "a1(b1(c1(d2(e2(f2))))) g0 h0"},
      {"the same parent again changes nothing", "a(b c)", kSetParent, 'a', 'b', 0, true, "a0(b0 c0) d0 e0 f0 g0 h0"},
      {"a move leaves the old parent", "a(b(c)) d", kSetParent, 'd', 'c', 0, true, "a0(b0) d1(c2) e0 f0 g0 h0"},
      {"insert at 0 under the same parent moves to the front", "a(b c(e) d)", kInsertChild, 'a', 'd', 0, true,
       "a1(d2 b0 c0(e0)) f0 g0 h0"},
      {"insert within the siblings left after the child leaves", "a(b c d)", kInsertChild, 'a', 'b', 1, true,
       "a1(c0 b2 d0) e0 f0 g0 h0"},
      {"insert past the end appends", "a(b c) d", kInsertChild, 'a', 'd', 9, true, "a1(b0 c0 d2) e0 f0 g0 h0"},
      {"insert from another parent", "a(b c) d(e)", kInsertChild, 'a', 'e', 1, true, "a1(b0 e2 c0) d0 f0 g0 h0"},
      {"remove marks nothing", "a(b(c) d)", kRemoveFromParent, 0, 'b', 0, true, "a0(d0) b0(c0) e0 f0 g0 h0"},
      {"remove without a parent does nothing", "a(b)", kRemoveFromParent, 0, 'a', 0, true, "a0(b0) c0 d0 e0 f0 g0 h0"},
      {"an entity under itself", "a(b)", kSetParent, 'a', 'a', 0, false, "a0(b0) c0 d0 e0 f0 g0 h0"},
      {"a parent under its child", "a(b)", kSetParent, 'b', 'a', 0, false, "a0(b0) c0 d0 e0 f0 g0 h0"},
      {"a root under its grandchild", "a(b(c(d)))", kSetParent, 'd', 'a', 0, false, "a0(b0(c0(d0))) e0 f0 g0 h0"},
      {"an inner entity under its descendant", "a(b(c(d)))", kSetParent, 'd', 'b', 0, false,
       "a0(b0(c0(d0))) e0 f0 g0 h0"},
      {"insert under itself", "a(b)", kInsertChild, 'b', 'b', 0, false, "a0(b0) c0 d0 e0 f0 g0 h0"},
      {"insert a parent under its child", "a(b(c))", kInsertChild, 'c', 'a', 0, false, "a0(b0(c0)) d0 e0 f0 g0 h0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    build(row.shape);
    bool accepted = true;
    switch (row.op) {
      case kSetParent: accepted = (*this)(row.parent)->setParent((*this)(row.child)); break;
      case kInsertChild: accepted = (*this)(row.parent)->insertChild((*this)(row.child), row.index); break;
      case kRemoveFromParent: (*this)(row.child)->removeFromParent(); break;
    }
    EXPECT_EQ(accepted, row.accepted);
    EXPECT_EQ(forest(), row.expected);
    for (char name = 'a'; name <= 'h'; ++name) EXPECT_FALSE(entities().isRoot((*this)(name))) << name;
    // Whatever was refused, a refresh of every tree still ends.
    for (char name = 'a'; name <= 'h'; ++name) entities().addRoot((*this)(name));
    entities().refreshRoots();
    for (char name = 'a'; name <= 'h'; ++name) EXPECT_EQ((*this)(name)->dirtyState(), 0u) << name;
    while (!entities().roots().empty()) entities().removeRoot(entities().roots().front());
  }
}

// The refresh walks the roots' trees: it recomputes below the topmost
// changed entity only, skips clean subtrees, leaves disabled subtrees as
// they are until they are enabled and marked again, and visits a root
// listed twice twice (the second visit finds it clean).
TEST_F(SceneEntityHierarchyTest, RefreshRecomputesOnlyWhatChanged) {
  build("a(b(c) d(e)) f");
  std::array<uint32_t, 8> versions{};
  const auto changedVersions = [&]() {
    std::string changed;
    for (char name = 'a'; name <= 'h'; ++name) {
      const uint32_t version = (*this)(name)->worldVersion();
      if (version != versions[name - 'a'])
        changed += std::string(1, name) + std::to_string(version - versions[name - 'a']);
      versions[name - 'a'] = version;
    }
    return changed;
  };
  changedVersions();
  entities().addRoot((*this)('a'));
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "") << "a clean tree is skipped";

  (*this)('b')->markChanged(false);
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "b1c1") << "b's subtree, not its sibling d";
  EXPECT_EQ(forest(), "a0(b0(c0) d0(e0)) f0 g0 h0");

  (*this)('d')->setEnabled(false);
  (*this)('e')->markChanged(false);
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "") << "e is below the disabled d";
  EXPECT_EQ(forest(), "a0(b0(c0) d1(e2)) f0 g0 h0") << "d and its subtree keep their states";

  (*this)('d')->setEnabled(true);
  (*this)('d')->markChanged(false);
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "d1e1");

  (*this)('f')->markChanged(false);
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "") << "f is no root";
  entities().addRoot((*this)('f'));
  entities().addRoot((*this)('f'));
  EXPECT_EQ(entities().roots().size(), 3u);
  entities().refreshRoots();
  EXPECT_EQ(changedVersions(), "f1") << "listed twice, recomputed once";

  entities().addRoot((*this)('c'));
  EXPECT_FALSE(entities().isRoot((*this)('c'))) << "an entity with a parent is not added";
}

// resetSubtree leaves every entity of the former subtree parentless, at
// world version 0, state 2, enabled and unnamed; entities outside stay.
TEST_F(SceneEntityHierarchyTest, ResetSubtreeDissolvesIt) {
  build("a(b(c(d) e) f) g");
  for (char name : std::string("abcdefg")) {
    entities().setEntityName(handler_ | static_cast<uint32_t>(name - 'a'), std::string("entity ") + name);
  }
  (*this)('c')->setEnabled(false);
  (*this)('b')->resetSubtree();
  EXPECT_EQ(forest(), "a0(f0) b2 c2 d2 e2 g0 h0") << "leaving a parent marks nothing";
  for (char name : std::string("bcde")) {
    SCOPED_TRACE(name);
    EXPECT_EQ((*this)(name)->worldVersion(), 0u);
    EXPECT_TRUE((*this)(name)->enabled());
    EXPECT_EQ((*this)(name)->name(), "");
    EXPECT_FALSE(entities().isRoot((*this)(name)));
  }
  EXPECT_EQ((*this)('a')->name(), "entity a");
  EXPECT_EQ((*this)('f')->name(), "entity f");
  EXPECT_EQ((*this)('f')->worldVersion(), 1u);
}

// Names: a copy of the given text; unknown handlers and the entity's own
// name storage change nothing.
TEST_F(SceneEntityHierarchyTest, NamesAreCopiedByHandler) {
  entities().setEntityName(handler_ | 2, "hand.L");
  EXPECT_EQ((*this)('c')->name(), "hand.L");
  entities().setEntityName(handler_ | 2, (*this)('c')->name());
  EXPECT_EQ((*this)('c')->name(), "hand.L");
  entities().setEntityName(handler_ | 8, "past the batch");
  entities().setEntityName(0, "no handler");
  entities().setEntityName(handler_ + 0x1000, "no batch");
  for (char name = 'a'; name <= 'h'; ++name) EXPECT_EQ((*this)(name)->name(), name == 'c' ? "hand.L" : "") << name;
}

// Handlers: the batch's handler with each entity's position as sub-index;
// positions at or past the count, handler 0 and other batches' keys find
// nothing. A full batch of 4095 numbers its entities 0 to 4094.
TEST_F(SceneEntityHierarchyTest, HandlersCarryPositionsInTheirBatch) {
  const Handler three = engine_.batch(3, true).handler;
  const Handler flat = engine_.batch(2, false).handler;
  const Handler full = engine_.batch(4095, false).handler;
  struct Row {
    Handler handler;
    bool found;
    bool is3D;
  };
  const Row rows[] = {
      {three, true, true},           {three + 1, true, true},    {three + 2, true, true},  {three + 3, false, false},
      {three + 0xFFF, false, false}, {flat + 1, true, false},    {flat + 2, false, false}, {0, false, false},
      {0x7F000, false, false},       {full + 4094, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.handler);
    Entity* entity = entities().findEntity(row.handler);
    ASSERT_EQ(entity != nullptr, row.found);
    if (!entity) continue;
    EXPECT_EQ(entity->handler(), row.handler);
    EXPECT_EQ(entity->is3D(), row.is3D);
    EXPECT_EQ(entity->dirtyState(), 2u);
    EXPECT_TRUE(entity->enabled());
  }
  for (uint32_t i = 0; i < 4095; ++i) ASSERT_EQ(entities().findEntity(full | i)->handler(), full | i);
  // Each record lies at its position's offset in the batch's zero-filled block.
  const auto block = entities().findBatch(three)->memoryBlock();
  EXPECT_EQ(entities().findEntity(three + 2)->record(), static_cast<uint8_t*>(block.data) + 2 * 108);
  EXPECT_EQ(std::count(static_cast<uint8_t*>(block.data), static_cast<uint8_t*>(block.data) + block.size, 0), 324);
}

// Destroying a batch dissolves its entities' links into other batches:
// their children elsewhere become parentless (and stay as they are), their
// parents elsewhere lose them, and the root list forgets them.
TEST_F(SceneEntityHierarchyTest, DestroyingABatchUnlinksItFromOthers) {
  const Handler other = engine_.batch(2, true).handler;
  Entity* x = entities().findEntity(other);
  Entity* y = entities().findEntity(other | 1);
  build("a(b)");
  ASSERT_TRUE((*this)('b')->setParent(x));
  ASSERT_TRUE(y->setParent((*this)('c')));
  entities().addRoot(y);
  entities().addRoot((*this)('a'));
  entities().destroyBatch(other);
  EXPECT_EQ(entities().findEntity(other), nullptr);
  EXPECT_EQ(forest(), "a1(b1) c2 d0 e0 f0 g0 h0") << "c keeps the state its attach gave it";
  EXPECT_EQ((*this)('b')->children().size(), 0u);
  EXPECT_EQ(entities().roots().size(), 1u);
  entities().refreshRoots();
  EXPECT_EQ(forest(), "a0(b0) c2 d0 e0 f0 g0 h0");
}

// A snapshot restored into an entity writes its record (the quaternion with
// the flag 1, or the Euler angles with the flag 0 and the fourth rotation
// float untouched), composes it and marks it changed alone. A snapshot
// without Euler angles answers (0, 0, 0) from then on; the identity
// snapshot has every form.
TEST_F(SceneEntityHierarchyTest, SnapshotsRestoreIntoRecords) {
  namespace rec = tarvo::engine::entity3d_record;
  using tarvo::engine::readRecordFloat;
  build("a(b(c))");
  auto* b = static_cast<Entity3D*>((*this)('b'));
  tarvo::engine::testing::writeTransform(*b, Transform3D{true, {1, 2, 3, 7}, {9, 9, 9}, {9, 9, 9}});

  TransformSnapshot byEuler;
  byEuler.hasEuler = true;
  byEuler.eulerAngles = {0.5f, 0, 0};
  byEuler.position = {1, 2, 3};
  byEuler.scale = {2, 2, 2};
  byEuler.restore(*b);
  EXPECT_EQ(b->record()[rec::kRotationIsQuaternion], 0);
  EXPECT_EQ(readRecordFloat(b->record(), rec::kRotation, 0), 0.5f);
  EXPECT_EQ(readRecordFloat(b->record(), rec::kRotation, 3), 7.0f) << "the fourth float stays";
  EXPECT_EQ(readRecordFloat(b->record(), rec::kPosition, 2), 3.0f);
  EXPECT_EQ(readRecordFloat(b->record(), rec::kScale, 1), 2.0f);
  EXPECT_EQ(b->localMatrix()[0], 2.0f);
  EXPECT_EQ(b->localMatrix()[14], 3.0f);
  EXPECT_EQ(forest(), "a1(b2(c0)) d0 e0 f0 g0 h0");

  TransformSnapshot byQuaternion = TransformSnapshot::identity();
  byQuaternion.quaternionValue = {0, 0, 1, 0};  // half a turn about z
  byQuaternion.restore(*b);
  EXPECT_EQ(b->record()[rec::kRotationIsQuaternion], 1);
  EXPECT_EQ(readRecordFloat(b->record(), rec::kRotation, 2), 1.0f);
  EXPECT_EQ(readRecordFloat(b->record(), rec::kRotation, 3), 0.0f);
  EXPECT_EQ(b->localMatrix()[0], -1.0f);
  EXPECT_EQ(b->localMatrix()[5], -1.0f);
  EXPECT_EQ(b->localMatrix()[12], 0.0f);

  TransformSnapshot noEuler;
  noEuler.hasQuaternion = true;
  noEuler.eulerAngles = {4, 5, 6};  // not meaningful without the flag
  EXPECT_EQ(noEuler.euler(), (std::array<float, 3>{0, 0, 0}));
  EXPECT_TRUE(noEuler.hasEuler);
  TransformSnapshot identity = TransformSnapshot::identity();
  EXPECT_EQ(identity.euler(), (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(identity.quaternion(), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(identity.scale, (std::array<float, 3>{1, 1, 1}));
}
