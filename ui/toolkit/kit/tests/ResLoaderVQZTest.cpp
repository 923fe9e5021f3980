#include "ui/toolkit/kit/ResLoaderVQZ.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/module/Module.h"
#include "support/testing/FileBytes.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/DpiResource.h"
#include "ui/toolkit/package/Allocation.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/testing/PackageImage.h"

namespace pr = platform::resource;
using Plenko::ResLoaderVQZ;
using zp::testing::PackageImage;

namespace {

std::string skinFile(const std::string& name) {
  const std::string path = std::string(UI_KIT_TEST_SKIN) + "/" + name;
  EXPECT_TRUE(std::ifstream(path, std::ios::binary).good()) << name;
  return vantel::testing::readFileBytes(path);
}

std::string contents(const UiLib::TResourceBufferUI& buffer) {
  return std::string(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// A built-in module of its own per test, holding what the test adds.
pr::HMODULE moduleWith(const char* name, const std::string* resource) {
  platform::module::registerBuiltinModule(name, {});
  pr::HMODULE module = platform::module::LoadLibrary(name);
  if (resource) pr::addResource(module, u"VQZ", pr::MAKEINTRESOURCEW(105), pr::LANG_NEUTRAL, *resource);
  return module;
}

}  // namespace

// The test program carries the package that skin_pack made at build time
// from tests/skin.
TEST(KitResLoader, SkinFilesComeFromTheProgramsOwnPackage) {
  ResLoaderVQZ loader(nullptr);
  ASSERT_TRUE(loader.HasPackage());
  UiLib::TResourceBufferUI buffer;
  struct Case {
    const char16_t* path;
    std::string file;
  };
  const Case cases[] = {
      {u"Dialog\\ConfirmDialog.xml", "Dialog/ConfirmDialog.xml"},
      {u"dialog/confirmdialog.XML", "Dialog/ConfirmDialog.xml"},
      {u"Theme/default/theme_default.xml", "Theme/default/theme_default.xml"},  // three chunks
      {u"THEME\\DEFAULT\\THEME_DEFAULT.XML", "Theme/default/theme_default.xml"},
      {u"Common\\empty.txt", "Common/empty.txt"},
      {u"res@2x/Shadow/shadow.txt", "Res@2x/shadow/shadow.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(loader.Load(c.path, buffer)) << c.file;
    EXPECT_EQ(contents(buffer), skinFile(c.file)) << c.file;
    // Loading the same path again gives the same bytes.
    ASSERT_TRUE(loader.Load(c.path, buffer));
    EXPECT_EQ(contents(buffer), skinFile(c.file)) << c.file;
  }
  EXPECT_EQ(buffer.GetSize(), skinFile("Res@2x/shadow/shadow.txt").size());
  ASSERT_TRUE(loader.Load(u"Common/empty.txt", buffer));
  EXPECT_EQ(buffer.GetSize(), 0u);
  for (const char16_t* missing :
       {u"Dialog\\Missing.xml", u"Dialog", u"", u"\\Dialog\\ConfirmDialog.xml", u"Plenko\\Dialog\\ConfirmDialog.xml"})
    EXPECT_FALSE(loader.Load(missing, buffer));
  EXPECT_FALSE(loader.Load(nullptr, buffer));
}

// Through the DPI folders: at scale 2 the Res@2x variant answers, at 1.5
// the lookup falls through to it from the other steps, and markup (no other
// scales) takes the plain file.
TEST(KitResLoader, DpiFoldersAreTriedThroughTheLoader) {
  ResLoaderVQZ loader(nullptr);
  UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  struct Case {
    int screenDpi;
    bool noOtherScales;
    std::string file;
    float scale;
  };
  const Case cases[] = {
      {192, false, "Res@2x/shadow/shadow.txt", 2.0f},
      {144, false, "Res@2x/shadow/shadow.txt", 2.0f},
      {144, true, "shadow/shadow.txt", 1.0f},
      {96, false, "shadow/shadow.txt", 1.0f},
  };
  for (const Case& c : cases) {
    dpi.ResetForTesting();
    platform::gdi::setScreenDpi(c.screenDpi, c.screenDpi);
    dpi.Init();
    UiLib::TResourceBufferUI* buffer = UiLib::LoadWithDpiFolders(&loader, u"shadow\\shadow.txt", c.noOtherScales);
    ASSERT_NE(buffer, nullptr) << c.screenDpi;
    EXPECT_EQ(contents(*buffer), skinFile(c.file)) << c.screenDpi;
    EXPECT_FLOAT_EQ(buffer->GetScale(), c.scale) << c.screenDpi;
  }
  dpi.ResetForTesting();
}

// Without the resource, with an empty one, or with one that is no package,
// the loader has no package and every load fails.
TEST(KitResLoader, NoPackageMeansEveryLoadFails) {
  const std::string empty;
  const std::string notAPackage =
      "this resource is text, not a package; it is long enough to hold a header....."
      "..........................................................................";
  std::string truncated = PackageImage().bytes();
  truncated.resize(100);
  struct Case {
    const char* module;
    const std::string* resource;
  };
  const Case cases[] = {
      {"noresource.dll", nullptr},
      {"emptyresource.dll", &empty},
      {"textresource.dll", &notAPackage},
      {"shortresource.dll", &truncated},
  };
  for (const Case& c : cases) {
    ResLoaderVQZ loader(moduleWith(c.module, c.resource));
    EXPECT_FALSE(loader.HasPackage()) << c.module;
    UiLib::TResourceBufferUI buffer;
    for (const char16_t* path : {u"Dialog\\ConfirmDialog.xml", u"Common\\empty.txt", u""})
      EXPECT_FALSE(loader.Load(path, buffer)) << c.module;
  }
}

// A file whose entry claims more than its stored bytes give: the read comes
// up short and the load fails, whatever the buffer held before; a claim no
// stored size could back is refused before the buffer is sized for it.
TEST(KitResLoader, ShortReadsAndImpossibleSizesFailTheLoad) {
  PackageImage image;
  image.defaultChunk = 4096;
  const size_t longer = image.addFile(u"longer.txt", "sixty bytes of a stored file, which claims a hundred........",
                                      PackageImage::Mode::kStored);
  image.entries[longer].uncompressed = 100;
  const size_t huge = image.addFile(u"huge.txt", "small", PackageImage::Mode::kStored);
  image.entries[huge].uncompressed = 0xFFFFFFFF;
  const size_t squeezed = image.addFile(u"squeezed.txt", std::string(3000, 'z'), PackageImage::Mode::kCompressed);
  image.entries[squeezed].uncompressed = 2999;
  image.addFile(u"fine.txt", "fine", PackageImage::Mode::kStored);
  const std::string bytes = image.bytes();
  ResLoaderVQZ loader(moduleWith("lyingskin.dll", &bytes));
  ASSERT_TRUE(loader.HasPackage());

  uint64_t largest = 0;
  zp::setAllocationObserverForTesting([&](uint64_t size) { largest = std::max(largest, size); });
  UiLib::TResourceBufferUI buffer;
  ASSERT_TRUE(loader.Load(u"fine.txt", buffer));
  EXPECT_EQ(contents(buffer), "fine");
  for (const char16_t* path : {u"longer.txt", u"huge.txt", u"squeezed.txt"}) EXPECT_FALSE(loader.Load(path, buffer));
  EXPECT_LT(buffer.GetSize(), 0xFFFFFFFFu);
  EXPECT_LE(largest, zp::InflationBound(bytes.size()));
  zp::setAllocationObserverForTesting({});
}
