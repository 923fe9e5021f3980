// The data-movement loops run by hand: Pad's dedicated and generic loops
// side by side and against a per-element formula, the Crop windows, and
// the parallel loop Concat runs on the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "nn/framework/cpu/KerCrop.h"
#include "nn/framework/cpu/KerPad.h"
#include "nn/framework/cpu/PadLoops.h"
#include "nn/framework/cpu/ParallelFor.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/ThreadPool.h"

namespace drav::test {
namespace {

using D = StorageDataKind;
using namespace drav::cpu;
// These numbers go straight to the pad loops as the mode, so they cannot be renumbered here; 2 is
// not a free spare but a value the refusal test expects to fail.
constexpr uint32_t kConstant = 0, kEdge = 1, kReflect = 4;

// The bytes are copied as they are, so T must have the width of the given kind and the values must
// fit the shape. An empty list leaves the contents unset, which suits outputs. The check is an
// EXPECT because ASSERT needs a function returning void.
template <class T>
CpuBufferTensor tensorOf(D kind, const TensorShape& shape, const std::vector<T>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, kind, TensorLayoutParams{0, 0, 0}, 64));
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * sizeof(T));
  return t;
}

template <class T>
std::vector<T> movedValues(const CpuBufferTensor& t) {
  // The count comes from the shape and the width from T, so a T wider than the tensor's elements
  // would read past its data.
  std::vector<T> v(static_cast<size_t>(t.mShape.Count(0)));
  std::memcpy(v.data(), t.Data(), v.size() * sizeof(T));
  return v;
}

// The padded tensor element by element, straight from the mode's rule.
std::vector<int32_t> padByFormula(uint32_t mode, const PadGeometry& g, const std::vector<int32_t>& in, int32_t c) {
  int64_t total = 1;
  for (int32_t i = 0; i < g.rank; ++i) total *= g.out[i];
  std::vector<int32_t> out(static_cast<size_t>(total));
  // Each flat output index is split into coordinates from the innermost dim outwards, and the
  // matching input index is built up on the way. For input 1, 2, 3 with two pads on each side, e =
  // 0 gives i = -2: edge clamps it to 0 and reads 1, reflect turns it into 2 and reads 3.
  for (int64_t e = 0; e < total; ++e) {
    int64_t rest = e;
    int64_t src = 0;
    int64_t stride = 1;
    bool outside = false;
    for (int32_t k = g.rank - 1; k >= 0; --k) {
      int64_t i = rest % g.out[k] - g.before[k];
      rest /= g.out[k];
      const int64_t n = g.in[k];
      if (i < 0 || i >= n) {
        outside = true;
        if (mode == kEdge) i = std::clamp<int64_t>(i, 0, n - 1);
        // One fold about the first or last element, which is itself not repeated. It lands inside
        // only while the pad is at most n - 1: with n = 3, i = 4 becomes 0, but i = -3 would
        // become 3.
        if (mode == kReflect) i = i < 0 ? -i : 2 * (n - 1) - i;
      }
      src += i * stride;
      stride *= n;
    }
    // In constant mode src may lie outside the input, since i was not moved back; the condition
    // keeps it from being used as an index.
    out[static_cast<size_t>(e)] = mode == kConstant && outside ? c : in[static_cast<size_t>(src)];
  }
  return out;
}

TEST(PadLoopsTest, SpecimenRowsOfEachMode) {
  const std::vector<int32_t> row = {1, 2, 3};
  const struct {
    uint32_t mode;
    std::vector<int32_t> want;
  } rows[] = {{kConstant, {0, 0, 1, 2, 3, 0, 0}}, {kEdge, {1, 1, 1, 2, 3, 3, 3}}, {kReflect, {3, 2, 1, 2, 3, 2, 1}}};
  for (const auto& r : rows) {
    CpuBufferTensor in = tensorOf<int32_t>(D::S32, {3}, row);
    CpuBufferTensor out = tensorOf<int32_t>(D::S32, {7}, {});
    const int64_t b[] = {2}, e[] = {2};
    ASSERT_TRUE(PadTensor(r.mode, out, in, b, e, 1, 0.0f, 0)) << r.mode;
    EXPECT_EQ(movedValues<int32_t>(out), r.want) << r.mode;
  }
  // Rank 2 runs the generic loop, rank 3 the nested one: the same rows.
  const std::vector<int32_t> rows3 = {0, 1, 10, 11, 20, 21};
  // Input rows 2, 1, 0, 1, 2, 1, 0: two mirrored rows on each side of the three original ones. The
  // columns have no pads and keep their order.
  const std::vector<int32_t> mirrored = {20, 21, 10, 11, 0, 1, 10, 11, 20, 21, 10, 11, 0, 1};
  // The leading dim of 1 has no pads, so it changes the rank and with it the loop, but not the
  // expected data.
  for (const TensorShape& shape : {TensorShape{3, 2}, TensorShape{1, 3, 2}}) {
    const bool three = shape.Dim() == 3;
    CpuBufferTensor in = tensorOf<int32_t>(D::S32, shape, rows3);
    CpuBufferTensor out = tensorOf<int32_t>(D::S32, three ? TensorShape{1, 7, 2} : TensorShape{7, 2}, {});
    const int64_t b2[] = {2, 0}, b3[] = {0, 2, 0};
    ASSERT_TRUE(PadTensor(kReflect, out, in, three ? b3 : b2, three ? b3 : b2, shape.Dim(), 0.0f, 0));
    EXPECT_EQ(movedValues<int32_t>(out), mirrored) << shape.Dim();
  }
}

// Random shapes, pads and modes: at ranks 3 to 5 both loops must give the
// formula's answer; the generic loop alone covers 1, 2 and 6 to 8.
TEST(PadLoopsTest, DedicatedAndGenericLoopsAgree) {
  // The fixed seed makes each run draw the same shapes and pads, so a failing round can be
  // repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 120; ++round) {
    PadGeometry g;
    g.rank = 1 + round % 8;
    // The rank changes every round and the mode every eight, so 24 rounds meet each pairing of 8
    // ranks and 3 modes once, and 120 rounds meet it five times with fresh sizes.
    const uint32_t mode = std::vector<uint32_t>{kConstant, kEdge, kReflect}[static_cast<size_t>(round / 8 % 3)];
    int64_t total = 1;
    int64_t after[MaxTensorDim] = {};
    for (int32_t i = 0; i < g.rank; ++i) {
      // Smaller dims above rank 5 hold the size down: at rank 8 an output dim is at most 2 + 2 + 2
      // = 6, which still makes up to 6^8 = 1679616 elements.
      g.in[i] = 1 + static_cast<int64_t>(rng() % (g.rank > 5 ? 2 : 4));
      // Reflection can reach at most n - 1 elements, so a dim of 1 gets no pads in that mode.
      const int64_t limit = mode == kReflect ? g.in[i] - 1 : 2;
      g.before[i] = limit > 0 ? static_cast<int64_t>(rng() % (limit + 1)) : 0;
      after[i] = limit > 0 ? static_cast<int64_t>(rng() % (limit + 1)) : 0;
      g.out[i] = g.in[i] + g.before[i] + after[i];
      total *= g.in[i];
    }
    std::vector<int32_t> in(static_cast<size_t>(total));
    // Numbering from 1 makes the input values distinct, so reading a wrong source element shows
    // up; the constant -9 is not among them.
    std::iota(in.begin(), in.end(), 1);
    const std::vector<int32_t> want = padByFormula(mode, g, in, -9);
    // An element that the loop fails to write keeps this 77.
    std::vector<int32_t> generic(want.size(), 77);
    ASSERT_TRUE(PadGeneric<int32_t>(mode, g, in.data(), generic.data(), -9));
    EXPECT_EQ(generic, want) << "generic, rank " << g.rank << " mode " << mode;
    if (g.rank >= 3 && g.rank <= 5) {
      std::vector<int32_t> nested(want.size(), 77);
      ASSERT_TRUE(PadNested<int32_t>(mode, g, in.data(), nested.data(), -9));
      EXPECT_EQ(nested, want) << "nested, rank " << g.rank << " mode " << mode;
    }
  }
}

TEST(PadLoopsTest, ConstantsAtTheElementWidthAndRefusals) {
  CpuBufferTensor in = tensorOf<uint16_t>(D::Fp16, {1, 1, 1}, {Float32ToFloat16(2.0f)});
  CpuBufferTensor out = tensorOf<uint16_t>(D::Fp16, {1, 1, 3}, {});
  const int64_t b[] = {0, 0, 1}, e[] = {0, 0, 1}, z[] = {0, 0, 0};
  // The fp16 output takes its constant from the float argument, converted to half precision; the
  // s8 case below takes it from the integer argument.
  ASSERT_TRUE(PadTensor(kConstant, out, in, b, e, 3, -1.5f, 0));
  EXPECT_EQ(movedValues<uint16_t>(out),
            (std::vector<uint16_t>{Float32ToFloat16(-1.5f), Float32ToFloat16(2.0f), Float32ToFloat16(-1.5f)}));
  CpuBufferTensor s8in = tensorOf<int8_t>(D::S8, {1}, {5});
  CpuBufferTensor s8out = tensorOf<int8_t>(D::S8, {2}, {});
  const int64_t one[] = {1}, none[] = {0};
  // 0x1FF keeps its low byte 0xFF, which reads as -1 in int8.
  ASSERT_TRUE(PadTensor(kConstant, s8out, s8in, one, none, 1, 0.0f, 0x1FF));
  EXPECT_EQ(movedValues<int8_t>(s8out), (std::vector<int8_t>{-1, 5})) << "the constant truncated to 8 bits";

  CpuBufferTensor u8in = tensorOf<uint8_t>(D::U8, {3}, {1, 2, 3});
  CpuBufferTensor u8out = tensorOf<uint8_t>(D::U8, {3}, {9, 9, 9});
  // u8 is as wide as the s8 accepted above and the geometry fits, so the refusal goes by data kind
  // and not by element width.
  EXPECT_FALSE(PadTensor(kConstant, u8out, u8in, none, none, 1, 0.0f, 0)) << "u8 is not served";

  // Pads that would read outside the input: nothing is written.
  CpuBufferTensor x = tensorOf<int32_t>(D::S32, {3}, {1, 2, 3});
  CpuBufferTensor y = tensorOf<int32_t>(D::S32, {3}, {7, 7, 7});
  const int64_t minus[] = {-1}, plus[] = {1}, three[] = {3}, zero[] = {0};
  // 3 - 1 + 1 = 3 agrees with the output dim, so the size check alone would let this through; the
  // negative pad itself has to be refused.
  EXPECT_FALSE(PadTensor(kConstant, y, x, minus, plus, 1, 0.0f, 0));
  CpuBufferTensor y6 = tensorOf<int32_t>(D::S32, {6}, {7, 7, 7, 7, 7, 7});
  // Here too the sizes agree, 3 + 3 = 6, but three reflected elements would need an input of at
  // least four.
  EXPECT_FALSE(PadTensor(kReflect, y6, x, three, zero, 1, 0.0f, 0));
  EXPECT_EQ(movedValues<int32_t>(y6), (std::vector<int32_t>(6, 7)));
  EXPECT_FALSE(PadTensor(kConstant, y, x, one, z, 1, 0.0f, 0)) << "out dim unlike in + pads";
  EXPECT_FALSE(PadTensor(2, y, x, zero, zero, 1, 0.0f, 0)) << "mode 2";
}

TEST(CropKernelTest, WindowsByAxisAndSpatial) {
  std::vector<int32_t> values(64 * 3);
  std::iota(values.begin(), values.end(), 0);
  const CpuBufferTensor in = tensorOf<int32_t>(D::S32, {1, 3, 8, 8}, values);
  // Each input value equals its own flat index, so an expected value states which coordinates were
  // read.
  auto element = [](int32_t c, int32_t y, int32_t x) { return c * 64 + y * 8 + x; };
  CpuBufferTensor out = tensorOf<int32_t>(D::S32, {1, 3, 4, 4}, {});
  // The offset list carries its count first: two offsets, 2 for rows and 3 for columns. The window
  // size comes from the output's shape, so the last element of the first 4 x 4 plane comes from
  // row 2 + 3 = 5 and column 3 + 3 = 6.
  ASSERT_TRUE(CropByAxis(out, in, 2, {2, {2, 3}}));
  std::vector<int32_t> got = movedValues<int32_t>(out);
  EXPECT_EQ(got[0], element(0, 2, 3));
  EXPECT_EQ(got[15], element(0, 5, 6));
  EXPECT_EQ(got[47], element(2, 5, 6));
  // Axis -2 of rank 4 is axis 2 again, and a single offset serves both cropped dims: output
  // element 5 is row 1, column 1, read from (3, 3).
  ASSERT_TRUE(CropByAxis(out, in, -2, {1, {2}}));
  EXPECT_EQ(movedValues<int32_t>(out)[5], element(0, 3, 3));
  EXPECT_FALSE(CropByAxis(out, in, 2, {3, {1, 2, 3}})) << "three offsets from axis 2 of 4";
  EXPECT_FALSE(CropByAxis(out, in, 2, {2, {2, 5}})) << "columns 5 to 8 leave the input";
  EXPECT_FALSE(CropByAxis(out, in, 2, {1, {-1}})) << "a negative offset";

  // Channels first: height and width cropped, offsets (1) for both.
  ASSERT_TRUE(CropSpatial(out, in, {1, {1}}, false));
  EXPECT_EQ(movedValues<int32_t>(out)[16], element(1, 1, 1));
  EXPECT_FALSE(CropSpatial(out, in, {2, {5, 0}}, false)) << "height offset + 4 > 8";
  // Channels last: the same window of the NHWC copy.
  std::vector<int32_t> nhwc(values.size());
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) nhwc[static_cast<size_t>((y * 8 + x) * 3 + c)] = element(c, y, x);
    }
  }
  const CpuBufferTensor inLast = tensorOf<int32_t>(D::S32, {1, 8, 8, 3}, nhwc);
  CpuBufferTensor outLast = tensorOf<int32_t>(D::S32, {1, 4, 4, 3}, {});
  ASSERT_TRUE(CropSpatial(outLast, inLast, {2, {2, 3}}, true));
  got = movedValues<int32_t>(outLast);
  EXPECT_EQ(got[0], element(0, 2, 3));
  // Row 1, column 2, channel 1 of the output, so with offsets 2 and 3 it comes from row 3 and
  // column 5.
  EXPECT_EQ(got[(1 * 4 + 2) * 3 + 1], element(1, 3, 5));

  // The window 1 + 2 fits into 4, so only the element width is left as a ground for refusing.
  const CpuBufferTensor wide = tensorOf<int64_t>(D::S64, {4}, {1, 2, 3, 4});
  CpuBufferTensor wideOut = tensorOf<int64_t>(D::S64, {2}, {});
  EXPECT_FALSE(CropByAxis(wideOut, wide, 0, {1, {1}})) << "8-byte elements are not handled";
}

// 1 to 8 participants on a pool of 7 workers: every index of the grid runs
// exactly once, also when the count does not divide among them.
TEST(ParallelForTest, EveryIndexOnceForOneToEightParticipants) {
  ThreadPool pool(7);
  // The calling thread counts as a participant beside the seven workers.
  ASSERT_EQ(ConcurrencyOf(&pool), 8);
  // The last two grids hold the edge cases: three iterations, fewer than most of the thread counts
  // tried, and an empty range that must not call the body at all.
  const struct {
    int32_t mode, chunk, begin, end, step;
  } grids[] = {{0, 0, 0, 101, 1}, {0, 0, 5, 64, 3}, {1, 0, 0, 37, 1}, {1, 7, -20, 20, 2},
               {2, 5, 0, 53, 1},  {2, 0, 0, 9, 1},  {0, 0, 0, 3, 1},  {0, 0, 4, 4, 1}};
  for (int32_t threads = 1; threads <= 8; ++threads) {
    for (const auto& g : grids) {
      // Slots are shifted by begin because one grid starts at -20. The extra slot keeps the vector
      // non-empty when begin equals end.
      std::vector<std::atomic<int32_t>> hits(static_cast<size_t>(g.end - g.begin + 1));
      std::mutex mutex;
      std::set<int32_t> workers;
      ParallelFor(&pool, threads, g.mode, g.chunk, g.begin, g.end, g.step, [&](int32_t i) {
        hits[static_cast<size_t>(i - g.begin)].fetch_add(1);
        // The body runs on several threads at once. The counters are atomic, but the set is not,
        // so its insert needs the lock.
        std::lock_guard<std::mutex> lock(mutex);
        workers.insert(*GetWorkerIndexSlot());
      });
      for (int32_t i = g.begin; i < g.end; ++i) {
        const int32_t want = (i - g.begin) % g.step == 0 ? 1 : 0;
        ASSERT_EQ(hits[static_cast<size_t>(i - g.begin)].load(), want)
            << "index " << i << " with " << threads << " threads, step " << g.step;
      }
      // Only the range is checked: with three iterations and eight threads, not every participant
      // can receive work.
      for (const int32_t w : workers) EXPECT_TRUE(w >= 0 && w < threads) << w;
    }
  }
  // A worker counts its task finished only after the task has returned, and
  // so after the participant's signal that ParallelFor waits for: the count
  // may still be above 0 when the call returns, and must come back to 0.
  while (pool.IncompleteTaskCount() != 0) std::this_thread::yield();
  EXPECT_EQ(pool.IncompleteTaskCount(), 0);
}

TEST(ParallelForTest, InlineWithoutAPool) {
  std::vector<int32_t> order;
  // The unguarded push_back and the expected order rely on the loop staying on the calling thread,
  // although four threads are asked for.
  ParallelFor(nullptr, 4, 0, 0, 0, 5, 2, [&](int32_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(*GetWorkerIndexSlot(), 0);
}

}  // namespace
}  // namespace drav::test
