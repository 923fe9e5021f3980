/*
 * Checks the .npy files written by unpy::SaveTensor, first against a header spelled out byte by
 * byte, then by handing a batch of files to the npy_reference.py script, and last through inputs
 * that must be refused. In the batch test, every saved file gets a .raw companion with the source
 * bytes and one manifest row tying the two together; the script runs once, after the manifest is
 * closed. Tensor::SaveToNpy is exercised on an allocated tensor and on one without storage. Each
 * test works in its own temporary folder.
 */
#include "nn/framework/runtime/NpyWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

// Binary mode keeps zero bytes and newlines as they are. A file that can't be opened gives an
// empty string, so a missing output shows up as a failed comparison in the caller.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Accepts a null pointer when the byte count is 0, which the zero-dim case uses to create an empty
// companion file.
void writeRaw(const std::string& path, const void* data, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

TEST(NpyWriterTest, HeaderOfATwoByThreeFloatTensor) {
  vantel::testing::TempDir dir("drav-npy-");
  const float values[6] = {1, 2, 3, 4, 5, 6};
  const int32_t dims[2] = {2, 3};
  ASSERT_TRUE(unpy::SaveTensor(values, dir.file("a.npy").c_str(), 2, dims, nullptr, StorageDataKind::Fp32));
  const std::string bytes = fileText(dir.file("a.npy"));
  const std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (2L, 3L), }";
  ASSERT_EQ(header.size(), 61u);
  // The explicit length 10 is needed because the literal contains zero bytes, which would
  // otherwise end the string early. The length field 0x46 is 70: 61 characters of dictionary, 8
  // spaces of padding and the newline. With the 10 bytes in front, the data starts at 80, a
  // multiple of 16.
  const std::string expected = std::string("\x93NUMPY\x01\x00\x46\x00", 10) + header + std::string(8, ' ') + "\n" +
                               std::string(reinterpret_cast<const char*>(values), sizeof values);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 80u + 24u);

  // One dim: "5L,"; one-byte elements carry no byte order.
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  const int32_t fiveDims[1] = {5};
  ASSERT_TRUE(unpy::SaveTensor(five, dir.file("b.npy").c_str(), 1, fiveDims, nullptr, StorageDataKind::U8));
  // Skips the 10 bytes before the dictionary and takes its 58 characters: three fewer than above,
  // since "(5L,)" replaces "(2L, 3L)".
  EXPECT_EQ(fileText(dir.file("b.npy")).substr(10, 58), "{'descr': '|u1', 'fortran_order': False, 'shape': (5L,), }");
  EXPECT_EQ(GetDumpFolder(), "./");
}

// Every storable kind at ranks 0 to 8, a strided source and a zero dim:
// numpy loads each as written.
TEST(NpyWriterTest, NumpyLoadsEveryKindAndRank) {
  vantel::testing::TempDir dir("drav-npy-");
  std::ofstream manifest(dir.file("manifest.txt"));
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(107);
  const struct {
    StorageDataKind kind;
    const char* dtype;
  } kinds[] = {
      {StorageDataKind::U8, "<u1"},   {StorageDataKind::U16, "<u2"},  {StorageDataKind::U32, "<u4"},
      {StorageDataKind::U64, "<u8"},  {StorageDataKind::S8, "<i1"},   {StorageDataKind::S16, "<i2"},
      {StorageDataKind::S32, "<i4"},  {StorageDataKind::S64, "<i8"},  {StorageDataKind::Fp16, "<f2"},
      {StorageDataKind::Fp32, "<f4"}, {StorageDataKind::Fp64, "<f8"},
  };
  int files = 0;
  for (const auto& k : kinds) {
    // Rank 0 leaves the count at 1, so a scalar still writes one element.
    for (int32_t rank = 0; rank <= 8; ++rank) {
      std::vector<int32_t> dims;
      std::string shape;
      size_t count = 1;
      for (int32_t i = 0; i < rank; ++i) {
        // Dims cycle through 1 to 3 and start differently by rank, which keeps files small: rank 2
        // gives 3,1 and rank 8 gives 3,1,2,3,1,2,3,1, or 108 elements.
        dims.push_back(1 + (i + rank) % 3);
        count *= static_cast<size_t>(dims.back());
        shape += (i ? "," : "") + std::to_string(dims.back());
      }
      const size_t bytes = count * GetDataKindSize(k.kind);
      std::vector<uint8_t> data(bytes);
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
      const std::string name = dir.file(std::string(GetDataKindName(k.kind)) + "_" + std::to_string(rank));
      ASSERT_TRUE(unpy::SaveTensor(data.data(), (name + ".npy").c_str(), rank, dims.data(), nullptr, k.kind));
      writeRaw(name + ".raw", data.data(), bytes);
      // Columns are separated by spaces, so a scalar's empty shape is written as "-" to keep the
      // column present.
      manifest << name << ".npy " << k.dtype << ' ' << (rank ? shape : "-") << " dense " << name << ".raw\n";
      ++files;
    }
  }
  // A strided view: rows 1 and 3 of a 4 x 6 float block, every other
  // column from the last backwards.
  std::vector<float> base(24);
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<float>(i) * 0.5f;
  const int32_t viewDims[2] = {2, 3};
  // Strides count elements, not bytes: 12 skips two rows of 6, and -2 steps two columns back. From
  // offset 11 (row 1, column 5) the view visits elements 11, 9, 7, then 23, 21, 19, so the first
  // value saved is 5.5.
  const int32_t viewStrides[2] = {12, -2};
  const int32_t offset = 6 + 5;
  ASSERT_TRUE(unpy::SaveTensor(base.data() + offset, dir.file("strided.npy").c_str(), 2, viewDims, viewStrides,
                               StorageDataKind::Fp32));
  // The companion holds the whole 24-element block rather than the view, which is why the manifest
  // row also carries the offset and both strides.
  writeRaw(dir.file("strided.raw"), base.data(), base.size() * sizeof(float));
  manifest << dir.file("strided.npy") << " <f4 2,3 strided " << dir.file("strided.raw") << ' ' << offset << " 12 -2\n";
  // A zero dim: the header alone, the shape intact.
  const int32_t empty[3] = {3, 0, 2};
  ASSERT_TRUE(unpy::SaveTensor(base.data(), dir.file("empty.npy").c_str(), 3, empty, nullptr, StorageDataKind::S16));
  writeRaw(dir.file("empty.raw"), nullptr, 0);
  manifest << dir.file("empty.npy") << " <i2 3,0,2 dense " << dir.file("empty.raw") << '\n';
  // A tensor saves its own view of its storage.
  CpuBufferTensor tensor;
  ASSERT_TRUE(tensor.Allocate(GetCpuDevice(), TensorShape{3, 2}, StorageDataKind::S32, {0, 0, 0}, 64));
  for (int i = 0; i < 6; ++i) reinterpret_cast<int32_t*>(tensor.Data())[i] = -i * 1000;
  ASSERT_TRUE(tensor.SaveToNpy(dir.file("tensor.npy").c_str()));
  writeRaw(dir.file("tensor.raw"), tensor.Data(), 24);
  manifest << dir.file("tensor.npy") << " <i4 3,2 dense " << dir.file("tensor.raw") << '\n';
  // Flushes the buffered rows to disk; without it the script could read a cut or empty manifest.
  manifest.close();
  // 11 kinds times 9 ranks; the strided, empty and tensor files are not counted.
  EXPECT_EQ(files, 99);

  const auto check = test::runReferenceScript("npy_reference.py", {dir.file("manifest.txt")});
  EXPECT_EQ(check.status, 0) << check.describe();
  EXPECT_EQ(fileText(dir.file("empty.npy")).size(), 80u) << "the header alone";
}

// Each failure writes its one ERROR line and nothing else.
TEST(NpyWriterTest, EachFailureLogsOneLine) {
  vantel::testing::TempDir dir("drav-npy-");
  const std::string good = dir.file("x.npy");
  const float values[6] = {};
  const int32_t dims[2] = {2, 3};
  const int32_t negative[2] = {2, -3};
  const int32_t tooMany[2] = {65536, 65536};
  // 2^30 elements still fit an int32_t, but at 8 bytes each they make 2^33 bytes, so this case
  // reaches the limit through the byte size. The pair above has 2^32 elements already.
  const int32_t tooManyBytes[2] = {32768, 32768};
  const int32_t zeroStrides[2] = {3, 0};
  // A single element in 20000 dims: at about four characters per dim ("1L, ") the shape text takes
  // some 80000 characters, more than the header's two-byte length field can express (65535).
  const std::vector<int32_t> ones(20000, 1);
  struct Case {
    std::string message;
    const void* data;
    std::string file;
    int32_t rank;
    const int32_t* dims;
    const int32_t* strides;
    StorageDataKind kind;
  };
  // Rows with null data expect a size or shape message, so those checks have to come before the
  // source is read.
  const Case cases[] = {
      {"Empty tensor", values, good, -1, dims, nullptr, StorageDataKind::Fp32},
      {"Empty filename", values, "", 2, dims, nullptr, StorageDataKind::Fp32},
      {"Illegal data kind", values, good, 2, dims, nullptr, StorageDataKind::AnyFloat},
      {"Illegal data kind", values, good, 2, dims, nullptr, StorageDataKind{13}},
      {"Illegal tensor", values, good, 2, negative, nullptr, StorageDataKind::Fp32},
      {"Tensor is too big", nullptr, good, 2, tooMany, nullptr, StorageDataKind::U8},
      {"Tensor is too big", nullptr, good, 2, tooManyBytes, nullptr, StorageDataKind::Fp64},
      {"CopyTensor failed", values, good, 2, dims, zeroStrides, StorageDataKind::Fp32},
      {"Shape is too large", nullptr, good, static_cast<int32_t>(ones.size()), ones.data(), nullptr,
       StorageDataKind::U8},
      // The file and the system's reason are named.
      {"Failed to open for write " + dir.file("missing/x.npy") + ": No such file or directory", values,
       dir.file("missing/x.npy"), 2, dims, nullptr, StorageDataKind::Fp32},
      {"Failed to write file header to /dev/full: No space left on device", values, "/dev/full", 2, dims, nullptr,
       StorageDataKind::Fp32},
  };
  for (const Case& k : cases) {
    testing::ScopedLogCapture capture;
    // An empty name in the table stands for a null file name in the call.
    const char* file = k.file.empty() ? nullptr : k.file.c_str();
    EXPECT_FALSE(unpy::SaveTensor(k.data, file, k.rank, k.dims, k.strides, k.kind)) << k.message;
    // Compares the complete capture at every level, so an additional warning or a second error
    // fails the case too.
    EXPECT_EQ(capture.lines(), (std::vector<testing::CapturedLine>{
                                   {logging::LogLevel::Error, std::string("[unpy::SaveTensor] ") + k.message}}));
  }
  // Data cut by a file-size limit: a child process under RLIMIT_FSIZE.
  const auto child = test::runRuntimeChild({"dump-fsize", dir.file("cut.npy")});
  EXPECT_EQ(child.status, 0) << child.describe();
  EXPECT_EQ(child.err,
            "[ERROR  ] [unpy::SaveTensor] Failed to write file data to " + dir.file("cut.npy") + ": File too large\n");

  // A tensor with elements but no storage has nothing to write.
  testing::ScopedLogCapture capture;
  CpuBufferTensor unallocated;
  unallocated.mShape = TensorShape{2};
  unallocated.mDataKind = StorageDataKind::Fp32;
  // Unlike the failures above, this one is reported by the return value alone, with no log line.
  EXPECT_FALSE(unallocated.SaveToNpy(good.c_str()));
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace drav
