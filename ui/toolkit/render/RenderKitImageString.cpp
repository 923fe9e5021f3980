// Image description strings: "file='a.png' dest='0,0,16,16' ..." items that
// name skin images and say how to place them.
#include <algorithm>

#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

namespace gdi = platform::gdi;

namespace {

// One set of values serves the whole string. Nothing is reset after a draw, so a second image
// inherits the dest, fade and corners of the first unless it names its own.
struct ImageSettings {
  CUIString name;
  CUIString type;
  gdi::RECT dest{};
  bool haveDest = false;
  gdi::RECT source{};
  gdi::RECT corners{};
  uint32_t mask = 0;
  uint8_t fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
  bool scale = true;
  // Remembers an explicit scale item, so that a later corner item does not switch scaling off.
  bool scaleGiven = false;
  int scaleWidth = 0;
  int scaleHeight = 0;
  // Above zero once an image has been named by file or restype; the next such key then draws the
  // pending one first.
  int count = 0;
};

bool isTrue(const CUIString& value) { return value == u"true"; }

// Four numbers, each read one character after the end of the previous one.
gdi::RECT parseRect(const char16_t* text, int unit) {
  const char16_t* p = text;
  gdi::RECT r{};
  r.left = ParseScaledIntX(p, &p, unit);
  if (*p) r.top = ParseScaledIntY(p + 1, &p, unit);
  if (*p) r.right = ParseScaledIntX(p + 1, &p, unit);
  if (*p) r.bottom = ParseScaledIntY(p + 1, &p, unit);
  return r;
}

// Stops at the first character that is not a hex digit. Beyond eight digits the earliest ones are
// shifted out.
uint32_t parseHex(const char16_t* text) {
  if (*text == u'#') ++text;
  uint32_t value = 0;
  for (;; ++text) {
    const char16_t c = *text;
    int d = -1;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    if (d < 0) return value;
    value = value << 4 | static_cast<uint32_t>(d);
  }
}

int parseDecimal(const char16_t* text) {
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  int64_t value = 0;
  for (; *text >= u'0' && *text <= u'9' && value < 0x7FFFFFFF; ++text) value = value * 10 + (*text - u'0');
  return static_cast<int>(negative ? -value : value);
}

// Reads items into an ImageSettings and draws an image when the next one begins. The last image
// stays pending, so the caller must finish with draw().
class ImageStringDrawer {
 public:
  ImageStringDrawer(gdi::HDC dc, IRenderManagerUI* manager, const gdi::RECT& item, const gdi::RECT& paint)
      : dc_(dc), manager_(manager), item_(item), paint_(paint) {}

  // Malformed text ends the parse quietly and keeps what was applied so far. A bare "a.png" has no
  // "=", so it returns at once and leaves the name the caller preset.
  void parse(const char16_t* text, ImageSettings& s) {
    const char16_t* p = text;
    while (*p) {
      while (*p && *p <= 32) ++p;
      const char16_t* keyStart = p;
      while (*p && *p > 32 && *p != u'=') ++p;
      const CUIString key(keyStart, static_cast<int>(p - keyStart));
      while (*p == u' ') ++p;
      if (*p != u'=') return;
      ++p;
      while (*p == u' ') ++p;
      if (*p != u'\'') return;
      const char16_t* valueStart = ++p;
      while (*p && *p != u'\'') ++p;
      if (*p != u'\'') return;
      const CUIString value(valueStart, static_cast<int>(p - valueStart));
      ++p;
      // Empty values are skipped, so file='' neither draws nor replaces the current name.
      if (!value.IsEmpty()) apply(key, value, s);
      // Another item only after exactly one blank that does not end the text.
      if (*p != u' ' || p[1] == 0) return;
      ++p;
    }
  }

  // The dest item is relative to the element's rectangle, and its right and bottom are capped
  // there. For an item from x 100 to 200, a dest from 10 to 150 becomes 110 to 200.
  void draw(const ImageSettings& s) {
    gdi::RECT dest = item_;
    if (s.haveDest) {
      dest =
          gdi::RECT{item_.left + s.dest.left, item_.top + s.dest.top, std::min(item_.left + s.dest.right, item_.right),
                    std::min(item_.top + s.dest.bottom, item_.bottom)};
    }
    if (!CRenderKitUI::DrawImageByName(dc_, manager_, item_, paint_, s.name,
                                       s.type.IsEmpty() ? nullptr : s.type.GetData(), dest, s.source, s.corners, s.mask,
                                       s.fade, s.hole, s.xtiled, s.ytiled, s.scale, s.scaleWidth, s.scaleHeight))
      missing_ = true;
  }
  bool missing() const { return missing_; }

 private:
  void apply(const CUIString& key, const CUIString& value, ImageSettings& s) {
    if (key == u"file" || key == u"res") {
      if (s.count > 0) draw(s);
      s.name = value;
      // A res item does not count by itself, so a leading res and restype pair is not drawn
      // between its two halves; the restype counts instead.
      if (key == u"file") ++s.count;
    } else if (key == u"restype") {
      if (s.count > 0) draw(s);
      s.type = value;
      ++s.count;
    } else if (key == u"dest") {
      s.dest = parseRect(value, kUnitDp);
      s.haveDest = true;
    } else if (key == u"source") {
      s.source = parseRect(value, kUnitPx);
    } else if (key == u"corner") {
      s.corners = parseRect(value, kUnitPx);
      // Corners are given in unscaled image pixels, so the image stays unscaled too unless a scale
      // item says otherwise.
      if (!s.scaleGiven) s.scale = false;
    } else if (key == u"mask") {
      s.mask = parseHex(value);
    } else if (key == u"fade") {
      // Just the low byte is kept: 256 becomes 0.
      s.fade = static_cast<uint8_t>(parseDecimal(value) & 0xFF);
    } else if (key == u"hole") {
      s.hole = isTrue(value);
    } else if (key == u"xtiled") {
      s.xtiled = isTrue(value);
    } else if (key == u"ytiled") {
      s.ytiled = isTrue(value);
    } else if (key == u"scale") {
      s.scale = isTrue(value);
      s.scaleGiven = true;
    } else if (key == u"scalesize") {
      const char16_t* p = value;
      s.scaleWidth = ParseScaledIntX(p, &p, kUnitDp);
      if (*p) s.scaleHeight = ParseScaledIntY(p + 1, &p, kUnitDp);
    }
  }

  gdi::HDC dc_;
  IRenderManagerUI* manager_;
  bool missing_ = false;
  gdi::RECT item_;
  gdi::RECT paint_;
};

bool intersects(const gdi::RECT& a, const gdi::RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// The name starts as the whole string, so a plain file name works without items. `modify` is
// applied on top of the same settings: a file item in it first draws the base image if that was
// named by an item, but simply replaces a plain name. The result is true even when an image was
// not found; `missing` reports that.
bool CRenderKitUI::DrawImageString(HDC dc, IRenderManagerUI* manager, const RECT& item, const RECT& paint,
                                   const ThemeImageRef& image, const char16_t* modify, bool* missing) {
  if (missing) *missing = false;
  if (!dc || !manager) return false;
  const CUIString text = image.GetImageString();
  ImageSettings settings;
  settings.name = text;
  ImageStringDrawer drawer(dc, manager, item, paint);
  drawer.parse(text, settings);
  if (modify) drawer.parse(modify, settings);
  drawer.draw(settings);
  if (missing) *missing = drawer.missing();
  return true;
}

bool CRenderKitUI::DrawImageByName(HDC dc, IRenderManagerUI* manager, const RECT& item, const RECT& paint,
                                   const char16_t* name, const char16_t* type, RECT dest, RECT source,
                                   const RECT& corners, uint32_t mask, uint8_t fade, bool hole, bool xtiled,
                                   bool ytiled, bool scale, int scaleWidth, int scaleHeight) {
  if (!name || !*name || !manager) return false;
  // Looked up before the visibility test, so an absent image is reported even when nothing of it
  // would show.
  TImageRecordUI* record = manager->GetImage(name, type, mask, scale, scaleWidth, scaleHeight);
  if (!record) return false;
  // An all-zero source stands for the whole image.
  if (source.left == 0 && source.top == 0 && source.right == 0 && source.bottom == 0)
    source = RECT{0, 0, record->width, record->height};
  // A source reaching past the bitmap is cut: a right of 50 on a 32-pixel image becomes 32.
  source.right = std::min(source.right, record->width);
  source.bottom = std::min(source.bottom, record->height);
  if (intersects(dest, item) && intersects(dest, paint))
    DrawNineGrid(dc, record->bitmap, dest, paint, source, corners, record->hasAlpha, fade, hole, xtiled, ytiled);
  return true;
}

}  // namespace UiLib
