/*
 * Checks how weight arrays are loaded from a byte stream and from an array of ready tensors. A
 * Python script run through numpy writes each stored form together with the values it should
 * decode to, and the tests load those bytes and compare them bit for bit. Loads are sequential:
 * each one starts where the previous one stopped, so the order of calls and the padding consumed
 * matter as much as the values. The failure tests pin the exact diagnostic, the empty result and,
 * where it counts, the stream position left behind.
 */
#include "nn/layers/core/ModelBin.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/testing/NumpyReference.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {


// Writes one weight file with every form, each array's values beside it, and
// each form alone for the cut tests. Counts are chosen so that every padded
// form needs padding.
const char* kWriter = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
def pad4(b): return b + bytes((-len(b)) % 4)
def tag(t): return np.array([t], dtype='<u4').tobytes()
forms = []  # (name, type, n, bytes, float32 values or int8 bytes)
h = rng.standard_normal(3).astype(np.float16)
forms.append(('f16', 0, 3, tag(0x01306B47) + pad4(h.astype('<f2').tobytes()), h.astype(np.float32)))
i8 = rng.integers(-128, 128, 5).astype(np.int8)
forms.append(('i8', 0, 5, tag(0x000D4B38) + pad4(i8.tobytes()), i8))
f = rng.standard_normal(3).astype(np.float32)
forms.append(('f32', 0, 3, tag(0x0002C056) + f.astype('<f4').tobytes(), f))
z = rng.standard_normal(2).astype(np.float32)
forms.append(('zero', 0, 2, bytes(4) + z.astype('<f4').tobytes(), z))
table = rng.standard_normal(256).astype(np.float32)
idx = rng.integers(0, 256, 6).astype(np.uint8)
forms.append(('quant', 0, 6, bytes([1, 0, 0, 0]) + table.astype('<f4').tobytes() + pad4(idx.tobytes()), table[idx]))
r = rng.standard_normal(4).astype(np.float32)
forms.append(('raw', 1, 4, r.astype('<f4').tobytes(), r))
with open(d + '/weights.bin', 'wb') as out:
    for name, t, n, b, v in forms:
        out.write(b)
for name, t, n, b, v in forms:
    open(d + '/' + name + '.bin', 'wb').write(b)
    open(d + '/' + name + '.values', 'wb').write(v.tobytes())
)";

// elem_bytes is the size after loading, not in the file: float16 and table-quantized weights come
// out as 4-byte floats, int8 stays at 1 byte.
struct Form {
  const char* name;
  int type;
  int n;
  size_t elem_bytes;
};
// Kept in the order in which the script appends its forms, because weights.bin is read front to
// back with this table as the guide.
const Form kForms[] = {
    {"f16", 0, 3, 4}, {"i8", 0, 5, 1}, {"f32", 0, 3, 4}, {"zero", 0, 2, 4}, {"quant", 0, 6, 4}, {"raw", 1, 4, 4},
};

// A read-only stdio stream over a private copy of the bytes. The stream reads straight from
// bytes_, so the vector must not change or move its storage while file_ is open.
class File {
 public:
  explicit File(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
    // fmemopen refuses a zero-size buffer; one spare byte past the end is never read.
    bytes_.push_back(0);
    // The spare byte is left out of the length, except for an empty input, where the stream gets
    // that one byte because its size may not be 0.
    file_ = fmemopen(bytes_.data(), bytes_.size() - 1 == 0 ? 1 : bytes_.size() - 1, "rb");
    // With no input the spare byte is consumed here, so the next read finds the end of the stream.
    // position() then starts at 1 instead of 0.
    if (bytes_.size() == 1) fgetc(file_);
  }
  ~File() { fclose(file_); }
  FILE* get() const { return file_; }
  long position() const { return ftell(file_); }

 private:
  std::vector<unsigned char> bytes_;
  FILE* file_;
};

TEST(ModelBinTest, EveryFormEqualsNumpy) {
  test::NumpyReference ref;
  ASSERT_TRUE(ref.run(kWriter));
  File file(ref.read("weights.bin"));
  DataReaderFromStdio reader(file.get());
  // One loader runs through all six arrays. If a form left its padding unread, the next tag would
  // be taken from the wrong offset and every later form would fail.
  ModelBinFromDataReader mb(reader);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const Mat m = mb.load_1d(form.n, form.type);
    ASSERT_FALSE(m.is_empty());
    EXPECT_EQ(m.ndims, 1);
    EXPECT_EQ(m.w, form.n);
    EXPECT_EQ(m.elem_bytes, form.elem_bytes);
    const std::vector<unsigned char> values = ref.read(std::string(form.name) + ".values");
    // The size check comes first, since memcmp below trusts that both buffers hold this many
    // bytes.
    ASSERT_EQ(values.size(), form.n * form.elem_bytes);
    EXPECT_EQ(std::memcmp(m.data, values.data(), values.size()), 0);
  }
  // Every byte was consumed, padding included.
  EXPECT_EQ(fgetc(file.get()), EOF);
}

TEST(ModelBinTest, FileCutInsideEachField) {
  test::DiagnosticCapture capture;
  test::NumpyReference ref;
  ASSERT_TRUE(ref.run(kWriter));
  struct Case {
    const char* form;
    // For tagged forms this is written as 4 tag bytes plus the payload kept; the raw form has no
    // tag.
    size_t keep;  // bytes left in the file
    const char* message;
  };
  // The number in a message is the count of bytes obtained for the field that failed, without the
  // tag or earlier fields. Three float16 values take 6 bytes padded to 8, so a file with all 6
  // still fails; five int8 values are likewise stored as 8. For quant, 1024 bytes of table come
  // before the 6 indexes, which are padded to 8.
  const Case cases[] = {
      {"f32", 2, "ModelBin read flag_struct failed 2\n"},
      {"f32", 0, "ModelBin read flag_struct failed 0\n"},
      {"f16", 4 + 5, "ModelBin read float16_weights failed 5\n"},
      {"f16", 4 + 6, "ModelBin read float16_weights failed 6\n"},  // padding missing
      {"i8", 4 + 7, "ModelBin read int8_weights failed 7\n"},
      {"f32", 4 + 11, "ModelBin read weight_data failed 11\n"},
      {"zero", 4 + 1, "ModelBin read weight_data failed 1\n"},
      {"raw", 15, "ModelBin read weight_data failed 15\n"},
      {"quant", 4 + 1000, "ModelBin read quantization_value failed 1000\n"},
      {"quant", 4 + 1024 + 7, "ModelBin read index_array failed 7\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.form) + " cut at " + std::to_string(k.keep));
    const Form* form = nullptr;
    for (const Form& f : kForms)
      if (std::string(f.name) == k.form) form = &f;
    std::vector<unsigned char> bytes = ref.read(std::string(k.form) + ".bin");
    // Makes sure the case really shortens the file; otherwise the resize would leave it whole or
    // extend it with zeros.
    ASSERT_LT(k.keep, bytes.size());
    bytes.resize(k.keep);
    File file(bytes);
    DataReaderFromStdio reader(file.get());
    ModelBinFromDataReader mb(reader);
    // Drops earlier diagnostics so that the text compared below comes from this load alone.
    capture.clear();
    const Mat m = mb.load_1d(form->n, form->type);
    EXPECT_EQ(capture.take_text(), k.message);
    EXPECT_TRUE(m.is_empty());
    EXPECT_EQ(m.data, nullptr);
  }
}

TEST(ModelBinTest, CountsAndTypes) {
  test::DiagnosticCapture capture;
  // The float32 tag 0x0002C056 in little-endian order, then four payload bytes that no load in
  // this test may consume.
  const unsigned char bytes[] = {0x56, 0xC0, 0x02, 0x00, 1, 2, 3, 4};
  {
    // n = 0: the flag word is read, no payload, an empty result.
    File file(std::vector<unsigned char>(bytes, bytes + 8));
    DataReaderFromStdio reader(file.get());
    ModelBinFromDataReader mb(reader);
    EXPECT_TRUE(mb.load_1d(0, 0).is_empty());
    EXPECT_EQ(file.position(), 4);
    // A negative count reads nothing at all.
    EXPECT_TRUE(mb.load_1d(-5, 0).is_empty());
    EXPECT_TRUE(mb.load_1d(-5, 1).is_empty());
    EXPECT_EQ(file.position(), 4);
    capture.clear();
    // An unknown type is refused before the flag word would be read, so the position stays at 4.
    EXPECT_TRUE(mb.load_1d(1, 2).is_empty());
    EXPECT_EQ(capture.take_text(), "ModelBin load type 2 not implemented\n");
    EXPECT_EQ(file.position(), 4);
  }
}

// A weight file of a few bytes under counts that claim far more: each form
// is refused from the file's size before anything is allocated or read, so
// the file stays where it was.
TEST(ModelBinTest, ClaimedSizesPastTheFileAreRefusedBeforeAllocating) {
  test::DiagnosticCapture capture;
  // These cases go through real files, whose size can be asked for. The fmemopen streams used
  // elsewhere have no file descriptor, and the messages expected there lack the part about bytes
  // asked for.
  vantel::testing::TempDir dir("vorn-modelbin-");
  struct Case {
    const char* why;
    std::vector<unsigned char> bytes;
    int n;
    int type;
    const char* message;
  };
  const std::vector<unsigned char> eight(8, 0);
  // Flag word, a complete table of 256 floats, then only four index bytes. The nonzero first byte
  // selects the quantized form, as in the script.
  std::vector<unsigned char> table(4 + 1024 + 4, 0);
  table[0] = 1;
  // Sizes have to be computed in more than 32 bits: INT_MAX floats are 8589934588 bytes, and 2^30
  // float16 values are 2147483648 bytes, one more than INT_MAX. The first number in each message
  // is what remains after the tag.
  const Case cases[] = {
      {"raw float32", eight, 1 << 28, 1, "ModelBin read weight_data failed 8 (1073741824 bytes asked for)\n"},
      {"tagged float32",
       {0x56, 0xC0, 0x02, 0x00, 1, 2, 3, 4},
       INT_MAX,
       0,
       "ModelBin read weight_data failed 4 (8589934588 bytes asked for)\n"},
      {"float16",
       {0x47, 0x6B, 0x30, 0x01, 1, 2, 3, 4},
       1 << 30,
       0,
       "ModelBin read float16_weights failed 4 (2147483648 bytes asked for)\n"},
      {"int8",
       {0x38, 0x4B, 0x0D, 0x00, 1, 2, 3, 4},
       1 << 30,
       0,
       "ModelBin read int8_weights failed 4 (1073741824 bytes asked for)\n"},
      {"quantization table",
       {1, 0, 0, 0, 1, 2, 3, 4},
       1 << 30,
       0,
       "ModelBin read quantization_value failed 4 (1024 bytes asked for)\n"},
      {"quantization indexes", table, 1 << 30, 0, "ModelBin read index_array failed 4 (1073741824 bytes asked for)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir.file("weights.bin");
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(c.bytes.data(), 1, c.bytes.size(), out);
    fclose(out);
    FILE* in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    {
      DataReaderFromStdio reader(in);
      ModelBinFromDataReader mb(reader);
      capture.clear();
      // Only the tag of a type 0 array has been read by then. That holds for the index case too:
      // its table is complete, yet it is not consumed before the indexes are found to be short.
      const long start = c.type == 0 ? 4 : 0;
      EXPECT_TRUE(mb.load_1d(c.n, c.type).is_empty());
      EXPECT_EQ(capture.take_text(), c.message);
      EXPECT_EQ(ftell(in), start);
    }
    fclose(in);
  }
}

// Extents whose product is negative or past INT_MAX name no array: a wrapped
// product (65536 x 65536 is 0 in 32 bits) would read another count of weights.
TEST(ModelBinTest, ShapesWhoseCountDoesNotFitAreRefused) {
  test::DiagnosticCapture capture;
  // Six elements on purpose: -2 x -3 and -1 x -2 x 3 also multiply to 6, so a check on the product
  // alone would let them through and hand this tensor out.
  Mat weights[1] = {Mat(6, static_cast<size_t>(4), nullptr)};
  struct Case {
    int w, h, c;  // c 0: a 2-D request
    const char* message;
  };
  // 65536 x 32769 is 2147549184, just past INT_MAX, and 2048 x 2048 x 1024 is 2^32, which wraps to
  // 0. The last row is near 2^93, so even a 64-bit product needs a check before the third factor.
  const Case cases[] = {
      {65536, 65536, 0, "ModelBin array of 65536 x 65536 elements does not fit\n"},
      {65536, 32769, 0, "ModelBin array of 65536 x 32769 elements does not fit\n"},
      {-2, -3, 0, "ModelBin array of -2 x -3 elements does not fit\n"},
      {2048, 2048, 1024, "ModelBin array of 2048 x 2048 x 1024 elements does not fit\n"},
      {1, 1, INT_MIN, "ModelBin array of 1 x 1 x -2147483648 elements does not fit\n"},
      {-1, -2, 3, "ModelBin array of -1 x -2 x 3 elements does not fit\n"},
      {INT_MAX, INT_MAX, INT_MAX, "ModelBin array of 2147483647 x 2147483647 x 2147483647 elements does not fit\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ModelBinFromMatArray mb(weights);
    capture.clear();
    EXPECT_TRUE((k.c == 0 ? mb.load_2d(k.w, k.h, 1) : mb.load_3d(k.w, k.h, k.c, 1)).is_empty());
    EXPECT_EQ(capture.take_text(), k.message);
    // Nothing was taken from the source: its first tensor is still next.
    EXPECT_EQ(mb.load_1d(6, 1).data, weights[0].data);
  }
}

// A reader over memory that lends its bytes in place.
class MemoryReader : public DataReader {
 public:
  // Keeps a reference, not a copy: the vector must outlive the reader and also any tensor that
  // borrowed from it.
  explicit MemoryReader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // May return fewer bytes than asked for at the end of the data; the caller detects a cut file by
  // comparing the counts.
  size_t read_bytes(void* buffer, size_t size) const override {
    const size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  // All or nothing: if fewer than size bytes remain it returns 0, leaving both the position and
  // *out alone, so the caller can still fall back to read_bytes.
  size_t borrow_bytes(size_t size, const void** out) const override {
    if (bytes_.size() - pos_ < size) return 0;
    *out = bytes_.data() + pos_;
    pos_ += size;
    return size;
  }
  const unsigned char* base() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  // Mutable because the reader interface is const although each read moves the position.
  mutable size_t pos_ = 0;
};

TEST(ModelBinTest, BorrowedInt8AndFloat32AreViews) {
  test::NumpyReference ref;
  ASSERT_TRUE(ref.run(kWriter));
  const std::vector<unsigned char> bytes = ref.read("weights.bin");
  MemoryReader reader(bytes);
  ModelBinFromDataReader mb(reader);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const Mat m = mb.load_1d(form.n, form.type);
    ASSERT_FALSE(m.is_empty());
    const auto* p = static_cast<const unsigned char*>(m.data);
    const bool inside = p >= reader.base() && p < reader.base() + reader.size();
    // float16 has to be widened and quantized weights looked up in their table, so these two need
    // storage of their own. The other forms are already stored as they are used and can point into
    // the reader's memory.
    const bool view = std::string(form.name) != "f16" && std::string(form.name) != "quant";
    EXPECT_EQ(inside, view);
    EXPECT_EQ(m.refcount == nullptr, view);
    const std::vector<unsigned char> values = ref.read(std::string(form.name) + ".values");
    EXPECT_EQ(std::memcmp(m.data, values.data(), values.size()), 0);
  }
}

TEST(ModelBinTest, FromMatArray) {
  Mat weights[2] = {Mat(12, static_cast<size_t>(4), nullptr), Mat(8, static_cast<size_t>(4), nullptr)};
  {
    ModelBinFromMatArray mb(weights);
    // The count of 99 is ignored: a 1-D load hands out the next tensor as it is, sharing its
    // storage, so callers must check the size themselves.
    const Mat first = mb.load_1d(99, 1);
    EXPECT_EQ(first.data, weights[0].data);
    EXPECT_EQ(*weights[0].refcount, 2);
    const Mat second = mb.load_2d(4, 2, 0);  // 8 elements: a view as 4 x 2
    EXPECT_EQ(second.data, weights[1].data);
    EXPECT_EQ(second.ndims, 2);
  }
  {
    ModelBinFromMatArray mb(weights);
    // The failed reshape still uses up the first tensor. The next load therefore gets the one with
    // 8 elements, which fits 2 x 2 x 2.
    EXPECT_TRUE(mb.load_2d(4, 2, 0).is_empty());  // 8 != 12: the failed reshape
    const Mat second = mb.load_3d(2, 2, 2, 0);
    EXPECT_EQ(second.ndims, 3);
    EXPECT_EQ(second.c, 2);
  }
  ModelBinFromMatArray none(nullptr);
  EXPECT_TRUE(none.load_1d(3, 0).is_empty());
  // Asked twice because a loader that stepped its null pointer forward on the first call would
  // hand out garbage on the second.
  EXPECT_TRUE(none.load_1d(3, 0).is_empty());
}

}  // namespace
}  // namespace vorn
