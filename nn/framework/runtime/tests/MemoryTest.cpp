#include "nn/framework/runtime/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Blocks at each alignment: data aligned (1 and 2 count as 4), at least 4
// bytes after the block's start, and size + alignment + 4 bytes covering it.
TEST(MemoryTest, BlocksAtEachAlignment) {
  struct Case {
    uint32_t size;
    uint32_t alignment;
    uint32_t effective;
  };
  const Case cases[] = {{100, 1, 4}, {100, 2, 4}, {100, 4, 4}, {100, 64, 64}, {0, 64, 64}, {3, 4096, 4096}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.size) + " bytes at " + std::to_string(k.alignment));
    RefCntMem mem;
    ASSERT_TRUE(mem.Allocate(k.size, k.alignment));
    EXPECT_EQ(mem.Size(), k.size);
    EXPECT_EQ(addressOf(mem.Data()) % k.effective, 0u);
    EXPECT_GE(addressOf(mem.Data()), addressOf(mem.Block()) + 4);
    EXPECT_LE(addressOf(mem.Data()) + k.size, addressOf(mem.Block()) + k.size + k.effective + 4);
    EXPECT_EQ(mem.RefCount(), 1u);
  }
}

TEST(MemoryTest, HandlesShareAndReleaseTheBlock) {
  RefCntMem a;
  ASSERT_TRUE(a.Allocate(32, 16));
  {
    RefCntMem b(a);
    EXPECT_EQ(b.Data(), a.Data());
    EXPECT_EQ(a.RefCount(), 2u);
    RefCntMem c;
    ASSERT_TRUE(c.Allocate(8, 4));
    c = a;  // c's own block goes, a's is shared
    EXPECT_EQ(a.RefCount(), 3u);
    c = c;  // assignment to itself changes nothing
    EXPECT_EQ(a.RefCount(), 3u);
    b.Release();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(a.RefCount(), 2u);
  }
  EXPECT_EQ(a.RefCount(), 1u);
  // A new allocation leaves other holders of the old block alone.
  RefCntMem keeper(a);
  uint8_t* old = a.Data();
  old[0] = 42;
  ASSERT_TRUE(a.Allocate(32, 16));
  EXPECT_EQ(keeper.Data(), old);
  EXPECT_EQ(keeper.Data()[0], 42);
  EXPECT_EQ(keeper.RefCount(), 1u);
}

// Views: allocation, reserve and the requirement test.
TEST(MemoryTest, ViewsReserveAndSatisfy) {
  MemBlob blob;
  EXPECT_FALSE(blob.Allocate(0, 64));
  EXPECT_EQ(blob.mem.Data(), nullptr);
  ASSERT_TRUE(blob.Allocate(100, 64));
  EXPECT_EQ(blob.offset, 0u);
  EXPECT_EQ(blob.size, 100u);
  uint8_t* first = blob.mem.Data();

  // Smaller at an alignment the data meets: the same block.
  ASSERT_TRUE(blob.Reserve(50, 64));
  EXPECT_EQ(blob.mem.Data(), first);
  EXPECT_EQ(blob.size, 100u);
  // Larger: a fresh block of that size.
  ASSERT_TRUE(blob.Reserve(200, 64));
  EXPECT_NE(blob.mem.Data(), nullptr);
  EXPECT_EQ(blob.size, 200u);

  // A 100-byte block whose data misses the alignment asked: a fresh block
  // of 100 bytes (the larger of the two sizes).
  MemBlob misaligned;
  ASSERT_TRUE(misaligned.Allocate(100, 4));
  uint32_t wanted = 8;
  while (addressOf(misaligned.mem.Data()) % wanted == 0) wanted *= 2;
  ASSERT_TRUE(misaligned.Reserve(50, wanted));
  EXPECT_EQ(misaligned.size, 100u);
  EXPECT_EQ(addressOf(misaligned.mem.Data()) % wanted, 0u);

  MemBlob view = blob;
  view.offset = 4;
  EXPECT_FALSE(view.Reserve(10, 4)) << "a view with an offset";
  MemBlob empty;
  EXPECT_TRUE(empty.Reserve(0, 64)) << "nothing asked, nothing held";
  EXPECT_EQ(empty.mem.Data(), nullptr);

  struct Case {
    uint32_t offset;
    uint32_t size;
    MemoryRequirement requirement;
    bool satisfied;
  };
  const Case cases[] = {
      {0, 200, {200, 64}, true}, {0, 200, {201, 64}, false}, {4, 196, {100, 4}, true},
      {4, 196, {100, 8}, false}, {64, 100, {100, 64}, true},
  };
  for (const Case& k : cases) {
    MemBlob v = blob;
    v.offset = k.offset;
    v.size = k.size;
    EXPECT_EQ(v.Satisfies(k.requirement), k.satisfied) << k.offset << " " << k.size << " " << k.requirement.size;
  }
}

// Near 2^32 bytes the block is whole or not at all: the child runs under an
// allocation cap of 1 GiB, where 32-bit arithmetic would have asked for a
// few bytes and returned a short block. 16 MiB, within the cap, comes whole.
TEST(MemoryTest, HugeBlocksAreWholeOrFail) {
#if defined(VANTEL_SANITIZE)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string asan =
      std::string(inherited != nullptr ? inherited : "") + ":allocator_may_return_null=1:max_allocation_size_mb=1024";
  const std::vector<std::string> env = {"ASAN_OPTIONS=" + asan};
  const std::string cap = "0";
#else
  const std::vector<std::string> env;
  const std::string cap = "1024";
#endif
  struct Case {
    const char* size;
    const char* alignment;
    std::string expected;
  };
  const Case cases[] = {
      {"0xFFFFFFFF", "64", "RefCntMem 0 size 0 empty 1\nMemBlob::Allocate 0 size 0\nMemBlob::Reserve 1 0 size 0\n"},
      {"0xFFFFFFC0", "1", "RefCntMem 0 size 0 empty 1\nMemBlob::Allocate 0 size 0\nMemBlob::Reserve 1 0 size 0\n"},
      {"0x1000000", "64",
       "RefCntMem 1 size 16777216 empty 0\nMemBlob::Allocate 1 size 16777216\nMemBlob::Reserve 1 1 size 16777216\n"},
  };
  for (const Case& k : cases) {
    const auto result = test::runRuntimeChild({"allocate", k.size, k.alignment, cap}, env);
    EXPECT_EQ(result.status, 0) << result.describe();
    EXPECT_EQ(result.out, k.expected) << k.size;
  }
}

TEST(MemoryTest, AlignedHeapHelpers) {
  void* p = AlignedMalloc(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(addressOf(p) % 64, 0u);
  AlignedFree(p);
  AlignedFree(nullptr);
}

}  // namespace
}  // namespace drav
