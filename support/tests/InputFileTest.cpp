#include "support/InputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/UniqueFd.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::TempDir;

// A header of four bytes that says how many follow, read as a format's
// reader reads it: the header, then what it claims and no more.
struct Framed {
  std::string body;
  bool more = false;  // a byte followed what the header claimed
};

bool readFramed(support::InputFile& in, Framed& framed, std::string& problem) {
  std::string header;
  if (!in.append(header, 4, problem)) return false;
  if (header.size() != 4) {
    problem = "header cut short";
    return false;
  }
  const uint64_t claimed = std::stoull(header);
  return in.append(framed.body, claimed, problem) && in.hasMore(framed.more, problem);
}

// The same reads give the same bytes whatever the file's kind: a regular
// file, which alone knows its size, and a FIFO whose writer writes in small
// pieces, so that the reader meets short reads.
TEST(SupportInputFile, AFormatsReadsTakeTheSameBytesFromAFileOrAFifo) {
  const TempDir dir;
  const std::string content = "0070" + std::string(70000, 'b') + "tail";
  std::ofstream(dir.file("regular"), std::ios::binary) << content;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string name : {"regular", "fifo"}) {
    SCOPED_TRACE(name);
    std::thread writer;
    if (name == "fifo") {
      writer = std::thread([&] {
        const support::UniqueFd out(::open(dir.file("fifo").c_str(), O_WRONLY | O_CLOEXEC));
        for (size_t done = 0; done < content.size(); done += 999)
          if (::write(out.get(), content.data() + done, std::min<size_t>(999, content.size() - done)) < 0) break;
      });
    }
    support::InputFile in;
    std::string problem;
    ASSERT_TRUE(in.open(dir.file(name), problem)) << problem;
    if (name == "regular") {
      EXPECT_EQ(in.sizeLeft(), content.size());
    } else {
      EXPECT_EQ(in.sizeLeft(), std::nullopt);
    }
    Framed framed;
    // "0070" is no count of 70000: read the claimed 70 bytes, then more.
    ASSERT_TRUE(readFramed(in, framed, problem)) << problem;
    EXPECT_EQ(framed.body, std::string(70, 'b'));
    EXPECT_TRUE(framed.more);
    if (name == "regular") {
      EXPECT_EQ(in.sizeLeft(), content.size() - 4 - 70 - 1);
    }
    // What is left comes to its end, and a count past it gives what there is.
    std::string rest;
    ASSERT_TRUE(in.append(rest, 1u << 30, problem)) << problem;
    EXPECT_EQ(rest, std::string(70000 - 71, 'b') + "tail");
    bool more = true;
    ASSERT_TRUE(in.hasMore(more, problem)) << problem;
    EXPECT_FALSE(more);
    if (writer.joinable()) writer.join();
  }
}

// A source that never ends gives what is asked and no more; a folder and a
// missing file are refused with the reason, a folder said to be one.
TEST(SupportInputFile, EndlessSourcesGiveWhatIsAskedAndFoldersAreRefused) {
  support::InputFile in;
  std::string problem;
  ASSERT_TRUE(in.open("/dev/zero", problem)) << problem;
  std::string bytes;
  ASSERT_TRUE(in.append(bytes, 300001, problem)) << problem;
  EXPECT_EQ(bytes, std::string(300001, '\0'));
  char some[16];
  EXPECT_EQ(in.readSome(some, sizeof some), 16);

  const TempDir dir;
  EXPECT_FALSE(in.open(dir.path(), problem));
  EXPECT_EQ(problem, std::strerror(EISDIR));
  EXPECT_FALSE(in.open(dir.file("missing"), problem));
  EXPECT_EQ(problem, std::strerror(ENOENT));
}

}  // namespace
