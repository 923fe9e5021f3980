#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/FileProblem.h"
#include "support/UniqueFd.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::TempDir;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good());
}

// Regular files up to the bound come back byte for byte; one byte more, a
// folder or a missing file come back as the reason, never as content.
TEST(SupportWholeFile, RegularFilesWithinTheBoundAndTheReasonOtherwise) {
  const TempDir dir;
  std::string bytes(1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeFile(dir.file("data"), bytes);
  writeFile(dir.file("empty"), "");
  std::string problem;
  EXPECT_EQ(support::readWholeFile(dir.file("data"), 1000, problem), bytes);
  EXPECT_EQ(support::readWholeFile(dir.file("empty"), 0, problem), "");
  EXPECT_EQ(support::readWholeFile(dir.file("data"), 999, problem), std::nullopt);
  EXPECT_EQ(problem, "larger than 999 bytes");
  EXPECT_EQ(support::readWholeFile(dir.path(), 1000, problem), std::nullopt);
  EXPECT_EQ(problem, std::strerror(EISDIR));
  EXPECT_EQ(support::readWholeFile(dir.file("missing"), 1000, problem), std::nullopt);
  EXPECT_EQ(problem, std::strerror(ENOENT));
}

// A device that never ends is read to one piece past the bound, not whole.
TEST(SupportWholeFile, EndlessDevicesStopAtTheBound) {
  std::string problem;
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    EXPECT_EQ(support::readWholeFile(device, 300000, problem), std::nullopt) << device;
    EXPECT_EQ(problem, "larger than 300000 bytes") << device;
  }
  EXPECT_EQ(support::readWholeFile("/dev/null", 10, problem), "");
}

// A pipe is read as it comes, within the bound and one byte past it (all of
// which the reader takes before it stops, so no write meets a closed pipe);
// the writer writes in pieces so that the reader meets short reads.
TEST(SupportWholeFile, PipesAreReadWithinTheBound) {
  const TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const size_t size : {size_t{0}, size_t{70000}, size_t{200001}}) {
    std::thread writer([&] {
      const support::UniqueFd out(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
      const std::string piece(1000, 'p');
      for (size_t done = 0; done < size; done += piece.size()) {
        const size_t n = std::min(piece.size(), size - done);
        if (::write(out.get(), piece.data(), n) != static_cast<ssize_t>(n)) break;
      }
    });
    std::string problem;
    const auto read = support::readWholeFile(fifo, 200000, problem);
    writer.join();
    if (size <= 200000) {
      EXPECT_EQ(read, std::string(size, 'p')) << size;
    } else {
      EXPECT_EQ(read, std::nullopt);
      EXPECT_EQ(problem, "larger than 200000 bytes");
    }
  }
}

// Explaining why a FIFO could not be played must not wait for a writer that
// already left: the reason is asked for after the junk it wrote was read.
TEST(SupportFileProblem, AFifoWithoutAWriterIsExplainedWithoutWaiting) {
  const TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto answer = std::async(std::launch::async, [&] { return support::localFileProblem(fifo); });
  // Generous: the answer needs no other process. Past it a writer is opened
  // so that a blocked call ends and the test fails rather than hangs.
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    const support::UniqueFd unblock(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ADD_FAILURE() << "the reason was asked of a FIFO without a writer and it waited for one";
  }
  EXPECT_EQ(answer.get(), "");
}

}  // namespace
