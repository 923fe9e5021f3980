/*
 * Checks the hex dump that RkDumpData writes to the core log, reading it back through a capture.
 * Usable data must give a single line of text at level 2 with the values inside it, and missing
 * data a line at level 0.
 */
#include "media/core/utils/RkDumpData.h"

#include "media/core/testing/RkCoreLogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Skips both bracketed prefixes by looking for the second "]", so "[DUMP_DATA][file:line]nal"
// gives "nal".
std::string messageOf(const RkCoreLogLine& line) { return line.text.substr(line.text.find(']', line.text.find(']') + 1) + 1); }

TEST(RkCoreDumpData, ShowsUpToAHundredBytesSixteenToALine) {
  RkCoreLogCapture capture;
  std::vector<uint8_t> data(300);
  // Each value equals its index modulo 256, so the printed hex tells which byte it came from.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);

  RkDumpData::dumpActualData("nal", data.data(), 20);
  auto lines = capture.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].text.rfind("[DUMP_DATA][", 0), 0u);
  EXPECT_EQ(messageOf(lines[0]),
            "nal, dump data: \n 0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f \n10 11 12 13  \n");

  RkDumpData::dumpActualData("big", data.data(), 300);
  lines = capture.take();
  ASSERT_EQ(lines.size(), 1u);
  const std::string text = messageOf(lines[0]);
  // 99 is 0x63, and 100 bytes make six lines of 16 and one of 4.
  EXPECT_NE(text.find("60 61 62 63  \n"), std::string::npos);  // byte 99 is the last shown
  EXPECT_EQ(text.find(" 64 "), std::string::npos);
  size_t breaks = 0;
  for (char c : text) breaks += c == '\n';
  EXPECT_EQ(breaks, 7u + 1u);  // 7 lines of values, plus the final line end
}

TEST(RkCoreDumpData, MissingDataIsReportedAsAnError) {
  RkCoreLogCapture capture;
  const uint8_t one = 1;
  RkDumpData::dumpActualData("x", nullptr, 5);
  RkDumpData::dumpActualData("x", &one, 0);
  // A null name with a negative length must still be logged, not crash.
  RkDumpData::dumpActualData(nullptr, &one, -1);
  const auto lines = capture.take();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, 0);
    EXPECT_NE(line.text.find("dump data failed, data is nil or len is not match data:"), std::string::npos);
  }
  EXPECT_NE(lines[1].text.find("len:0"), std::string::npos);
}

}  // namespace
