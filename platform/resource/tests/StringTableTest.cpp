/*
 * Checks the parser's line rules and the exact block layout on small literal tables.
 */
#include "platform/resource/StringTable.h"

#include <gtest/gtest.h>

namespace pr = platform::resource;

TEST(PlatformStringTable, SourceLinesBecomeStringsAndBadLinesAreSkipped) {
  const auto strings = pr::parseStringTable(
      "1\tOne\r\n"
      "\n"
      "x\tnot an id\n"
      "\tno id\n"
      "65536\ttoo large\n"
      "2 no tab\n"
      "3\t\n"
      "1\tOne again\n"
      "65535\tLast\\q\n"
      "4\tend without a line feed");
  const std::map<uint16_t, std::u16string> expected = {
      {1, u"One again"}, {3, u""}, {4, u"end without a line feed"}, {65535, u"Last\\q"}};
  EXPECT_EQ(strings, expected);
}

TEST(PlatformStringTable, BlocksHoldSixteenCountedStrings) {
  const auto blocks = pr::stringTableBlocks({{0, u"a"}, {15, u"bc"}, {16, u""}, {65535, u"z"}});
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<uint8_t> first(2 * 16 + 2 + 4, 0);
  first[0] = 1;
  first[2] = 'a';
  // String 15's count is at byte 32, after string 0 (2 + 2 bytes) and fourteen zero counts (28).
  first[2 + 2 + 14 * 2] = 2;
  first[2 + 2 + 14 * 2 + 2] = 'b';
  first[2 + 2 + 14 * 2 + 4] = 'c';
  EXPECT_EQ(blocks.at(1), first);
  // An empty string still creates its block, here sixteen zero counts.
  EXPECT_EQ(blocks.at(2), std::vector<uint8_t>(32, 0));
  // Id 65535 is slot 15 of block 65535 / 16 + 1 = 4096.
  EXPECT_EQ(blocks.at(4096).size(), 32u + 2);
}
