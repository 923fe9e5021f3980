// Random command streams through the executor, a thousand per seed: mostly
// real command codes with operands near the edges of real blocks, lengths
// that pass the buffer or leave odd tails, runs of other buffers (destroyed
// ones and the buffer itself included). Every run must end with one of the
// six results, without a sanitizer report.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommands.h"
#include "addons/scene/testing/TestEngine.h"

namespace matrixflow_hostile_test {

using tarvo::engine::EngineContext;
using tarvo::engine::Handler;
using tarvo::engine::MatrixFlowResult;
using tarvo::engine::MemoryBlock;

constexpr int32_t kCodes[] = {1,    1000, 1001, 1002, 1003, 1004, 2000, 2001, 2002, 2003, 2004,
                              3000, 3001, 3002, 3003, 3004, 4000, 4001, 4002, 4003, 4004, 5000,
                              5001, 5002, 5003, 6000, 6001, 6002, 6003, 6004, 9000};
// Buffer sizes: tiny, class-sized and heap-sized (the heap ones end exactly
// at their last byte, so an overread shows).
constexpr uint32_t kBufferSizes[] = {4, 7, 64, 300, 645, 1001};
constexpr uint32_t kDataSizes[] = {16, 100, 700};

class StreamFuzzer {
 public:
  StreamFuzzer(EngineContext& context, uint32_t seed) : context_(context), random_(seed) {
    for (uint32_t size : kDataSizes) data_.push_back(context_.allocateMemory(size));
    for (uint32_t size : kBufferSizes) buffers_.push_back(context_.createMatrixFlowCommandBuffer(size).handler);
  }
  ~StreamFuzzer() {
    for (const MemoryBlock& block : data_) context_.releaseMemory(block);
    for (Handler handler : buffers_) context_.destroyMatrixFlowCommandBuffer(handler);
  }

  // Fills one buffer at random and runs it.
  MatrixFlowResult runOne() {
    if (pick(20) == 0) {
      // Destroy a buffer and make another: its old handler may be named
      // by streams, or come back.
      const size_t i = pick(static_cast<uint32_t>(buffers_.size()));
      context_.destroyMatrixFlowCommandBuffer(buffers_[i]);
      destroyed_.push_back(buffers_[i]);
      buffers_[i] = context_.createMatrixFlowCommandBuffer(kBufferSizes[i]).handler;
    }
    const Handler handler = buffers_[pick(static_cast<uint32_t>(buffers_.size()))];
    const MemoryBlock block = context_.matrixFlowCommandBuffers().find(handler)->memoryBlock();
    fill(block);
    return context_.executeMatrixFlow(handler);
  }

 private:
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
  uint32_t word() { return static_cast<uint32_t>(random_()); }

  // A memory reference: mostly a real block, with an offset inside it,
  // near its end (and past it), or anywhere.
  void reference(std::vector<uint32_t>& words) {
    const size_t i = pick(static_cast<uint32_t>(data_.size()));
    words.push_back(pick(10) == 0 ? word() : data_[i].memoryId);
    const uint32_t size = data_[i].size;
    switch (pick(4)) {
      case 0: words.push_back(size - pick(80)); break;
      case 1: words.push_back(pick(8) == 0 ? word() : pick(16)); break;
      default: words.push_back(pick(size)); break;
    }
  }
  uint32_t handlerOperand() {
    if (pick(4) == 0 && !destroyed_.empty()) return destroyed_[pick(static_cast<uint32_t>(destroyed_.size()))];
    if (pick(8) == 0) return word();
    return buffers_[pick(static_cast<uint32_t>(buffers_.size()))];
  }

  void fill(const MemoryBlock& block) {
    std::vector<uint32_t> words;
    const uint32_t capacity = block.size / 4;
    while (words.size() < capacity) {
      if (pick(8) == 0) {
        words.push_back(word());  // no command at all
        continue;
      }
      // Runs of other buffers are kept rare: a run of buffers that each run
      // others many times over multiplies.
      int32_t code = kCodes[pick(std::size(kCodes))];
      if (code == 1 && pick(4) != 0) code = 1000;
      if (words.empty() && pick(8) == 0) code = 1;  // a stream that starts with a run
      words.push_back(static_cast<uint32_t>(code));
      if (code == 1) {
        words.push_back(handlerOperand());
        continue;
      }
      if (code == 9000) words.push_back(pick(3) == 0 ? word() : pick(40));
      const uint32_t references = tarvo::engine::matrixflow::operandBytes(code) / 8;
      for (uint32_t r = 0; r < references; ++r) reference(words);
    }
    // A length within the buffer (with a tail of 0 to 3 bytes), or any.
    uint32_t length = block.size >= 4 ? pick(block.size - 3) : 0;
    if (pick(6) == 0) length = word();
    auto* bytes = static_cast<uint8_t*>(block.data);
    if (block.size >= 4) {
      std::memcpy(bytes, &length, 4);
      std::memcpy(bytes + 4, words.data(), std::min<size_t>(4 * words.size(), block.size - 4));
    } else {
      for (uint32_t i = 0; i < block.size; ++i) bytes[i] = static_cast<uint8_t>(word());
    }
  }

  EngineContext& context_;
  std::mt19937 random_;
  std::vector<MemoryBlock> data_;
  std::vector<Handler> buffers_;
  std::vector<Handler> destroyed_;
};

TEST(MatrixFlowHostileInputTest, RandomStreamsEndWithAKnownResult) {
  for (uint32_t seed : {1u, 127u, 20240611u}) {
    SCOPED_TRACE(seed);
    tarvo::engine::testing::TestEngine engine;
    std::array<int, 6> results{};
    int unknown = 0;
    testing::internal::CaptureStdout();
    {
      StreamFuzzer fuzzer(engine.context(), seed);
      for (int i = 0; i < 1000; ++i) {
        const auto result = static_cast<int32_t>(fuzzer.runOne());
        if (result < 0 || result > 5) {
          ++unknown;
        } else {
          ++results[static_cast<size_t>(result)];
        }
      }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(unknown, 0);
    // The streams reach every outcome.
    for (size_t r = 0; r < results.size(); ++r) {
      EXPECT_GT(results[r], 0) << "result " << r;
      RecordProperty("seed_" + std::to_string(seed) + "_result_" + std::to_string(r), results[r]);
    }
    EXPECT_EQ(engine->matrixFlowCommandBuffers().bufferCount(), 0u);
  }
}

}  // namespace matrixflow_hostile_test
