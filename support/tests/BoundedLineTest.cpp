#include "support/BoundedLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"

namespace {

// Each read of `text` as a line: the line, "<unended>LINE" for a last line
// with no line feed, "<too long>" for one past the bound. With `skip` a line
// past the bound is read past and the reading goes on; else it stops there.
std::vector<std::string> linesOf(const std::string& text, size_t limit, bool skip) {
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) return {"<fmemopen failed>"};
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    const support::LineRead read = support::readBoundedLine(in, line, limit);
    if (read == support::LineRead::kEnd) break;
    if (read == support::LineRead::kUnended) lines.push_back("<unended>" + line);
    if (read == support::LineRead::kLine) lines.push_back(line);
    if (read == support::LineRead::kTooLong) {
      lines.push_back("<too long>" + line);
      if (!skip) break;
      support::skipLine(in);
    }
  }
  std::fclose(in);
  return lines;
}

// Lines within the bound come as they are, a line of the bound's length
// included; a longer one comes back empty without being held. A reader
// that goes on after it finds the next line; the bytes of an endless one
// (a device of zeros) never come back.
TEST(SupportBoundedLine, LinesWithinTheBoundComeAsTheyAreAndLongerOnesAreNotKept) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    bool skip;
    Lines lines;
  };
  const Case cases[] = {
      {"", true, Lines{}},
      {"@hi\n\n#sleep:1", true, Lines{"@hi", "", "<unended>#sleep:1"}},
      {"12345678\n123456789\n@hi\n", true, Lines{"12345678", "<too long>", "@hi"}},
      {"12345678\n123456789\n@hi\n", false, Lines{"12345678", "<too long>"}},
      {"123456789", true, Lines{"<too long>"}},
      {std::string(100000, '\0'), true, Lines{"<too long>"}},
      {std::string(3, '\0') + "\n", true, Lines{std::string(3, '\0')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 24));
    EXPECT_EQ(linesOf(c.text, 8, c.skip), c.lines);
  }
}

// A stream that cannot be read (a folder) ends as an end does, and the
// stream's error tells it from one.
TEST(SupportBoundedLine, AReadErrorEndsTheLinesAndShowsOnTheStream) {
  const vantel::testing::TempDir dir;
  std::FILE* in = std::fopen(dir.path().c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::string line = "stale";
  errno = 0;
  EXPECT_EQ(support::readBoundedLine(in, line, 8), support::LineRead::kEnd);
  EXPECT_TRUE(std::ferror(in));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(line, "");
  std::fclose(in);
}

}  // namespace
