#include "platform/resource/Resource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace pr = platform::resource;
namespace pm = platform::module;

namespace {

std::string dataFile(const std::string& name) {
  std::ifstream in(std::string(PLATFORM_RESOURCE_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string bytesOf(pr::HMODULE module, pr::HRSRC found) {
  pr::HGLOBAL loaded = pr::LoadResource(module, found);
  if (!loaded) return "<not loaded>";
  const void* at = pr::LockResource(loaded);
  if (!at) return "<no address>";
  return std::string(static_cast<const char*>(at), pr::SizeofResource(module, found));
}

std::string programFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

}  // namespace

// The program's own resources come from its file: a null module and the
// program's module handle are the same module.
TEST(PlatformResource, TheProgramFindsWhatItsBuildPlacedInIt) {
  const std::string blob = dataFile("package.txt");
  ASSERT_GT(blob.size(), 2000u);
  struct Case {
    const char16_t* type;
    const char16_t* name;
  };
  const Case spellings[] = {
      {u"VQZ", pr::MAKEINTRESOURCEW(105)},
      {u"vqz", pr::MAKEINTRESOURCEW(105)},
      {u"Vqz", u"#105"},
      {u"vQZ", u"#0105"},
  };
  for (const Case& c : spellings) {
    for (pr::HMODULE module : {pr::HMODULE{nullptr}, pm::programModule()}) {
      pr::HRSRC found = pr::FindResourceW(module, c.name, c.type);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(bytesOf(module, found), blob);
      // The bytes stay where the module holds them.
      EXPECT_EQ(pr::LockResource(pr::LoadResource(module, found)),
                pr::LockResource(pr::LoadResource(module, pr::FindResourceW(module, c.name, c.type))));
    }
  }
  pr::HRSRC empty = pr::FindResourceW(nullptr, pr::MAKEINTRESOURCEW(7), pr::MAKEINTRESOURCEW(pr::kRawDataType));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(pr::SizeofResource(nullptr, empty), 0u);
  EXPECT_NE(pr::LockResource(pr::LoadResource(nullptr, empty)), nullptr);

  const Case missing[] = {
      {u"VQZ", pr::MAKEINTRESOURCEW(106)},
      {u"VQZX", pr::MAKEINTRESOURCEW(105)},
      {u"VQZ", u"105"},
      {u"VQZ", u"#"},
      {u"VQZ", u"#99999"},
      {u"", pr::MAKEINTRESOURCEW(105)},
      {u"VQZ", nullptr},
      {nullptr, pr::MAKEINTRESOURCEW(105)},
  };
  for (const Case& c : missing) EXPECT_EQ(pr::FindResourceW(nullptr, c.name, c.type), nullptr);
}

TEST(PlatformResource, LanguagesAreChosenExactlyThenNeutral) {
  const std::string english = dataFile("main-en.txt");
  const std::string chinese = dataFile("main-zh.txt");
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceExW(nullptr, u"skin", u"main", 9)), english);
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceExW(nullptr, u"SKIN", u"Main", 4)), chinese);
  // No neutral form of this one: another language finds nothing, while the
  // language-free lookup takes the first it has.
  EXPECT_EQ(pr::FindResourceExW(nullptr, u"skin", u"main", 7), nullptr);
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceW(nullptr, u"main", u"skin")), english);
  // The package is neutral, so any language finds it.
  EXPECT_NE(pr::FindResourceExW(nullptr, u"VQZ", pr::MAKEINTRESOURCEW(105), 9), nullptr);
  // A neutral resource added at run time is preferred to a language's.
  ASSERT_TRUE(pr::addResource(nullptr, u"skin", u"main", pr::LANG_NEUTRAL, "neutral"));
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceW(nullptr, u"main", u"skin")), "neutral");
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceExW(nullptr, u"skin", u"main", 7)), "neutral");
  EXPECT_EQ(bytesOf(nullptr, pr::FindResourceExW(nullptr, u"skin", u"main", 4)), chinese);
}

// Every module has its own resources: a library's file carries its own, a
// built-in module has only those added to it, and a handle from one module
// does not load through another.
TEST(PlatformResource, ResourcesBelongToTheirModule) {
  pm::ModuleHandle probe = pm::LoadLibraryFrom("VantelResourceProbe.dll", programFolder());
  ASSERT_NE(probe, nullptr) << pm::lastLoadError();
  pr::HRSRC inLibrary = pr::FindResourceW(probe, pr::MAKEINTRESOURCEW(105), u"skin");
  ASSERT_NE(inLibrary, nullptr);
  EXPECT_EQ(bytesOf(probe, inLibrary), dataFile("probe.txt"));
  EXPECT_EQ(pr::FindResourceW(probe, pr::MAKEINTRESOURCEW(105), u"VQZ"), nullptr);
  EXPECT_EQ(pr::FindResourceW(nullptr, pr::MAKEINTRESOURCEW(105), u"skin"), nullptr);
  EXPECT_EQ(pr::LoadResource(nullptr, inLibrary), nullptr);
  EXPECT_EQ(pr::SizeofResource(nullptr, inLibrary), 0u);

  pm::registerBuiltinModule("resourceless.dll", {});
  pm::ModuleHandle builtin = pm::LoadLibrary("resourceless.dll");
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(pr::FindResourceW(builtin, pr::MAKEINTRESOURCEW(105), u"VQZ"), nullptr);
  ASSERT_TRUE(pr::addResource(builtin, u"VQZ", pr::MAKEINTRESOURCEW(105), 0, std::string("a\0b", 3)));
  pr::HRSRC added = pr::FindResourceW(builtin, u"#105", u"vqz");
  EXPECT_EQ(bytesOf(builtin, added), std::string("a\0b", 3));
  EXPECT_EQ(pr::LoadResource(probe, added), nullptr);
  // A later addition shadows an earlier one.
  ASSERT_TRUE(pr::addResource(builtin, u"vqz", u"#105", 0, "second"));
  EXPECT_EQ(bytesOf(builtin, pr::FindResourceW(builtin, u"#105", u"VQZ")), "second");
  EXPECT_FALSE(pr::addResource(builtin, u"", u"x", 0, "y"));
  EXPECT_FALSE(pr::addResource(builtin, u"x", nullptr, 0, "y"));
  EXPECT_EQ(pr::LockResource(nullptr), nullptr);
  pm::FreeLibrary(builtin);
  pm::FreeLibrary(probe);
}

TEST(PlatformResource, StringsComeFromTheTablesOfTheBuild) {
  char16_t buffer[128];
  struct Case {
    uint32_t id;
    int bufferMax;
    std::u16string expected;
  };
  const Case cases[] = {
      {1, 128, u"OK"},    {2, 128, u"Cancel"}, {17, 128, u"Second block"}, {20, 128, u"Two\nlines\tand a \\ backslash"},
      {100, 6, u"A str"},                 // cut to bufferMax - 1 units
      {100, 1, u""},      {3, 128, u""},  // a missing string of a block that exists
      {50, 128, u""},                     // a block that does not exist
      {70000, 128, u""},
  };
  for (const Case& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'?');
    const int n = pr::LoadStringW(nullptr, c.id, buffer, c.bufferMax);
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.id;
    EXPECT_EQ(std::u16string(buffer), c.expected) << c.id;
  }
  EXPECT_EQ(pr::LoadStringW(nullptr, 1, buffer, 0), 0);
  // Each language's table is a block of its own language.
  pr::HRSRC block =
      pr::FindResourceExW(nullptr, pr::MAKEINTRESOURCEW(pr::kStringTableType), pr::MAKEINTRESOURCEW(1), 4);
  ASSERT_NE(block, nullptr);
  const std::string bytes = bytesOf(nullptr, block);
  // Strings 0 to 15: an empty string 0, then "确定" (2 units), "取消".
  ASSERT_GE(bytes.size(), 2u + 2 + 4 + 2 + 4);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(bytes.substr(2, 6), std::string("\x02\x00\x6e\x78\x9a\x5b", 6));
}

// A program reads its strings in the language it chose; a language it does
// not carry finds nothing (there is no neutral table to fall back on).
TEST(PlatformResource, StringsOfAChosenLanguage) {
  char16_t buffer[64];
  EXPECT_EQ(pr::LoadStringExW(nullptr, 2, 9, buffer, 64), 6);
  EXPECT_EQ(std::u16string(buffer), u"Cancel");
  EXPECT_EQ(pr::LoadStringExW(nullptr, 2, 4, buffer, 64), 2);
  EXPECT_EQ(std::u16string(buffer), u"取消");
  EXPECT_EQ(pr::LoadStringExW(nullptr, 2, 7, buffer, 64), 0);
  EXPECT_EQ(std::u16string(buffer), u"");
  EXPECT_EQ(pr::LoadStringExW(nullptr, 2, 9, buffer, 0), 0);
}
