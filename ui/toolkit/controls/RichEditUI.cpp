/*
 * Puts a text editor without a window of its own into the control tree by driving text services
 * through a CTxtWinHost. DoInit creates the host from the style bits and text gathered so far and
 * registers the control as a message filter; from then on MessageHandler picks the window messages
 * meant for the editor and passes them to SendToTextServices. Text, selection and scrolling calls
 * take the same road as edit messages. Many methods also work before the host exists: they store
 * their value, or answer with an empty result. Layout and painting share barForced_, which marks a
 * vertical bar kept visible by SetPos.
 */
#include "ui/toolkit/controls/RichEditUI.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/LabelUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/controls/TxtWinHost.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/EventRecordUI.h"
#include "ui/toolkit/manager/MessageRanges.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/ClipScopeUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

namespace win = platform::window;

namespace {

constexpr UINT kWmHScroll = 0x114, kWmVScroll = 0x115, kWmHelp = 0x53;
constexpr int kAxEventCaretMoved = 29;
// Scroll codes; the horizontal ones share the values (left for up, right for down).
constexpr int kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4, kSbTop = 6,
              kSbBottom = 7;

// Only the word "true" switches an option on; "1" counts as off.
bool richAttributeTrue(const CUIString& value) { return value == u"true"; }

// A decimal integer with an optional sign; what follows the digits is
// ignored, and no digits give 0.
int decimalLimit(const char16_t* text) {
  if (!text) return 0;
  const bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  int64_t value = 0;
  // The loop stops once the value reaches the int limit, so the 64-bit value cannot overflow
  // however many digits follow. "99999999999" gives 2147483647 and "-12px" gives -12.
  for (; *text >= u'0' && *text <= u'9' && value < INT32_MAX; ++text) value = value * 10 + (*text - u'0');
  value = std::min<int64_t>(value, INT32_MAX);
  return int(negative ? -value : value);
}

}  // namespace

CRichEditUI::CRichEditUI() = default;

CRichEditUI::~CRichEditUI() {
  if (!host_) return;
  // The filter goes first, so the manager holds no pointer to a control that is being destroyed.
  if (manager_) manager_->RemoveControlMessageFilter(this);
  host_->Release();
  host_ = nullptr;
}

const char16_t* CRichEditUI::GetClass() const { return u"RichEditUI"; }

void* CRichEditUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"RichEdit")) return this;
  return CContainerUI::GetInterface(name);
}

// A disabled editor reports no flags, so it is neither a tab stop nor asked for a cursor.
uint32_t CRichEditUI::GetControlFlags() const { return IsEnabled() ? kControlTabStop | kControlSetCursor : 0; }

HFONT CRichEditUI::GetFontHandle() const { return manager_ ? manager_->GetFont(font_) : nullptr; }

void CRichEditUI::DoInit() {
  CTxtWinHost::Creation creation;
  creation.style = style_;
  // The base class's text is read because this class's GetText is empty until a host exists.
  creation.text = CControlUI::GetText();
  host_ = CTxtWinHost::CreateHost(this, creation);
  if (host_) {
    host_->SetTransparent();
    LRESULT unused = 0;
    // Zero clears the whole set of language options, such as automatic font and keyboard
    // switching.
    SendToTextServices(ts::EM_SETLANGOPTIONS, 0, 0, &unused);
    host_->ActivateInPlace();
    if (manager_) manager_->AddControlMessageFilter(this);
  }
  // Harmless when no host was made: the message is then dropped with S_FALSE.
  EnableSelectionEvents();
}

// The single gate to the text services. Without them it returns S_FALSE and leaves *result alone,
// so callers set it beforehand.
int32_t CRichEditUI::SendToTextServices(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (!host_ || !host_->GetTextServices()) return platform::com::S_FALSE;
  // Return goes to the editor only if wantReturn_ is set and, with Ctrl held, wantCtrlReturn_ as
  // well; alwaysAcceptReturn_ skips both tests. Otherwise it becomes a "return" notification, and
  // S_OK lets MessageHandler mark the key as handled.
  if (message == win::WM_KEYDOWN && (wParam & 0xFFFF) == WPARAM(win::VK_RETURN) && !alwaysAcceptReturn_) {
    // A negative key state means the key is down.
    const bool control = win::GetKeyState(win::VK_CONTROL) < 0;
    if (!wantReturn_ || (control && !wantCtrlReturn_)) {
      if (manager_) manager_->SendNotify(this, u"return");
      return platform::com::S_OK;
    }
  }
  return host_->GetTextServices()->TxSendMessage(message, wParam, lParam, result);
}

namespace {

// Drops the status code, so a message that was not delivered looks like an answer of 0. Callers
// that read a structure back therefore fill it with a sensible default first.
LRESULT send(CRichEditUI* edit, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  LRESULT result = 0;
  edit->SendToTextServices(message, wParam, lParam, &result);
  return result;
}

}  // namespace

int CRichEditUI::GetTextLength() const {
  ts::GETTEXTLENGTHEX request{4, ts::kCodePageUtf16};
  return int(send(const_cast<CRichEditUI*>(this), ts::EM_GETTEXTLENGTHEX, WPARAM(&request)));
}

CUIString CRichEditUI::GetText() const {
  if (!host_) return CUIString();
  const int length = GetTextLength();
  // One unit more than the text, all zeros, so the string is terminated even if nothing is
  // written.
  std::vector<char16_t> buffer(size_t(length) + 1, u'\0');
  ts::GETTEXTEX request{};
  // The size is in bytes and includes the terminator: 5 characters need 12.
  request.cb = ts::DWORD(2 * length + 2);
  request.flags = 4;  // raw text
  request.codepage = ts::kCodePageUtf16;
  send(const_cast<CRichEditUI*>(this), ts::EM_GETTEXTEX, WPARAM(&request), LPARAM(buffer.data()));
  // Shift+Enter is stored as a vertical tab: it reads back as a line end.
  std::replace(buffer.begin(), buffer.end(), char16_t(0x0B), u'\r');
  return CUIString(buffer.data());
}

void CRichEditUI::SetText(const char16_t* text) {
  // The base class keeps a copy of the text, which is what DoInit gives to a host created later.
  CControlUI::SetText(text);
  if (!host_) return;
  SelectAll();
  ReplaceSelection(text);
  // Setting text from code notifies as typing does, but with 0 in place of the character.
  textChanged(0);
}

void CRichEditUI::GetSelection(int& start, int& end) const {
  // Without a host the range stays 0 to 0, which reads as an empty selection.
  ts::CHARRANGE range{0, 0};
  send(const_cast<CRichEditUI*>(this), ts::EM_EXGETSEL, 0, LPARAM(&range));
  start = int(range.cpMin);
  end = int(range.cpMax);
}

CUIString CRichEditUI::GetSelectedText() const {
  int start = 0, end = 0;
  GetSelection(start, end);
  if (end <= start) return CUIString();
  // EM_GETSELTEXT carries no buffer size, so the buffer must be sized from the selection itself: 3
  // to 8 needs 5 units and a terminator.
  std::vector<char16_t> buffer(size_t(end - start) + 1, u'\0');
  send(const_cast<CRichEditUI*>(this), ts::EM_GETSELTEXT, 0, LPARAM(buffer.data()));
  buffer.back() = u'\0';
  return CUIString(buffer.data());
}

// The message replaces the whole event mask, so selection changes are the only events left
// switched on by it.
void CRichEditUI::EnableSelectionEvents() { send(this, ts::EM_SETEVENTMASK, 0, ts::ENM_SELCHANGE); }

void CRichEditUI::SelectAll() {
  // The pair 0 and -1 is the rich edit convention for the whole text.
  ts::CHARRANGE all{0, -1};
  send(this, ts::EM_EXSETSEL, 0, LPARAM(&all));
}

// Null text deletes the selection. The wParam of 0 means the replacement cannot be undone, which
// holds for SetText too.
void CRichEditUI::ReplaceSelection(const char16_t* text) {
  send(this, ts::EM_REPLACESEL, 0, LPARAM(text ? text : u""));
}

int CRichEditUI::GetLineCount() const {
  return host_ ? int(send(const_cast<CRichEditUI*>(this), ts::EM_GETLINECOUNT)) : 0;
}

// The cast through intptr_t keeps a negative line negative when widened; -1 asks for the line with
// the caret. A line past the end gives -1, which GetAccessibleNodeData relies on.
int CRichEditUI::GetLineStart(int line) const {
  return int(send(const_cast<CRichEditUI*>(this), ts::EM_LINEINDEX, WPARAM(intptr_t(line))));
}

// The wParam is the typed character, or 0 after SetText. Listeners of the manager hear of the
// change before the hook runs.
void CRichEditUI::textChanged(WPARAM wParam) {
  if (manager_) manager_->SendNotify(this, u"textchanged", wParam, 0);
  OnTextChangedHook();
}

// Like the font, colour and length setters below, stores the value first and forwards it only if a
// host exists.
void CRichEditUI::SetRichText(bool on) {
  rich_ = on;
  if (host_) host_->SetRichText(on);
}

void CRichEditUI::SetFont(const ThemeFontRef& font) {
  font_ = font;
  if (host_) host_->SetFont(GetFontHandle());
}

void CRichEditUI::SetTextColor(const ThemeColorValue& color) {
  textColor_ = color;
  if (host_) host_->SetTextColor(textColor_.GetColor());
}

void CRichEditUI::SetMaxLength(int length) {
  // Zero and negative lengths select the default limit, so a "limittext" without digits, which
  // parses as 0, ends up as 32767 too.
  maxLength_ = length > 0 ? length : 32767;
  if (host_) host_->SetMaxLength(maxLength_);
}

void CRichEditUI::SetHintText(const char16_t* text) {
  hintText_ = text;
  Invalidate();
}

void CRichEditUI::SetHintTextColor(const ThemeColorValue& color) {
  hintColor_ = color;
  Invalidate();
}

void CRichEditUI::SetHintDisplayMode(int mode) {
  hintMode_ = mode;
  Invalidate();
}

// Most branches collect bits in style_, which DoInit hands to the host at creation. The scroll bar
// names except "autohscroll" also go on to the container, and unknown names go there alone.
void CRichEditUI::SetAttribute(const char16_t* name, const char16_t* valueText) {
  const CUIString key(name), value(valueText);
  auto setBit = [this](uint32_t bit, bool on) { style_ = on ? style_ | bit : style_ & ~bit; };
  if (key == u"alwaysacceptreturn") {
    alwaysAcceptReturn_ = richAttributeTrue(value);
  } else if (key == u"vscrollbar") {
    // "true" adds the bits; any other value leaves style_ as it was.
    if (richAttributeTrue(value)) style_ |= kVScroll | kDisableNoScroll;
    CContainerUI::SetAttribute(name, valueText);
  } else if (key == u"autovscroll") {
    if (richAttributeTrue(value)) style_ |= kAutoVScroll;
    CContainerUI::SetAttribute(name, valueText);
  } else if (key == u"hscrollbar") {
    if (richAttributeTrue(value)) style_ |= kHScroll | kDisableNoScroll;
    CContainerUI::SetAttribute(name, valueText);
  } else if (key == u"autohscroll") {
    if (richAttributeTrue(value)) style_ |= kAutoHScroll;
  } else if (key == u"wanttab") {
    wantTab_ = richAttributeTrue(value);
  } else if (key == u"wantreturn") {
    wantReturn_ = richAttributeTrue(value);
  } else if (key == u"wantctrlreturn") {
    wantCtrlReturn_ = richAttributeTrue(value);
  } else if (key == u"rich") {
    SetRichText(richAttributeTrue(value));
  } else if (key == u"multiline") {
    // Unlike the other switches, anything except "false" turns this on.
    setBit(kMultiLine, value != u"false");
  } else if (key == u"readonly") {
    if (richAttributeTrue(value)) {
      style_ |= kReadOnly;
      readOnly_ = true;
    }
  } else if (key == u"numberonly") {
    if (richAttributeTrue(value)) style_ |= kNumber;
  } else if (key == u"password") {
    if (richAttributeTrue(value)) style_ |= kPassword;
  } else if (key == u"align") {
    const std::u16string v(valueText ? valueText : u"");
    // The words are searched for inside the value and the last test that matches wins, so "left
    // right" aligns right. Centre and right exclude each other, and left is the absence of both.
    if (v.find(u"left") != std::u16string::npos) style_ &= ~(kCenter | kRightAlign);
    if (v.find(u"center") != std::u16string::npos) style_ = (style_ & ~kRightAlign) | kCenter;
    if (v.find(u"right") != std::u16string::npos) style_ = (style_ & ~kCenter) | kRightAlign;
  } else if (key == u"font") {
    SetFont(ParseFontValue(valueText));
  } else if (key == u"textcolor") {
    SetTextColor(ParseColorValue(valueText));
  } else if (key == u"custompaintcaret") {
    paintedCaret_ = richAttributeTrue(value);
  } else if (key == u"custompaintcaretcolor") {
    caretColor_ = ParseColorValue(valueText);
  } else if (key == u"limittext") {
    SetMaxLength(decimalLimit(valueText));
  } else if (key == u"hinttext") {
    SetHintText(ResolveStringValue(valueText));
  } else if (key == u"hinttextcolor") {
    SetHintTextColor(ParseColorValue(valueText));
  } else if (key == u"hintdisplaymode") {
    // Any other word leaves the mode unchanged.
    if (value == u"inactive") SetHintDisplayMode(kHintInactive);
    if (value == u"inputempty") SetHintDisplayMode(kHintInputEmpty);
  } else {
    CContainerUI::SetAttribute(name, valueText);
  }
}

// Gives the host the area left after the inset and the visible bars, then places the bars along
// its right and bottom edges. Children that do not float get the same rectangle as the text.
void CRichEditUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  const CUIRect inset = GetInset();
  RECT text{item_.left + inset.left, item_.top + inset.top, item_.right - inset.right, item_.bottom - inset.bottom};
  CScrollBarUI* vertical = GetVerticalScrollBar();
  CScrollBarUI* horizontal = GetHorizontalScrollBar();
  // Noted before SetClientRect, because the visibility is tested again after it and the two
  // answers are compared.
  const bool barWasVisible = vertical && vertical->IsVisible();
  if (barWasVisible) text.right -= vertical->GetFixedWidth();
  if (horizontal && horizontal->IsVisible()) text.bottom -= horizontal->GetFixedHeight();
  if (host_) {
    host_->SetClientRect(text);
    // A bar that the new width would take away stays while the text,
    // laid out without it, still outgrows the rectangle.
    if (barWasVisible && (!vertical->IsVisible() || barForced_)) {
      // The bar's width is added back to measure the text as if the bar were gone: a text width of
      // 183 beside a bar of 17 is measured at 200. If the text then fits, a bar kept by this code
      // is hidden again.
      if (naturalHeight(text.right - text.left + vertical->GetFixedWidth()) > text.bottom - text.top) {
        vertical->SetVisible(true);
        vertical->SetScrollPos(0);
        barForced_ = true;
      } else if (barForced_) {
        vertical->SetVisible(false);
        barForced_ = false;
      }
    }
  }
  if (vertical && vertical->IsVisible())
    vertical->SetPos(RECT{text.right, text.top, text.right + vertical->GetFixedWidth(), text.bottom});
  if (horizontal && horizontal->IsVisible())
    horizontal->SetPos(RECT{text.left, text.bottom, text.right, text.bottom + horizontal->GetFixedHeight()});
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* child = GetItemAt(i);
    if (!child->IsVisible()) continue;
    if (child->IsFloat())
      SetFloatPos(i);
    else
      child->SetPos(text);
  }
}

// Height the text needs when wrapped to the given width. Without text services it is 0, which
// callers take as text that fits.
int CRichEditUI::naturalHeight(int width) const {
  if (!host_ || !host_->GetTextServices()) return 0;
  ts::LONG w = width, h = 0;
  const ts::SIZEL extent{-1, -1};
  host_->GetTextServices()->TxGetNaturalSize(ts::DVASPECT_CONTENT, manager_ ? manager_->GetPaintDC() : nullptr, nullptr,
                                             nullptr, ts::TXTNS_FITTOCONTENT, &extent, &w, &h);
  return int(h);
}

CUISize CRichEditUI::MeasureContent(int cx, int cy) {
  const bool wrapWidth = GetWidthMode() == kWrapContent, wrapHeight = GetHeightMode() == kWrapContent;
  // Measuring is only needed if a side wraps its content; otherwise the container's answer is
  // used.
  if (!host_ || !host_->GetTextServices() || (!wrapWidth && !wrapHeight)) return CContainerUI::MeasureContent(cx, cy);
  const CUIRect inset = GetInset();
  // The wrapping width comes from the control's last placement, not from cx.
  ts::LONG width = item_.right - item_.left - inset.left - inset.right, height = 0;
  const ts::SIZEL extent{-1, -1};
  host_->GetTextServices()->TxGetNaturalSize(ts::DVASPECT_CONTENT, manager_ ? manager_->GetPaintDC() : nullptr, nullptr,
                                             nullptr, ts::TXTNS_FITTOCONTENT, &extent, &width, &height);
  const int natural = int(height) + inset.top + inset.bottom;
  // Only the height follows the text. A text of 54 with insets of 3 and 3 asks for 60, but gets 40
  // if cy is 40.
  return CUISize(GetFixedWidth(), wrapHeight ? std::min(natural, cy) : GetFixedHeight());
}

bool CRichEditUI::SetPaintedCaretSize(int width, int height) {
  caretWidth_ = width;
  caretHeight_ = height;
  return true;
}

// The position is stored as given and used unchanged by DoPaint, so it must be in the same
// coordinates as item_.
void CRichEditUI::SetPaintedCaretPos(int x, int y) {
  caretX_ = x;
  caretY_ = y;
  // No caret while text is selected.
  ts::CHARRANGE range{0, 0};
  send(this, ts::EM_EXGETSEL, 0, LPARAM(&range));
  ShowPaintedCaret(range.cpMin == range.cpMax);
}

// Runs on each tick of the caret timer; DoPaint draws the caret only while caretPhase_ is true.
void CRichEditUI::ToggleCaretBlink() {
  caretPhase_ = !caretPhase_;
  Invalidate();
}

bool CRichEditUI::ShowPaintedCaret(bool show) {
  // Without a painted caret the request goes to the host, and its answer is returned.
  if (!paintedCaret_) return host_ && host_->TxShowCaret(show ? 1 : 0);
  // The phase is set before the timer starts, so a caret that has just moved shows at once instead
  // of waiting for a tick.
  caretPhase_ = show;
  if (manager_) {
    if (show)
      manager_->SetTimer(this, kCaretTimer, kCaretBlinkMs);
    else
      manager_->KillTimer(this, kCaretTimer);
  }
  Invalidate();
  return true;
}

// The scrolling commands send scroll messages to the text services instead of moving the bars, so
// they do nothing without a host.
void CRichEditUI::LineUp() { send(this, kWmVScroll, kSbLineUp); }
void CRichEditUI::PageUp() { send(this, kWmVScroll, kSbPageUp); }
void CRichEditUI::PageDown() { send(this, kWmVScroll, kSbPageDown); }
void CRichEditUI::HomeUp() { send(this, kWmVScroll, kSbTop); }
void CRichEditUI::EndDown() { send(this, kWmVScroll, kSbBottom); }
void CRichEditUI::LineLeft() { send(this, kWmHScroll, kSbLineUp); }
void CRichEditUI::LineRight() { send(this, kWmHScroll, kSbLineDown); }
void CRichEditUI::PageLeft() { send(this, kWmHScroll, kSbPageUp); }
void CRichEditUI::PageRight() { send(this, kWmHScroll, kSbPageDown); }
void CRichEditUI::HomeLeft() { send(this, kWmHScroll, kSbTop); }
void CRichEditUI::EndRight() { send(this, kWmHScroll, kSbBottom); }

void CRichEditUI::LineDown() {
  CScrollBarUI* vertical = GetVerticalScrollBar();
  // Read before the message, so that a bar which has not moved can be recognised afterwards.
  const int before = vertical ? vertical->GetScrollPos() : 0;
  send(this, kWmVScroll, kSbLineDown);
  // A plain-text control whose services did not move goes to the end.
  if (!rich_ && host_ && vertical && vertical->IsVisible() && vertical->GetScrollPos() <= before)
    vertical->SetScrollPos(vertical->GetScrollRange());
}

void CRichEditUI::SetScrollPos(CUISize pos) {
  CScrollBarUI* vertical = GetVerticalScrollBar();
  CScrollBarUI* horizontal = GetHorizontalScrollBar();
  if (vertical && vertical->IsVisible()) {
    const int before = vertical->GetScrollPos();
    vertical->SetScrollPos(pos.cy);
    // The position is read back because the bar may settle on another one than was asked for; the
    // text is told only if it really changed.
    const int now = vertical->GetScrollPos();
    // The scroll code sits in the low word and the position in the high word: position 300 gives
    // 0x012C0004.
    if (now != before) send(this, kWmVScroll, WPARAM(kSbThumbPosition) | (WPARAM(uint16_t(now)) << 16));
    // A plain-text control that did not get as far keeps the asked position.
    if (!rich_ && host_ && now > before && vertical->GetScrollPos() <= pos.cy) vertical->SetScrollPos(now);
  }
  if (horizontal && horizontal->IsVisible()) {
    const int before = horizontal->GetScrollPos();
    horizontal->SetScrollPos(pos.cx);
    const int now = horizontal->GetScrollPos();
    if (now != before) send(this, kWmHScroll, WPARAM(kSbThumbPosition) | (WPARAM(uint16_t(now)) << 16));
  }
}

void CRichEditUI::DoEvent(TEventRecordUI& event) {
  // An editor closed to the mouse lets its parent have the mouse events.
  if (!IsMouseEnabled() && IsMouseEvent(event.type)) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CControlUI::DoEvent(event);
    return;
  }
  switch (event.type) {
    case kEventSetCursor:
      if (IsEnabled() && host_ && host_->HandleSetCursor(event.mousePoint)) return;
      break;
    case kEventSetFocus: onSetFocus(); break;
    case kEventKillFocus: onKillFocus(); break;
    case kEventTimer:
      // The caret timer belongs to this control; every other timer id is passed on to the text
      // services.
      if (event.wParam == kCaretTimer) {
        ToggleCaretBlink();
      } else {
        send(this, win::WM_TIMER, event.wParam, event.lParam);
      }
      return;
    case kEventScrollWheel:
      // Wheel turns with Ctrl reach the text services through MessageHandler, so the container
      // must not scroll on them as well.
      if (event.keyState & kKeyStateControl) return;
      break;
    // These stop here because the editor gets its mouse and key input as window messages in
    // MessageHandler; the container's handling is left out.
    case kEventMouseMove:
    case kEventMouseLeave:
    case kEventMouseEnter:
    case kEventButtonDown:
    case kEventButtonUp:
    case kEventDoubleClick:
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventChar:
    case 6:
    case 7: return;
    default: break;
  }
  CContainerUI::DoEvent(event);
}

void CRichEditUI::onSetFocus() {
  if (!host_) return;
  // The host is activated before it hears of the focus, and the caret is shown last.
  host_->ActivateInPlace();
  send(this, win::WM_SETFOCUS);
  ShowPaintedCaret(true);
  Invalidate();
}

void CRichEditUI::onKillFocus() {
  if (!host_) return;
  host_->ActivateInPlace();
  send(this, win::WM_KILLFOCUS);
  // With a wParam of 0 this message asks for the selection to be shown, despite its name.
  send(this, ts::EM_HIDESELECTION);
  ShowPaintedCaret(false);
  Invalidate();
}

// Sends nothing itself: it tells MessageHandler whether the message may go on. The caller must
// have checked host_ and manager_.
bool CRichEditUI::sendMouseToHost(UINT message, WPARAM, LPARAM lParam) {
  // While the host has the capture, as in a drag selection, the pointer may be anywhere.
  if (host_->IsCaptured()) return true;
  // The 16-bit casts keep the sign: a low word of 0xFFF6 is -10, not 65526.
  POINT p{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
  // Wheel messages carry screen coordinates, unlike the other mouse messages.
  if (message == win::WM_MOUSEWHEEL) win::ScreenToClient(manager_->GetPaintWindow(), &p);
  const RECT& client = host_->GetClientRect();
  const bool inside = p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
  return inside && !manager_->IsCaptured();
}

// Lets the container look first, then filters by kind of message. Each early return of 0 leaves
// handled false, so the message stays available to others; it becomes true only after the text
// services answer S_OK.
LRESULT CRichEditUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  LRESULT answer = CContainerUI::MessageHandler(message, wParam, lParam, handled);
  if (handled || !host_ || !manager_) return answer;
  const bool mouse = messages::isMouse(message);
  if (!IsVisible() || !IsEnabled() || (!IsMouseEnabled() && mouse)) return 0;
  // A plain wheel turn is left to the scroll wheel event, which DoEvent passes to the container.
  if (message == win::WM_MOUSEWHEEL && !(wParam & win::MK_CONTROL)) return 0;
  bool wasHandled = true;
  if (mouse || message == win::WM_SETCURSOR) {
    if (message == win::WM_LBUTTONDOWN || message == win::WM_LBUTTONUP || message == win::WM_LBUTTONDBLCLK ||
        message == win::WM_RBUTTONDOWN || message == win::WM_RBUTTONUP) {
      const POINT p{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
      // Another control may lie over the text, so being inside the rectangle is not enough for a
      // button message.
      if (manager_->FindControlAt(p) != this) {
        // A press that began here ends here, wherever the button comes up.
        if (leftDownInside_) {
          leftDownInside_ = false;
          send(this, win::WM_LBUTTONUP, wParam, lParam);
        }
        return 0;
      }
    }
    if (message == win::WM_LBUTTONDOWN) leftDownInside_ = true;
    if (message == win::WM_LBUTTONUP) leftDownInside_ = false;
    if (!sendMouseToHost(message, wParam, lParam)) return 0;
    // The cursor message is delivered but never reported as handled.
    if (message == win::WM_SETCURSOR) wasHandled = false;
    // Focus is taken before the press is delivered, so the text services are already focused when
    // they place the caret.
    if (message == win::WM_LBUTTONDOWN || message == win::WM_LBUTTONDBLCLK || message == win::WM_RBUTTONDOWN)
      SetFocus();
  } else if (messages::isKey(message)) {
    // Character 9 is the tab, which the editor takes only if wantTab_ is set.
    if (message == win::WM_CHAR && wParam == 9 && !wantTab_) return 0;
    if (!IsInputFocused()) return 0;
  } else if (message == win::WM_CONTEXTMENU) {
    // The context menu position is in screen coordinates and must be converted before the lookup.
    POINT p{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
    win::ScreenToClient(manager_->GetPaintWindow(), &p);
    if (manager_->FindControlAt(p) != this) return 0;
  } else if (message == kWmHelp) {
    wasHandled = false;
  } else {
    return 0;
  }
  LRESULT result = 0;
  const int32_t hr = SendToTextServices(message, wParam, lParam, &result);
  // Sent after delivery, so a listener that calls GetText sees the result of the character.
  if (message == win::WM_CHAR) textChanged(wParam);
  if (hr == platform::com::S_OK) handled = wasHandled;
  return result;
}

void CRichEditUI::OnTextServicesNotify(uint32_t code, void* data) {
  switch (code) {
    case 0x700:
    case 0x702:
    case 0x703:
    case 0x704:
    case 0x708:
    // The codes above also report a caret move to accessibility clients, even when there is no
    // data to forward.
    case 0x709: RaiseAccessibilityEvent(kAxEventCaretMoved); [[fallthrough]];
    case 0x706:
    case 0x70A:
    case 0x70B:
    case 0x70C: {
      if (!data || !manager_) return;
      auto* header = static_cast<ts::NMHDR*>(data);
      const HWND window = manager_->GetPaintWindow();
      // The text services have no window of their own, so the manager's window is entered as the
      // sender. The data must therefore begin with an NMHDR.
      header->hwndFrom = window;
      header->idFrom = uintptr_t(win::GetWindowLongPtrW(window, win::GWLP_ID));
      header->code = code;
      win::SendMessageW(window, win::WM_NOTIFY, header->idFrom, LPARAM(data));
      return;
    }
    default: return;
  }
}

// Paints from back to front: the plain control, the caret, the text, the child items and last the
// scroll bars.
void CRichEditUI::DoPaint(HDC dc, const RECT& paint) {
  RECT clip{std::max(paint.left, item_.left), std::max(paint.top, item_.top), std::min(paint.right, item_.right),
            std::min(paint.bottom, item_.bottom)};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  CClipScopeUI scope;
  CClipScopeUI::Generate(dc, clip, scope);
  CControlUI::DoPaint(dc, paint);
  if (paintedCaret_ && caretPhase_ && caretHeight_ > 0)
    CRenderKitUI::DrawLine(dc, RECT{caretX_, caretY_, caretX_, caretY_ + caretHeight_}, std::max(1, caretWidth_),
                           caretColor_.GetColor(), manager_);
  if (host_ && host_->GetTextServices()) {
    const RECT& client = host_->GetClientRect();
    RECT update = clip;
    host_->GetTextServices()->TxDraw(ts::DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &client, nullptr, &update,
                                     nullptr, 0, 0);
    // The text may have outgrown (or left room in) its rectangle: lay out again.
    CScrollBarUI* vertical = GetVerticalScrollBar();
    const int width = client.right - client.left + (barForced_ && vertical ? vertical->GetFixedWidth() : 0);
    const int natural = naturalHeight(width), height = client.bottom - client.top;
    // A forced bar asks for a new layout once the text fits without it, so that SetPos can hide
    // it. A wrapped height asks only if it differs from the present one and lies strictly between
    // the limits; without the comparison every paint would request another layout.
    if (barForced_ ? natural <= height
                   : GetHeightMode() == kWrapContent && natural > GetMinHeight() && natural < GetMaxHeight() &&
                         natural != height)
      NeedUpdate();
  }
  paintItems(dc, paint);
  for (CScrollBarUI* bar : {GetVerticalScrollBar(), GetHorizontalScrollBar()})
    if (bar && bar->IsVisible() && !rects::empty(rects::intersection(bar->GetPos(), paint))) bar->DoPaint(dc, paint);
}

void CRichEditUI::PaintText(HDC dc) {
  if (!manager_ || hintText_.IsEmpty()) return;
  const bool empty = GetTextLength() == 0;
  // In the input-empty mode the hint stays until something is typed; in the other mode focus alone
  // removes it.
  const bool show = hintMode_ == kHintInputEmpty ? empty : empty && !IsFocused();
  if (!show) return;
  // A hint colour of 0 counts as not set and gives way to the manager's default font colour.
  const uint32_t colour = hintColor_.GetColor() ? hintColor_.GetColor() : manager_->GetDefaultFontColor().GetColor();
  RECT rect{item_.left + hintPadding_.left, item_.top + hintPadding_.top, item_.right - hintPadding_.right,
            item_.bottom - hintPadding_.bottom};
  CRenderKitUI::DrawPlainText(dc, manager_, rect, hintText_, colour, font_, CLabelUI::kVCentre | CLabelUI::kSingleLine);
}

void CRichEditUI::GetAccessibleNodeData(AxNodeData* data) {
  CContainerUI::GetAccessibleNodeData(data);
  data->role = kAxRoleTextField;
  if (!readOnly_) data->SetStateBit(kAxStateEditable);
  data->SetFlag();
  if (style_ & kPassword) {
    // A password's clear text goes to no accessibility client, neither as
    // the value nor as the name the plain control takes from the text.
    data->SetStateBit(kAxStateProtected);
    data->SetName(GetAccessibleName());
  } else {
    const CUIString text = GetText();
    if (!text.IsEmpty()) data->SetValue(text);
  }
  if (style_ & kMultiLine) data->SetStateBit(kAxStateMultiLine);
  if (!host_) return;
  // Starting from -1 keeps a selection that was never filled in from being reported as position 0.
  ts::CHARRANGE range{-1, -1};
  send(this, ts::EM_EXGETSEL, 0, LPARAM(&range));
  if (range.cpMin >= 0) {
    data->SetInt(kAxSelectionStart, range.cpMin);
    // The caret is reported at the start of the selection.
    data->SetInt(kAxCaret, range.cpMin);
  }
  if (range.cpMax >= 0) data->SetInt(kAxSelectionEnd, range.cpMax);
  std::vector<int> starts;
  const int lines = GetLineCount();
  for (int line = 0; line < lines; ++line) {
    const int start = GetLineStart(line);
    // One unknown line start discards the whole list, since a partial list would give wrong line
    // numbers.
    if (start < 0) {
      starts.clear();
      break;
    }
    starts.push_back(start);
  }
  if (!starts.empty()) data->SetIntList(starts);
}

}  // namespace UiLib
