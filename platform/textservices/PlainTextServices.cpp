/*
 * Keeps one plain UTF-16 text with a single font and colour, and edits, lays out and draws it for
 * a windowless host. Messages enter through TxSendMessage and turn into selection changes,
 * replacements or scrolling; edits go through replaceSelection, which rebuilds the lines before it
 * moves the caret and tells the host. Measuring, drawing, scrolling and hit testing share the line
 * table, so it must be rebuilt after a change of text, font, width or property bits. Offsets count
 * UTF-16 units, positions are pixels, and the host supplies the DC, scroll bars, caret and mouse
 * capture.
 */
#include "platform/textservices/PlainTextServices.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "platform/module/Module.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"

namespace platform::textservices {

using namespace com;
namespace win = platform::window;

namespace {

constexpr UINT kWmHScroll = 0x114, kWmVScroll = 0x115;
constexpr char16_t kVerticalTab = 0x0B;  // Shift+Enter: a line break inside the paragraph
constexpr char16_t kParagraph = u'\r';
constexpr int kWheelLines = 3;
constexpr int kWheelDelta = 120;

// Line feeds never come from the keyboard here, but text that is set or pasted may hold them, so
// they count as breaks too.
bool isBreak(char16_t c) { return c == kParagraph || c == kVerticalTab || c == u'\n'; }

}  // namespace

// The host is called back during construction, for its properties and for the scroll bars, so it
// must be ready to answer before the object exists.
PlainTextServices::PlainTextServices(ITextHost* host) : host_(host) { readHost(); }

PlainTextServices::~PlainTextServices() {
  if (font_) gdi::DeleteObject(font_);
}

// Both interface ids give the same pointer, which keeps the object's identity the same for each.
// The caller gets a reference of its own and must release it; on failure the output is null.
HRESULT PlainTextServices::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITextServices) {
    *out = static_cast<ITextServices*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG PlainTextServices::AddRef() { return ++references_; }

ULONG PlainTextServices::Release() {
  // The count is copied first because the member is gone once the object deletes itself.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Takes a fresh copy of the host's settings and lays the text out again. Text already held is not
// cut to a smaller maximum length; the limit applies to later insertions and to TxSetText. If the
// host gives no character format, the previous font and colour stay.
void PlainTextServices::readHost() {
  host_->TxGetPropertyBits(0xFFFFFFFFu, &bits_);
  host_->TxGetMaxLength(&maxLength_);
  host_->TxGetScrollBars(&scrollBars_);
  host_->TxGetPasswordChar(&passwordChar_);
  host_->TxGetClientRect(&client_);
  const CHARFORMAT2W* format = nullptr;
  if (host_->TxGetCharFormat(&format) == S_OK && format) {
    gdi::LOGFONTW font{};
    HDC dc = host_->TxGetDC();
    // Twips to pixels of the host's DC, negative: a character height.
    const int dpi = dc ? gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY) : 96;
    if (dc) host_->TxReleaseDC(dc);
    // A point is 20 twips and an inch 1440; adding 720 rounds to the nearest pixel. For 10 points
    // at 96 dpi: (200 * 96 + 720) / 1440 = 13, stored as -13. The 64-bit product cannot overflow,
    // and the minimum of 1 avoids a height of 0, which GDI takes as its default size.
    font.lfHeight = -std::max(1, int((int64_t{format->yHeight} * dpi + 720) / 1440));
    font.lfWeight = (format->dwEffects & CFE_BOLD) ? gdi::FW_BOLD : 400;
    font.lfItalic = (format->dwEffects & CFE_ITALIC) ? 1 : 0;
    font.lfUnderline = (format->dwEffects & CFE_UNDERLINE) ? 1 : 0;
    font.lfCharSet = format->bCharSet;
    font.lfPitchAndFamily = format->bPitchAndFamily;
    std::copy(std::begin(format->szFaceName), std::end(format->szFaceName), font.lfFaceName);
    // Deleting the old font is possible here because each method that selects it into a DC puts
    // the previous one back before it returns.
    if (font_) gdi::DeleteObject(font_);
    // Without a positive height there is no font object, and measuring and drawing use whatever
    // font the DC already holds.
    font_ = format->yHeight > 0 ? gdi::CreateFontIndirectW(&font) : nullptr;
    color_ = format->crTextColor;
  }
  relayout();
}

// Height in pixels of a line in the current font. The fallback of 16 keeps the result positive
// when the host has no DC or the metrics fail, so scroll steps and the caret keep a usable size.
int PlainTextServices::lineHeight() const {
  HDC dc = host_->TxGetDC();
  if (!dc) return 16;
  gdi::HGDIOBJ old = font_ ? gdi::SelectObject(dc, font_) : nullptr;
  gdi::TEXTMETRICW metrics{};
  const bool got = gdi::GetTextMetricsW(dc, &metrics);
  if (old) gdi::SelectObject(dc, old);
  host_->TxReleaseDC(dc);
  return got && metrics.tmHeight > 0 ? metrics.tmHeight : 16;
}

// Masks a password one unit for one unit, so offsets into the text also hold for the string shown.
// Breaks stay as they are. Measuring and drawing both come through here, so widths match what is
// painted.
std::u16string PlainTextServices::shown(int start, int count) const {
  std::u16string part = text_.substr(size_t(start), size_t(count));
  if (bits_ & TXTBIT_USEPASSWORD)
    for (char16_t& c : part)
      if (!isBreak(c)) c = passwordChar_ ? passwordChar_ : u'*';
  return part;
}

// Measures the range as one string rather than adding up single characters, so the width is the
// one GDI reports for that run. The font is selected and restored on every call; callers need not
// prepare the DC.
int PlainTextServices::textWidth(int start, int count) const {
  if (count <= 0) return 0;
  HDC dc = host_->TxGetDC();
  if (!dc) return 0;
  gdi::HGDIOBJ old = font_ ? gdi::SelectObject(dc, font_) : nullptr;
  const std::u16string part = shown(start, count);
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32W(dc, part.data(), int(part.size()), &size);
  if (old) gdi::SelectObject(dc, old);
  host_->TxReleaseDC(dc);
  return size.cx;
}

// Splits the text into lines without touching the stored ones, so a trial width can be tried.
// Break characters belong to no line: "ab\rcd" gives {0,2} and {3,2}, and "ab\r" gives {0,2} and
// the empty {3,0}. Empty text still yields one empty line. A single-line control gets one line
// whatever the text holds.
std::vector<PlainTextServices::Line> PlainTextServices::layout(int width) const {
  std::vector<Line> lines;
  const bool multiline = bits_ & TXTBIT_MULTILINE;
  const bool wrap = multiline && (bits_ & TXTBIT_WORDWRAP) && width > 0;
  int start = 0;
  const int size = int(text_.size());
  while (true) {
    int end = start;
    while (end < size && !(multiline && isBreak(text_[size_t(end)]))) ++end;
    // One paragraph piece [start, end): wrapped at ICU's break opportunities.
    int at = start;
    // Measuring the whole piece first spares the break iterator for paragraphs that fit. If ICU
    // cannot create one, the piece stays a single overlong line.
    if (wrap && textWidth(start, end - start) > width) {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> breaks(
          icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
      // An alias onto text_, not a copy: it holds only while the text stays unchanged. Offsets
      // from the iterator therefore count from start, not from the beginning of the text.
      const icu::UnicodeString piece(false, text_.data() + start, end - start);
      if (U_SUCCESS(status)) {
        breaks->setText(piece);
        // With 10 pixels per character and a width of 60, "hello world" measures 110. The break
        // after the space, at 6, just fits, so {0,6} is stored; the remaining "world" measures 50,
        // ends the loop and is stored below as {6,5}.
        while (textWidth(at, end - at) > width) {
          // The last break that still fits; a word wider than the line is cut.
          int fit = -1;
          // The end of the piece is left out as a candidate, since the outer condition has just
          // shown that the rest does not fit.
          for (int b = breaks->following(at - start); b != icu::BreakIterator::DONE && start + b < end;
               b = breaks->next()) {
            if (textWidth(at, start + b - at) > width) break;
            fit = start + b;
          }
          if (fit <= at) {
            // At least one unit is taken even if it is wider than the line; otherwise the loop
            // would never advance.
            fit = at + 1;
            while (fit < end && textWidth(at, fit + 1 - at) <= width) ++fit;
          }
          lines.push_back(Line{at, fit - at});
          at = fit;
        }
      }
    }
    lines.push_back(Line{at, end - at});
    if (end >= size) break;
    // Steps over the break. When the break was the last character, start now equals the size and
    // one more round adds the empty last line, where the caret can stand.
    start = end + 1;
  }
  return lines;
}

int PlainTextServices::widestLine() const {
  // Scroll steps and range queries ask often; the lines change only in
  // relayout, which forgets the figure.
  if (!widest_) {
    int widest = 0;
    for (const Line& line : lines_) widest = std::max(widest, textWidth(line.start, line.length));
    widest_ = widest;
  }
  return *widest_;
}

// One step of the horizontal scroll bar, with a fallback of 8 pixels when the font cannot be
// measured.
int PlainTextServices::averageCharWidth() const {
  HDC dc = host_->TxGetDC();
  if (!dc) return 8;
  gdi::HGDIOBJ old = font_ ? gdi::SelectObject(dc, font_) : nullptr;
  gdi::TEXTMETRICW metrics{};
  const bool got = gdi::GetTextMetricsW(dc, &metrics);
  if (old) gdi::SelectObject(dc, old);
  host_->TxReleaseDC(dc);
  return got && metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 8;
}

// Must follow every change to the text, font, client width or bits, and come before anything that
// turns offsets into positions. It pulls the scroll positions back when the content has shrunk,
// and reports range and position to the host for the bars it asked for.
void PlainTextServices::relayout() {
  lines_ = layout(client_.right - client_.left);
  // Dropped before the horizontal bar is set up, or widestLine would answer for the old lines.
  widest_.reset();
  if (scrollBars_ & WS_HSCROLL) {
    // The host's horizontal bar follows the widest line.
    const int widest = widestLine();
    host_->TxSetScrollRange(SB_HORZ, 0, widest, 1);
    hscroll_ = std::clamp(hscroll_, 0, std::max(0, widest - (client_.right - client_.left)));
    host_->TxSetScrollPos(SB_HORZ, hscroll_, 1);
  }
  if (!(bits_ & TXTBIT_MULTILINE)) return;
  // The host's vertical bar follows the text.
  const int height = int(lines_.size()) * lineHeight();
  if (scrollBars_ & WS_VSCROLL) {
    host_->TxSetScrollRange(SB_VERT, 0, height, 1);
    // The last useful position shows the bottom line at the lower edge: 10 lines of 16 pixels in a
    // client height of 100 allow 160 - 100 = 60. Text shorter than the client allows only 0.
    const int maximum = std::max(0, height - (client_.bottom - client_.top));
    if (scroll_ > maximum) scroll_ = maximum;
    host_->TxSetScrollPos(SB_VERT, scroll_, 1);
  }
}

// Picks the last line starting at or before the offset. With wrapped lines {0,6} and {6,5}, offset
// 6 belongs to the second. An offset on a break character belongs to the line it ends.
int PlainTextServices::lineOf(int offset) const {
  int line = 0;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].start <= offset) line = int(i);
  return line;
}

// Turns client coordinates into a text offset. Points above or below the text fall on the first or
// last line, so a drag outside the control still gives a valid offset.
int PlainTextServices::offsetAt(int x, int y) const {
  if (lines_.empty()) return 0;
  const int row = std::clamp((y - client_.top + scroll_) / std::max(1, lineHeight()), 0, int(lines_.size()) - 1);
  const Line& line = lines_[size_t(row)];
  const int dx = x - client_.left + hscroll_;
  for (int n = 0; n < line.length; ++n) {
    // The middle of a character decides the side: for one spanning 10 to 20 pixels, 14 lands
    // before it and 15 after it. Past the last character the end of the line is returned.
    const int left = textWidth(line.start, n), right = textWidth(line.start, n + 1);
    if (dx < (left + right) / 2) return line.start + n;
  }
  return line.start + line.length;
}

// EN_CHANGE goes out only if the event mask asks for it, while the request to update the view is
// sent regardless.
void PlainTextServices::notifyChange() {
  if (eventMask_ & ENM_CHANGE) host_->TxNotify(EN_CHANGE, nullptr);
  host_->TxViewChange(1);
}

// The anchor stays put while a selection is extended; the active end moves and carries the caret.
// Both are clamped, so callers may pass offsets beyond the text. Lines must already match the
// text, as the caret position is computed here. Without notify, the host is not told of a
// selection that exists only for a moment.
void PlainTextServices::setSelection(int anchor, int active, bool notify) {
  const int size = int(text_.size());
  anchor_ = std::clamp(anchor, 0, size);
  active_ = std::clamp(active, 0, size);
  updateCaret();
  if (notify && (eventMask_ & ENM_SELCHANGE)) {
    SELCHANGE change{};
    change.nmhdr.code = EN_SELCHANGE;
    change.chrg = CHARRANGE{std::min(anchor_, active_), std::max(anchor_, active_)};
    change.seltyp = anchor_ == active_ ? 0 : 1;
    host_->TxNotify(EN_SELCHANGE, &change);
  }
  host_->TxInvalidateRect(nullptr, 0);
}

// Typing, deleting and EM_REPLACESEL all end here. The selection is replaced, or the text inserted
// at the caret if it is empty, and the caret lands behind the new text. There is no read-only
// check: the keyboard paths make it before they call, so a host can still change read-only text by
// message.
void PlainTextServices::replaceSelection(const std::u16string& inserted, bool typed) {
  const int from = std::min(anchor_, active_), to = std::max(anchor_, active_);
  std::u16string text = inserted;
  if (!(bits_ & TXTBIT_MULTILINE)) {
    // A single line keeps what comes before the first break.
    const auto cut = std::find_if(text.begin(), text.end(), isBreak);
    text.erase(cut, text.end());
  }
  // The selected text makes room for its replacement: with a limit of 10, 10 units held and 3
  // selected, 3 may be inserted. Comparing before subtracting keeps the unsigned difference from
  // wrapping when the text is already over the limit.
  const size_t room =
      maxLength_ > text_.size() - size_t(to - from) ? maxLength_ - (text_.size() - size_t(to - from)) : 0;
  if (text.size() > room) {
    text.resize(room);
    host_->TxNotify(EN_MAXTEXT, nullptr);
    // A typed character that finds no room leaves everything alone, whereas a replacement cut to
    // nothing still deletes the selection.
    if (text.empty() && typed) return;
  }
  text_.replace(size_t(from), size_t(to - from), text);
  // The order matters: new lines first, then the caret that is placed on them, then the notice, so
  // a host that queries from its handler sees the finished state.
  relayout();
  setSelection(from + int(text.size()), from + int(text.size()));
  notifyChange();
}

void PlainTextServices::moveCaret(int to, bool extend) { setSelection(extend ? anchor_ : to, to); }

void PlainTextServices::typeCharacter(char16_t c) {
  if (bits_ & TXTBIT_READONLY) return;
  const int from = std::min(anchor_, active_), to = std::max(anchor_, active_);
  if (c == u'\b') {
    if (from != to) {
      replaceSelection(u"", false);
    } else if (from > 0) {
      // Backspace selects the previous unit silently and deletes it as a selection, so the host
      // hears of the result but not of the step between.
      setSelection(from - 1, from, false);
      replaceSelection(u"", false);
    }
    return;
  }
  // Enter comes as its key (keyDown), never as a character.
  if (c < 0x20 && c != u'\t') return;
  // Number-only: the shared bit counts only where no scroll bar could mean it.
  const bool numberOnly = (scrollBars_ & ES_NUMBER) && !(scrollBars_ & (WS_VSCROLL | WS_HSCROLL));
  if (numberOnly && (c < u'0' || c > u'9')) return;
  replaceSelection(std::u16string(1, c), true);
}

// Shift is read at the time of the key; a negative state means it is held. It keeps the anchor for
// the moving keys and selects the kind of break for Enter.
void PlainTextServices::keyDown(int key) {
  const bool extend = win::GetKeyState(win::VK_SHIFT) < 0;
  const int size = int(text_.size());
  const int line = lineOf(active_);
  switch (key) {
    case win::VK_LEFT: moveCaret(std::max(0, active_ - 1), extend); break;
    case win::VK_RIGHT: moveCaret(std::min(size, active_ + 1), extend); break;
    case win::VK_HOME: moveCaret(lines_.empty() ? 0 : lines_[size_t(line)].start, extend); break;
    case win::VK_END:
      moveCaret(lines_.empty() ? size : lines_[size_t(line)].start + lines_[size_t(line)].length, extend);
      break;
    case win::VK_UP:
    case win::VK_DOWN: {
      const int target = line + (key == win::VK_UP ? -1 : 1);
      if (target < 0 || target >= int(lines_.size())) break;
      // The column counts characters, not pixels, and is not remembered: going from column 8 to a
      // line of 3 characters lands at its end.
      const int column = std::min(active_ - lines_[size_t(line)].start, lines_[size_t(target)].length);
      moveCaret(lines_[size_t(target)].start + column, extend);
      break;
    }
    case win::VK_RETURN:
      if (!(bits_ & TXTBIT_MULTILINE) || (bits_ & TXTBIT_READONLY)) break;
      // Shift+Enter breaks the line without ending the paragraph.
      replaceSelection(std::u16string(1, extend ? kVerticalTab : kParagraph), true);
      break;
    case win::VK_DELETE:
      if (bits_ & TXTBIT_READONLY) break;
      // With nothing selected, the unit after the caret is selected silently first, as for
      // Backspace.
      if (anchor_ == active_ && active_ < size) setSelection(active_, active_ + 1, false);
      replaceSelection(u"", false);
      break;
    default: break;
  }
}

// Any position is accepted and clamped to the text, so callers can add steps freely or pass
// INT32_MAX for the end. The position is kept even without a bar, which lets the wheel scroll a
// control that has none.
void PlainTextServices::scrollTo(int position) {
  const int height = int(lines_.size()) * lineHeight();
  const int maximum = std::max(0, height - (client_.bottom - client_.top));
  scroll_ = std::clamp(position, 0, maximum);
  if (scrollBars_ & WS_VSCROLL) host_->TxSetScrollPos(SB_VERT, scroll_, 1);
  updateCaret();
  host_->TxInvalidateRect(nullptr, 0);
}

void PlainTextServices::scrollSideways(int position) {
  const int maximum = std::max(0, widestLine() - (client_.right - client_.left));
  hscroll_ = std::clamp(position, 0, maximum);
  if (scrollBars_ & WS_HSCROLL) host_->TxSetScrollPos(SB_HORZ, hscroll_, 1);
  updateCaret();
  host_->TxInvalidateRect(nullptr, 0);
}

// Does nothing without focus, since the caret exists for the focused control; WM_SETFOCUS calls it
// again to catch up. The position can lie outside the client area when the text is scrolled.
void PlainTextServices::updateCaret() {
  if (!focused_) return;
  const int line = lineOf(active_);
  const int x = client_.left - hscroll_ +
                (lines_.empty() ? 0 : textWidth(lines_[size_t(line)].start, active_ - lines_[size_t(line)].start));
  host_->TxSetCaretPos(x, client_.top + line * lineHeight() - scroll_);
}

// Answers S_FALSE for a message it does not handle and S_OK otherwise. The answer is 0 unless a
// case sets it, and result may be null.
HRESULT PlainTextServices::TxSendMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT answer = 0;
  HRESULT hr = S_OK;
  switch (message) {
    case EM_EXGETSEL:
      if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
        *range = CHARRANGE{std::min(anchor_, active_), std::max(anchor_, active_)};
      break;
    case EM_EXSETSEL:
      if (auto* range = reinterpret_cast<CHARRANGE*>(lParam)) {
        const int size = int(text_.size());
        const bool all = range->cpMin == 0 && range->cpMax == -1;
        // The range {0, -1} selects everything, and any negative end means the end of the text:
        // with 5 characters, {2, -1} selects 2 to 5. The start becomes the anchor, so the caret
        // goes to the given end.
        setSelection(all ? 0 : range->cpMin, all || range->cpMax < 0 ? size : range->cpMax);
        answer = std::max(anchor_, active_);
      }
      break;
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      replaceSelection(text ? std::u16string(text) : std::u16string(), false);
      break;
    }
    case EM_GETTEXTLENGTHEX: answer = LRESULT(text_.size()); break;
    case EM_GETTEXTEX: {
      const auto* request = reinterpret_cast<const GETTEXTEX*>(wParam);
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      // Only UTF-16 is served, and two bytes are the least that hold the terminator. Otherwise the
      // answer stays 0 and the buffer is not written.
      if (!request || !buffer || request->cb < 2 || request->codepage != kCodePageUtf16) break;
      // cb counts bytes and includes the terminator: 10 bytes take at most 4 characters and the
      // final 0.
      const size_t count = std::min(text_.size(), size_t(request->cb / 2 - 1));
      std::copy_n(text_.data(), count, buffer);
      buffer[count] = 0;
      answer = LRESULT(count);
      break;
    }
    case EM_GETSELTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      const int from = std::min(anchor_, active_), to = std::max(anchor_, active_);
      // The message carries no buffer size, so the caller must provide room for the selection and
      // a terminator. A null buffer just returns the length.
      if (buffer) {
        std::copy(text_.begin() + from, text_.begin() + to, buffer);
        buffer[to - from] = 0;
      }
      answer = to - from;
      break;
    }
    case EM_GETLINECOUNT: answer = LRESULT(std::max<size_t>(1, lines_.size())); break;
    case EM_LINEINDEX: {
      // -1 asks for the line holding the caret; a line number outside the text answers -1.
      const int line = int(intptr_t(wParam)) == -1 ? lineOf(active_) : int(intptr_t(wParam));
      answer = line >= 0 && line < int(lines_.size()) ? lines_[size_t(line)].start : -1;
      break;
    }
    case EM_SETEVENTMASK:
      // The previous mask is returned, so a caller can silence notifications for a while and then
      // restore them.
      answer = LRESULT(eventMask_);
      eventMask_ = DWORD(lParam);
      break;
    case EM_SETLANGOPTIONS:
    case EM_HIDESELECTION: break;
    case win::WM_SETFOCUS:
      // Set before updateCaret, which would otherwise return at once. The caret is created and
      // placed before it is shown, so it does not appear at an old position.
      focused_ = true;
      host_->TxCreateCaret(nullptr, 1, lineHeight());
      updateCaret();
      host_->TxShowCaret(1);
      break;
    case win::WM_KILLFOCUS:
      focused_ = false;
      host_->TxShowCaret(0);
      break;
    case win::WM_CHAR: typeCharacter(char16_t(wParam)); break;
    case win::WM_KEYDOWN: keyDown(int(wParam)); break;
    case win::WM_LBUTTONDOWN: {
      // Coordinates are signed 16-bit halves: during a drag the mouse can be left of or above the
      // client area, where 0xFFFF means -1.
      const int at = offsetAt(int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF));
      moveCaret(at, win::GetKeyState(win::VK_SHIFT) < 0);
      selecting_ = true;
      // Capture keeps moves and the button release coming while the mouse is outside; without it
      // the drag might never end.
      host_->TxSetCapture(1);
      if (!focused_) host_->TxSetFocus();
      break;
    }
    case win::WM_MOUSEMOVE:
      if (selecting_) moveCaret(offsetAt(int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)), true);
      break;
    case win::WM_LBUTTONUP:
      if (selecting_) {
        selecting_ = false;
        host_->TxSetCapture(0);
      }
      break;
    case kWmVScroll: {
      const int page = std::max(1, client_.bottom - client_.top), step = lineHeight();
      switch (int(wParam & 0xFFFF)) {
        case SB_LINEUP: scrollTo(scroll_ - step); break;
        case SB_LINEDOWN: scrollTo(scroll_ + step); break;
        case SB_PAGEUP: scrollTo(scroll_ - page); break;
        case SB_PAGEDOWN: scrollTo(scroll_ + page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: scrollTo(int(int16_t((wParam >> 16) & 0xFFFF))); break;
        case SB_TOP: scrollTo(0); break;
        case SB_BOTTOM: scrollTo(INT32_MAX); break;
        default: break;
      }
      break;
    }
    case kWmHScroll: {
      const int page = std::max(1, client_.right - client_.left), step = averageCharWidth();
      switch (int(wParam & 0xFFFF)) {
        case SB_LINEUP: scrollSideways(hscroll_ - step); break;
        case SB_LINEDOWN: scrollSideways(hscroll_ + step); break;
        case SB_PAGEUP: scrollSideways(hscroll_ - page); break;
        case SB_PAGEDOWN: scrollSideways(hscroll_ + page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: scrollSideways(int(int16_t((wParam >> 16) & 0xFFFF))); break;
        case SB_TOP: scrollSideways(0); break;
        case SB_BOTTOM: scrollSideways(INT32_MAX); break;
        default: break;
      }
      break;
    }
    case win::WM_MOUSEWHEEL: {
      const int delta = int16_t((wParam >> 16) & 0xFFFF);
      // A positive delta turns away from the user and scrolls up. Multiplying before dividing
      // keeps the small steps of fine wheels: a delta of 40 with 16-pixel lines gives 40 * 3 * 16
      // / 120 = 16 pixels.
      scrollTo(scroll_ - delta * kWheelLines * lineHeight() / kWheelDelta);
      break;
    }
    case win::WM_TIMER: break;  // no timers of its own: nothing to blink or repeat
    default: hr = S_FALSE; break;
  }
  if (result) *result = answer;
  return hr;
}

// Paints the lines that touch the area, in the DC it is given. That DC belongs to the caller, so
// its font, background mode and text colour are restored at the end.
HRESULT PlainTextServices::TxDraw(DWORD, LONG, void*, void*, HDC draw, HDC, const RECT* bounds, const RECT*, RECT*,
                                  void*, uintptr_t, LONG) {
  if (!draw) return E_INVALIDARG;
  const RECT area = bounds ? *bounds : client_;
  // The host may draw at a width other than the one laid out for; the new rectangle is then
  // adopted and the text wrapped again. A change of height or position alone leaves the lines as
  // they are.
  if (bounds && (bounds->right - bounds->left != client_.right - client_.left || lines_.empty())) {
    client_ = *bounds;
    relayout();
  }
  gdi::HGDIOBJ old = font_ ? gdi::SelectObject(draw, font_) : nullptr;
  const int oldMode = gdi::SetBkMode(draw, gdi::TRANSPARENT);
  const COLORREF oldColor = gdi::SetTextColor(draw, color_);
  const int height = lineHeight();
  PARAFORMAT2 const* para = nullptr;
  host_->TxGetParaFormat(&para);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int y = area.top + int(i) * height - scroll_;
    if (y + height <= area.top || y >= area.bottom) continue;
    const std::u16string line = shown(lines_[i].start, lines_[i].length);
    int x = area.left - hscroll_;
    if (para && para->wAlignment != PFA_LEFT) {
      // The free space is negative for a line wider than the area: centred text then overhangs on
      // both sides and right-aligned text on the left, and clipping cuts it.
      const int free = (area.right - area.left) - textWidth(lines_[i].start, lines_[i].length);
      x += para->wAlignment == PFA_CENTER ? free / 2 : para->wAlignment == PFA_RIGHT ? free : 0;
    }
    gdi::ExtTextOutW(draw, x, y, gdi::ETO_CLIPPED, &area, line.data(), uint32_t(line.size()), nullptr);
  }
  gdi::SetTextColor(draw, oldColor);
  gdi::SetBkMode(draw, oldMode);
  if (old) gdi::SelectObject(draw, old);
  return S_OK;
}

// The maximum is the full width of the text, not the last scroll position, which is a page less.
// Each output pointer may be null, so a caller can ask for single values.
HRESULT PlainTextServices::TxGetHScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) {
  const int widest = widestLine();
  if (minimum) *minimum = 0;
  if (maximum) *maximum = widest;
  if (position) *position = hscroll_;
  if (page) *page = client_.right - client_.left;
  if (enabled) *enabled = widest > client_.right - client_.left;
  return S_OK;
}

HRESULT PlainTextServices::TxGetVScroll(LONG* minimum, LONG* maximum, LONG* position, LONG* page, BOOL* enabled) {
  const int height = int(lines_.size()) * lineHeight();
  if (minimum) *minimum = 0;
  if (maximum) *maximum = height;
  if (position) *position = scroll_;
  if (page) *page = client_.bottom - client_.top;
  if (enabled) *enabled = height > client_.bottom - client_.top;
  return S_OK;
}

HRESULT PlainTextServices::OnTxSetCursor(DWORD, LONG, void*, void*, HDC, HDC, const RECT*, int, int) {
  host_->TxSetCursor(nullptr, 1);
  return S_OK;
}

HRESULT PlainTextServices::TxQueryHitPoint(DWORD, LONG, void*, void*, HDC, HDC, const RECT*, int, int, DWORD* hit) {
  if (hit) *hit = 0;
  return E_NOTIMPL;
}

HRESULT PlainTextServices::OnTxInPlaceActivate(const RECT* client) {
  active_inplace_ = true;
  // readHost asks the host for the client rectangle again, so the one given here lasts only if the
  // host does not fill in its own.
  if (client) client_ = *client;
  readHost();
  return S_OK;
}

HRESULT PlainTextServices::OnTxInPlaceDeactivate() {
  active_inplace_ = false;
  return S_OK;
}

// Returns the real text even when a password is shown masked. The string is allocated for the
// caller, who frees it with SysFreeString.
HRESULT PlainTextServices::TxGetText(BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = SysAllocStringLen(text_.data(), uint32_t(text_.size()));
  return S_OK;
}

HRESULT PlainTextServices::TxSetText(const char16_t* text) {
  text_ = text ? text : u"";
  // Text over the limit is cut without EN_MAXTEXT, unlike an insertion.
  if (text_.size() > maxLength_) text_.resize(maxLength_);
  // Reset before relayout, which passes the positions on to the host's bars. Neither EN_CHANGE nor
  // EN_SELCHANGE is sent for text set this way.
  scroll_ = 0;
  hscroll_ = 0;
  relayout();
  setSelection(0, 0, false);
  host_->TxViewChange(1);
  return S_OK;
}

// The width goes in as the space available and comes back as the space needed. It is kept when
// word wrap is on and it is positive; otherwise the widest line replaces it. The stored lines and
// scroll positions are not touched.
HRESULT PlainTextServices::TxGetNaturalSize(DWORD, HDC, HDC, void*, DWORD, const SIZEL*, LONG* width, LONG* height) {
  if (!width || !height) return E_INVALIDARG;
  const std::vector<Line> lines = layout(*width);
  int widest = 0;
  for (const Line& line : lines) widest = std::max(widest, textWidth(line.start, line.length));
  if (!(bits_ & TXTBIT_WORDWRAP) || *width <= 0) *width = widest;
  *height = int(lines.size()) * lineHeight();
  return S_OK;
}

HRESULT PlainTextServices::TxGetDropTarget(void** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}

// The changed bits are not looked at: all settings are read again and the text laid out anew,
// which covers any combination.
HRESULT PlainTextServices::OnTxPropertyBitsChange(DWORD, DWORD) {
  readHost();
  host_->TxInvalidateRect(nullptr, 0);
  return S_OK;
}

HRESULT CreateTextServices(IUnknown* outer, ITextHost* host, IUnknown** out) {
  // The output is cleared before the other arguments are checked, so a failing call leaves null
  // behind rather than an old pointer.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return E_INVALIDARG;  // no aggregation
  if (!host) return E_INVALIDARG;
  *out = new PlainTextServices(host);
  return S_OK;
}

// Both library names lead to the same factory, so it makes no difference which one a program
// loads. Call it before the modules are looked up.
void registerTextServicesModules() {
  for (const char* name : {"msftedit.dll", "riched20.dll"})
    module::registerBuiltinModule(name, {{"CreateTextServices", reinterpret_cast<void*>(&CreateTextServices)}});
}

}  // namespace platform::textservices
