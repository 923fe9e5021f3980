// MatrixFlow command streams run by the executor. Python writes a stream
// that uses every command once and replays it on a model of the blocks:
// numpy's float32 arithmetic for the element-wise commands (which must match
// bit for bit), float64 products and inverses with error bounds for the
// matrix commands. The failing cases are a table of small streams.
#include "addons/scene/engine/matrixflow/MatrixFlowExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommands.h"
#include "addons/scene/testing/HexBytes.h"
#include "addons/scene/testing/PythonReference.h"
#include "addons/scene/testing/TestEngine.h"

namespace matrixflow_test {

using tarvo::engine::CreationResult;
using tarvo::engine::EngineContext;
using tarvo::engine::Handler;
using tarvo::engine::MatrixFlowResult;
using tarvo::engine::MemoryBlock;
using tarvo::engine::testing::TestEngine;

constexpr char kInvalidLine[] = "[TARVO_WARN][MatrixFlow]: Command buffer invalid, handler: ";
constexpr char kOverflowLine[] = "[TARVO_WARN][MatrixFlow]: Command buffer overflow\n";
constexpr char kTypeLine[] = "[TARVO_FATAL][MatrixFlow]: Command type invalid, type: ";
constexpr char kMemoryLine[] = "[TARVO_WARN][MatrixFlow]: Memory Error (id, offset, len) not match";

// Input: the memory ids and sizes of blocks D and E and the handler of the
// nested buffer N. Output lines: D's and E's first contents, the streams of
// the main buffer and of N (each with its length word), D's and E's
// expected last contents, then "near OFFSET N values... bounds..." for the
// matrix results in D, which are checked against float64 within bounds.
constexpr char kStreamWriter[] = R"(
import sys
import numpy as np

d_id, d_size, e_id, e_size, nested = map(int, sys.stdin.read().split())
u = 2.0 ** -24
rng = np.random.default_rng(127)
blocks = {d_id: bytearray(rng.uniform(-8, 8, d_size // 4).astype('<f4').tobytes()),
          e_id: bytearray(rng.uniform(-8, 8, e_size // 4).astype('<f4').tobytes())}
D, E = blocks[d_id], blocks[e_id]

def get(block, offset, n):
    return np.frombuffer(bytes(blocks[block][offset:offset + 4 * n]), '<f4').copy()

def put(block, offset, values):
    data = np.asarray(values, dtype='<f4').tobytes()
    blocks[block][offset:offset + len(data)] = data

# Reserved sources: a well-conditioned matrix, a translation, a vec2 with a
# zero x, the scalar -2.
M = (np.eye(4) * 6 + rng.uniform(-1, 1, (4, 4))).astype(np.float32)
put(d_id, 320, M.flatten(order='F'))
T = np.eye(4, dtype=np.float32)
T[0:3, 3] = [5, 6, 7]
put(d_id, 400, T.flatten(order='F'))
put(d_id, 496, [0.0, 2.0])
put(d_id, 504, [-2.0])
first_d, first_e = bytes(D), bytes(E)

words, near = [], []
fresh = [512]

def dst(n, skew=0):
    offset = fresh[0] + skew
    fresh[0] += 4 * n + skew
    return offset

def src(n):
    return int(rng.integers(0, 65)) * 4

def matrix(values, n):
    return values.reshape(n, n, order='F').astype(np.float64)

FLOATS = {1: 1, 2: 2, 3: 3, 4: 4, 5: 9, 6: 16}
for kind in range(1, 7):
    n = FLOATS[kind]
    s, d = src(n), dst(n, skew=1 if kind == 3 else 0)
    words += [kind * 1000, d_id, d, d_id, s]
    put(d_id, d, get(d_id, s, n))
    for op in (1, 2, 3, 4):
        code = kind * 1000 + op
        if code == 5004:
            continue
        if code == 6004:
            for source in (320, 400):
                d = dst(16)
                words += [code, d_id, source, d_id, d]
                inv = np.linalg.inv(matrix(get(d_id, source, 16), 4))
                kappa = np.linalg.norm(matrix(get(d_id, source, 16), 4), np.inf) * np.linalg.norm(inv, np.inf)
                put(d_id, d, inv.flatten(order='F'))
                bound = 8 * u * kappa * np.linalg.norm(inv, np.inf)
                near.append((d, inv.flatten(order='F'), [bound] * 16))
            continue
        a, b, d = src(n), src(n), dst(n)
        if code == 1004:
            b = 504
        if code == 2004:
            b = 496
        words += [code, d_id, a, d_id, b, d_id, d]
        x, y = get(d_id, a, n), get(d_id, b, n)
        if code in (5003, 6003):
            k = 3 if code == 5003 else 4
            product = matrix(x, k) @ matrix(y, k)
            gamma = k * u / (1 - k * u)
            bound = gamma * (np.abs(matrix(x, k)) @ np.abs(matrix(y, k)))
            put(d_id, d, product.flatten(order='F'))
            near.append((d, product.flatten(order='F'), bound.flatten(order='F')))
            continue
        with np.errstate(divide='ignore', invalid='ignore'):
            put(d_id, d, [x + y, x - y, x * y, x / y][op - 1])

# Sources and destination in another block, by way of the nested buffer N,
# which adds two scalars of E.
words += [1, nested]
nested_words = [1001, e_id, 0, e_id, 4, e_id, 128]
put(e_id, 128, get(e_id, 0, 1) + get(e_id, 4, 1))
words += [3001, e_id, 16, d_id, 0, e_id, 132]
put(e_id, 132, get(e_id, 16, 3) + get(d_id, 0, 3))
# The destination as both sources doubles it.
x = dst(16)
words += [6001, d_id, x, d_id, x, d_id, x]
put(d_id, x, get(d_id, x, 16) * np.float32(2))
# An overlapping word copy moves what the source held before.
words += [9000, 10, d_id, 8, d_id, 0]
moved = bytes(D[0:40])
D[8:48] = moved
words += [9000, 0, d_id, 2044, d_id, 0]

def stream(w):
    body = np.asarray(w, dtype='<u4').tobytes()
    return (np.uint32(len(body)).astype('<u4').tobytes() + body).hex()

print(first_d.hex())
print(first_e.hex())
print(stream(words))
print(stream(nested_words))
print(bytes(D).hex())
print(bytes(E).hex())
for offset, values, bounds in near:
    print('near', offset, len(values), ' '.join(repr(float(v)) for v in values),
          ' '.join(repr(float(b)) for b in bounds))
)";

void writeBytes(const MemoryBlock& block, const std::vector<uint8_t>& bytes) {
  ASSERT_LE(bytes.size(), block.size);
  std::memcpy(block.data, bytes.data(), bytes.size());
}

// Every command code once (two inverses), against the Python replay.
TEST(MatrixFlowExecutorTest, EveryCommandMatchesNumpy) {
  TestEngine engine;
  EngineContext& context = engine.context();
  const MemoryBlock d = context.allocateMemory(2048);
  const MemoryBlock e = context.allocateMemory(256);
  const CreationResult main = context.createMatrixFlowCommandBuffer(1024);
  const CreationResult nested = context.createMatrixFlowCommandBuffer(64);
  std::ostringstream input;
  input << d.memoryId << ' ' << d.size << ' ' << e.memoryId << ' ' << e.size << ' ' << nested.handler;
  const auto python = tarvo::engine::testing::runPython(kStreamWriter, input.str());
  ASSERT_TRUE(python.ok) << python.error;
  std::istringstream lines(python.out);
  std::string firstD, firstE, mainStream, nestedStream, lastD, lastE;
  lines >> firstD >> firstE >> mainStream >> nestedStream >> lastD >> lastE;
  writeBytes(d, tarvo::engine::testing::fromHex(firstD));
  writeBytes(e, tarvo::engine::testing::fromHex(firstE));
  writeBytes(main.block, tarvo::engine::testing::fromHex(mainStream));
  writeBytes(nested.block, tarvo::engine::testing::fromHex(nestedStream));

  testing::internal::CaptureStdout();
  EXPECT_EQ(context.executeMatrixFlow(main.handler), MatrixFlowResult::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The matrix results within their bounds; everything else bit for bit.
  std::vector<bool> inBound(d.size, false);
  std::string word;
  int nearCount = 0;
  while (lines >> word) {
    ASSERT_EQ(word, "near");
    uint32_t offset, count;
    lines >> offset >> count;
    std::vector<double> values(count), bounds(count);
    for (double& v : values) lines >> v;
    for (double& b : bounds) lines >> b;
    for (uint32_t i = 0; i < count; ++i) {
      float got;
      std::memcpy(&got, static_cast<uint8_t*>(d.data) + offset + 4 * i, 4);
      EXPECT_NEAR(got, values[i], bounds[i] + 0x1p-24 * std::fabs(values[i])) << "at " << offset << "+" << i;
    }
    std::fill(inBound.begin() + offset, inBound.begin() + offset + 4 * count, true);
    ++nearCount;
  }
  EXPECT_EQ(nearCount, 4);  // 5003, 6003 and two inverses
  const auto expectedD = tarvo::engine::testing::fromHex(lastD);
  const auto expectedE = tarvo::engine::testing::fromHex(lastE);
  const auto* gotD = static_cast<const uint8_t*>(d.data);
  for (uint32_t i = 0; i < d.size; ++i) {
    if (!inBound[i]) {
      ASSERT_EQ(gotD[i], expectedD[i]) << "D byte " << i;
    }
  }
  EXPECT_EQ(std::memcmp(e.data, expectedE.data(), e.size), 0);

  // The translation's inverse negates it exactly (zeros of either sign).
  const float expectedInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, -6, -7, 1};
  int found = 0;
  for (uint32_t offset = 512; offset + 64 <= d.size; ++offset) {
    float m[16];
    std::memcpy(m, gotD + offset, sizeof m);
    found += std::equal(std::begin(m), std::end(m), std::begin(expectedInverse)) ? 1 : 0;
  }
  EXPECT_EQ(found, 1);

  context.releaseMemory(d);
  context.releaseMemory(e);
  context.destroyMatrixFlowCommandBuffer(main.handler);
  context.destroyMatrixFlowCommandBuffer(nested.handler);
}

// Streams of the failure table are written word by word.
class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = context().allocateMemory(256);
    for (uint32_t i = 0; i < 64; ++i) setFloat(4 * i, static_cast<float>(i));
  }
  void TearDown() override {
    for (Handler buffer : buffers_) context().destroyMatrixFlowCommandBuffer(buffer);
    context().releaseMemory(data_);
  }
  EngineContext& context() { return engine_.context(); }

  Handler buffer(uint32_t size = 512) {
    const CreationResult created = context().createMatrixFlowCommandBuffer(size);
    buffers_.push_back(created.handler);
    return created.handler;
  }
  // Writes the stream with its length word (4 bytes per word, unless
  // `length` says otherwise).
  void load(Handler handler, const std::vector<uint32_t>& words, int64_t length = -1) {
    auto* record = context().matrixFlowCommandBuffers().find(handler);
    const uint32_t stated = length < 0 ? static_cast<uint32_t>(4 * words.size()) : static_cast<uint32_t>(length);
    ASSERT_LE(4 + 4 * words.size(), record->memoryBlock().size + 3u);
    auto* bytes = static_cast<uint8_t*>(record->memoryBlock().data);
    std::memcpy(bytes, &stated, 4);
    std::memcpy(bytes + 4, words.data(), std::min<size_t>(4 * words.size(), record->memoryBlock().size - 4));
  }
  MatrixFlowResult run(Handler handler, std::string& log) {
    testing::internal::CaptureStdout();
    const MatrixFlowResult result = context().executeMatrixFlow(handler);
    log = testing::internal::GetCapturedStdout();
    return result;
  }
  float getFloat(uint32_t offset) const {
    float value;
    std::memcpy(&value, static_cast<uint8_t*>(data_.data) + offset, 4);
    return value;
  }
  void setFloat(uint32_t offset, float value) { std::memcpy(static_cast<uint8_t*>(data_.data) + offset, &value, 4); }
  uint32_t id() const { return data_.memoryId; }
  // A scalar copy of float i to float j of the data block.
  std::vector<uint32_t> copy(uint32_t from, uint32_t to) const { return {1000, id(), 4 * to, id(), 4 * from}; }

  TestEngine engine_;
  MemoryBlock data_;
  std::vector<Handler> buffers_;
};

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> words;
  for (const auto& part : parts) words.insert(words.end(), part.begin(), part.end());
  return words;
}

// Each failure ends the run at its command with its result and line; the
// commands before it keep their effects.
TEST_F(Streams, FailingStreams) {
  const Handler failingNested = buffer();
  load(failingNested, {1000, 0xBAD, 0, id(), 0});
  // The rows' buffers first: a destroyed handler is the next one given out.
  std::vector<Handler> handlers;
  for (int i = 0; i < 15; ++i) handlers.push_back(buffer());
  const Handler gone = buffer();
  context().destroyMatrixFlowCommandBuffer(gone);
  buffers_.pop_back();
  const uint32_t past = data_.size;
  // Every stream starts with copies of floats 1 (and 2) into 40 (and 41);
  // floats 41 and 42 are what later commands would write.
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    MatrixFlowResult result;
    std::string log;
    int copiesBefore = 1;
  };
  const Row rows[] = {
      {"a run of a destroyed buffer", join({copy(1, 40), {1, gone}, copy(2, 41)}), MatrixFlowResult::kBufferInvalid,
       kInvalidLine + std::to_string(gone) + "\n"},
      {"the last operand word missing", join({copy(1, 40), {1001, id(), 0, id(), 4, id()}}),
       MatrixFlowResult::kBufferOverflow, kOverflowLine},
      {"a code with no operands left", join({copy(1, 40), {1000}}), MatrixFlowResult::kBufferOverflow, kOverflowLine},
      {"code 7 third", join({copy(1, 40), copy(2, 41), {7}, copy(3, 42)}), MatrixFlowResult::kTypeInvalid,
       kTypeLine + std::string("7\n"), 2},
      {"code 0", join({copy(1, 40), {0}}), MatrixFlowResult::kTypeInvalid, kTypeLine + std::string("0\n")},
      {"a negative code", join({copy(1, 40), {static_cast<uint32_t>(-1000)}}), MatrixFlowResult::kTypeInvalid,
       kTypeLine + std::string("-1000\n")},
      {"a gap code", join({copy(1, 40), {5004, id(), 0, id(), 0, id(), 0}}), MatrixFlowResult::kTypeInvalid,
       kTypeLine + std::string("5004\n")},
      {"an unknown memory id", join({copy(1, 40), {1000, 0x7777, 0, id(), 0}}), MatrixFlowResult::kMemoryMismatch,
       kMemoryLine},
      {"a vec2 reaching past the block", join({copy(1, 40), {2000, id(), past - 4, id(), 0}}),
       MatrixFlowResult::kMemoryMismatch, kMemoryLine},
      {"a vec3 reaching past the block", join({copy(1, 40), {3000, id(), 0, id(), past - 8}}),
       MatrixFlowResult::kMemoryMismatch, kMemoryLine},
      {"a word count whose width wraps 32 bits", join({copy(1, 40), {9000, 0x40000001, id(), 0, id(), 4}}),
       MatrixFlowResult::kMemoryMismatch, kMemoryLine},
      {"a nested run that fails", join({copy(1, 40), {1, failingNested}, copy(2, 41)}),
       MatrixFlowResult::kMemoryMismatch, kMemoryLine},
      {"a divisor of 1e-39", join({copy(1, 40), {1004, id(), 4, id(), 200, id(), 4 * 41}}),
       MatrixFlowResult::kDivisorTooSmall, ""},
      {"a divisor of 0", join({copy(1, 40), {1004, id(), 4, id(), 204, id(), 4 * 41}}),
       MatrixFlowResult::kDivisorTooSmall, ""},
      {"a divisor of -0", join({copy(1, 40), {1004, id(), 4, id(), 208, id(), 4 * 41}}),
       MatrixFlowResult::kDivisorTooSmall, ""},
  };
  ASSERT_EQ(std::size(rows), handlers.size());
  for (size_t r = 0; r < handlers.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.what);
    setFloat(160, -1);
    setFloat(164, -1);
    setFloat(168, -1);
    setFloat(200, 1e-39f);
    setFloat(204, 0.0f);
    setFloat(208, -0.0f);
    const Handler handler = handlers[r];
    load(handler, row.words);
    std::string log;
    EXPECT_EQ(run(handler, log), row.result);
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(getFloat(160), 1);  // the commands before the failure ran
    EXPECT_EQ(getFloat(164), row.copiesBefore == 2 ? 2 : -1);
    EXPECT_EQ(getFloat(168), -1);  // nothing after it did
    // The buffer stays usable: the same stream fails the same way again.
    EXPECT_EQ(run(handler, log), row.result);
    EXPECT_EQ(log, row.log);
  }
  std::string log;
  // The handler shows as a signed number.
  EXPECT_EQ(run(0xFFFFF000, log), MatrixFlowResult::kBufferInvalid);
  EXPECT_EQ(log, kInvalidLine + std::string("-4096\n"));
  EXPECT_EQ(run(gone, log), MatrixFlowResult::kBufferInvalid);
}

// The scalar divisor is tested by magnitude: negative divisors, the
// smallest normal float of either sign and not-a-number all divide.
TEST_F(Streams, ScalarDivisionByMagnitude) {
  struct Row {
    float divisor;
    float expected;  // NaN: not-a-number expected
  };
  const Row rows[] = {
      {-2, -3.5f}, {FLT_MIN, 7 / FLT_MIN}, {-FLT_MIN, -7 / FLT_MIN}, {std::nanf(""), std::nanf("")}, {0.5f, 14},
  };
  for (const Row& row : rows) {
    setFloat(0, 7);
    setFloat(4, row.divisor);
    const Handler handler = buffer();
    load(handler, {1004, id(), 0, id(), 4, id(), 8});
    std::string log;
    EXPECT_EQ(run(handler, log), MatrixFlowResult::kOk) << row.divisor;
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(getFloat(8)));
    } else {
      EXPECT_EQ(getFloat(8), row.expected) << row.divisor;
    }
  }
  // Vector division makes no test: (0, 2) gives an infinity and a half.
  setFloat(0, 3);
  setFloat(4, 5);
  setFloat(16, 0);
  setFloat(20, 2);
  const Handler vec2 = buffer();
  load(vec2, {2004, id(), 0, id(), 16, id(), 24});
  std::string log;
  EXPECT_EQ(run(vec2, log), MatrixFlowResult::kOk);
  EXPECT_EQ(getFloat(24), std::numeric_limits<float>::infinity());
  EXPECT_EQ(getFloat(28), 2.5f);
}

// A reference that ends exactly at the block's end is valid.
TEST_F(Streams, ReferencesUpToTheBlocksEnd) {
  const Handler handler = buffer();
  load(handler, {2000, id(), data_.size - 8, id(), 0, 9000, 0, id(), data_.size, id(), data_.size});
  std::string log;
  EXPECT_EQ(run(handler, log), MatrixFlowResult::kOk);
  EXPECT_EQ(getFloat(data_.size - 4), 1);
}

// A stream length that leaves 1 to 3 bytes after the last command: the
// code word there would end past the stream, and past the block too, which
// is sized to end with the stream (a heap block, so that an overread would
// be caught).
TEST_F(Streams, TailsOfOneToThreeBytes) {
  for (uint32_t tail = 1; tail <= 3; ++tail) {
    SCOPED_TRACE(tail);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 32; ++i) {
      const auto one = copy(i, 32 + i);
      words.insert(words.end(), one.begin(), one.end());
    }
    const uint32_t length = static_cast<uint32_t>(4 * words.size()) + tail;
    const Handler handler = buffer(4 + length);
    ASSERT_GT(4 + length, 640u);
    words.push_back(0x03E80000);  // the bytes of the tail, if it were read whole
    load(handler, words, length);
    for (uint32_t i = 0; i < 32; ++i) setFloat(4 * (32 + i), -1);
    std::string log;
    EXPECT_EQ(run(handler, log), MatrixFlowResult::kBufferOverflow);
    EXPECT_EQ(log, kOverflowLine);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(getFloat(4 * (32 + i)), static_cast<float>(i));
  }
}

// Runs nest through command 1 at most 32 deep below the first run: a chain
// of 32 nested runs works, the 33rd is refused with the handler that would
// have opened it, and buffers that run themselves end the same way.
TEST_F(Streams, NestingEndsAtThirtyTwoLevels) {
  struct Row {
    uint32_t chainLength;  // buffers in the chain, the first run included
    MatrixFlowResult result;
  };
  for (const Row& row : {Row{33, MatrixFlowResult::kOk}, Row{34, MatrixFlowResult::kBufferInvalid}}) {
    SCOPED_TRACE(row.chainLength);
    std::vector<Handler> chain;
    for (uint32_t i = 0; i < row.chainLength; ++i) chain.push_back(buffer(64));
    for (uint32_t i = 0; i + 1 < row.chainLength; ++i) load(chain[i], join({{1, chain[i + 1]}, copy(i, 40)}));
    load(chain.back(), copy(1, 63));
    setFloat(4 * 63, -1);
    std::string log;
    EXPECT_EQ(run(chain.front(), log), row.result);
    if (row.result == MatrixFlowResult::kOk) {
      EXPECT_EQ(log, "");
      EXPECT_EQ(getFloat(4 * 63), 1);
      EXPECT_EQ(getFloat(4 * 40), 0);  // the first buffer's copy ran last
    } else {
      EXPECT_EQ(log, kInvalidLine + std::to_string(chain.back()) + "\n");
      EXPECT_EQ(getFloat(4 * 63), -1);
    }
  }

  const Handler self = buffer(64);
  load(self, join({copy(1, 50), {1, self}}));
  std::string log;
  EXPECT_EQ(run(self, log), MatrixFlowResult::kBufferInvalid);
  EXPECT_EQ(log, kInvalidLine + std::to_string(self) + "\n");

  const Handler a = buffer(64);
  const Handler b = buffer(64);
  load(a, {1, b});
  load(b, {1, a});
  EXPECT_EQ(run(a, log), MatrixFlowResult::kBufferInvalid);
  // Run 0 is a; at nesting 32, a names b.
  EXPECT_EQ(log, kInvalidLine + std::to_string(b) + "\n");
  // Both stay usable.
  load(b, copy(2, 51));
  EXPECT_EQ(run(a, log), MatrixFlowResult::kOk);
  EXPECT_EQ(getFloat(4 * 51), 2);
}

// Creation and destruction: a size of 0 gives four zeros; a new buffer is
// zero-filled and runs nothing; a destroyed handler is the next one given
// out, and its block goes back to the allocator.
TEST_F(Streams, CreateAndDestroy) {
  const CreationResult none = context().createMatrixFlowCommandBuffer(0);
  EXPECT_EQ(none.handler, 0u);
  EXPECT_EQ(none.block.size, 0u);
  EXPECT_EQ(none.block.memoryId, 0u);
  EXPECT_EQ(none.block.data, nullptr);

  const size_t blocks = context().memory().liveBlockCount();
  const CreationResult created = context().createMatrixFlowCommandBuffer(100);
  EXPECT_EQ(created.handler, 0x1000u);
  EXPECT_EQ(created.block.size, 100u);
  EXPECT_EQ(context().findMemory(created.block.memoryId), created.block);
  const auto* bytes = static_cast<const uint8_t*>(created.block.data);
  EXPECT_EQ(std::count(bytes, bytes + 100, 0), 100);
  std::string log;
  EXPECT_EQ(run(created.handler, log), MatrixFlowResult::kOk);
  EXPECT_EQ(context().memory().liveBlockCount(), blocks + 1);
  context().destroyMatrixFlowCommandBuffer(created.handler | 0xABC);
  EXPECT_EQ(context().memory().liveBlockCount(), blocks);
  context().destroyMatrixFlowCommandBuffer(created.handler);
  context().destroyMatrixFlowCommandBuffer(0);
  EXPECT_EQ(context().createMatrixFlowCommandBuffer(8).handler, 0x1000u);
  context().destroyMatrixFlowCommandBuffer(0x1000);
  EXPECT_EQ(context().matrixFlowCommandBuffers().bufferCount(), 0u);
}

// A stream length past the block ends the stream at the block's end.
TEST_F(Streams, AStatedLengthPastTheBlockStopsAtItsEnd) {
  const Handler handler = buffer(24);
  load(handler, copy(3, 45), 1000);
  std::string log;
  EXPECT_EQ(run(handler, log), MatrixFlowResult::kOk);
  EXPECT_EQ(getFloat(4 * 45), 3);
  const Handler shorter = buffer(20);
  load(shorter, {1000, id(), 0, id()}, 1000);
  EXPECT_EQ(run(shorter, log), MatrixFlowResult::kBufferOverflow);
}

}  // namespace matrixflow_test
