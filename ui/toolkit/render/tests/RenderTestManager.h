// A window manager as the render engine sees it: a layered flag, the stock
// font or fonts by index, font records made on demand as the window makes
// them, the link and selection colours, the mouse point, and images loaded
// from the installed skin.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib::testing {

// Answers the render engine's queries from public fields that a test can set or inspect directly.
// Fonts sit in two separate stores: GetFont reads the raw handles in fonts, while the record
// lookups, FindFont and AddFont work on records. A record lookup that finds no match falls back to
// record 0, made on first use, so a font added before that becomes the default. The destructor
// deletes the handles of both stores, so one handle must not be in both.
class RenderTestManager : public IRenderManagerUI {
 public:
  ~RenderTestManager() {
    for (auto font : fonts) platform::gdi::DeleteObject(font);
    for (auto& record : records) platform::gdi::DeleteObject(record->font);
  }
  bool IsLayered() const override { return layered; }
  platform::gdi::HFONT GetFont(const ThemeFontRef& font) override {
    const int index = font.GetIndex();
    if (index >= 0 && index < static_cast<int>(fonts.size())) return fonts[static_cast<size_t>(index)];
    // A stock object is not in fonts, so the destructor leaves it alone.
    return static_cast<platform::gdi::HFONT>(platform::gdi::GetStockObject(platform::gdi::DEFAULT_GUI_FONT));
  }
  TImageRecordUI* GetImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scale, int width,
                           int height) override {
    const std::u16string key(name);
    // Logged before the lookup, so repeated names and failed loads are listed too.
    requests.push_back(key);
    auto& slot = images[key];
    // The name alone is the key: later calls with another mask or size get the first loaded image.
    // A null result is retried on the next call, and a non-null type never loads.
    if (!slot && !type) slot.reset(CRenderKitUI::LoadSkinImage(scale, width, name, height, mask));
    return slot.get();
  }

  TFontRecordUI* GetDefaultFontRecord() override {
    if (records.empty()) AddFont(defaultFace.c_str(), defaultSize, false, false, false);
    return records.front().get();
  }
  TFontRecordUI* GetFontRecord(const ThemeFontRef& font) override {
    // With three records, index 0 gives record 1, while -1 or 2 gives the default.
    const int index = font.GetIndex() + 1;  // the default font is record 0
    if (index >= 1 && index < static_cast<int>(records.size())) return records[static_cast<size_t>(index)].get();
    return GetDefaultFontRecord();
  }
  TFontRecordUI* GetFontRecordByHandle(platform::gdi::HFONT font) override {
    for (auto& record : records)
      if (record->font == font) return record.get();
    return GetDefaultFontRecord();
  }
  platform::gdi::HFONT FindFont(const char16_t* face, int size, bool bold, bool underline, bool italic) const override {
    for (auto& r : records)
      if (r->faceName == face && r->size == size && r->bold == bold && r->underline == underline && r->italic == italic)
        return r->font;
    return nullptr;
  }
  platform::gdi::HFONT AddFont(const char16_t* face, int size, bool bold, bool underline, bool italic) override {
    // Counts the default font's creation too; equal fonts are not merged, so callers try FindFont
    // first to avoid duplicates.
    ++added;
    platform::gdi::LOGFONTW lf{};
    // A negative height asks GDI for character height, not cell height.
    lf.lfHeight = -size;
    lf.lfWeight = bold ? platform::gdi::FW_BOLD : platform::gdi::FW_NORMAL;
    lf.lfUnderline = underline;
    lf.lfItalic = italic;
    const std::u16string name(face);
    // At most 31 units are copied, leaving the zeroed last one as terminator; the record keeps the
    // full name for FindFont.
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 31), lf.lfFaceName);
    auto record = std::make_unique<TFontRecordUI>();
    record->font = platform::gdi::CreateFontIndirectW(&lf);
    record->faceName = face;
    record->size = size;
    record->bold = bold;
    record->underline = underline;
    record->italic = italic;
    // Records are held by pointer, so those handed out stay valid as the vector grows.
    records.push_back(std::move(record));
    return records.back()->font;
  }
  ThemeColorValue GetDefaultLinkFontColor() const override { return ThemeColorValue(linkColor); }
  ThemeColorValue GetDefaultSelectedBkColor() const override { return ThemeColorValue(selectedColor); }
  platform::gdi::POINT GetLastMousePoint() const override { return mouse; }

  bool layered = false;
  std::u16string defaultFace = u"DejaVu Sans";
  int defaultSize = 16;
  // Record 0 is the default font; index i of a font reference is record i + 1.
  std::vector<std::unique_ptr<TFontRecordUI>> records;
  int added = 0;
  uint32_t linkColor = 0xFF0000FF;
  uint32_t selectedColor = 0xFFBAE4FF;
  platform::gdi::POINT mouse{-1, -1};
  std::vector<platform::gdi::HFONT> fonts;
  std::map<std::u16string, std::unique_ptr<TImageRecordUI>> images;
  std::vector<std::u16string> requests;
};

}  // namespace UiLib::testing
