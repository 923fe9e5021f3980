#include "addons/scene/common/AlignedBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using tarvo::engine::alignedAlloc;
using tarvo::engine::alignedFree;

// Each block lies at a multiple of its alignment (4 at least) and holds all
// its bytes inside the heap block (AddressSanitizer checks the writes).
TEST(SceneAlignedBlockTest, BlocksHonourTheirAlignment) {
  const uint32_t alignments[] = {1, 2, 4, 8, 16, 32, 64};
  const uint32_t sizes[] = {0, 1, 3, 64, 1000};
  for (uint32_t alignment : alignments) {
    const uint32_t expected = alignment < 4 ? 4 : alignment;
    for (uint32_t size : sizes) {
      // Several live blocks per case, since one heap address may happen to be aligned.
      std::vector<void*> blocks;
      for (int round = 0; round < 8; ++round) {
        void* block = alignedAlloc(alignment, size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % expected, 0u) << alignment << " " << size;
        std::memset(block, 0xC3, size);
        blocks.push_back(block);
      }
      for (void* block : blocks) alignedFree(block);
    }
  }
  alignedFree(nullptr);
}
