#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/stacktrace/StackCapture.h"
#include "platform/stacktrace/SymbolLookup.h"

namespace platform::stacktrace {
namespace {

struct Capture {
  std::vector<void*> frames;
  int callLine = 0;  // the line of the call to captureReturnAddresses
};

// Three nested frames: outerFrame -> middleFrame -> innerFrame, which
// captures. Each keeps its frame (no inlining, no tail call).
__attribute__((noinline)) Capture innerFrame(int skip, int capacity) {
  Capture c;
  c.frames.resize(static_cast<size_t>(capacity < 0 ? 0 : capacity));
  // clang-format off
  c.callLine = __LINE__; const int n = captureReturnAddresses(c.frames.data(), capacity, skip);
  // clang-format on
  c.frames.resize(static_cast<size_t>(n));
  asm volatile("" ::: "memory");
  return c;
}

__attribute__((noinline)) Capture middleFrame(int skip, int capacity) {
  Capture c = innerFrame(skip, capacity);
  asm volatile("" ::: "memory");
  return c;
}

__attribute__((noinline)) Capture outerFrame(int skip, int capacity) {
  Capture c = middleFrame(skip, capacity);
  asm volatile("" ::: "memory");
  return c;
}

std::string nameOf(void* address) { return functionOfReturnAddress(address).value_or("<none>"); }

// The skip drops the innermost frames; the capacity bounds what is stored.
TEST(StackTraceTest, CaptureStartsAtTheCallerAfterTheSkip) {
  struct Case {
    int skip;
    int capacity;
    std::vector<std::string> firstNames;
  };
  const std::string inner = "platform::stacktrace::(anonymous namespace)::innerFrame(int, int)";
  const std::string middle = "platform::stacktrace::(anonymous namespace)::middleFrame(int, int)";
  const std::string outer = "platform::stacktrace::(anonymous namespace)::outerFrame(int, int)";
  const Case cases[] = {
      {0, 3, {inner, middle, outer}},
      {1, 2, {middle, outer}},
      {2, 1, {outer}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("skip " + std::to_string(k.skip));
    const Capture c = outerFrame(k.skip, k.capacity);
    ASSERT_EQ(c.frames.size(), k.firstNames.size());
    for (size_t i = 0; i < k.firstNames.size(); ++i) EXPECT_EQ(nameOf(c.frames[i]), k.firstNames[i]) << i;
  }
  EXPECT_TRUE(outerFrame(0, 0).frames.empty());
  EXPECT_TRUE(outerFrame(-1, 4).frames.empty());
  EXPECT_TRUE(outerFrame(0, -1).frames.empty());
  // A walk shorter than the capacity stores what there is.
  const Capture all = outerFrame(0, 200);
  EXPECT_GT(all.frames.size(), 5u);
  EXPECT_LT(all.frames.size(), 200u);
}

TEST(StackTraceTest, LineOfTheCallAndItsFile) {
  const Capture c = outerFrame(0, 2);
  ASSERT_EQ(c.frames.size(), 2u);
  const auto line = sourceLineOfReturnAddress(c.frames[0]);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->line, static_cast<unsigned long>(c.callLine));
  EXPECT_NE(line->file.find("platform/stacktrace/tests/StackTraceTest.cpp"), std::string::npos) << line->file;
}

// An address in no module (a stack variable, null) has neither.
TEST(StackTraceTest, AddressesOutsideEveryModule) {
  int onTheStack = 0;
  EXPECT_FALSE(functionOfReturnAddress(&onTheStack).has_value());
  EXPECT_FALSE(sourceLineOfReturnAddress(&onTheStack).has_value());
  EXPECT_FALSE(functionOfReturnAddress(nullptr).has_value());
  EXPECT_FALSE(sourceLineOfReturnAddress(nullptr).has_value());
}

// Another thread walks its own stack; lookups from several threads at once
// all answer.
TEST(StackTraceTest, ThreadsWalkTheirOwnStacks) {
  std::vector<std::string> names(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < names.size(); ++t) {
    threads.emplace_back([&names, t] {
      const Capture c = outerFrame(1, 1);
      names[t] = c.frames.empty() ? "<none>" : nameOf(c.frames[0]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& name : names)
    EXPECT_EQ(name, "platform::stacktrace::(anonymous namespace)::middleFrame(int, int)");
}

}  // namespace
}  // namespace platform::stacktrace
