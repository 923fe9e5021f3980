/*
 * Checks that a Status with code 0 carries no item, while another code carries one with its code,
 * streamed message and call stack. Copies are shown to share that item, and a small RefCounted
 * subclass shows when RefPtr deletes its object. The stack checks depend on the function names and
 * the path of this source, so renaming either breaks them.
 */
#include "nn/framework/runtime/Status.h"

#include <gtest/gtest.h>

#include <string>

namespace drav {
namespace {

// Kept out of line so that it has a stack frame of its own, which the test expects as entry 0,
// with TestBody as entry 1.
__attribute__((noinline)) Status buildFailedStatus() {
  Status status(0x80020009u);
  *status.Stream() << "Failed in step " << 5;
  asm volatile("" ::: "memory");
  return status;
}

TEST(StatusTest, EmptyForZeroOneItemForACode) {
  const Status ok(0);
  EXPECT_TRUE(ok.IsOk());
  EXPECT_EQ(ok.Stream(), nullptr);
  EXPECT_EQ(ok.ItemCount(), 0u);
  EXPECT_EQ(ok.CallStack(), "");
  EXPECT_TRUE(Status().IsOk());

  const Status failed = buildFailedStatus();
  EXPECT_FALSE(failed.IsOk());
  ASSERT_EQ(failed.ItemCount(), 1u);
  EXPECT_EQ(failed.Code(0), 0x80020009u);
  EXPECT_EQ(failed.Message(0), "Failed in step 5");
  // The recorded stack starts at the function that built the status.
  const std::string stack = failed.CallStack();
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test.
  EXPECT_EQ(stack.rfind("[  0#] drav::(anonymous namespace)::buildFailedStatus() at ", 0), 0u) << stack;
  EXPECT_NE(stack.find("nn/framework/runtime/tests/StatusTest.cpp ("), std::string::npos) << stack;
  EXPECT_NE(
      stack.find("\n[  1#] drav::(anonymous namespace)::StatusTest_EmptyForZeroOneItemForACode_Test::TestBody() at "),
      std::string::npos)
      << stack;
  EXPECT_EQ(stack.back(), '\n');
}

// Copies share one record: text appended through one shows in the other,
// and the record lives as long as any copy.
TEST(StatusTest, CopiesShareTheRecord) {
  Status copy;
  {
    Status original(7);
    copy = original;
    *original.Stream() << "shared";
  }
  ASSERT_EQ(copy.ItemCount(), 1u);
  EXPECT_EQ(copy.Message(0), "shared");
  EXPECT_EQ(copy.Code(0), 7u);
}

class Counted : public RefCounted {
 public:
  explicit Counted(int& destroyed) : mDestroyed(destroyed) {}
  ~Counted() override { ++mDestroyed; }

 private:
  int& mDestroyed;
};

TEST(StatusTest, ReferenceCountsDeleteAtTheLastRelease) {
  int destroyed = 0;
  RefPtr<Counted> first(new Counted(destroyed));
  EXPECT_EQ(first->RefCount(), 1);
  {
    RefPtr<Counted> second = first;
    EXPECT_EQ(first->RefCount(), 2);
    // A move hands the reference over: the count stays at 2 and the source is left empty.
    RefPtr<Counted> moved = std::move(second);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_FALSE(second);
  }
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(destroyed, 0);
  // Assigning an empty pointer drops the last reference, and the object is deleted at once.
  first = RefPtr<Counted>();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace drav
