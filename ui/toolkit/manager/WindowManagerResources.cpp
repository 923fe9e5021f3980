// The window's resources: default colours, fonts (the default, custom fonts
// by index, theme fonts by id), images by skin path and default attribute
// lists per control class, with the parent resource manager's shown through.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ResourceModule.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

namespace gdi = platform::gdi;

namespace {

// A LOGFONTW face name has room for 32 UTF-16 units, so 31 leaves the last one for the terminating
// zero.
constexpr int kMaxFaceUnits = 31;
constexpr int kBoldWeightStep = 700;

// Frees the GDI font together with its record, so the handle must not be used afterwards. Records
// whose handle has moved elsewhere are deleted directly instead, with the handle cleared first.
void deleteRecord(TFontRecordUI* record) {
  if (!record) return;
  if (record->font) gdi::DeleteObject(record->font);
  delete record;
}

}  // namespace

// The four default colour getters ask the parent resource manager first, and that one asks its own
// parent, so the topmost manager decides. A colour set on this manager has no effect on them while
// it has a parent.
ThemeColorValue CWindowManagerUI::GetDefaultDisabledColor() const {
  return parentResource_ ? parentResource_->GetDefaultDisabledColor() : disabledColor_;
}

ThemeColorValue CWindowManagerUI::GetDefaultFontColor() const {
  return parentResource_ ? parentResource_->GetDefaultFontColor() : fontColor_;
}

ThemeColorValue CWindowManagerUI::GetDefaultLinkFontColor() const {
  return parentResource_ ? parentResource_->GetDefaultLinkFontColor() : linkColor_;
}

ThemeColorValue CWindowManagerUI::GetDefaultSelectedBkColor() const {
  return parentResource_ ? parentResource_->GetDefaultSelectedBkColor() : selectedColor_;
}

// A tmHeight of zero marks a record as not yet measured. Without a paint DC the call leaves it at
// zero, so a font made before Init is measured by a later lookup, and a measured font costs
// nothing more.
void CWindowManagerUI::measure(TFontRecordUI* record) {
  if (!record || record->metrics.tmHeight != 0 || !paintDc_ || !record->font) return;
  gdi::HGDIOBJ old = gdi::SelectObject(paintDc_, record->font);
  gdi::GetTextMetricsW(paintDc_, &record->metrics);
  // The previous object goes back into the DC, because GDI does not properly delete a font that is
  // still selected.
  if (old) gdi::SelectObject(paintDc_, old);
}

TFontRecordUI* CWindowManagerUI::CreateFontRecord(const char16_t* face, int size, bool bold, bool underline,
                                                  bool italic) {
  gdi::LOGFONTW lf{};
  gdi::GetObjectW(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT), sizeof lf, &lf);
  const CUIString name(face);
  // A face name of 40 units is cut to its first 31; the zero fill below keeps the shorter copy
  // terminated.
  const int units = std::min(name.GetLength(), kMaxFaceUnits);
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::copy(name.GetData(), name.GetData() + units, lf.lfFaceName);
  lf.lfCharSet = gdi::DEFAULT_CHARSET;
  // A negative height asks GDI for the character height rather than the cell height: size 12
  // becomes -12.
  lf.lfHeight = -size;
  if (bold) lf.lfWeight += kBoldWeightStep;
  if (underline) lf.lfUnderline = 1;
  if (italic) lf.lfItalic = 1;
  HFONT font = gdi::CreateFontIndirectW(&lf);
  if (!font) return nullptr;
  auto* record = new TFontRecordUI;
  record->font = font;
  // The record keeps the name as it was cut, not as it was passed, and FindFont compares against
  // this stored name.
  record->faceName = lf.lfFaceName;
  record->size = size;
  record->bold = bold;
  record->underline = underline;
  record->italic = italic;
  measure(record);
  return record;
}

// The manager keeps the record and the caller borrows the handle, which lives until RemoveAllFonts
// or the destructor. Equal fonts are not merged here; FindFont is the way to look for an existing
// one first.
HFONT CWindowManagerUI::AddFont(const char16_t* face, int size, bool bold, bool underline, bool italic) {
  TFontRecordUI* record = CreateFontRecord(face, size, bold, underline, italic);
  if (!record) return nullptr;
  if (!customFonts_.Add(record)) {
    deleteRecord(record);
    return nullptr;
  }
  return record->font;
}

// The new font is made before the old one is touched, so a failure returns false and leaves the
// default font working. On success the record keeps its address but the old handle is deleted, so
// a handle fetched earlier must be fetched again. With a parent resource manager set,
// GetDefaultFontRecord still answers with the topmost manager's font, not this one.
bool CWindowManagerUI::SetDefaultFont(const char16_t* face, int size, bool bold, bool underline, bool italic) {
  TFontRecordUI* record = CreateFontRecord(face, size, bold, underline, italic);
  if (!record) return false;
  if (defaultFont_.font) gdi::DeleteObject(defaultFont_.font);
  defaultFont_.font = record->font;
  defaultFont_.faceName = record->faceName;
  defaultFont_.size = record->size;
  defaultFont_.bold = bold;
  defaultFont_.underline = underline;
  defaultFont_.italic = italic;
  defaultFont_.metrics = record->metrics;
  // The handle now belongs to defaultFont_; clearing it here leaves it with a single owner.
  record->font = nullptr;
  delete record;
  measure(&defaultFont_);
  return true;
}

// Climbs to the topmost manager and makes its font on first demand from the stored face, size and
// styles. The result is never null, but its font handle stays null when GDI cannot create the
// font, and the next call tries again.
TFontRecordUI* CWindowManagerUI::GetDefaultFontRecord() {
  CWindowManagerUI* top = this;
  while (top->parentResource_) top = top->parentResource_;
  TFontRecordUI& font = top->defaultFont_;
  if (!font.font) {
    if (TFontRecordUI* made = top->CreateFontRecord(font.faceName, font.size, font.bold, font.underline, font.italic)) {
      font.font = made->font;
      font.faceName = made->faceName;
      font.metrics = made->metrics;
      made->font = nullptr;
      delete made;
    }
  }
  top->measure(&font);
  return &font;
}

// A reference without a name is an index into the custom fonts; a named one is a theme font id,
// loaded on first use. The whole lookup is passed to the parent when there is one, so an index
// then counts in the topmost manager's list.
HFONT CWindowManagerUI::GetFont(const ThemeFontRef& ref) {
  if (parentResource_) return parentResource_->GetFont(ref);
  if (ref.GetName().IsEmpty()) {
    const int index = ref.GetIndex();
    // With three custom fonts, the indexes 0 to 2 are valid, while -1 or 3 gives the default font.
    if (index < 0 || index >= customFonts_.GetSize()) return GetDefaultFontRecord()->font;
    return static_cast<TFontRecordUI*>(customFonts_[index])->font;
  }
  if (auto* cached = static_cast<TFontRecordUI*>(themeFonts_.Find(ref.GetName()))) return cached->font;
  return LoadThemeFont(ref.GetName());
}

// Turns the window theme's description of a font into a record, with its size scaled to the
// screen. It returns null when the theme does not know the id or the font cannot be made; failures
// are not cached.
HFONT CWindowManagerUI::LoadThemeFont(const char16_t* id) {
  const std::shared_ptr<CThemeFont> theme = windowTheme_ ? windowTheme_->GetFont(id) : nullptr;
  if (!theme) return nullptr;
  TFontRecordUI* record = CreateFontRecord(theme->faceName, CDPI::GetInstance().ScaleY(theme->size), theme->bold,
                                           theme->underline, theme->italic);
  if (!record) return nullptr;
  // The id may already be loaded when this is called directly. The cached font is kept and the new
  // one dropped, so handles already given out stay valid.
  if (auto* cached = static_cast<TFontRecordUI*>(themeFonts_.Find(id))) {
    deleteRecord(record);
    return cached->font;
  }
  themeFonts_.Insert(id, record);
  return record->font;
}

TFontRecordUI* CWindowManagerUI::GetFontRecord(const ThemeFontRef& ref) {
  TFontRecordUI* record = nullptr;
  if (ref.GetName().IsEmpty()) {
    const int index = ref.GetIndex();
    if (index < 0 || index >= customFonts_.GetSize()) return GetDefaultFontRecord();
    record = static_cast<TFontRecordUI*>(customFonts_[index]);
  } else {
    record = static_cast<TFontRecordUI*>(themeFonts_.Find(ref.GetName()));
    // LoadThemeFont returns just the handle, so the record is looked up again after a successful
    // load. If loading fails the result is null; unlike a bad index, an unknown id does not fall
    // back to the default font.
    if (!record && LoadThemeFont(ref.GetName())) record = static_cast<TFontRecordUI*>(themeFonts_.Find(ref.GetName()));
  }
  measure(record);
  return record;
}

// Needs an exact match of face, size and all three styles. The nearest manager's custom fonts come
// first, then each parent's; theme fonts and the default font are not searched.
HFONT CWindowManagerUI::FindFont(const char16_t* face, int size, bool bold, bool underline, bool italic) const {
  for (const CWindowManagerUI* m = this; m; m = m->parentResource_)
    for (int i = 0; i < m->customFonts_.GetSize(); ++i) {
      const auto* r = static_cast<const TFontRecordUI*>(m->customFonts_[i]);
      if (r->faceName == face && r->size == size && r->bold == bold && r->underline == underline && r->italic == italic)
        return r->font;
    }
  return nullptr;
}

// Searches custom fonts up the parent chain, and an unknown handle yields the default font's
// record. The manager that owns the record measures it, with its own paint DC.
TFontRecordUI* CWindowManagerUI::GetFontRecordByHandle(HFONT font) {
  for (CWindowManagerUI* m = this; m; m = m->parentResource_)
    for (int i = 0; i < m->customFonts_.GetSize(); ++i) {
      auto* r = static_cast<TFontRecordUI*>(m->customFonts_[i]);
      if (r->font == font) {
        m->measure(r);
        return r;
      }
    }
  return GetDefaultFontRecord();
}

// Frees custom and theme fonts but leaves the default font. Every handle and record pointer
// obtained for them is dead afterwards.
void CWindowManagerUI::RemoveAllFonts() {
  for (int i = 0; i < customFonts_.GetSize(); ++i) deleteRecord(static_cast<TFontRecordUI*>(customFonts_[i]));
  customFonts_.Empty();
  // Deleting while enumerating: position i is read again after each removal.
  while (themeFonts_.GetSize() > 0) {
    const CUIString key = themeFonts_.GetAt(0);
    deleteRecord(static_cast<TFontRecordUI*>(themeFonts_.Find(key, false)));
    themeFonts_.Remove(key);
  }
}

// With a resource type given, no picture is loaded here: the entry is a new record carrying the
// type and mask. Without a type the skin image must load, or nothing is stored and null is
// returned.
TImageRecordUI* CWindowManagerUI::AddImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scaleToDpi,
                                           int width, int height) {
  if (!name || !*name) return nullptr;
  TImageRecordUI* record = nullptr;
  if (!type || !*type) {
    record = CRenderKitUI::LoadSkinImage(scaleToDpi, width, name, height, mask);
    if (!record) return nullptr;
  } else {
    record = new TImageRecordUI;
  }
  record->resourceType = type;
  record->mask = mask;
  if (!images_.Insert(name, record)) {
    delete record;
    return nullptr;
  }
  return record;
}

// The cache is keyed by name alone. Once a name is stored, a later request with another mask,
// scale or size gets the first record unchanged.
TImageRecordUI* CWindowManagerUI::GetImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scale,
                                           int width, int height) {
  if (!name) return nullptr;
  if (auto* record = static_cast<TImageRecordUI*>(images_.Find(name))) return record;
  return AddImage(name, type, mask, scale, width, height);
}

void CWindowManagerUI::RemoveAllImages() {
  while (images_.GetSize() > 0) {
    const CUIString key = images_.GetAt(0);
    delete static_cast<TImageRecordUI*>(images_.Find(key, false));
    images_.Remove(key);
  }
}

// The first list for a class wins: adding a second one for the same name is ignored, not merged.
void CWindowManagerUI::AddClassDefaults(const char16_t* className, const char16_t* attributes) {
  if (!className || classDefaults_.Find(className, false)) return;
  auto* list = new CUIString(attributes);
  if (!classDefaults_.Insert(className, list)) delete list;
}

// A list in this manager hides the parent's list for the same class completely. The returned text
// belongs to the stored string, so it is valid until RemoveAllClassDefaults.
const char16_t* CWindowManagerUI::GetClassDefaults(const char16_t* className) {
  for (CWindowManagerUI* m = this; m; m = m->parentResource_)
    if (auto* list = static_cast<CUIString*>(m->classDefaults_.Find(className))) return list->GetData();
  return nullptr;
}

void CWindowManagerUI::RemoveAllClassDefaults() {
  while (classDefaults_.GetSize() > 0) {
    const CUIString key = classDefaults_.GetAt(0);
    delete static_cast<CUIString*>(classDefaults_.Find(key, false));
    classDefaults_.Remove(key);
  }
}

void CWindowManagerUI::SetLanguage(uint16_t language) { UiLib::SetLanguage(language); }

uint16_t CWindowManagerUI::GetLanguage() { return UiLib::GetLanguage(); }

CUIString CWindowManagerUI::GetInstancePath() { return UiLib::GetInstancePath(); }

}  // namespace UiLib
