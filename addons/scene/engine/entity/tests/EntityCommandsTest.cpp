// The entity command stream, the dirty-entity list and the world refresh:
// each command as a table row, hostile streams and counts, the split of the
// compose over the worker pool and its equality with the serial compose.
//
// Streams are written as words: a to h name 3D entities, p to r 2D ones, x a
// handler that names nothing, and numbers stand for themselves. A forest
// prints as name, state and children, as "a1(b2) c0"; entities outside
// every tree of two or more print alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/TransformRecords.h"
#include "addons/scene/testing/EntityRecords.h"
#include "addons/scene/testing/TestEngine.h"

using tarvo::engine::Entity;
using tarvo::engine::EntitySystem;
using tarvo::engine::Handler;
using tarvo::engine::testing::TestEngine;
using tarvo::engine::testing::Transform2D;
using tarvo::engine::testing::Transform3D;

namespace {

constexpr Handler kNamesNothing = 0xABCDE000;

class CommandFixture : public testing::Test {
 protected:
  CommandFixture() : batch3D_(engine_.batch(8, true).handler), batch2D_(engine_.batch(3, false).handler) {}

  EntitySystem& entities() { return engine_.entities(); }
  Entity* operator()(char name) { return entities().findEntity(handlerOf(name)); }
  Handler handlerOf(char name) const {
    if (name == 'x') return kNamesNothing;
    if (name >= 'p') return batch2D_ | static_cast<uint32_t>(name - 'p');
    return batch3D_ | static_cast<uint32_t>(name - 'a');
  }
  char nameOf(const Entity* entity) const {
    const uint32_t position = entity->handler() & 0xFFF;
    return static_cast<char>(entity->is3D() ? 'a' + position : 'p' + position);
  }
  static std::string allNames() { return "abcdefghpqr"; }

  std::vector<uint32_t> words(const std::string& text) const {
    std::vector<uint32_t> out;
    std::istringstream tokens(text);
    for (std::string token; tokens >> token;) {
      out.push_back(std::isalpha(static_cast<unsigned char>(token[0])) ? handlerOf(token[0])
                                                                       : std::stoul(token, nullptr, 0));
    }
    return out;
  }
  uint32_t* commandWords() { return static_cast<uint32_t*>(entities().entityCommandsBlock().data); }
  uint32_t* dirtyWords() { return static_cast<uint32_t*>(entities().dirtyEntitiesBlock().data); }
  // The stream `text` with length L (its own length by default).
  void queue(const std::string& text, int64_t length = -1) {
    const std::vector<uint32_t> stream = words(text);
    std::memset(commandWords(), 0, EntitySystem::kSharedBlockSize);
    commandWords()[0] = length < 0 ? static_cast<uint32_t>(4 * stream.size()) : static_cast<uint32_t>(length);
    std::copy(stream.begin(), stream.end(), commandWords() + 1);
  }
  void list(const std::string& names) {
    const std::vector<uint32_t> handlers = words(names);
    dirtyWords()[0] = static_cast<uint32_t>(handlers.size());
    std::copy(handlers.begin(), handlers.end(), dirtyWords() + 1);
  }

  // Every entity reset and clean, enabled, unbound, no root; then the
  // forest of `shape` ("a(b c) d"), every entity of it clean.
  void build(const std::string& shape) {
    for (char name : allNames()) (*this)(name)->reset();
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
        if (!open.empty()) open.back()->insertChild(last, 0xFFFFFFFF);
      }
    }
    for (char name : allNames()) {
      if ((*this)(name)->parent() == nullptr) (*this)(name)->updateSubtree();
    }
  }
  std::string tree(const Entity* entity) {
    std::string out = std::string(1, nameOf(entity)) + std::to_string(entity->dirtyState());
    if (!entity->children().empty()) {
      out += '(';
      for (size_t i = 0; i < entity->children().size(); ++i) out += (i ? " " : "") + tree(entity->children()[i]);
      out += ')';
    }
    return out;
  }
  // The trees that hold more than one entity, and every changed entity
  // outside them.
  std::string forest() {
    std::string out;
    for (char name : allNames()) {
      const Entity* entity = (*this)(name);
      if (entity->parent() != nullptr || (entity->children().empty() && entity->dirtyState() == 0)) continue;
      out += (out.empty() ? "" : " ") + tree(entity);
    }
    return out;
  }
  std::string roots() {
    std::string out;
    for (const Entity* root : entities().roots()) out += nameOf(root);
    return out;
  }
  std::string bones() {
    std::string out;
    for (char name : allNames()) {
      if (const Entity* bone = (*this)(name)->bone())
        out += std::string(out.empty() ? "" : " ") + name + ">" + nameOf(bone);
    }
    return out;
  }

  TestEngine engine_;
  Handler batch3D_;
  Handler batch2D_;
};

}  // namespace

using SceneEntityCommandsTest = CommandFixture;

// Each command from a clean forest: the forest with its states, the root
// list and the bindings after the stream ran. The stream's length reads 0
// afterwards.
TEST_F(SceneEntityCommandsTest, EachCommandAsARow) {
  struct Row {
    const char* what;
    const char* shape;
    const char* before;  // setup: "-e" disables e, "ab" binds a to b
    const char* stream;
    const char* forest;
    const char* roots;
    const char* bones;
  };
  const Row rows[] = {
      {"set parent, same kind", "", "", "2 a b", "a1(b2)", "", ""},
      {"set parent of a 2D child under a 3D parent: nothing", "", "", "2 a p", "", "", ""},
      {"set parent of 2D entities", "", "", "2 p q", "p1(q2)", "", ""},
      {"set parent to itself: nothing", "", "", "2 a a", "", "", ""},
      {"insert child at 0, kinds not compared", "a(b)", "", "3 a p 0", "a1(p2 b0)", "", ""},
      {"insert child reorders siblings", "a(b c)", "", "3 a c 0", "a1(c2 b0)", "", ""},
      {"insert child into itself: nothing", "", "", "3 a a 0", "", "", ""},
      {"add root", "", "", "1 e", "", "e", ""},
      {"add root twice: listed twice", "", "", "1 e 1 e", "", "ee", ""},
      {"add root of an entity with a parent: nothing", "a(b)", "", "1 b", "a0(b0)", "", ""},
      {"opcode 99 is one word", "", "", "99 1 e", "", "e", ""},
      {"opcode 0 is one word", "", "", "0 1 e", "", "e", ""},
      {"remove from parent marks nothing", "a(b)", "", "4 b", "", "", ""},
      {"reset subtree leaves every entity parentless and changed", "a(b(c))", "", "5 a", "a2 b2 c2", "", ""},
      {"bind bone", "", "", "6 a b", "", "", "a>b"},
      {"bind bones pairs the two arrays", "", "", "7 2 a c b d", "", "", "a>b c>d"},
      {"bind bones skips pairs with a missing entity", "", "", "7 2 a x b d", "", "", "a>b"},
      {"bind bones refuses a loop", "", "", "7 2 a b b a", "", "", "a>b"},
      {"unbind bone", "", "ab cd", "8 a", "", "", "c>d"},
      {"unbind bones", "", "ab cd ed", "9 2 a c", "", "", "e>d"},
      {"enable an enabled entity: nothing", "a(b)", "", "10 b", "a0(b0)", "", ""},
      {"disable keeps the state", "a(b)", "", "11 b", "a0(b0)", "", ""},
      {"enable marks the entity alone", "a(b(c))", "-b", "10 b", "a1(b2(c0))", "", ""},
      {"a handler that names nothing: nothing", "", "", "2 a x 6 x b 1 x 5 x", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    build(row.shape);
    std::istringstream setup(row.before);
    for (std::string step; setup >> step;) {
      if (step[0] == '-') {
        (*this)(step[1])->setEnabled(false);
      } else {
        (*this)(step[0])->bindToBone((*this)(step[1]));
      }
    }
    queue(row.stream);
    testing::internal::CaptureStdout();  // the refused loop's warning
    entities().executeEntityCommands(false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(forest(), row.forest);
    EXPECT_EQ(roots(), row.roots);
    EXPECT_EQ(bones(), row.bones);
    EXPECT_EQ(commandWords()[0], 0u);
  }
  build("a(b)");
  queue("11 b");
  entities().executeEntityCommands(false);
  EXPECT_FALSE((*this)('b')->enabled());
  queue("10 b");
  entities().executeEntityCommands(true);  // the recursive flag reaches the marking
  EXPECT_TRUE((*this)('b')->enabled());
}

// Whatever JavaScript states, the stream is read inside the block only and
// ends at the first command whose operands or arrays pass its end; the
// commands before it keep their effect.
TEST_F(SceneEntityCommandsTest, HostileStreamsStopAtTheirEnd) {
  struct Row {
    const char* what;
    int64_t length;  // L as written; -1: the stream's own length
    const char* stream;
    const char* roots;
    const char* bones;
  };
  const Row rows[] = {
      {"an operand past the stated length", 12, "1 a 2 a b", "a", "e>f"},
      {"a length past the block", 0xFFFFFFFF, "1 a", "a", "e>f"},
      {"a length past the block by one byte", 49149, "1 a", "a", "e>f"},
      {"a length that ends inside a word", 10, "1 a 1 b", "a", "e>f"},
      {"bind bones with 2^32 - 1 pairs", -1, "1 a 7 0xFFFFFFFF a b 1 c", "a", "e>f"},
      {"bind bones whose bone array passes the length", 20, "7 2 a b c d", "", "e>f"},
      {"unbind bones with 2^32 - 1 entities", -1, "9 0xFFFFFFFF e 1 c", "", "e>f"},
      {"unknown opcodes of every size", -1, "4294967295 12 100000 1 c", "c", "e>f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    build("");
    (*this)('e')->bindToBone((*this)('f'));
    queue(row.stream, row.length);
    entities().executeEntityCommands(false);
    EXPECT_EQ(roots(), row.roots);
    EXPECT_EQ(bones(), row.bones);
    EXPECT_EQ(commandWords()[0], 0u);
  }

  // A stream that fills the whole block: a command in its last 8 bytes runs;
  // one whose operands would pass the block's end does not.
  constexpr uint32_t kWords = EntitySystem::kSharedBlockSize / 4;
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut by the block's end" : "ending at the block's end");
    build("");
    std::memset(commandWords(), 0, EntitySystem::kSharedBlockSize);
    commandWords()[0] = EntitySystem::kSharedBlockSize - 4;
    commandWords()[1] = 1;
    commandWords()[2] = handlerOf('b');
    if (cut) {
      commandWords()[kWords - 1] = 2;
    } else {
      commandWords()[kWords - 2] = 1;
      commandWords()[kWords - 1] = handlerOf('a');
    }
    entities().executeEntityCommands(false);
    EXPECT_EQ(roots(), cut ? "b" : "ba");
  }
}

// The dirty-entity count is JavaScript's word too: above the list's capacity
// it counts as the capacity, and native appends never pass it.
TEST_F(SceneEntityCommandsTest, DirtyCountsAreClampedToTheList) {
  build("");
  std::memset(dirtyWords(), 0, EntitySystem::kSharedBlockSize);
  tarvo::engine::testing::writeTransform(*(*this)('a'), Transform3D{false, {0, 0, 0, 0}, {7, 8, 9}, {1, 1, 1}});
  dirtyWords()[0] = 0xFFFFFFFF;
  dirtyWords()[1] = handlerOf('a');
  dirtyWords()[EntitySystem::kDirtyListCapacity] = handlerOf('b');  // the last slot
  EXPECT_EQ(entities().listedCount(), EntitySystem::kDirtyListCapacity);
  entities().refreshWorldTransform();
  EXPECT_EQ(dirtyWords()[0], 0u);
  EXPECT_EQ((*this)('a')->localMatrix()[12], 7.0f) << "composed from the list";
  EXPECT_EQ((*this)('b')->dirtyState(), 2u) << "the last slot is inside the list";

  // Appends: at the count, never at or past the capacity.
  struct Row {
    uint32_t count;
    bool appended;
  };
  for (const Row row : {Row{0, true}, Row{5, true}, Row{EntitySystem::kDirtyListCapacity - 1, true},
                        Row{EntitySystem::kDirtyListCapacity, false}, Row{0xFFFFFFFF, false}}) {
    SCOPED_TRACE(row.count);
    std::memset(dirtyWords(), 0, EntitySystem::kSharedBlockSize);
    dirtyWords()[0] = row.count;
    entities().pushDirtyEntity((*this)('c'));
    EXPECT_EQ(dirtyWords()[0], row.appended ? row.count + 1 : row.count);
    if (row.appended) {
      EXPECT_EQ(dirtyWords()[1 + row.count], handlerOf('c'));
    }
  }
  // A bone's propagation into a full list appends nothing either.
  (*this)('d')->bindToBone((*this)('e'));
  dirtyWords()[0] = EntitySystem::kDirtyListCapacity;
  (*this)('e')->markChanged(false);
  (*this)('e')->updateSubtree();
  EXPECT_EQ(dirtyWords()[0], EntitySystem::kDirtyListCapacity);
}

// Below 8 per worker the calling thread composes; from there on the list is
// split into equal ranges, the last taking the remainder.
TEST(SceneComposeSplitTest, RangesPerWorker) {
  using Ranges = std::vector<EntitySystem::ComposeRange>;
  struct Row {
    uint32_t count;
    uint32_t workers;
    Ranges expected;
  };
  const Row rows[] = {
      {0, 4, {}},
      {31, 4, {}},
      {32, 4, {{0, 8}, {8, 16}, {16, 24}, {24, 32}}},
      {35, 4, {{0, 8}, {8, 16}, {16, 24}, {24, 35}}},
      {12287, 4, {{0, 3071}, {3071, 6142}, {6142, 9213}, {9213, 12287}}},
      {7, 1, {}},
      {8, 1, {{0, 8}}},
      {100, 0, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(EntitySystem::composeSplit(row.count, row.workers), row.expected) << row.count << " " << row.workers;
  }
}

// The compose spread over the worker pool gives the local matrices of the
// serial compose bit for bit, also for entities listed twice in different
// ranges; counters are bumped once per listing.
TEST_F(SceneEntityCommandsTest, ParallelComposeEqualsTheSerialOne) {
  constexpr uint32_t kCount = 2000;
  const Handler spread = engine_.batch(kCount, true).handler;
  const Handler serial = engine_.batch(kCount, true).handler;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-4, 4);
  for (uint32_t i = 0; i < kCount; ++i) {
    const Transform3D t{i % 3 == 0,
                        {value(random), value(random), value(random), value(random)},
                        {value(random), value(random), value(random)},
                        {value(random), value(random), value(random)}};
    tarvo::engine::testing::writeTransform(*entities().findEntity(spread | i), t);
    tarvo::engine::testing::writeTransform(*entities().findEntity(serial | i), t);
  }
  // Every entity, then the first 300 again: 2300 listings, four ranges of
  // 575, the repeats in the ranges after their first listing.
  dirtyWords()[0] = kCount + 300;
  for (uint32_t i = 0; i < kCount + 300; ++i) dirtyWords()[1 + i] = spread | (i % kCount);
  entities().refreshWorldTransform();
  for (uint32_t i = 0; i < kCount; ++i) {
    Entity* twin = entities().findEntity(serial | i);
    twin->compose();
    const Entity* entity = entities().findEntity(spread | i);
    ASSERT_EQ(std::memcmp(entity->localMatrix(), twin->localMatrix(), sizeof(float) * 16), 0) << i;
    EXPECT_EQ(entity->subtreeChangeCounter(), i < 300 ? 2u : 1u) << i;
    EXPECT_EQ(entity->dirtyState(), 2u) << "no root: marked, not refreshed";
  }
  // A second refresh of the same list composes again (a new pass).
  tarvo::engine::testing::writeTransform(*entities().findEntity(spread | 5),
                                         Transform3D{false, {0, 0, 0, 0}, {1, 2, 3}, {1, 1, 1}});
  dirtyWords()[0] = kCount;
  entities().refreshWorldTransform();
  EXPECT_EQ(entities().findEntity(spread | 5)->localMatrix()[13], 2.0f);
}

// One frame: the commands hold before the compose, the listed entities are
// marked changed, the roots' subtrees receive their world matrices, and the
// list and the stream read empty afterwards.
TEST_F(SceneEntityCommandsTest, ARefreshAppliesCommandsThenComposes) {
  build("");
  tarvo::engine::testing::writeTransform(*(*this)('p'), Transform2D{1.5707963f, {5, 6}, {1, 1}});
  tarvo::engine::testing::writeTransform(*(*this)('a'), Transform3D{false, {0, 0, 0, 0}, {1, 0, 0}, {2, 2, 2}});
  tarvo::engine::testing::writeTransform(*(*this)('b'), Transform3D{false, {0, 0, 0, 0}, {0, 1, 0}, {1, 1, 1}});
  queue("1 p 1 a 2 a b");
  list("p a b");
  entities().refreshWorldTransform();
  EXPECT_EQ(commandWords()[0], 0u);
  EXPECT_EQ(dirtyWords()[0], 0u);
  const std::array<float, 9> expected2D{0, -1, 0, 1, 0, 0, 5, 6, 1};
  const std::array<float, 9> world2D = tarvo::engine::testing::recordWorld2D(*(*this)('p'));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(world2D[i], expected2D[i], 1e-7) << i;
  // b's world is a's world times b's local: translation (1, 0, 0) + 2 · (0, 1, 0).
  const std::array<float, 16> world3D = tarvo::engine::testing::recordWorld3D(*(*this)('b'));
  EXPECT_EQ((std::array<float, 3>{world3D[12], world3D[13], world3D[14]}), (std::array<float, 3>{1, 2, 0}));
  EXPECT_EQ(forest(), "a0(b0)");

  // Disabling keeps a changed entity for later; enabling brings it back.
  list("b");
  queue("11 b");
  entities().refreshWorldTransform();
  EXPECT_EQ(forest(), "a0(b2)");
  queue("10 b");
  entities().refreshWorldTransform();
  EXPECT_EQ(forest(), "a0(b0)");

  // Counters: an entity listed with its ancestor is bumped for each.
  build("e(f(g))");
  list("f e");
  entities().refreshWorldTransform();
  EXPECT_EQ((*this)('e')->subtreeChangeCounter(), 1u);
  EXPECT_EQ((*this)('f')->subtreeChangeCounter(), 2u);
  EXPECT_EQ((*this)('g')->subtreeChangeCounter(), 2u);
}
