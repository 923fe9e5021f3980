/*
 * Drives a sequential file reader through a table of reads and seeks on a ten-byte file, then
 * through the closed, failed-open and reopened states. The steps share one open file, so each
 * starts at the position the one before it left, and reordering rows changes their expected
 * values.
 */
#include "nn/framework/runtime/InputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"

namespace drav {
namespace {

// One file of the bytes 0..9 read, sought and read to its end, step by step.
TEST(InputStreamTest, ReadsSeeksAndEnd) {
  vantel::testing::TempDir dir("drav-stream-");
  const std::string path = dir.file("ten.bin");
  {
    // The inner scope closes the writer, so the bytes are on file before the reader opens it.
    std::ofstream out(path, std::ios::binary);
    for (char c = 0; c < 10; ++c) out.put(c);
  }
  SequentialInputFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.IsEof()) << "a closed file is at its end";
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.BytesLeft(), 10u);

  enum Op { Read, SeekStart, SeekCurrent };
  struct Step {
    const char* what;
    Op op;
    int64_t amount;
    bool ok;
    std::vector<uint8_t> bytes;  // for reads: what came
    uint64_t left;
    bool eof;
  };
  // End of file is reported after a read that falls short, not when the last byte is read or a
  // seek passes the end. A seek clears it, even a refused one, and a seek before the start fails
  // but leaves the position at 0, with 10 bytes left.
  const Step steps[] = {
      {"read 4", Read, 4, true, {0, 1, 2, 3}, 6, false},
      {"skip 2", SeekCurrent, 2, true, {}, 4, false},
      {"read the last 4", Read, 4, true, {6, 7, 8, 9}, 0, false},
      {"read past the end", Read, 1, false, {}, 0, true},
      {"back to 3 after the end", SeekStart, 3, true, {}, 7, false},
      {"read more than is left", Read, 10, false, {3, 4, 5, 6, 7, 8, 9}, 0, true},
      {"before the start", SeekStart, -1, false, {}, 10, false},
      {"back from 5 to 1", SeekStart, 5, true, {}, 5, false},
      {"back 4", SeekCurrent, -4, true, {}, 9, false},
      {"before the start from here", SeekCurrent, -2, false, {}, 10, false},
      {"past the end", SeekStart, 20, true, {}, 0, false},
      {"read there", Read, 1, false, {}, 0, true},
      {"to the start", SeekStart, 0, true, {}, 10, false},
      {"read 0 bytes", Read, 0, true, {}, 10, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == Read) {
      // The spare byte keeps the buffer non-empty for the read of 0 bytes, and the 99 shows that
      // the count is written on each read, failed ones included.
      std::vector<uint8_t> buffer(static_cast<size_t>(s.amount) + 1, 0xEE);
      size_t read = 99;
      EXPECT_EQ(file.Read(buffer.data(), static_cast<size_t>(s.amount), read), s.ok);
      EXPECT_EQ(read, s.bytes.size());
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(read)), s.bytes);
    } else {
      EXPECT_EQ(file.Seek(s.amount, s.op == SeekCurrent), s.ok);
    }
    EXPECT_EQ(file.BytesLeft(), s.left);
    EXPECT_EQ(file.IsEof(), s.eof);
  }

  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.IsEof());
  uint8_t byte = 0;
  // Starts at 7 so that the 0 below proves a refused read still sets the count.
  size_t read = 7;
  EXPECT_FALSE(file.Read(&byte, 1, read));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(file.Seek(0, false));
  EXPECT_EQ(file.BytesLeft(), 0u);
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_FALSE(file.Open(dir.file("missing.bin").c_str()));
  // Reopened, it starts over.
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.BytesLeft(), 10u);
}

}  // namespace
}  // namespace drav
