// Tagged rich text: one pass over the text per line (two when drawing: the
// first finds the line's height and its link rectangles, the second draws
// from the state the line started with).
#include <algorithm>
#include <vector>

#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

namespace gdi = platform::gdi;

namespace {

// Both bracket styles are accepted and may be mixed, so "<b}" is a complete tag.
bool isTagClose(char16_t c) { return c == u'>' || c == u'}'; }
bool isTagOpen(char16_t c) { return c == u'<' || c == u'{'; }
// The range also spans the six ASCII characters between Z and a, such as "["; openTag and closeTag
// ignore them like any unknown letter.
bool isTagLetter(char16_t c) { return c >= u'A' && c <= u'z'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Swaps red and blue into GDI's order and drops the alpha byte.
gdi::COLORREF toColorRef(uint32_t argb) {
  return gdi::RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

// A decimal number after optional blanks; `fallback` when there is none.
int parseTagNumber(const char16_t*& p, int fallback) {
  while (*p == u' ') ++p;
  bool negative = false;
  const char16_t* start = p;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  if (*p < u'0' || *p > u'9') {
    // A sign without digits is handed back, so the next reader sees it. After a number p stands
    // behind the last digit, which lets calls follow one another through the arguments.
    p = start;
    return fallback;
  }
  long long n = 0;
  // From one million on, digits are passed over but not added, so the value cannot overflow:
  // 12345678 gives 1234567.
  for (; *p >= u'0' && *p <= u'9'; ++p)
    if (n < 1000000) n = n * 10 + (*p - u'0');
  return static_cast<int>(negative ? -n : n);
}

// An optional "#" and a hexadecimal ARGB after optional blanks.
uint32_t parseArgb(const CUIString& args) {
  const char16_t* p = args.GetData();
  while (*p == u' ') ++p;
  if (*p == u'#') ++p;
  uint32_t value = 0;
  // Eight digits at most; with none the colour is 0.
  for (int digits = 0; digits < 8; ++digits, ++p) {
    int d = -1;
    if (*p >= u'0' && *p <= u'9') d = *p - u'0';
    if (*p >= u'a' && *p <= u'f') d = *p - u'a' + 10;
    if (*p >= u'A' && *p <= u'F') d = *p - u'A' + 10;
    if (d < 0) break;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

// The value of `key='...'` in an image tag, empty when absent.
CUIString quotedValue(const CUIString& args, const char16_t* key) {
  // `key` includes the opening quote, as in "file='", so the value starts right behind it. Without
  // a closing quote the value runs to the end.
  const int at = args.Find(key);
  if (at < 0) return CUIString();
  const int start = at + CUIString(key).GetLength();
  int end = start;
  while (end < args.GetLength() && args[end] != u'\'') ++end;
  return args.Mid(start, end - start);
}

// Walks the text with a pen position and stacks of fonts, colours, backgrounds and spacings that
// the tags push and pop. Measuring and drawing share this code, so that both place each piece
// alike; pass_ decides whether anything reaches the DC.
class RichTextPainter {
 public:
  RichTextPainter(gdi::HDC dc, IRenderManagerUI* manager, const gdi::RECT& rect, const char16_t* text, uint32_t argb,
                  gdi::RECT* links, CUIString* targets, int capacity, uint32_t format)
      : dc_(dc),
        manager_(manager),
        rect_(rect),
        text_(text),
        argb_(argb),
        links_(links),
        targets_(targets),
        capacity_(links && targets ? std::max(capacity, 0) : 0),
        format_(format),
        drawing_(!(format & gdi::DT_CALCRECT)) {
    fonts_.reserve(10);
    colours_.reserve(10);
    backgrounds_.reserve(10);
    spacings_.reserve(10);
  }

  // Answers the number of link slots filled; with DT_CALCRECT the used size
  // goes into `out`.
  int run(gdi::RECT& out);

 private:
  // kOnly serves DT_CALCRECT. When drawing, kMeasure and kDraw take turns on each line.
  enum class Pass { kOnly, kMeasure, kDraw };
  // The state that tags change, as it stood when the line began. The draw pass has to start from
  // it to meet the same tags with the same effect.
  struct LineStart {
    size_t pos;
    int link;
    bool inLink;
    bool raw;
    bool selected;
    std::vector<TFontRecordUI*> fonts;
    std::vector<uint32_t> colours, backgrounds;
    std::vector<int> spacings;
  };

  TFontRecordUI* currentFont() { return fonts_.empty() ? manager_->GetDefaultFontRecord() : fonts_.back(); }
  int spacing() const { return spacings_.empty() ? 0 : spacings_.back(); }
  int fontLineHeight() const { return metrics_.tmHeight + metrics_.tmExternalLeading; }
  // Within a line the height can only grow, so the tallest font or image decides it.
  void raiseLineHeight() { lineHeight_ = std::max(lineHeight_, spacing() + fontLineHeight()); }

  void selectFont(TFontRecordUI* font) {
    if (!font || !font->font) return;
    gdi::SelectObject(dc_, font->font);
    // Line height and the width estimate in textRun() read metrics_, so it must follow each font
    // change.
    gdi::GetTextMetricsW(dc_, &metrics_);
    raiseLineHeight();
  }
  void pushFont(TFontRecordUI* font) {
    if (!font || !font->font) return;
    fonts_.push_back(font);
    selectFont(font);
  }
  void popFont() {
    if (!fonts_.empty()) fonts_.pop_back();
    // With the stack empty this is the manager's default font, so a surplus closing tag does no
    // harm here.
    TFontRecordUI* top = currentFont();
    // Leaving italic text: its last glyph leans into the next run.
    if (metrics_.tmItalic && top && !top->italic) {
      gdi::ABC blank{};
      if (gdi::GetCharABCWidthsW(dc_, 32, 32, &blank)) x_ += blank.abcC / 2;
    }
    selectFont(top);
  }
  TFontRecordUI* variant(const TFontRecordUI* font, bool bold, bool underline, bool italic) {
    if (!font) return nullptr;
    // Looks for an existing font before adding one; otherwise each pass over a tag would add
    // another.
    gdi::HFONT handle = manager_->FindFont(font->faceName, font->size, bold, underline, italic);
    if (!handle) handle = manager_->AddFont(font->faceName, font->size, bold, underline, italic);
    return handle ? manager_->GetFontRecordByHandle(handle) : nullptr;
  }
  void pushSpacing(int value) {
    spacings_.push_back(value);
    raiseLineHeight();
  }
  void popSpacing() {
    if (!spacings_.empty()) spacings_.pop_back();
    raiseLineHeight();
  }
  void setBackground(uint32_t argb) { gdi::SetBkColor(dc_, toColorRef(argb)); }
  uint32_t defaultBackground() const { return manager_->GetDefaultSelectedBkColor().GetColor(); }

  LineStart saveLine() const {
    return LineStart{pos_, link_, inLink_, raw_, selected_, fonts_, colours_, backgrounds_, spacings_};
  }
  void restoreLine(const LineStart& s) {
    pos_ = s.pos;
    link_ = s.link;
    inLink_ = s.inLink;
    raw_ = s.raw;
    selected_ = s.selected;
    fonts_ = s.fonts;
    colours_ = s.colours;
    backgrounds_ = s.backgrounds;
    spacings_ = s.spacings;
    // The measuring pass left its last colours and font in the DC, so restoring the members alone
    // would not do.
    gdi::SetTextColor(dc_, toColorRef(colours_.empty() ? argb_ : colours_.back()));
    setBackground(backgrounds_.empty() ? defaultBackground() : backgrounds_.back());
    selectFont(currentFont());
  }

  // Tags and escapes at pos_; false when the character starts neither.
  bool tag(bool& lineEnd);
  bool escape();
  void openTag(char16_t letter, const CUIString& args, size_t tagStart, bool& lineEnd);
  void closeTag(char16_t letter, bool& lineEnd);
  // Answers false when the image did not fit and the line must end first.
  bool image(const CUIString& args);
  void textRun(bool& lineEnd);
  // A closing raw tag at p: "<" or "{", "/", "r", ">" or "}".
  bool rawEndAt(size_t p) const {
    // The tests run left to right and stop at the first mismatch, so nothing behind the
    // terminating zero is read.
    return isTagOpen(text_[p]) && text_[p + 1] == u'/' && text_[p + 2] == u'r' && isTagClose(text_[p + 3]);
  }
  void drawRun(const char16_t* run, int length, int width, bool ellipsis);
  // Smaller fonts sit at the bottom of the line: with a line height of 30 and a font height of 16,
  // text starts 14 pixels down.
  int textY() const { return y_ + drawnLineHeight_ - fontLineHeight(); }

  gdi::HDC dc_;
  IRenderManagerUI* manager_;
  gdi::RECT rect_;
  const char16_t* text_;
  uint32_t argb_;
  gdi::RECT* links_;
  CUIString* targets_;
  int capacity_;
  uint32_t format_;
  bool drawing_;

  Pass pass_ = Pass::kOnly;
  size_t pos_ = 0;
  int x_ = 0, y_ = 0;
  // lineHeight_ grows while a line is read; drawnLineHeight_ holds the finished height from the
  // measuring pass, which the draw pass needs from its first character on.
  int lineHeight_ = 0, drawnLineHeight_ = 0;
  int maxX_ = 0, imageBottom_ = 0;
  gdi::TEXTMETRICW metrics_{};
  std::vector<TFontRecordUI*> fonts_;
  std::vector<uint32_t> colours_, backgrounds_;
  std::vector<int> spacings_;
  // While spacesSeparate_ holds, run() handles a leading blank by itself; the R tag switches that
  // off so that the blank becomes part of the rounded run.
  bool raw_ = false, selected_ = false, inLink_ = false, spacesSeparate_ = true;
  int roundWidth_ = 0, roundHeight_ = 0;
  int offsetY_ = 0;
  // The slot the current or next link uses, and the first slot belonging to this line.
  int link_ = 0, lineStartLink_ = 0;
  gdi::POINT linkStart_{0, 0};
  CUIString hovered_;
};

int RichTextPainter::run(gdi::RECT& out) {
  // The hovered link: the first rectangle passed in that holds the mouse.
  const gdi::POINT mouse = manager_->GetLastMousePoint();
  // This has to come before the passes, because they overwrite both arrays with the new layout.
  for (int i = 0; i < capacity_; ++i) {
    const gdi::RECT& r = links_[i];
    if (mouse.x >= r.left && mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom) {
      hovered_ = targets_[i];
      break;
    }
  }
  x_ = rect_.left;
  y_ = rect_.top;
  maxX_ = rect_.left;
  selectFont(currentFont());
  lineHeight_ = fontLineHeight();
  linkStart_ = {x_, y_};
  pass_ = drawing_ ? Pass::kMeasure : Pass::kOnly;
  LineStart line = saveLine();
  while (true) {
    bool lineEnd = false;
    while (text_[pos_] && !lineEnd) {
      // The text at pos_ is not consumed, so it continues on the next line.
      if (x_ >= rect_.right) break;
      if (text_[pos_] == u'\n') {
        ++pos_;
        break;
      }
      // Raw text skips tags but still honours escapes. The sequence "<{>" gets past tag() because
      // a bracket is no tag letter.
      if (!raw_ && tag(lineEnd)) continue;
      if (escape()) continue;
      if (text_[pos_] == u' ' && spacesSeparate_) {
        gdi::SIZE size{};
        gdi::GetTextExtentPoint32W(dc_, u" ", 1, &size);
        if (pass_ == Pass::kDraw) gdi::TextOutW(dc_, x_, textY(), u" ", 1);
        x_ += size.cx;
        maxX_ = std::max(maxX_, x_);
        ++pos_;
        continue;
      }
      textRun(lineEnd);
    }
    // The line ends.
    if (pass_ != Pass::kDraw) {
      // A link still open continues on the next line in a slot of its own
      // with the same target.
      if (inLink_ && link_ < capacity_) {
        links_[link_] = {linkStart_.x, linkStart_.y, std::min(x_, static_cast<int>(rect_.right)), y_ + lineHeight_};
        if (link_ + 1 < capacity_) targets_[link_ + 1] = targets_[link_];
        ++link_;
      }
      // A link may close before a taller font or image raises the line, so the bottoms are set
      // once the height is final.
      for (int i = lineStartLink_; i < link_; ++i) links_[i].bottom = y_ + lineHeight_;
    }
    if (pass_ == Pass::kMeasure) {
      // The height is now known: go back to the line's start and read the same text again, this
      // time drawing.
      drawnLineHeight_ = lineHeight_;
      restoreLine(line);
      x_ = rect_.left;
      linkStart_ = {x_, y_};
      pass_ = Pass::kDraw;
      continue;
    }
    // restoreLine() took link_ back to the line's start, so the step for a link that is still open
    // is repeated here to keep the count equal to the measured one.
    if (pass_ == Pass::kDraw && inLink_ && link_ < capacity_) ++link_;
    lineStartLink_ = link_;
    if (format_ & gdi::DT_SINGLELINE) break;
    if (!text_[pos_]) break;
    if (drawing_) pass_ = Pass::kMeasure;
    x_ = rect_.left;
    y_ += lineHeight_;
    // Lines below the rectangle are not drawn; when measuring, the loop goes on to the end of the
    // text.
    if (drawing_ && y_ >= rect_.bottom) break;
    linkStart_ = {x_, y_};
    lineHeight_ = spacing() + fontLineHeight();
    if (x_ >= rect_.right) break;
    line = saveLine();
  }
  if (!drawing_) {
    out.bottom = std::max(imageBottom_, y_ + lineHeight_);
    // The width can only shrink from the caller's rectangle, while the bottom is set to whatever
    // the text needs.
    out.right = std::min(static_cast<int>(out.right), maxX_);
  }
  return link_;
}

// A bracket of one style inside a pair of the other prints the middle character: "<{>" shows "{".
// All three characters are consumed.
bool RichTextPainter::escape() {
  const char16_t c = text_[pos_];
  if (c == u'<' && (text_[pos_ + 1] == u'{' || text_[pos_ + 1] == u'}') && text_[pos_ + 2] == u'>') {
  } else if (c == u'{' && (text_[pos_ + 1] == u'<' || text_[pos_ + 1] == u'>') && text_[pos_ + 2] == u'}') {
  } else {
    return false;
  }
  const char16_t* literal = text_ + pos_ + 1;
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32W(dc_, literal, 1, &size);
  if (pass_ == Pass::kDraw) gdi::TextOutW(dc_, x_, textY(), literal, 1);
  x_ += size.cx;
  maxX_ = std::max(maxX_, x_);
  pos_ += 3;
  return true;
}

bool RichTextPainter::tag(bool& lineEnd) {
  const size_t start = pos_;
  if (!isTagOpen(text_[start])) return false;
  // Just the letter after the slash counts and the rest is skipped, so "</font>" works as "</f>".
  if (text_[start + 1] == u'/' && isTagLetter(text_[start + 2])) {
    const char16_t letter = text_[start + 2];
    size_t end = start + 3;
    while (text_[end] && !isTagClose(text_[end])) ++end;
    pos_ = text_[end] ? end + 1 : end;
    closeTag(letter, lineEnd);
    return true;
  }
  const char16_t letter = text_[start + 1];
  const char16_t after = letter ? text_[start + 2] : u'\0';
  // An opening tag is a single letter followed by a blank or a closing bracket. Anything else,
  // such as "<abc>", stays ordinary text.
  if (!isTagLetter(letter) || !(after == u' ' || isTagClose(after))) return false;
  size_t argStart = start + 2;
  if (after == u' ') ++argStart;
  size_t end = start + 2;
  while (text_[end] && !isTagClose(text_[end])) ++end;
  const CUIString args(text_ + argStart, static_cast<int>(end > argStart ? end - argStart : 0));
  // A tag without its ">" or "}" takes the rest of the text.
  pos_ = text_[end] ? end + 1 : end;
  openTag(letter, args, start, lineEnd);
  return true;
}

void RichTextPainter::openTag(char16_t letter, const CUIString& args, size_t tagStart, bool& lineEnd) {
  const bool singleLine = format_ & gdi::DT_SINGLELINE;
  switch (letter) {
    case u'a': {
      if (pass_ != Pass::kDraw && link_ < capacity_) targets_[link_] = args;
      const uint32_t colour = manager_->GetDefaultLinkFontColor().GetColor();
      colours_.push_back(colour);
      gdi::SetTextColor(dc_, toColorRef(colour));
      TFontRecordUI* font = currentFont();
      // The link font is underlined when its target equals the hovered one, so all parts of a link
      // broken over several lines light up together.
      if (font && !font->underline)
        pushFont(variant(font, font->bold, !hovered_.IsEmpty() && args == hovered_, font->italic));
      inLink_ = true;
      linkStart_ = {x_, y_};
      break;
    }
    case u'b': {
      TFontRecordUI* font = currentFont();
      if (font && !font->bold) pushFont(variant(font, true, font->underline, font->italic));
      break;
    }
    case u'c': {
      const uint32_t colour = parseArgb(args);
      colours_.push_back(colour);
      gdi::SetTextColor(dc_, toColorRef(colour));
      break;
    }
    case u'f': {
      const char16_t* p = args.GetData();
      while (*p == u' ') ++p;
      // A leading digit selects a theme font by number. Otherwise the form is face, size, styles:
      // "My Face 12 bold" gives the face "My Face", size 12 and bold.
      if (*p >= u'0' && *p <= u'9') {
        pushFont(manager_->GetFontRecord(ThemeFontRef(parseTagNumber(p, 0))));
        break;
      }
      // The face may hold blanks: it ends at the blank before the size.
      const char16_t* faceStart = p;
      while (*p && !(*p == u' ' && p[1] >= u'0' && p[1] <= u'9')) ++p;
      const CUIString face(faceStart, static_cast<int>(p - faceStart));
      // Without a size, 10 is used.
      const int size = parseTagNumber(p, 10);
      CUIString styles(p);
      styles.MakeLower();
      const bool bold = styles.Find(u"bold") >= 0, underline = styles.Find(u"underline") >= 0,
                 italic = styles.Find(u"italic") >= 0;
      gdi::HFONT handle = manager_->FindFont(face, size, bold, underline, italic);
      if (!handle) handle = manager_->AddFont(face, size, bold, underline, italic);
      if (handle) pushFont(manager_->GetFontRecordByHandle(handle));
      break;
    }
    case u'g': {
      const uint32_t colour = parseArgb(args);
      backgrounds_.push_back(colour);
      setBackground(colour);
      if (pass_ == Pass::kDraw) gdi::SetBkMode(dc_, gdi::OPAQUE);
      break;
    }
    case u'i': {
      // Without arguments the tag means italic; otherwise they describe an image.
      if (args.IsEmpty()) {
        TFontRecordUI* font = currentFont();
        if (font) pushFont(variant(font, font->bold, font->underline, true));
      } else if (!image(args)) {
        // Read again at the start of the next line.
        pos_ = tagStart;
        lineEnd = true;
      }
      break;
    }
    case u'n':
      if (!singleLine) lineEnd = true;
      break;
    case u'p': {
      // A paragraph begins on a fresh line, but at the line's start no empty line is added. The
      // new spacing also raises the line being ended.
      if (x_ > rect_.left) lineEnd = true;
      const char16_t* p = args.GetData();
      pushSpacing(parseTagNumber(p, 0));
      break;
    }
    case u'r': raw_ = true; break;
    case u's':
      // Opening and closing tags both toggle, so the state depends on how many came before.
      selected_ = !selected_;
      if (pass_ == Pass::kDraw) gdi::SetBkMode(dc_, selected_ ? gdi::OPAQUE : gdi::TRANSPARENT);
      break;
    case u'u': {
      TFontRecordUI* font = currentFont();
      if (font) pushFont(variant(font, font->bold, true, font->italic));
      break;
    }
    case u'x': {
      const char16_t* p = args.GetData();
      // Moves the pen by unscaled pixels, backwards if negative. maxX_ does not follow until
      // something is placed after the gap.
      x_ += parseTagNumber(p, 0);
      break;
    }
    case u'y': {
      // The spacing, then an optional vertical offset; the tag ends at its
      // ">" or "}" like every other.
      const char16_t* p = args.GetData();
      pushSpacing(parseTagNumber(p, 0));
      offsetY_ = parseTagNumber(p, 0);
      break;
    }
    case u'Y': {
      const char16_t* p = args.GetData();
      offsetY_ = parseTagNumber(p, 0);
      break;
    }
    case u'R': {
      const char16_t* p = args.GetData();
      while (*p && (*p < u'0' || *p > u'9')) ++p;
      if (!*p) break;
      const char16_t* end = p;
      roundWidth_ = ParseScaledIntX(p, &end);
      p = end;
      while (*p && (*p < u'0' || *p > u'9')) ++p;
      // A single number serves for both width and height of the corners.
      roundHeight_ = *p ? ParseScaledIntY(p) : roundWidth_;
      spacesSeparate_ = false;
      break;
    }
    default: break;
  }
}

void RichTextPainter::closeTag(char16_t letter, bool& lineEnd) {
  switch (letter) {
    case u'a':
      if (link_ < capacity_) {
        // Written when measuring, with a provisional bottom that run() replaces. link_ below
        // advances in both kinds of pass so that they agree on the slots.
        if (pass_ != Pass::kDraw) links_[link_] = {linkStart_.x, linkStart_.y, x_, y_ + fontLineHeight()};
        ++link_;
      }
      if (!colours_.empty()) colours_.pop_back();
      // An empty stack means the base colour passed in by the caller.
      gdi::SetTextColor(dc_, toColorRef(colours_.empty() ? argb_ : colours_.back()));
      inLink_ = false;
      popFont();
      break;
    case u'b':
    case u'f':
    case u'i':
    case u'u': popFont(); break;
    case u'c':
      if (!colours_.empty()) colours_.pop_back();
      gdi::SetTextColor(dc_, toColorRef(colours_.empty() ? argb_ : colours_.back()));
      break;
    case u'g':
      if (!backgrounds_.empty()) backgrounds_.pop_back();
      setBackground(backgrounds_.empty() ? defaultBackground() : backgrounds_.back());
      gdi::SetBkMode(dc_, gdi::TRANSPARENT);
      break;
    case u'p':
      if (x_ > rect_.left) lineEnd = true;
      popSpacing();
      break;
    case u's':
      selected_ = !selected_;
      if (pass_ == Pass::kDraw) gdi::SetBkMode(dc_, selected_ ? gdi::OPAQUE : gdi::TRANSPARENT);
      break;
    case u'Y': offsetY_ = 0; break;
    case u'R':
      roundWidth_ = roundHeight_ = 0;
      spacesSeparate_ = true;
      break;
    default: break;
  }
}

// Takes either quoted items or "name count index", where count frames lie side by side in the
// picture. For "name 4 2" on a 128-pixel image a frame is 32 wide and the part drawn runs from 64
// to 96.
bool RichTextPainter::image(const CUIString& args) {
  CUIString name, type;
  int count = 1, index = 0;
  if (args.Find(u"file='") >= 0 || args.Find(u"res='") >= 0) {
    name = quotedValue(args, u"file='");
    if (name.IsEmpty()) name = quotedValue(args, u"res='");
    type = quotedValue(args, u"restype='");
  } else {
    const char16_t* p = args.GetData();
    const char16_t* start = p;
    while (*p && *p != u' ') ++p;
    name = CUIString(start, static_cast<int>(p - start));
    count = std::max(parseTagNumber(p, 1), 1);
    index = parseTagNumber(p, 0);
    // An index outside the frames falls back to the first one.
    if (index < 0 || index >= count) index = 0;
  }
  TImageRecordUI* record = manager_->GetImage(name, type.IsEmpty() ? nullptr : type.GetData(), 0, true, 0, 0);
  // An image that cannot be loaded takes no room; true lets the tag count as consumed.
  if (!record || !record->bitmap) return true;
  const int width = count > 1 ? record->width / count : record->width;
  const int height = record->height;
  // At the line's start an image is accepted even if it is too wide. Refusing it there would make
  // run() read the same tag again on each new line without end.
  if (!(x_ + width <= rect_.right || x_ <= rect_.left || (format_ & gdi::DT_SINGLELINE))) return false;
  if (pass_ == Pass::kDraw) {
    int top = y_ + drawnLineHeight_ - height;
    // Centres a lower image: 20 pixels in a line of 30 first give y_ + 10, then y_ + 5.
    if (height < drawnLineHeight_) top -= (drawnLineHeight_ - height) / 2;
    const gdi::RECT dest{x_, top, x_ + width, top + height};
    const gdi::RECT part{index * width, 0, (index + 1) * width, height};
    CRenderKitUI::DrawNineGrid(dc_, record->bitmap, dest, dest, part, gdi::RECT{0, 0, 0, 0}, record->hasAlpha, 255,
                               false, false, false);
  }
  lineHeight_ = std::max(lineHeight_, height);
  x_ += width;
  maxX_ = std::max(maxX_, x_);
  imageBottom_ = y_ + height;
  return true;
}

// Takes one stretch of text in a single font: finds where it may end, cuts it to the room left,
// draws it in the draw pass and moves the pen. A cut sets lineEnd, and the rest is read on the
// next line.
void RichTextPainter::textRun(bool& lineEnd) {
  if (raw_ && rawEndAt(pos_)) {
    // An empty raw text.
    raw_ = false;
    pos_ += 4;
    return;
  }
  const char16_t* run = text_ + pos_;
  // Where the run may end: a line feed, the end of raw text, or a tag.
  size_t limit = 1;
  bool endsRaw = false;
  // The search starts at the second character, so a bracket that was neither tag nor escape is
  // taken as text and the loop in run() moves on.
  for (;; ++limit) {
    const char16_t c = run[limit];
    if (!c || c == u'\n') break;
    if (raw_ && rawEndAt(pos_ + limit)) {
      endsRaw = true;
      break;
    }
    if (!raw_ && isTagOpen(c)) break;
  }
  const int right = rect_.right;
  const int average = std::max<int>(metrics_.tmAveCharWidth, 1);
  int length = 0, width = 0;
  bool overflow = false;
  for (size_t i = 0; i < limit; ++i) {
    ++length;
    // Measuring is skipped while the average width says there is room: from x 0 with average 7 and
    // the edge at 100, the first 14 characters go unmeasured.
    if (x_ + average * length < right) continue;
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32W(dc_, run, length, &size);
    if (x_ + size.cx > right) {
      overflow = true;
      break;
    }
  }
  bool ellipsis = false;
  if (overflow) {
    // The estimate may have let the run pass the edge by several characters:
    // back to the longest part that fits, but every line takes at least one
    // character.
    while (length > 0) {
      gdi::SIZE size{};
      gdi::GetTextExtentPoint32W(dc_, run, length, &size);
      if (x_ + size.cx <= right) break;
      --length;
    }
    // In the middle of a line, length may stay 0: nothing is placed and the run starts over on the
    // next line.
    if (length == 0 && x_ <= rect_.left) length = 1;
    int lastBreak = -1;
    for (int i = 0; i < length; ++i)
      if (run[i] == u' ' || !isAsciiLetter(run[i])) lastBreak = i + 1;
    // A line may break after anything but an ASCII letter, so "hello wor" is cut after the blank,
    // at 6. A word without such a place is split where the room ends.
    if ((format_ & gdi::DT_WORDBREAK) && lastBreak > 0 && lastBreak < length) length = lastBreak;
    if (format_ & gdi::DT_END_ELLIPSIS) {
      // Keeps one character at the line's start, so that the text moves on.
      const int keep = x_ > rect_.left ? 0 : 1;
      // Two characters make way for the dots, so a run of 10 keeps 8.
      length = std::max(length - 2, std::min(keep, length));
      ellipsis = true;
    }
    lineEnd = true;
  }
  gdi::SIZE size{};
  // Measured again because the steps above may have shortened the run.
  if (length > 0) gdi::GetTextExtentPoint32W(dc_, run, length, &size);
  width = size.cx;
  if (pass_ == Pass::kDraw && (length > 0 || ellipsis)) drawRun(run, length, width, ellipsis);
  x_ += width;
  maxX_ = std::max(maxX_, x_);
  // The line counts as full after the dots, so the rectangle of an open link reaches the right
  // edge. maxX_ is taken before this and leaves the dots out.
  if (ellipsis) x_ = std::max(x_, right);
  pos_ += static_cast<size_t>(length);
  // Raw mode ends only when the whole run was placed; after a cut the next line goes on in raw
  // mode. The 4 skips the closing tag.
  if (!overflow && endsRaw && static_cast<size_t>(length) == limit) {
    raw_ = false;
    pos_ += 4;
  }
}

void RichTextPainter::drawRun(const char16_t* run, int length, int width, bool ellipsis) {
  int x0 = x_;
  // Single lines were already aligned by DrawRichText(). Here the shift comes from this run's own
  // width: 80 pixels in a rectangle of 200 move right by 60 when centred.
  if (!(format_ & gdi::DT_SINGLELINE)) {
    const int room = rect_.right - rect_.left - width;
    if (format_ & gdi::DT_CENTER)
      x0 += room / 2;
    else if (format_ & gdi::DT_RIGHT)
      x0 += room;
  }
  // The offset is scaled to the DPI and moves just the drawn text; the line height ignores it.
  const int y0 = y_ + (offsetY_ ? CDPI::GetInstance().ScaleY(offsetY_) : 0);
  const int top = y0 + drawnLineHeight_ - fontLineHeight();
  gdi::HRGN round = nullptr;
  int saved = 0;
  // Fills a rounded shape in the current background colour and clips the text to it. SaveDC and
  // RestoreDC bracket this so that the narrower clip does not last beyond the run.
  if (roundWidth_ > 0 && length > 0) {
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32W(dc_, run, length, &size);
    saved = gdi::SaveDC(dc_);
    round = gdi::CreateRoundRectRgn(x0, top, x0 + width, top + size.cy + 2, roundWidth_, roundHeight_);
    gdi::ExtSelectClipRgn(dc_, round, gdi::RGN_AND);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::GetBkColor(dc_));
    gdi::FillRgn(dc_, round, brush);
    gdi::DeleteObject(brush);
  }
  if (length > 0) gdi::TextOutW(dc_, x0, top, run, length);
  if (ellipsis) gdi::TextOutW(dc_, x0 + width, top, u"...", 3);
  if (round) {
    gdi::RestoreDC(dc_, saved);
    gdi::DeleteObject(round);
  }
}

}  // namespace

// linkCount goes in as the capacity of both arrays and comes out as the number of slots filled.
// `rect` is changed only with DT_CALCRECT. Null text, a null manager or an empty rectangle returns
// early and leaves both as they were.
void CRenderKitUI::DrawRichText(HDC dc, IRenderManagerUI* manager, RECT& rect, const char16_t* text, uint32_t argb,
                                RECT* links, CUIString* targets, int& linkCount, uint32_t format) {
  if (!text || !manager || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const bool drawing = !(format & gdi::DT_CALCRECT);
  // The caller's clip is kept and the text kept inside the rectangle.
  gdi::HRGN kept = gdi::CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn answers 1 only if the DC has a clip region; otherwise the end of this method
  // removes the clip altogether.
  const bool hadClip = kept && gdi::GetClipRgn(dc, kept) == 1;
  gdi::HRGN area = gdi::CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  if (drawing && area) gdi::ExtSelectClipRgn(dc, area, gdi::RGN_AND);
  gdi::HGDIOBJ oldFont = gdi::GetCurrentObject(dc, gdi::OBJ_FONT);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, toColorRef(argb));
  gdi::SetBkColor(dc, toColorRef(manager->GetDefaultSelectedBkColor().GetColor()));

  RECT area2 = rect;
  constexpr uint32_t kAlignment = gdi::DT_CENTER | gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_BOTTOM;
  if ((format & kAlignment) && drawing) {
    RECT measured{0, 0, 9999, 100};
    int none = 0;
    // Alignment needs the text's size first. The nested call has DT_CALCRECT set, so it does not
    // come back here, and it gets no link arrays, so the caller's stay untouched for the hover
    // test.
    DrawRichText(dc, manager, measured, text, argb, nullptr, nullptr, none, format | gdi::DT_CALCRECT);
    const int textWidth = measured.right - measured.left, textHeight = measured.bottom - measured.top;
    if (format & gdi::DT_SINGLELINE) {
      if (format & gdi::DT_CENTER) {
        // Text 80 wide in an area of 200 starts 60 from the left, and the area is narrowed to
        // those 80 pixels.
        area2.left += (area2.right - area2.left) / 2 - textWidth / 2;
        area2.right = area2.left + textWidth;
      } else if (format & gdi::DT_RIGHT) {
        area2.left = area2.right - textWidth;
      }
    }
    if (format & gdi::DT_VCENTER) {
      // Text taller than the area starts above it; the clip set earlier cuts off what sticks out.
      area2.top += (area2.bottom - area2.top) / 2 - textHeight / 2;
      area2.bottom = area2.top + textHeight;
    } else if (format & gdi::DT_BOTTOM) {
      area2.top = area2.bottom - textHeight;
    }
  }
  RichTextPainter painter(dc, manager, area2, text, argb, links, targets, linkCount, format);
  RECT out = rect;
  linkCount = painter.run(out);
  if (!drawing) rect = out;
  if (drawing) gdi::SelectClipRgn(dc, hadClip ? kept : nullptr);
  if (kept) gdi::DeleteObject(kept);
  if (area) gdi::DeleteObject(area);
  // The painter leaves its last font selected, so the caller's goes back.
  if (oldFont) gdi::SelectObject(dc, oldFont);
}

}  // namespace UiLib
