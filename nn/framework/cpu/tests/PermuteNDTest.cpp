/*
 * Checks the N-dimensional permute copy in two ways. The first test generates strided sources from
 * a fixed seed, permutes each one and streams the inputs and results into a single binary file,
 * which a Python script then checks in one run. The second works a small transpose by hand and
 * then passes bad arguments, which must be refused with the destination unchanged. The binary file
 * is the only link to the script, so the order and width of its fields are a contract between the
 * two.
 */
#include "nn/framework/cpu/PermuteND.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav::cpu {
namespace {

// Turns the runtime element size into the template argument. Sizes other than 1, 2 and 4 take the
// 8-byte path, so callers must pass one of the four tested sizes.
bool permute(int size, void* dst, const void* src, int32_t rank, const int32_t* dims, const int64_t* strides,
             const int32_t* order) {
  switch (size) {
    case 1: return PermuteND<1>(dst, src, rank, dims, strides, order);
    case 2: return PermuteND<2>(dst, src, rank, dims, strides, order);
    case 4: return PermuteND<4>(dst, src, rank, dims, strides, order);
    default: return PermuteND<8>(dst, src, rank, dims, strides, order);
  }
}

// Writes the object's raw bytes in host byte order, with no separators. The width of T is
// therefore part of the file format, which is why sizes are cast to uint32_t before the call.
template <class T>
void put(std::ofstream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Ranks 1 to 8 and every element size, over strided sources (a gap after
// each row, some axes walked backwards in memory order), against numpy.
TEST(PermuteNDTest, EqualsNumpyTransposeCopy) {
  std::mt19937 rng(154);
  vantel::testing::TempDir dir;
  std::ofstream out(dir.file("cases.bin"), std::ios::binary);
  for (const int size : {1, 2, 4, 8}) {
    for (int32_t rank = 1; rank <= 8; ++rank) {
      std::vector<int32_t> dims(static_cast<size_t>(rank));
      // Axes hold 1 to 4 elements up to rank 5 and 1 or 2 above it, so a case has at most 4^5 =
      // 1024 elements.
      for (auto& d : dims) d = 1 + static_cast<int32_t>(rng() % (rank > 5 ? 2 : 4));
      // Strides with padding: each axis steps over the next one's extent plus a gap.
      std::vector<int64_t> strides(static_cast<size_t>(rank));
      int64_t step = 1;
      for (int32_t i = rank - 1; i >= 0; --i) {
        strides[static_cast<size_t>(i)] = step;
        step *= dims[static_cast<size_t>(i)] + static_cast<int64_t>(rng() % 2);
      }
      // The first axis now takes the smallest step. Index pairs may then meet at one offset: dims
      // {4, 2} with strides {1, 2} read offset 2 for both (2, 0) and (0, 1). That is harmless, as
      // the source is only read.
      if (rank >= 2) std::swap(strides[0], strides[static_cast<size_t>(rank - 1)]);
      std::vector<int32_t> order(static_cast<size_t>(rank));
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      // Offset of the farthest element: dims {2, 3} with strides {3, 1} give 1*3 + 2*1 = 5, so the
      // source needs 6 elements.
      int64_t last = 0;
      for (int32_t i = 0; i < rank; ++i) last += (dims[static_cast<size_t>(i)] - 1) * strides[static_cast<size_t>(i)];
      const size_t sourceElements = static_cast<size_t>(last + 1);
      std::vector<uint8_t> source(sourceElements * static_cast<size_t>(size));
      for (auto& b : source) b = static_cast<uint8_t>(rng());
      int64_t count = 1;
      for (const int32_t d : dims) count *= d;
      std::vector<uint8_t> result(static_cast<size_t>(count) * static_cast<size_t>(size));
      ASSERT_TRUE(permute(size, result.data(), source.data(), rank, dims.data(), strides.data(), order.data()));
      put(out, static_cast<uint32_t>(size));
      put(out, static_cast<uint32_t>(rank));
      for (const int32_t d : dims) put(out, d);
      for (const int64_t s : strides) put(out, s);
      for (const int32_t o : order) put(out, o);
      // Gaps make the source length impossible to derive from dims alone, so it is stored. The
      // result length is the product of dims times the element size and is not.
      put(out, static_cast<uint32_t>(source.size()));
      out.write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size()));
      out.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size()));
    }
  }
  // Closing flushes the buffered bytes; the script would otherwise read a truncated file.
  out.close();
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/permute_reference.py", dir.file("cases.bin")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(PermuteNDTest, RefusesBeforeWriting) {
  const float src[6] = {1, 2, 3, 4, 5, 6};
  float dst[6] = {};
  const int32_t dims[2] = {2, 3};
  const int64_t strides[2] = {3, 1};
  const int32_t transpose[2] = {1, 0};
  ASSERT_TRUE(PermuteND<4>(dst, src, 2, dims, strides, transpose));
  EXPECT_EQ(std::vector<float>(dst, dst + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));

  float untouched[6] = {9, 9, 9, 9, 9, 9};
  const int32_t empty[2] = {2, 0};
  const int32_t outside[2] = {2, 0};
  const int64_t flat[2] = {0, 1};
  EXPECT_FALSE(PermuteND<4>(untouched, src, 2, empty, strides, transpose));
  EXPECT_FALSE(PermuteND<4>(untouched, src, 2, dims, strides, outside));
  EXPECT_FALSE(PermuteND<4>(untouched, src, 2, dims, flat, transpose));
  EXPECT_FALSE(PermuteND<4>(untouched, nullptr, 2, dims, strides, transpose));
  EXPECT_EQ(std::vector<float>(untouched, untouched + 6), std::vector<float>(6, 9.0f));
  float one = 0;
  // Rank 0 is a single element: it is copied, and the null dims, strides and order are accepted.
  EXPECT_TRUE(PermuteND<4>(&one, src, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(one, 1.0f);
}

}  // namespace
}  // namespace drav::cpu
