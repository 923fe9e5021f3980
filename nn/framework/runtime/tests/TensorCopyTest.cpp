/*
 * Checks the tensor copy routines from two sides. One test has a Python script write records to a
 * temporary file, reads each as a header line followed by labelled lines, runs the copies the
 * header selects and compares the result byte for byte with the expected data in the record. The
 * fields must be read in the order they were written, because the reader takes the next line and
 * never searches for a label. The other test gathers the results of calls that must return false,
 * then covers rank 0.
 */
#include "nn/framework/runtime/TensorCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

// Two hex digits make one byte, so "0aff" gives 0x0a and 0xff. The division drops an odd last
// digit, and std::stoul throws if a pair holds no number.
std::vector<uint8_t> bytesFromHex(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// The value after a record line's label.
std::string recordField(std::istream& in, const std::string& label) {
  std::string line;
  std::getline(in, line);
  // A wrong label records a failure but does not stop the read, so one misplaced line can make the
  // fields after it fail too.
  EXPECT_EQ(line.rfind(label, 0), 0u) << "expected " << label;
  // The extra 1 skips the separator. A line that is just "dims" has 4 characters, and substr(5) on
  // it would throw, hence the size test and the empty result.
  return line.size() > label.size() ? line.substr(label.size() + 1) : std::string();
}

std::vector<int32_t> numbersOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<int32_t> numbers;
  // Reading stops at the end or at the first token that is not an int32_t. Empty text gives an
  // empty vector, which matches rank 0.
  for (int32_t v; in >> v;) numbers.push_back(v);
  return numbers;
}

// Strided views, half and float conversions and channel unpacking, each
// against what numpy made of the same bytes.
TEST(TensorCopyTest, CopiesMatchNumpy) {
  vantel::testing::TempDir dir("drav-copy-");
  const std::string path = dir.file("cases.txt");
  const auto made = test::runReferenceScript("tensor_reference.py", {"cases", path});
  ASSERT_EQ(made.status, 0) << made.describe();
  std::ifstream in(path);
  std::string header;
  int strided = 0;
  int unpacked = 0;
  while (std::getline(in, header)) {
    std::istringstream h(header);
    std::string what;
    h >> what;
    if (what == "strided") {
      uint32_t size = 0;
      int32_t rank = 0;
      int64_t offset = 0;
      std::string kind;
      h >> size >> rank >> offset >> kind;
      const std::vector<int32_t> dims = numbersOf(recordField(in, "dims"));
      const std::vector<int32_t> strides = numbersOf(recordField(in, "strides"));
      const std::vector<uint8_t> base = bytesFromHex(recordField(in, "base"));
      const std::vector<uint8_t> expect = bytesFromHex(recordField(in, "expect"));
      SCOPED_TRACE(header);
      ASSERT_EQ(dims.size(), static_cast<size_t>(rank));
      // The offset counts elements, so it is scaled by the element size to reach the first byte of
      // the view inside the base array.
      const uint8_t* src = base.data() + offset * size;
      // Eight extra bytes of 0xEE follow the dense result. A copy that runs on past its last
      // element changes the first of them.
      std::vector<uint8_t> out(expect.size() + 8, 0xEE);
      ASSERT_TRUE(CopyStrided(out.data(), src, rank, dims.data(), strides.data(), size));
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expect.size()), expect);
      EXPECT_EQ(out[expect.size()], 0xEE) << "written past the dense size";
      if (size == 4 || size == 2) {
        // The buffer still holds the right answer from CopyStrided, so it is overwritten first;
        // otherwise a fixed-size copy that did nothing would pass.
        std::fill(out.begin(), out.end(), 0xEE);
        const bool copied = size == 4 ? CopyStrided32(out.data(), src, rank, dims.data(), strides.data())
                                      : CopyStrided16(out.data(), src, rank, dims.data(), strides.data());
        ASSERT_TRUE(copied);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expect.size()), expect);
      }
      // Records of another kind than "plain" have one more line. It has to be consumed here, or
      // the outer loop would take it for the next header.
      if (kind != "plain") {
        const std::vector<uint8_t> converted = bytesFromHex(recordField(in, "converted"));
        // Sized in bytes from the record, since a conversion changes the element width: a half
        // takes 2 bytes and the float made from it 4.
        std::vector<uint8_t> conv(converted.size());
        if (kind == "f16") {
          ASSERT_TRUE(CopyStridedF16ToF32(reinterpret_cast<float*>(conv.data()), reinterpret_cast<const uint16_t*>(src),
                                          rank, dims.data(), strides.data()));
          EXPECT_EQ(conv, converted) << "widened";
          // The dense forms on numpy's contiguous copy.
          ASSERT_TRUE(CopyDenseF16ToF32(reinterpret_cast<float*>(conv.data()),
                                        reinterpret_cast<const uint16_t*>(expect.data()), rank, dims.data()));
          EXPECT_EQ(conv, converted) << "widened densely";
        } else {
          ASSERT_TRUE(CopyStridedF32ToF16(reinterpret_cast<uint16_t*>(conv.data()), reinterpret_cast<const float*>(src),
                                          rank, dims.data(), strides.data()));
          EXPECT_EQ(conv, converted) << "narrowed";
          ASSERT_TRUE(CopyDenseF32ToF16(reinterpret_cast<uint16_t*>(conv.data()),
                                        reinterpret_cast<const float*>(expect.data()), rank, dims.data()));
          EXPECT_EQ(conv, converted) << "narrowed densely";
        }
      }
      // The expected bytes are already contiguous, so a dense copy of them must reproduce them
      // unchanged.
      std::vector<uint8_t> dense(expect.size());
      ASSERT_TRUE(CopyDense(dense.data(), expect.data(), rank, dims.data(), size));
      EXPECT_EQ(dense, expect);
      ++strided;
    } else if (what == "unpack") {
      std::string form;
      int32_t block = 0, n = 0, c = 0, hh = 0, w = 0;
      uint32_t size = 0;
      h >> form >> block >> n >> c >> hh >> w >> size;
      const std::vector<uint8_t> src = bytesFromHex(recordField(in, "src"));
      const std::vector<uint8_t> expect = bytesFromHex(recordField(in, "expect"));
      SCOPED_TRACE(header);
      std::vector<uint8_t> out(expect.size());
      // Both forms take the same four dims but in the order of their output layout: n, c, h, w for
      // one and n, h, w, c for the other.
      const bool ok = form == "nchw" ? UnpackChannelBlocks(block, out.data(), src.data(), n, c, hh, w, size)
                                     : UnpackChannelBlocksNHWC(block, out.data(), src.data(), n, hh, w, c, size);
      ASSERT_TRUE(ok);
      EXPECT_EQ(out, expect);
      ++unpacked;
    } else {
      FAIL() << "unknown record " << header;
    }
  }
  // The totals, 126 strided and 32 unpacked records, keep a truncated or empty file from passing
  // with nothing compared.
  EXPECT_EQ(strided, 4 * 9 * 3 + 2 * 9);
  EXPECT_EQ(unpacked, 2 * 4 * 4);
}

// What the copies refuse.
TEST(TensorCopyTest, RefusedArguments) {
  uint32_t src[64] = {};
  uint32_t dst[64] = {};
  const int32_t dims[] = {2, 3};
  const int32_t strides[] = {3, 1};
  const int32_t zeroOuter[] = {0, 1};
  const int32_t zeroInner[] = {3, 0};
  const int32_t zeroDim[] = {0, 3};
  // 65536 * 32768 is 2^31, one more than an int32_t can hold. With element size 1 it is the
  // element count that is out of range.
  const int32_t huge[] = {65536, 32768};
  const int32_t hugeStrides[] = {1, 1};
  struct Case {
    const char* what;
    bool result;
  };
  // The calls run while this table is initialised, on the same two buffers; the loop below only
  // looks at the stored results.
  const Case cases[] = {
      {"null destination", CopyStrided(nullptr, src, 2, dims, strides, 4)},
      {"null source", CopyStrided(dst, nullptr, 2, dims, strides, 4)},
      {"negative rank", CopyStrided(dst, src, -1, dims, strides, 4)},
      {"no dims", CopyStrided(dst, src, 2, nullptr, strides, 4)},
      {"no strides", CopyStrided(dst, src, 2, dims, nullptr, 4)},
      {"element size 3", CopyStrided(dst, src, 2, dims, strides, 3)},
      {"element size 5", CopyStrided(dst, src, 2, dims, strides, 5)},
      {"element size 6", CopyStrided(dst, src, 2, dims, strides, 6)},
      {"element size 7", CopyStrided(dst, src, 2, dims, strides, 7)},
      {"outer stride 0", CopyStrided(dst, src, 2, dims, zeroOuter, 4)},
      {"inner stride 0", CopyStrided32(dst, src, 2, dims, zeroInner)},
      {"a zero dim", CopyStrided16(dst, src, 2, zeroDim, strides)},
      {"past 2^31 - 1 elements", CopyStrided(dst, src, 2, huge, hugeStrides, 1)},
      {"dense zero dim", CopyDense(dst, src, 2, zeroDim, 4)},
      {"dense past 2^31 - 1", CopyDense32(dst, src, 2, huge)},
      {"dense element size 0", CopyDense(dst, src, 2, dims, 0)},
      {"dense null", CopyDense16(nullptr, src, 2, dims)},
      {"block 0", UnpackChannelBlocks(0, dst, src, 1, 4, 1, 1, 4)},
      {"element size 6 unpacked", UnpackChannelBlocks(4, dst, src, 1, 4, 1, 1, 6)},
      {"no channels", UnpackChannelBlocksNHWC(4, dst, src, 1, 1, 1, 0, 4)},
  };
  for (const Case& k : cases) EXPECT_FALSE(k.result) << k.what;

  // Rank 0 copies one element, whatever the dims and strides.
  src[0] = 0xA1B2C3D4u;
  // Null dims and strides are refused at rank 2 above but accepted here, because at rank 0 there
  // is nothing to read from them.
  ASSERT_TRUE(CopyStrided(dst, src, 0, nullptr, nullptr, 4));
  EXPECT_EQ(dst[0], 0xA1B2C3D4u);
  ASSERT_TRUE(CopyDense(dst + 1, src, 0, nullptr, 4));
  EXPECT_EQ(dst[1], 0xA1B2C3D4u);
}

}  // namespace
}  // namespace drav
