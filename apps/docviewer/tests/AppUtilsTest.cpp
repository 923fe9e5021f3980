/*
 * Checks the AppUtils helpers against independent tools where there are some: file digests against
 * md5sum, and the version of the running test program against the note readelf prints. Process
 * counts, number text and bounded formatting are compared with fixed expectations. The tests need
 * both tools installed and keep their files in temporary folders.
 */
#include "apps/docviewer/office_view/AppUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TextConv.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using support::utf8ToUtf16;

std::string md5sumOf(const std::string& path) {
  const auto r = vantel::testing::runProcess({"md5sum", path});
  EXPECT_EQ(r.status, 0) << r.describe();
  // md5sum prints the 32 hex digits first and the file name after them.
  return r.out.substr(0, 32);
}

TEST(AppUtils, FileMd5AgreesWithMd5sum) {
  vantel::testing::TempDir dir;
  const std::string empty = dir.file("empty");
  std::ofstream(empty).close();
  // One byte past two of the 512 KiB chunks.
  const std::string big = dir.file("big");
  {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(1024 * 1024 + 1, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // hashed.
    std::ofstream(big, std::ios::binary) << bytes;
  }
  EXPECT_EQ(docviewer::ComputeFileMd5(utf8ToUtf16(empty)), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(docviewer::ComputeFileMd5(utf8ToUtf16(empty)), md5sumOf(empty));
  EXPECT_EQ(docviewer::ComputeFileMd5(utf8ToUtf16(big)), md5sumOf(big));
  // A failure gives empty text, while an empty file has a digest, so the two can be told apart.
  EXPECT_EQ(docviewer::ComputeFileMd5(utf8ToUtf16(dir.file("missing"))), "");
  EXPECT_EQ(docviewer::ComputeFileMd5(utf8ToUtf16(dir.path())), "");  // a folder reads as a failure
}

// The version note (owner "Vantel", 8 bytes) as readelf prints it.
std::vector<uint32_t> readelfVersion(const std::string& path) {
  const auto r = vantel::testing::runProcess({"readelf", "-nW", path});
  EXPECT_EQ(r.status, 0) << r.describe();
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Vantel") == std::string::npos) continue;  // resource notes are longer than 8 bytes
    const size_t at = line.find("description data:");
    if (at == std::string::npos) continue;
    // The label is 17 characters long; 18 also skips the space after it.
    std::istringstream hex(line.substr(at + 18));
    std::vector<unsigned> bytes;
    for (std::string b; hex >> b;) bytes.push_back(static_cast<unsigned>(std::stoul(b, nullptr, 16)));
    if (bytes.size() != 8) continue;
    // Each half is stored with its low byte first. Version 27.1.1685.3 is 01 00 1b 00 03 00 95 06,
    // which gives 0x001B0001 and 0x06950003, each split into two 16-bit numbers.
    const uint32_t ms = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    const uint32_t ls = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
    return {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
  }
  // An empty list never equals the four numbers the test holds, so a missing note fails the
  // comparison.
  return {};
}

TEST(AppUtils, FileVersionAgreesWithReadelf) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string path(self, static_cast<size_t>(n));
  const auto parts = docviewer::GetFileVersionParts(utf8ToUtf16(path));
  const std::vector<uint32_t> got = {parts.major, parts.minor, parts.build, parts.revision};
  EXPECT_EQ(got, readelfVersion(path));
  // Agreement with readelf would also hold for a wrong version built into the program. This pins
  // the number and has to change along with it.
  EXPECT_EQ(got, (std::vector<uint32_t>{27, 1, 1685, 3}));

  vantel::testing::TempDir dir;
  std::ofstream(dir.file("plain")) << "no version here";
  const auto none = docviewer::GetFileVersionParts(utf8ToUtf16(dir.file("plain")));
  EXPECT_EQ(none.major + none.minor + none.build + none.revision, 0u);
}

TEST(AppUtils, ProcessCountNumberTextAndBoundedFormatting) {
  EXPECT_EQ(docviewer::CountProcessesByName(u""), 0);
  // Other tests of this program may run beside this one.
  EXPECT_GE(docviewer::CountProcessesByName(u"docviewer_tests.exe"), 1);
  // Differs from the name above only in the case of its first letter, so matching must respect
  // case.
  EXPECT_EQ(docviewer::CountProcessesByName(u"Docviewer_tests.exe"), 0);

  EXPECT_EQ(docviewer::NumberToString(0x80000000u), "2147483648");
  EXPECT_EQ(docviewer::NumberToString(static_cast<uint32_t>(-1)), "4294967295");
  EXPECT_EQ(docviewer::NumberToString(0), "0");

  char buffer[8];
  // The result is the full length, 11 for "abcdef-1234", although 8 bytes hold only 7 characters
  // and the terminator.
  EXPECT_EQ(docviewer::FormatSnprintf(buffer, sizeof buffer, "%s-%d", "abcdef", 1234), 11);
  EXPECT_STREQ(buffer, "abcdef-");
  EXPECT_EQ(docviewer::FormatSnprintf(buffer, sizeof buffer, "%d", 42), 2);
  EXPECT_STREQ(buffer, "42");
  // With no buffer and size 0 the call only measures: "00007" has 5 characters.
  EXPECT_EQ(docviewer::FormatSnprintf(nullptr, 0, "%05d", 7), 5);
}

}  // namespace
