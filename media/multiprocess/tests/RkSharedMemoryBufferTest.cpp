// Shared-memory blocks between this process and tools/mp_shm_peer, as the
// host and a child use them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/common/RkLog.h"
#include "media/multiprocess/RkMultiProcessErrors.h"
#include "media/multiprocess/RkSharedMemoryBuffer.h"
#include "platform/filemapping/FileMapping.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"

namespace {

// Sets RkSharedMemoryBuffer writers and readers against each other, within this process or across
// to a peer program, and checks result codes, object sizes and the bytes seen through the mapping.
// Most blocks are one repeated byte, so a block is summed up as its first byte, its last byte and
// whether all are equal, in the same form on both sides. Each command to the peer waits for its
// answer line, which fixes the order of writes and reads between the processes. During a test the
// process-wide log goes to a recorder, so its text can be checked too.
class ShmLogRecorder : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::to_string(level) + " " + support::utf16ToUtf8(line));
  }
  // Joins the lines without a separator and returns a copy, so callers search it for substrings
  // without holding the lock.
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RkSharedMemoryBufferTest : public ::testing::Test {
 protected:
  // RkLog gets a bare pointer to a member of the fixture, so TearDown has to clear it before the
  // fixture is destroyed.
  void SetUp() override { RkLog::GetInstance().SetLogCallback(&log_); }
  void TearDown() override { RkLog::GetInstance().SetLogCallback(nullptr); }

  // Shared-memory names are machine-wide: each test keeps its own.
  std::string name(const std::string& suffix) const { return "mptest." + std::to_string(::getpid()) + "." + suffix; }
  static std::u16string wide(const std::string& s) { return support::utf8ToUtf16(s); }
  // Gives the file behind a mapping, so a test can look at the object with stat and access, past
  // the class under test. The object name is appended as it is and has to bring its own leading
  // slash.
  std::string shmPath(const std::string& mappingName) const {
    std::string object;
    platform::filemapping::FileMapping::objectName(mappingName, object);
    return "/dev/shm" + object;
  }

  static std::unique_ptr<vantel::testing::ChildProcess> startPeer(const std::string& role) {
    const char* bin = std::getenv("VANTEL_BIN_DIR");
    return std::make_unique<vantel::testing::ChildProcess>(
        std::vector<std::string>{std::string(bin ? bin : ".") + "/mp_shm_peer", role});
  }
  // The newline ends the command for the peer. A peer that gives no line yields a text that
  // matches no expected answer, so the comparison fails and shows it.
  static std::string ask(vantel::testing::ChildProcess& peer, const std::string& command) {
    peer.write(command + "\n");
    return peer.readLine().value_or("<no answer>");
  }

  // Maps `size` bytes for reading; "null", or "view FIRST LAST SAME" as the peer writes it.
  static std::string readBlock(RkSharedMemoryBuffer& reader, int64_t size, int32_t* result = nullptr) {
    // The result code is stored before the view is tested, because a call can return 0 and still
    // leave the view null. The size must be at least 1, as the first and last bytes are read.
    // Nines followed by sevens give "view 9 7 0".
    platform::filemapping::MappedView view;
    const int32_t r = reader.MapForRead(view, size);
    if (result != nullptr) *result = r;
    if (!view) return "null";
    const auto* b = static_cast<const unsigned char*>(view.data());
    bool same = true;
    for (int64_t i = 1; i < size; ++i) same = same && b[i] == b[0];
    return "view " + std::to_string(b[0]) + " " + std::to_string(b[size - 1]) + " " + (same ? "1" : "0");
  }

  static int32_t writeBlock(RkSharedMemoryBuffer& writer, int64_t size, int value) {
    std::vector<unsigned char> block(static_cast<size_t>(size), static_cast<unsigned char>(value));
    return writer.WriteData(block.data(), size);
  }

  ShmLogRecorder log_;
};

TEST_F(RkSharedMemoryBufferTest, BadModesAndSizesFailAndCreateNothing) {
  const std::string n = name("bad");
  RkSharedMemoryBuffer unset(wide(n), RkSharedMemoryBuffer::MODE_UNSET);
  RkSharedMemoryBuffer writer(wide(n), RkSharedMemoryBuffer::MODE_WRITER);
  RkSharedMemoryBuffer reader(wide(n), RkSharedMemoryBuffer::MODE_READER);
  const char data[4] = {1, 2, 3, 4};
  platform::filemapping::MappedView view;
  // 2^32 has 32 zero low bits, and 2^32 + 100 has 100 in them. Cut to 32 bits, the second would
  // pass for a valid 100-byte request, so both sizes must be refused at full width.
  const int64_t fourGiB = int64_t{1} << 32;
  // The calls run while the array is filled, so all of them are over before the first check, and
  // the later look at /dev/shm covers them together.
  struct Case {
    const char* what;
    int32_t result;
  } cases[] = {
      {"unset: ReCreate", unset.ReCreate(100)},
      {"unset: WriteData", unset.WriteData(data, 4)},
      {"unset: MapForRead", unset.MapForRead(view, 4)},
      {"writer: length 0", writer.WriteData(data, 0)},
      {"writer: negative length", writer.WriteData(data, -1)},
      {"writer: null data", writer.WriteData(nullptr, 4)},
      {"writer: 4 GiB", writer.WriteData(data, fourGiB)},
      {"writer: reading", writer.MapForRead(view, 4)},
      {"reader: size 0", reader.MapForRead(view, 0)},
      {"reader: 4 GiB and 100 bytes", reader.MapForRead(view, fourGiB + 100)},
      {"reader: writing", reader.WriteData(data, 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, kRkErrorSharedMemoryArgument) << c.what;
  EXPECT_FALSE(view);
  EXPECT_NE(::access(shmPath(n).c_str(), F_OK), 0) << "nothing was created";
  // These arguments are valid and just the object is absent, hence a different code from the cases
  // above.
  EXPECT_EQ(reader.MapForRead(view, 4), kRkErrorSharedMemoryCreate) << "a reader never creates";
  EXPECT_NE(log_.all().find("[RkSharedMemoryBuffer]"), std::string::npos) << log_.all();
  EXPECT_NE(log_.all().find("create file mapping failed"), std::string::npos) << log_.all();
}

TEST_F(RkSharedMemoryBufferTest, ASmallerBlockKeepsTheMappingAndItsObject) {
  const std::string n = name("keep");
  RkSharedMemoryBuffer writer(wide(n), RkSharedMemoryBuffer::MODE_WRITER);
  ASSERT_EQ(writeBlock(writer, 200, 7), 0);
  struct stat before {};
  ASSERT_EQ(::stat(shmPath(n).c_str(), &before), 0);
  EXPECT_EQ(before.st_size, 200);
  ASSERT_EQ(writeBlock(writer, 100, 9), 0);
  struct stat after {};
  ASSERT_EQ(::stat(shmPath(n).c_str(), &after), 0);
  // The same inode means that the second write reused the object instead of making a new one under
  // the name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, 200);
  // CurrentSize tells how large the mapping is, not how long the last block was: 200 after a write
  // of 100.
  EXPECT_EQ(writer.CurrentSize(), 200);

  auto peer = startPeer("reader");
  EXPECT_EQ(ask(*peer, "read " + n + " 100"), "read 0 view 9 9 1");
  // Bytes 0 to 99 are now 9 and bytes 100 to 199 still 7, so the first is 9, the last 7 and they
  // are not all equal.
  EXPECT_EQ(ask(*peer, "read " + n + " 200"), "read 0 view 9 7 0") << "the write went to the start";
}

TEST_F(RkSharedMemoryBufferTest, AReaderInAnotherProcessFollowsGrowth) {
  const std::string n = name("grow");
  RkSharedMemoryBuffer writer(wide(n), RkSharedMemoryBuffer::MODE_WRITER);
  auto peer = startPeer("reader");
  ASSERT_EQ(writeBlock(writer, 200, 1), 0);
  EXPECT_EQ(ask(*peer, "read " + n + " 200"), "read 0 view 1 1 1");
  // Growth: 320x240 to 640x480, in small.
  ASSERT_EQ(writeBlock(writer, 800, 2), 0);
  // 800 is four times 200, as 640x480 pixels (307200) are four times 320x240 (76800).
  EXPECT_EQ(writer.CurrentSize(), 800);
  EXPECT_EQ(ask(*peer, "read " + n + " 800"), "read 0 view 2 2 1");
  ASSERT_EQ(writeBlock(writer, 800, 3), 0);
  EXPECT_EQ(ask(*peer, "read " + n + " 800"), "read 0 view 3 3 1") << "every later block crosses";
  // Assigning an empty buffer makes the writer give up its object while the peer is still running;
  // the name must be gone by the next line.
  writer = RkSharedMemoryBuffer();
  EXPECT_NE(::access(shmPath(n).c_str(), F_OK), 0) << "the writer's object goes with it";
}

TEST_F(RkSharedMemoryBufferTest, OurReaderFollowsAWriterInAnotherProcess) {
  const std::string n = name("peerwrites");
  auto peer = startPeer("writer");
  // The reader is made before an object bears the name, so it has to find one at a later
  // MapForRead.
  RkSharedMemoryBuffer reader(wide(n), RkSharedMemoryBuffer::MODE_READER);
  ASSERT_EQ(ask(*peer, "write " + n + " 300 4"), "write 0 300");
  EXPECT_EQ(readBlock(reader, 300), "view 4 4 1");
  // A block larger than the object we have: the name is opened again.
  ASSERT_EQ(ask(*peer, "write " + n + " 600 5"), "write 0 600");
  EXPECT_EQ(readBlock(reader, 600), "view 5 5 1");
  // The reader missed a growth and then sees a smaller block: its old object
  // is no longer the one under the name, so it does not read stale bytes.
  ASSERT_EQ(ask(*peer, "write " + n + " 900 6"), "write 0 900");
  // The answer's second number is the size the writer holds, still 900 after a block of 100. The
  // reader last mapped the 600-byte object, in which 100 bytes would fit, so a size check alone
  // would hand back the old fives instead of eights.
  ASSERT_EQ(ask(*peer, "write " + n + " 100 8"), "write 0 900");
  EXPECT_EQ(readBlock(reader, 100), "view 8 8 1");
}

TEST_F(RkSharedMemoryBufferTest, AnObjectShorterThanTheBlockGivesANullView) {
  const std::string n = name("short");
  auto peer = startPeer("writer");
  ASSERT_EQ(ask(*peer, "write " + n + " 100 1"), "write 0 100");
  RkSharedMemoryBuffer reader(wide(n), RkSharedMemoryBuffer::MODE_READER);
  // Starting at -1 shows that the 0 checked below was written by the call.
  int32_t result = -1;
  EXPECT_EQ(readBlock(reader, 5000, &result), "null");
  EXPECT_EQ(result, 0) << "the failed view shows only as a null view";
  // The same reader is asked again, so a request that was too large must not spoil it for one that
  // fits.
  EXPECT_EQ(readBlock(reader, 100), "view 1 1 1");
}

}  // namespace
