/*
 * Checks the prefix and suffix tests, the UTF-16 conversion and the opening of files by UTF-8
 * path, with inputs each must refuse. The file test writes one byte and reads it back, so both
 * opens must reach the same file.
 */
#include "base/thread/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/thread/Utf8File.h"
#include "support/testing/TempDir.h"

using namespace halden::comm;

TEST(BaseThreadStringUtilTest, StartsAndEndsWith) {
  EXPECT_TRUE(startsWith("player_20240101.hlog", "player_"));
  EXPECT_FALSE(startsWith("pl", "player"));
  EXPECT_TRUE(startsWith("anything", ""));
  EXPECT_TRUE(startsWith("", ""));
  EXPECT_TRUE(endsWith("a.hlog", ".hlog"));
  EXPECT_FALSE(endsWith("log", ".hlog"));
  EXPECT_TRUE(endsWith("x", ""));
}

TEST(BaseThreadStringUtilTest, ToWide) {
  EXPECT_EQ(toWide("Grüße"), u"Grüße");
  EXPECT_EQ(toWide("Grüße", kCodePageAnsi), u"Grüße");
  EXPECT_EQ(toWide(""), u"");
  // C3 opens a two-byte sequence, but 28 is no continuation byte (those run from 80 to BF), so the
  // strict conversion fails.
  EXPECT_EQ(toWide("\xC3\x28"), u"");       // not UTF-8
  EXPECT_EQ(toWide("abc", 1252), u"");     // a code page this platform does not have
}

TEST(BaseThreadUtf8FileTest, OpensByUtf8PathAndRefusesMalformedPaths) {
  const vantel::testing::TempDir dir;
  const std::string path = dir.file("Grüße.txt");
  FILE* f = fopenUtf8(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  f = fopenUtf8(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f), 'x');
  fclose(f);
  EXPECT_EQ(fopenUtf8(dir.file("bad\xC3\x28").c_str(), "wb"), nullptr);
  EXPECT_EQ(fopenUtf8(nullptr, "rb"), nullptr);
  EXPECT_EQ(fopenUtf8(path.c_str(), nullptr), nullptr);
}
