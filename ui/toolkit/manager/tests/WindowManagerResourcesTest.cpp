// The window's resources: default colours, fonts by index and theme id,
// parent resource managers, images by skin path, class defaults, and the
// string tables of the resource module.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/theme/UITheme.h"

namespace gdi = platform::gdi;
using UiLib::CUITheme;
using UiLib::CWindowManagerUI;
using UiLib::ThemeFontRef;

namespace {

gdi::LOGFONTW logfontOf(gdi::HFONT font) {
  gdi::LOGFONTW lf{};
  gdi::GetObjectW(font, sizeof lf, &lf);
  return lf;
}

std::u16string faceOf(gdi::HFONT font) { return std::u16string(logfontOf(font).lfFaceName); }

}  // namespace

// Index 5 of two custom fonts is the default font; bold adds 700 to the
// stock weight; a face of 40 characters is cut to 31; FindFont and the
// handle lookup see the custom fonts.
TEST(ManagerFonts, CustomFontsByIndexAndTheirForm) {
  CWindowManagerUI manager;
  gdi::HFONT regular = manager.AddFont(u"DejaVu Sans", 14, false, false, false);
  gdi::HFONT bold = manager.AddFont(u"DejaVu Serif", 20, true, true, true);
  ASSERT_NE(regular, nullptr);
  ASSERT_NE(bold, nullptr);
  const gdi::HFONT defaultFont = manager.GetDefaultFontRecord()->font;
  ASSERT_NE(defaultFont, nullptr);
  struct Case {
    int index;
    gdi::HFONT font;
  };
  const Case cases[] = {{0, regular}, {1, bold}, {2, defaultFont}, {5, defaultFont}, {-1, defaultFont}};
  for (const Case& c : cases) EXPECT_EQ(manager.GetFont(ThemeFontRef(c.index)), c.font) << c.index;
  gdi::LOGFONTW stock = logfontOf(static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT)));
  const gdi::LOGFONTW b = logfontOf(bold);
  EXPECT_EQ(b.lfWeight, stock.lfWeight + 700);
  EXPECT_EQ(b.lfHeight, -20);
  EXPECT_EQ(b.lfUnderline, 1);
  EXPECT_EQ(b.lfItalic, 1);
  EXPECT_EQ(b.lfCharSet, gdi::DEFAULT_CHARSET);
  EXPECT_EQ(logfontOf(regular).lfWeight, stock.lfWeight);
  const std::u16string forty(40, u'F');
  gdi::HFONT longFace = manager.AddFont(forty.c_str(), 12, false, false, false);
  EXPECT_EQ(faceOf(longFace), std::u16string(31, u'F'));
  EXPECT_EQ(manager.GetCustomFontCount(), 3);
  EXPECT_EQ(manager.FindFont(u"DejaVu Serif", 20, true, true, true), bold);
  EXPECT_EQ(manager.FindFont(u"DejaVu Serif", 20, true, false, true), nullptr);
  EXPECT_EQ(manager.GetFontRecordByHandle(bold)->size, 20);
  EXPECT_EQ(manager.GetFontRecordByHandle(nullptr), manager.GetDefaultFontRecord());
  // The default font is the stock GUI font unless set; a new default replaces it.
  EXPECT_EQ(faceOf(defaultFont), u"DejaVu Sans");
  EXPECT_EQ(manager.GetDefaultFontRecord()->size, 12);
  ASSERT_TRUE(manager.SetDefaultFont(u"DejaVu Sans Mono", 16, false, false, false));
  EXPECT_EQ(faceOf(manager.GetFont(ThemeFontRef(9))), u"DejaVu Sans Mono");
  manager.RemoveAllFonts();
  EXPECT_EQ(manager.GetCustomFontCount(), 0);
}

// A child manager takes colours, fonts and class defaults from its parent;
// GetFontRecord with an index still reads the child's own fonts.
TEST(ManagerFonts, ParentResourceManagersAnswerForTheirChildren) {
  CWindowManagerUI parent, child;
  parent.SetDefaultFontColor(UiLib::ThemeColorValue(0xFF112233));
  child.SetDefaultFontColor(UiLib::ThemeColorValue(0xFF445566));
  EXPECT_EQ(child.GetDefaultFontColor().GetColor(), 0xFF445566u);
  EXPECT_EQ(child.GetDefaultDisabledColor().GetColor(), 0xFFA7A6AAu);
  EXPECT_EQ(child.GetDefaultLinkFontColor().GetColor(), 0xFF0000FFu);
  EXPECT_EQ(child.GetDefaultSelectedBkColor().GetColor(), 0xFFBAE4FFu);
  gdi::HFONT parentFont = parent.AddFont(u"DejaVu Serif", 11, false, false, false);
  gdi::HFONT childFont = child.AddFont(u"DejaVu Sans Mono", 13, false, false, false);
  parent.AddClassDefaults(u"Button", u"width=\"10\"");
  ASSERT_TRUE(child.SetParentResource(&parent));
  EXPECT_EQ(child.GetDefaultFontColor().GetColor(), 0xFF112233u);
  EXPECT_EQ(child.GetFont(ThemeFontRef(0)), parentFont);
  EXPECT_EQ(child.GetFontRecord(ThemeFontRef(0))->font, childFont);
  EXPECT_EQ(child.GetDefaultFontRecord(), parent.GetDefaultFontRecord());
  EXPECT_EQ(child.FindFont(u"DejaVu Serif", 11, false, false, false), parentFont);
  EXPECT_EQ(std::u16string(child.GetClassDefaults(u"Button")), u"width=\"10\"");
  // The first list stored for a class wins.
  parent.AddClassDefaults(u"Button", u"width=\"99\"");
  EXPECT_EQ(std::u16string(parent.GetClassDefaults(u"Button")), u"width=\"10\"");
  EXPECT_EQ(child.GetClassDefaults(u"Label"), nullptr);
  child.SetParentResource(nullptr);
  parent.RemoveAllClassDefaults();
  EXPECT_EQ(parent.GetClassDefaults(u"Button"), nullptr);
}

// Theme fonts: "@font:" ids resolve through the window theme, sized for the
// screen, created once per manager; the window's default font is the
// current theme's default.
TEST(ManagerFonts, ThemeFontsAndTheThemesDefaultFont) {
  UiLib::testing::TestSkin skin;
  ASSERT_EQ(skin.addXml("t.xml",
                        "<Theme><Font id=\"title\" name=\"DejaVu Serif\" size=\"16\" bold=\"true\"/>"
                        "<Font id=\"body\" name=\"DejaVu Sans Mono\" size=\"10\" default=\"true\"/></Theme>"),
            "");
  ASSERT_EQ(skin.install(), "");
  CUITheme theme;
  ASSERT_TRUE(theme.LoadFromFile(u"Plenko\\t.xml"));
  theme.SetAsCurrentTheme();
  for (int dpi : {96, 144}) {
    UiLib::testing::setTestDpi(dpi);
    CWindowManagerUI manager;
    const UiLib::ThemeFontRef title = UiLib::ParseFontValue(u"@font:title");
    gdi::HFONT font = manager.GetFont(title);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(manager.GetFont(title), font);  // cached
    EXPECT_EQ(logfontOf(font).lfHeight, dpi == 96 ? -16 : -24);
    EXPECT_EQ(faceOf(font), u"DejaVu Serif");
    EXPECT_EQ(manager.GetFontRecord(title)->font, font);
    EXPECT_EQ(manager.GetFont(UiLib::ParseFontValue(u"@font:missing")), nullptr);
    EXPECT_EQ(manager.GetFontRecord(UiLib::ParseFontValue(u"@font:missing")), nullptr);
    EXPECT_EQ(faceOf(manager.GetDefaultFontRecord()->font), u"DejaVu Sans Mono");
    EXPECT_EQ(manager.GetDefaultFontRecord()->size, dpi == 96 ? 10 : 15);
  }
  UiLib::testing::setTestDpi(96);
  CUITheme none;
  none.SetAsCurrentTheme();
}

// Images by skin path: loaded once, the first kept for a name; a resource
// type loads nothing.
TEST(ManagerImages, ImagesAreLoadedOnceByName) {
  UiLib::testing::TestSkin skin;
  // A 2 x 1 BMP, written byte by byte.
  std::string bmp = "BM";
  auto le32 = [&bmp](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += char((v >> (8 * i)) & 0xFF);
  };
  le32(62);
  le32(0);
  le32(54);
  le32(40);
  le32(2);
  le32(1);
  bmp += std::string("\x01\x00\x18\x00", 4);
  le32(0);
  le32(8);
  le32(0);
  le32(0);
  le32(0);
  le32(0);
  bmp += std::string("\x10\x20\x30\x40\x50\x60\x00\x00", 8);
  skin.add("img/a.bmp", bmp);
  ASSERT_EQ(skin.install(), "");
  CWindowManagerUI manager;
  UiLib::TImageRecordUI* image = manager.GetImage(u"Plenko\\img\\a.bmp", nullptr, 0, false, 0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(manager.GetImage(u"Plenko\\img\\a.bmp", nullptr, 0, false, 0, 0), image);
  EXPECT_EQ(manager.AddImage(u"Plenko\\img\\a.bmp", nullptr, 0), nullptr);
  EXPECT_EQ(manager.GetImage(u"Plenko\\img\\missing.bmp", nullptr, 0, false, 0, 0), nullptr);
  UiLib::TImageRecordUI* typed = manager.GetImage(u"logo", u"PNG", 0, false, 0, 0);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->bitmap, nullptr);
  EXPECT_EQ(std::u16string(typed->resourceType), u"PNG");
  manager.RemoveAllImages();
  EXPECT_NE(manager.GetImage(u"Plenko\\img\\a.bmp", nullptr, 0, false, 0, 0), nullptr);
}

// String tables of the resource module, in the process's language first.
TEST(ManagerStrings, StringsComeFromTheResourceModuleInItsLanguage) {
  namespace pr = platform::resource;
  platform::module::registerBuiltinModule("strings.dll", {});
  pr::HMODULE module = platform::module::LoadLibrary("strings.dll");
  ASSERT_NE(module, nullptr);
  // Ids 16 to 31 are block 2; id 17 is its second string.
  pr::addResource(module, pr::MAKEINTRESOURCEW(pr::kStringTableType), pr::MAKEINTRESOURCEW(2), pr::LANG_NEUTRAL,
                  UiLib::testing::stringTableBlock({u"neutral 16", u"neutral 17", u"", u"only neutral 19"}));
  pr::addResource(module, pr::MAKEINTRESOURCEW(pr::kStringTableType), pr::MAKEINTRESOURCEW(2), 0x0804,
                  UiLib::testing::stringTableBlock({u"", u"chinese 17"}));
  UiLib::SetResourceInstance(module);
  struct Case {
    uint16_t language;
    uint32_t id;
    const char16_t* text;  // null: not found
  };
  const Case cases[] = {{0x0804, 17, u"chinese 17"},
                        {0x0804, 19, u"only neutral 19"},
                        {0x0804, 16, u"neutral 16"},
                        {0, 17, u"neutral 17"},
                        {0x0409, 17, u"neutral 17"},
                        {0, 18, nullptr},
                        {0, 40, nullptr},
                        {0, 70000, nullptr}};
  for (const Case& c : cases) {
    UiLib::SetLanguage(c.language);
    UiLib::CUIString text(u"unchanged");
    EXPECT_EQ(text.LoadString(c.id), c.text != nullptr) << c.id;
    EXPECT_EQ(std::u16string(text), c.text ? c.text : u"unchanged") << c.id;
  }
  EXPECT_FALSE(UiLib::GetInstancePath().IsEmpty());
  UiLib::SetLanguage(0);
  UiLib::SetResourceInstance(nullptr);
  platform::module::FreeLibrary(module);
}
