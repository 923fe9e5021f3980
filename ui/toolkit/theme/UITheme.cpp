/*
 * Reads theme markup into maps of entries by id and answers lookups from them, falling back to
 * parent themes. A load goes through loadInto, which parses one file and hands each child of its
 * root to parseElement; an include element re-enters loadInto, so nested files fill the same maps.
 * The list of open files and the file and byte counts are shared by the whole nested load and
 * bound it. Two global pointers name the current and the default theme, and setting either one
 * links the current theme to the default as its parent.
 */
#include "ui/toolkit/theme/UITheme.h"

#include <cstdlib>
#include <string>

#include "ui/toolkit/core/ResourceBuffer.h"
#include "ui/toolkit/core/SkinResource.h"

namespace UiLib {
namespace {

// Neither pointer owns its theme; the destructor takes a dying theme out of both.
CUITheme* g_currentTheme = nullptr;  // the UI thread's, as all toolkit state
CUITheme* g_defaultTheme = nullptr;

bool isTrue(const char16_t* value) { return CUIString(u"true") == value; }

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// An optional "#", then hexadecimal digits up to the first other character.
uint32_t parseHexColor(const char16_t* text) {
  if (*text == u'#') ++text;
  uint32_t value = 0;
  // The -1 from hexDigit ends the loop, so text without a leading hexadecimal digit gives 0.
  for (int d; (d = hexDigit(*text)) >= 0; ++text) value = value << 4 | static_cast<uint32_t>(d);
  return value;
}

// A decimal float as strtod reads it (0 for anything else).
double parseDecimal(const char16_t* text) {
  std::string narrow;
  // Copying stops at the first character outside ASCII, and strtod ignores what follows the
  // number, so "12px" reads as 12.
  for (; *text && *text < 0x80; ++text) narrow += static_cast<char>(*text);
  return std::strtod(narrow.c_str(), nullptr);
}

// The cast drops the fraction: "12.9" gives 12.
int parseInt(const char16_t* text) { return static_cast<int>(parseDecimal(text)); }

// Paths name the same skin file whatever their separators and ASCII case.
CUIString normalisedPath(const char16_t* path) {
  CUIString text(path);
  // Both steps make one key for the test for open files in loadInto: "Skins/Main.xml" and
  // "skins\main.xml" compare equal.
  text.Replace(u"/", u"\\");
  text.MakeLower();
  return text;
}

}  // namespace

CUITheme::~CUITheme() {
  if (g_defaultTheme == this) {
    g_defaultTheme = nullptr;
    // Making this theme the default made it the current theme's parent.
    if (g_currentTheme && g_currentTheme->parent_ == this) g_currentTheme->parent_ = nullptr;
  }
  if (g_currentTheme == this) g_currentTheme = nullptr;
}

void CUITheme::SetAsDefaultTheme() {
  g_defaultTheme = this;
  // A theme must not become its own parent: find would then loop forever on an id it does not
  // have. SetAsCurrentTheme makes the same test, so the two calls link the themes in either order.
  if (g_currentTheme && g_currentTheme != this) g_currentTheme->parent_ = this;
}

void CUITheme::SetAsCurrentTheme() {
  g_currentTheme = this;
  if (g_defaultTheme && g_defaultTheme != this) parent_ = g_defaultTheme;
}

CUITheme* CUITheme::GetCurrent() { return g_currentTheme; }

CUITheme* CUITheme::GetDefault() { return g_defaultTheme; }

bool CUITheme::LoadFromFile(const char16_t* path) {
  auto document = std::make_unique<CMarkupDocumentUI>();
  // Stored before the load, so that a later Reload can try the same path again even if this load
  // fails.
  path_ = path;
  const bool loaded = loadInto(path, *document);
  document_ = std::move(document);
  return loaded;
}

// Adds a file's entries to those already here. path_ stays unchanged, so Reload starts again from
// the main file and reaches only the includes named in markup.
bool CUITheme::Include(const char16_t* path) {
  CMarkupDocumentUI document;
  return loadInto(path, document);
}

bool CUITheme::loadInto(const char16_t* path, CMarkupDocumentUI& document) {
  const CUIString key = normalisedPath(path);
  if (static_cast<int>(reading_.size()) >= kMaxIncludeDepth) return false;
  // A file that is still being parsed further out is refused, which ends include cycles. The same
  // file may still be included twice in a row, as its key is popped in between.
  for (const CUIString& open : reading_)
    if (open == key.GetData()) return false;
  // No open file means that this is the outermost call, so the limits start afresh; nested
  // includes go on using up the same allowance.
  if (reading_.empty()) {
    filesRead_ = 0;
    bytesRead_ = 0;
  }
  if (filesRead_ >= kMaxFilesALoad) return false;
  TResourceBufferUI* buffer = LoadSkinResource(path, true);
  if (!buffer) return false;
  ++filesRead_;
  // Comparing with what is left, rather than adding first, cannot overflow, because bytesRead_
  // stays at or below the limit. Setting it to the limit on failure makes later non-empty files of
  // this load fail too.
  if (buffer->GetSize() > kMaxBytesALoad - bytesRead_) {
    bytesRead_ = kMaxBytesALoad;
    return false;
  }
  bytesRead_ += buffer->GetSize();
  // The document keeps its own copy of the text: includes reuse the buffer.
  if (!document.ParseUtf8(buffer->GetData(), buffer->GetSize())) return false;
  CMarkupNodeUI root = document.RootNode();
  if (!root.IsValid()) return false;
  reading_.push_back(key);
  // Elements run in document order and a later entry replaces an earlier one with the same id, so
  // entries placed after an include override the included ones.
  for (CMarkupNodeUI node = root.FirstChild(); node.IsValid(); node = node.NextSibling()) parseElement(node);
  reading_.pop_back();
  return true;
}

bool CUITheme::Reload() {
  // The parent reloads first, and its result does not affect this one. A theme that has no path of
  // its own keeps its entries and returns false.
  if (parent_) parent_->Reload();
  if (path_.IsEmpty()) return false;
  Clear();
  // A copy, because LoadFromFile assigns path_ from the pointer it gets, which would otherwise
  // point into path_ itself.
  const CUIString path = path_;
  return LoadFromFile(path);
}

// Leaves path_ and parent_ alone; Reload reads path_ right after this call.
void CUITheme::Clear() {
  styles_.clear();
  colors_.clear();
  multiStatusImages_.clear();
  fonts_.clear();
  images_.clear();
}

void CUITheme::parseElement(const CMarkupNodeUI& node) {
  const CUIString tag(node.TagName());
  if (tag == u"IncludeTheme") {
    char16_t source[CMarkupNodeUI::kAttributeValueUnits];
    // The result is dropped: a failed include does not stop the elements after it. Unknown tags
    // are passed over in the same way.
    if (node.CopyAttribute(u"source", source)) Include(source);
  } else if (tag == u"Style") {
    parseStyle(node);
  } else if (tag == u"Color") {
    parseColor(node);
  } else if (tag == u"Font") {
    parseFont(node);
  } else if (tag == u"Image") {
    parseImage(node);
  } else if (tag == u"MultiStatusImage") {
    parseMultiStatusImage(node);
  }
}

void CUITheme::parseStyle(const CMarkupNodeUI& node) {
  auto style = std::make_shared<CStyle>();
  bool haveId = false;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const CUIString name(node.AttributeNameAt(i));
    const char16_t* value = node.AttributeValueAt(i);
    // Only the first id names the style. A second one falls through to SetAttribute and so becomes
    // an attribute for the target.
    if (name == u"id" && !haveId) {
      style->SetId(value);
      haveId = true;
    } else if (name == u"parent") {
      const CUIString text(value);
      // "@style:base" gives the parent id "base"; a value without "@style:" sets no parent.
      if (text.Find(u"@style:") >= 0) style->SetParentId(text.Mid(7));
    } else {
      style->SetAttribute(name, value);
    }
  }
  if (style->GetId().IsEmpty()) return;
  // The style looks up its parent id from this theme, so without this link it would apply its own
  // attributes alone.
  style->SetTheme(this);
  styles_[style->GetId()] = style;
}

void CUITheme::parseColor(const CMarkupNodeUI& node) {
  auto color = std::make_shared<CThemeColor>();
  bool haveColor = false, blended = false;
  uint32_t blendColor = 0;
  float blendWeight = 1.0f;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const CUIString name(node.AttributeNameAt(i));
    const char16_t* value = node.AttributeValueAt(i);
    if (name == u"id") {
      color->SetId(value);
    } else if (name == u"color") {
      color->SetColor(parseHexColor(value));
      haveColor = true;
    } else if (name == u"opacity") {
      double opacity = parseDecimal(value);
      // Clamping turns a negative opacity into 0, so markup cannot produce the -1 that stands for
      // no opacity.
      opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
      color->SetOpacity(static_cast<float>(opacity));
    } else if (name == u"blendcolor") {
      blendColor = parseHexColor(value);
    } else if (name == u"blendopacity") {
      blendWeight = static_cast<float>(parseDecimal(value));
      // Only blendopacity switches blending on; a blendcolor by itself has no effect.
      blended = true;
    }
  }
  if (!haveColor) {
    const char16_t* text = node.Text();
    while (text && *text && *text <= 32) ++text;
    // With neither a color attribute nor any text the entry is dropped, even if it has an id.
    if (!text || !*text) return;
    color->SetColor(parseHexColor(text));
  }
  // Done after the loop because the two blend attributes may come in either order.
  if (blended) color->SetBlend(blendColor, blendWeight);
  if (color->GetId().IsEmpty()) return;
  colors_[color->GetId()] = color;
}

void CUITheme::parseFont(const CMarkupNodeUI& node) {
  auto font = std::make_shared<CThemeFont>();
  bool isDefault = false;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const CUIString name(node.AttributeNameAt(i));
    const char16_t* value = node.AttributeValueAt(i);
    if (name == u"id")
      font->SetId(value);
    else if (name == u"name")
      font->faceName = value;
    else if (name == u"size")
      font->size = parseInt(value);
    else if (name == u"bold")
      font->bold = isTrue(value);
    else if (name == u"underline")
      font->underline = isTrue(value);
    else if (name == u"italic")
      font->italic = isTrue(value);
    else if (name == u"default")
      isDefault = isTrue(value);
  }
  if (font->GetId().IsEmpty()) return;
  // Only the id is kept, so GetDefaultFont finds whichever font holds that id when asked. If
  // several fonts are marked as default, the last one read counts.
  if (isDefault) defaultFontId_ = font->GetId();
  fonts_[font->GetId()] = font;
}

void CUITheme::parseImage(const CMarkupNodeUI& node) {
  auto image = std::make_shared<ThemeImage>();
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const CUIString name(node.AttributeNameAt(i));
    if (name == u"id")
      image->SetId(node.AttributeValueAt(i));
    else if (name == u"file")
      image->SetImageString(node.AttributeValueAt(i));
  }
  // An image without an id could not be looked up and is dropped; one without a file is kept with
  // an empty image string.
  if (image->GetId().IsEmpty()) return;
  images_[image->GetId()] = image;
}

void CUITheme::parseMultiStatusImage(const CMarkupNodeUI& node) {
  auto image = std::make_shared<CThemeMultiStatusImage>();
  bool haveId = false;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    const CUIString name(node.AttributeNameAt(i));
    if (name == u"id") {
      // Unlike in parseStyle, a repeated id is ignored here and does not become an attribute.
      if (!haveId) image->SetId(node.AttributeValueAt(i));
      haveId = true;
    } else {
      image->SetAttribute(name, node.AttributeValueAt(i));
    }
  }
  if (image->GetId().IsEmpty()) return;
  multiStatusImages_[image->GetId()] = image;
}

// Walks from the given theme up through its parents and returns the first match, so a theme's own
// entry hides a parent's entry with the same id. The member pointer picks which map is searched,
// so one walk serves all entry kinds. A null or unknown id gives null.
template <class Entry>
std::shared_ptr<Entry> CUITheme::find(const CUITheme* theme, EntryMap<Entry> CUITheme::*map, const char16_t* id) {
  if (!id) return nullptr;
  const CUIString key(id);
  for (; theme; theme = theme->parent_) {
    const auto& entries = theme->*map;
    auto it = entries.find(key);
    if (it != entries.end()) return it->second;
  }
  return nullptr;
}

std::shared_ptr<CStyle> CUITheme::GetStyle(const char16_t* id) const { return find(this, &CUITheme::styles_, id); }

std::shared_ptr<CThemeFont> CUITheme::GetFont(const char16_t* id) const { return find(this, &CUITheme::fonts_, id); }

std::shared_ptr<ThemeImage> CUITheme::GetImage(const char16_t* id) const { return find(this, &CUITheme::images_, id); }

std::shared_ptr<CThemeMultiStatusImage> CUITheme::GetMultiStatusImage(const char16_t* id) const {
  return find(this, &CUITheme::multiStatusImages_, id);
}

std::shared_ptr<CThemeColor> CUITheme::GetColor(const char16_t* id) const { return find(this, &CUITheme::colors_, id); }

uint32_t CUITheme::GetColorValue(const char16_t* id) const {
  const std::shared_ptr<CThemeColor> color = GetColor(id);
  // An unknown id gives 0, which ThemeColorValue treats as no colour.
  return color ? color->GetValue() : 0;
}

std::shared_ptr<CThemeFont> CUITheme::GetDefaultFont() const {
  // A theme with no default of its own hands the whole question to its parent, so the id is then
  // looked up from the parent and a font of that id in this theme is not used.
  if (defaultFontId_.IsEmpty()) return parent_ ? parent_->GetDefaultFont() : nullptr;
  return GetFont(defaultFontId_);
}

bool CUITheme::ApplyStyle(const char16_t* id, IStyleTarget* target) const {
  // The counted reference keeps the style alive if applying an attribute leads to a reload. The
  // result tells only whether the style was found.
  const std::shared_ptr<CStyle> style = GetStyle(id);
  if (!style) return false;
  style->ApplyTo(target);
  return true;
}

}  // namespace UiLib
