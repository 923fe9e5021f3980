// VANTEL_OWN_TEST_PROGRAM: this file replaces the C library's rename for the
// whole process, to make the compaction's last step fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TextConv.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"
#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/testing/PackageImage.h"

namespace {

bool g_failRename = false;
int g_renames = 0;

std::string fileBytes(const std::string& path) { return vantel::testing::readFileBytes(path); }

std::string readWhole(zp::IPackage& package, std::u16string_view name) {
  zp::IReadFile* file = package.OpenFile(name);
  if (!file) return "<null>";
  std::string out(file->GetSize(), '\0');
  out.resize(file->Read(out.data(), file->GetSize()));
  package.CloseFile(file);
  return out;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  ++g_renames;
  if (g_failRename) {
    errno = EXDEV;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

// A compaction whose rename fails keeps the old package whole under its
// name: the new file is removed, the entries keep their places, and the
// package reads and writes on as before.
TEST(ZpDefragRename, AFailedRenameKeepsTheOldPackage) {
  vantel::testing::TempDir dir;
  const std::string path = dir.file("skin.vqz");
  zp::testing::PackageImage image;
  image.addFile(u"first", "first file", zp::testing::PackageImage::Mode::kStored);
  image.data.resize(4000, '-');
  image.addFile(u"second", "second file", zp::testing::PackageImage::Mode::kStored);
  std::ofstream(path, std::ios::binary) << image.bytes();
  const std::string before = fileBytes(path);

  auto package = zp::OpenPackageForWriting(support::utf8ToUtf16(path));
  ASSERT_TRUE(package);
  g_failRename = true;
  EXPECT_FALSE(package->Defrag(nullptr, nullptr));
  g_failRename = false;
  EXPECT_EQ(g_renames, 1);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + "_"));
  EXPECT_EQ(readWhole(*package, u"second"), "second file");
  EXPECT_FALSE(package->IsDirty());

  // The package is still the old file: it takes a file and flushes into it.
  const std::string source = dir.file("third.txt");
  std::ofstream(source, std::ios::binary) << "third file";
  ASSERT_TRUE(package->AddFile(u"third", support::utf8ToUtf16(source), 10, 0, nullptr, nullptr, 0));
  ASSERT_TRUE(package->Flush());
  const auto layout = zp::testing::readLayout(fileBytes(path));
  ASSERT_EQ(layout.names, (std::vector<std::u16string>{u"first", u"third", u"second"}));  // a gap taken
  EXPECT_EQ(layout.entries[2].dataOffset, image.entries[1].dataOffset);                   // not moved

  // With rename working the same package compacts.
  EXPECT_TRUE(package->Defrag(nullptr, nullptr));
  package.reset();
  const std::string after = fileBytes(path);
  auto reread = zp::OpenMemoryPackage(after.data(), after.size());
  ASSERT_TRUE(reread);
  EXPECT_EQ(readWhole(*reread, u"first"), "first file");
  EXPECT_EQ(readWhole(*reread, u"second"), "second file");
  EXPECT_EQ(readWhole(*reread, u"third"), "third file");
  EXPECT_LT(after.size(), before.size());
}
