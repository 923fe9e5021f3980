// The stand-in's step lines from standard input: each line as it is, the
// last one without a newline too, and a line past the bound read to its end
// and reported, not kept, so that an endless one costs no more memory than
// the bound.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/messenger/StepLines.h"

namespace {

// Each line read, "<too long>" for one past the bound.
std::vector<std::string> linesOf(const std::string& text, size_t limit) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  std::string line;
  bool tooLong = false;
  while (messenger::readStepLine(in, line, tooLong, limit)) lines.push_back(tooLong ? "<too long>" : line);
  return lines;
}

TEST(StepLines, LinesWithinTheBoundComeAsTheyAreAndLongerOnesAreReadPast) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(linesOf("", 8), Lines{});
  EXPECT_EQ(linesOf("@hi\n\n#sleep:1", 8), (Lines{"@hi", "", "#sleep:1"}));
  EXPECT_EQ(linesOf("12345678\n123456789\n@hi\n", 8), (Lines{"12345678", "<too long>", "@hi"}));
  EXPECT_EQ(linesOf(std::string(100000, '\0'), 8), Lines{"<too long>"});
}

}  // namespace
