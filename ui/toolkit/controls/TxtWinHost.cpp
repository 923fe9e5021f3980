/*
 * Connects a rich edit control to the windowless text services, in both directions. CreateHost
 * builds the host and Init fills in formats, style and flags before the services are created,
 * because the services read that state back through the Tx methods. Host-side setters change a
 * field first and then call PropertyChanged, which prompts the services to query the new value. In
 * the other direction, the services' requests for scroll bars, caret, timers, capture and
 * repainting go to the control or to its window manager. The manager is looked up on each call,
 * and its absence is handled as a normal case.
 */
#include "ui/toolkit/controls/TxtWinHost.h"

#include <cstdio>

#include "platform/module/Module.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/RichEditUI.h"
#include "ui/toolkit/controls/ScrollBarUI.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/HiMetric.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace gdi = platform::gdi;
using ts::HRESULT;

namespace {

// Weights from this value up become the bold effect, so a semibold font of weight 600 is shown as
// regular.
constexpr int kBoldWeight = 700;
constexpr int kDisableBoth = 3;  // ESB_DISABLE_BOTH
// The bit is a negative: TxGetPropertyBits reports a hidden selection when it is absent from the
// style.
constexpr ts::DWORD kNoHideSelection = 0x100;

}  // namespace

// A LOGFONTW height is negative when it gives the character height in pixels, hence the factor
// -1440 (1440 twips to the inch): -16 at 96 dpi gives 240 twips, or 12 points. The product is
// formed in 64 bits so that a large height cannot overflow, and a dpi of 0 gives 0 instead of a
// division by zero.
int32_t CTxtWinHost::TwipsFromFontHeight(int32_t height, int dpi) {
  return dpi ? int32_t(int64_t{height} * -1440 / dpi) : 0;
}

// A host whose Init fails is deleted directly, without going through the reference count. Init
// leaves services_ null in that case, so the destructor has nothing to shut down.
CTxtWinHost* CTxtWinHost::CreateHost(CRichEditUI* control, const Creation& creation) {
  auto* host = new CTxtWinHost;
  if (host->Init(control, creation)) return host;
  delete host;
  return nullptr;
}

// Deactivation has to come before Release, since the services may be gone after it.
CTxtWinHost::~CTxtWinHost() {
  if (!services_) return;
  services_->OnTxInPlaceDeactivate();
  services_->Release();
}

// Writes only the font's part of charFormat_ and leaves the text colour alone, so SetFont keeps a
// colour set earlier. It does not notify the services; callers do that once the services exist.
void CTxtWinHost::ApplyFont(const gdi::LOGFONTW& font) {
  CWindowManagerUI* manager = control_->GetManager();
  const int dpi =
      manager && manager->GetPaintDC() ? gdi::GetDeviceCaps(manager->GetPaintDC(), gdi::LOGPIXELSY) : CDPI::kBaseDpi;
  charFormat_.yHeight = TwipsFromFontHeight(font.lfHeight, dpi);
  // Each effect follows the font: a switch to a regular font clears bold.
  charFormat_.dwEffects &= ~(ts::CFE_BOLD | ts::CFE_ITALIC | ts::CFE_UNDERLINE);
  if (font.lfWeight >= kBoldWeight) charFormat_.dwEffects |= ts::CFE_BOLD;
  if (font.lfItalic) charFormat_.dwEffects |= ts::CFE_ITALIC;
  if (font.lfUnderline) charFormat_.dwEffects |= ts::CFE_UNDERLINE;
  charFormat_.bCharSet = font.lfCharSet;
  charFormat_.bPitchAndFamily = font.lfPitchAndFamily;
  std::copy(std::begin(font.lfFaceName), std::end(font.lfFaceName), charFormat_.szFaceName);
}

void CTxtWinHost::InitDefaultCharFormat() {
  charFormat_ = ts::CHARFORMAT2W{};
  charFormat_.cbSize = 116;
  charFormat_.dwMask = 0xF8000007u;
  gdi::LOGFONTW font{};
  // Without a font handle the zeroed LOGFONTW stays, which gives a height of 0 and no effects.
  if (HFONT handle = control_->GetFontHandle()) gdi::GetObjectW(handle, sizeof font, &font);
  ApplyFont(font);
  charFormat_.crTextColor = ColorRefFromArgb(control_->GetTextColorArgb());
}

void CTxtWinHost::InitDefaultParaFormat() {
  paraFormat_ = ts::PARAFORMAT2{};
  paraFormat_.cbSize = 188;
  paraFormat_.dwMask = 0x8001003Fu;
  paraFormat_.wAlignment = ts::PFA_LEFT;
  paraFormat_.cTabCount = 1;
  // Tab stops are measured in twips, so the single stop lies half an inch in.
  paraFormat_.rgxTabs[0] = 720;
}

// Returns true only with services_ ready for use. On each failure path services_ is null and the
// library handle, if there was one, has been freed.
bool CTxtWinHost::Init(CRichEditUI* control, const Creation& creation) {
  control_ = control;
  references_ = 1;
  InitDefaultCharFormat();
  InitDefaultParaFormat();
  style_ = creation.style;
  if (control_->IsRichText()) flags_ |= kRich;
  // A limit of zero or less counts as not set and becomes 32767, as in SetMaxLength.
  maxLength_ = ts::DWORD(control_->GetMaxLength() > 0 ? control_->GetMaxLength() : 32767);
  // No horizontal scrolling: the text wraps.
  if (!(style_ & (CRichEditUI::kAutoHScroll | CRichEditUI::kHScroll))) flags_ |= kWordWrap;
  // Centring wins when both alignment bits are set.
  if (style_ & CRichEditUI::kCenter)
    paraFormat_.wAlignment = ts::PFA_CENTER;
  else if (style_ & CRichEditUI::kRightAlign)
    paraFormat_.wAlignment = ts::PFA_RIGHT;
  flags_ |= kInPlaceActive;

  ts::registerTextServicesModules();
  // The newer library is preferred, and riched20.dll is the fallback.
  platform::module::ModuleHandle library = platform::module::LoadLibrary("msftedit.dll");
  if (!library) library = platform::module::LoadLibrary("riched20.dll");
  auto create =
      library
          ? reinterpret_cast<ts::CreateTextServicesFn>(platform::module::GetProcAddress(library, "CreateTextServices"))
          : nullptr;
  if (!create) {
    // No text services: the control goes on without them rather than the
    // process ending.
    std::fprintf(stderr, "rich edit: no text services library (msftedit.dll, riched20.dll) could be loaded\n");
    if (library) platform::module::FreeLibrary(library);
    return false;
  }
  platform::com::IUnknown* created = nullptr;
  // The services get this host here and may call its methods before create returns, so control_,
  // the formats, the style and the flags must already be set.
  HRESULT hr = create(nullptr, this, &created);
  if (hr == platform::com::S_OK && created) {
    hr = created->QueryInterface(ts::IID_ITextServices, reinterpret_cast<void**>(&services_));
    // QueryInterface took a reference of its own for services_, so the one held through created is
    // dropped.
    created->Release();
  }
  if (hr == platform::com::S_OK && services_ && !creation.text.IsEmpty()) hr = services_->TxSetText(creation.text);
  if (hr != platform::com::S_OK || !services_) {
    std::fprintf(stderr, "rich edit: the text services could not be created (0x%08X)\n", unsigned(hr));
    // The services must be released before the library is freed, because their code lives in it.
    // For the same reason the library stays loaded on success.
    if (services_) services_->Release();
    services_ = nullptr;
    platform::module::FreeLibrary(library);
    return false;
  }
  return true;
}

// The mask names the properties that changed and bits carries their new values. Without services
// this does nothing, so the setters can still be called and just update the stored state.
void CTxtWinHost::PropertyChanged(ts::DWORD mask, ts::DWORD bits) {
  if (services_) services_->OnTxPropertyBitsChange(mask, bits);
}

void CTxtWinHost::SetFont(HFONT handle) {
  if (!handle) return;
  gdi::LOGFONTW font{};
  gdi::GetObjectW(handle, sizeof font, &font);
  ApplyFont(font);
  PropertyChanged(ts::TXTBIT_CHARFORMATCHANGE, ts::TXTBIT_CHARFORMATCHANGE);
}

// The conversion drops alpha and swaps red and blue: 0xFF112233 becomes 0x00332211.
void CTxtWinHost::SetTextColor(uint32_t argb) {
  charFormat_.crTextColor = ColorRefFromArgb(argb);
  PropertyChanged(ts::TXTBIT_CHARFORMATCHANGE, ts::TXTBIT_CHARFORMATCHANGE);
}

void CTxtWinHost::SetMaxLength(int length) {
  maxLength_ = ts::DWORD(length > 0 ? length : 32767);
  PropertyChanged(ts::TXTBIT_MAXLENGTHCHANGE, ts::TXTBIT_MAXLENGTHCHANGE);
}

void CTxtWinHost::SetRichText(bool on) {
  flags_ = on ? flags_ | kRich : flags_ & ~kRich;
  // The mask names the rich text bit in both cases; a zero in bits is what tells the services it
  // was switched off.
  PropertyChanged(ts::TXTBIT_RICHTEXT, on ? ts::TXTBIT_RICHTEXT : 0);
}

// Keeps the rectangle in pixels for hit tests and scroll ranges, and its size in HIMETRIC units
// (hundredths of a millimetre) for TxGetExtent. At 96 dpi, 96 pixels are one inch, or 2540 units.
// Both are stored before the notification because the services may ask for them at once.
void CTxtWinHost::SetClientRect(const RECT& rect) {
  client_ = rect;
  CWindowManagerUI* manager = control_->GetManager();
  HDC dc = manager ? manager->GetPaintDC() : nullptr;
  const int dpiX = dc ? gdi::GetDeviceCaps(dc, gdi::LOGPIXELSX) : CDPI::kBaseDpi,
            dpiY = dc ? gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY) : CDPI::kBaseDpi;
  extent_ = ts::SIZEL{PixelsToHiMetric(rect.right - rect.left, dpiX), PixelsToHiMetric(rect.bottom - rect.top, dpiY)};
  PropertyChanged(ts::TXTBIT_EXTENTCHANGE, ts::TXTBIT_EXTENTCHANGE);
}

void CTxtWinHost::SetTransparent() {
  flags_ |= kTransparent;
  PropertyChanged(ts::TXTBIT_BACKSTYLECHANGE, 0);
}

HRESULT CTxtWinHost::ActivateInPlace() {
  // The flag is raised before the call so that it already holds if the services call back, and is
  // taken back if activation fails or there are no services.
  flags_ |= kInPlaceActive;
  const HRESULT hr = services_ ? services_->OnTxInPlaceActivate(nullptr) : platform::com::E_FAIL;
  if (platform::com::FAILED(hr)) flags_ &= ~kInPlaceActive;
  return hr;
}

// The right and bottom edges are outside: with a client area from 10 to 110, x = 109 is handled
// and x = 110 is not. True means the point was passed to the services, whatever they answered.
bool CTxtWinHost::HandleSetCursor(POINT point) {
  if (!services_ || point.x < client_.left || point.x >= client_.right || point.y < client_.top ||
      point.y >= client_.bottom)
    return false;
  CWindowManagerUI* manager = control_->GetManager();
  // The client rectangle is passed only while the host is not active in place; an in-place active
  // object takes null here.
  services_->OnTxSetCursor(ts::DVASPECT_CONTENT, -1, nullptr, nullptr, manager ? manager->GetPaintDC() : nullptr,
                           nullptr, (flags_ & kInPlaceActive) ? nullptr : &client_, point.x, point.y);
  return true;
}

// Success hands the caller a reference it must release; an unknown interface sets the result to
// null.
HRESULT CTxtWinHost::QueryInterface(ts::REFIID iid, void** out) {
  if (!out) return platform::com::E_POINTER;
  if (iid == platform::com::IID_IUnknown || iid == ts::IID_ITextHost) {
    *out = static_cast<ts::ITextHost*>(this);
    AddRef();
    return platform::com::S_OK;
  }
  *out = nullptr;
  return platform::com::E_NOINTERFACE;
}

ts::ULONG CTxtWinHost::AddRef() { return ++references_; }

ts::ULONG CTxtWinHost::Release() {
  const ts::ULONG left = --references_;
  // Nothing may touch the host after this, which is why the count is returned from a local copy.
  if (left == 0) delete this;
  return left;
}

ts::HDC CTxtWinHost::TxGetDC() {
  CWindowManagerUI* manager = control_->GetManager();
  return manager ? manager->GetPaintDC() : nullptr;
}

// TxGetDC lends the manager's paint DC, so there is nothing to give back.
int CTxtWinHost::TxReleaseDC(ts::HDC) { return 1; }

ts::BOOL CTxtWinHost::TxShowScrollBar(int bar, ts::BOOL show) {
  CScrollBarUI* vertical = control_->GetVerticalScrollBar();
  CScrollBarUI* horizontal = control_->GetHorizontalScrollBar();
  if ((bar == ts::SB_VERT || bar == ts::SB_BOTH) && vertical) vertical->SetVisible(show == 1);
  if ((bar == ts::SB_HORZ || bar == ts::SB_BOTH) && horizontal) horizontal->SetVisible(show == 1);
  return 1;
}

// Enabling one bar passes on whether the other exists, so that one is not dropped. The bars are
// fetched again after EnableScrollBar, as the pointers read earlier may be out of date. Disabling
// both arrows hides the bar rather than greying it.
ts::BOOL CTxtWinHost::TxEnableScrollBar(int bars, int arrows) {
  CScrollBarUI* vertical = control_->GetVerticalScrollBar();
  CScrollBarUI* horizontal = control_->GetHorizontalScrollBar();
  if (bars == ts::SB_VERT) {
    control_->EnableScrollBar(true, horizontal != nullptr);
    if (CScrollBarUI* bar = control_->GetVerticalScrollBar()) bar->SetVisible(arrows != kDisableBoth);
  } else if (bars == ts::SB_HORZ) {
    control_->EnableScrollBar(vertical != nullptr, true);
    if (CScrollBarUI* bar = control_->GetHorizontalScrollBar()) bar->SetVisible(arrows != kDisableBoth);
  } else if (bars == ts::SB_BOTH) {
    control_->EnableScrollBar(true, true);
    control_->GetVerticalScrollBar()->SetVisible(arrows != kDisableBoth);
    control_->GetHorizontalScrollBar()->SetVisible(arrows != kDisableBoth);
  }
  return 1;
}

ts::BOOL CTxtWinHost::TxSetScrollRange(int bar, ts::LONG minimum, int maximum, ts::BOOL) {
  const bool vertical = bar == ts::SB_VERT;
  CScrollBarUI* scroll = vertical ? control_->GetVerticalScrollBar() : control_->GetHorizontalScrollBar();
  if (!scroll) return 1;
  // The toolkit bar's range is the distance the text can move, not its full length. A text from 0
  // to 500 in a client area 200 high gives 300; a text of 150 gives -50, and the bar is hidden
  // because all of it fits.
  const int range = maximum - minimum - (vertical ? client_.bottom - client_.top : client_.right - client_.left);
  if (range > 0) {
    scroll->SetVisible(true);
    scroll->SetScrollRange(range);
  } else {
    scroll->SetVisible(false);
  }
  return 1;
}

ts::BOOL CTxtWinHost::TxSetScrollPos(int bar, int position, ts::BOOL) {
  CScrollBarUI* scroll = bar == ts::SB_VERT ? control_->GetVerticalScrollBar() : control_->GetHorizontalScrollBar();
  if (scroll) scroll->SetScrollPos(position);
  return 1;
}

void CTxtWinHost::TxInvalidateRect(const ts::RECT* rect, ts::BOOL) {
  // A null rectangle stands for the whole client area.
  if (CWindowManagerUI* manager = control_->GetManager()) manager->Invalidate(rect ? *rect : client_);
}

void CTxtWinHost::TxViewChange(ts::BOOL) {
  if (control_->OnTextViewChanged()) control_->Invalidate();
}

// The control either paints its own caret, in which case size and position go to the control, or
// uses the system caret of the manager's window. The three caret methods must make the same
// choice.
ts::BOOL CTxtWinHost::TxCreateCaret(ts::HBITMAP bitmap, int width, int height) {
  if (control_->IsPaintedCaret()) return control_->SetPaintedCaretSize(width, height);
  CWindowManagerUI* manager = control_->GetManager();
  return manager && platform::window::CreateCaret(manager->GetPaintWindow(), bitmap, width, height);
}

ts::BOOL CTxtWinHost::TxShowCaret(ts::BOOL show) {
  if (control_->IsPaintedCaret()) return 1;
  CWindowManagerUI* manager = control_->GetManager();
  if (!manager) return 0;
  return show ? platform::window::ShowCaret(manager->GetPaintWindow())
              : platform::window::HideCaret(manager->GetPaintWindow());
}

ts::BOOL CTxtWinHost::TxSetCaretPos(int x, int y) {
  if (!control_->IsPaintedCaret()) return platform::window::SetCaretPos(x, y);
  control_->SetPaintedCaretPos(x, y);
  return 1;
}

ts::BOOL CTxtWinHost::TxSetTimer(ts::UINT id, ts::UINT timeout) {
  flags_ |= kTimer;
  CWindowManagerUI* manager = control_->GetManager();
  // Timers are registered under the control and the services' id, and TxKillTimer needs the same
  // pair to stop one.
  return manager && manager->SetTimer(control_, id, timeout);
}

void CTxtWinHost::TxKillTimer(ts::UINT id) {
  if (CWindowManagerUI* manager = control_->GetManager()) manager->KillTimer(control_, id);
  flags_ &= ~kTimer;
}

void CTxtWinHost::TxSetCapture(ts::BOOL capture) {
  if (CWindowManagerUI* manager = control_->GetManager()) {
    if (capture)
      manager->SetCapture();
    else
      manager->ReleaseCapture();
  }
  // Records what the services last asked for, which is what IsCaptured reports.
  flags_ = capture ? flags_ | kCaptured : flags_ & ~kCaptured;
}

void CTxtWinHost::TxSetFocus() { control_->SetFocus(); }

void CTxtWinHost::TxSetCursor(ts::HCURSOR cursor, ts::BOOL) {
  platform::window::SetCursor(static_cast<platform::window::HCURSOR>(cursor));
}

// Client coordinates here are those of the manager's whole window, not of the control, whose own
// area starts at client_.left and client_.top.
ts::BOOL CTxtWinHost::TxScreenToClient(ts::POINT* point) {
  CWindowManagerUI* manager = control_->GetManager();
  if (!manager || !point) return 0;
  POINT p{point->x, point->y};
  const bool done = platform::window::ScreenToClient(manager->GetPaintWindow(), &p);
  *point = ts::POINT{p.x, p.y};
  return done;
}

ts::BOOL CTxtWinHost::TxClientToScreen(ts::POINT* point) {
  CWindowManagerUI* manager = control_->GetManager();
  if (!manager || !point) return 0;
  POINT p{point->x, point->y};
  const bool done = platform::window::ClientToScreen(manager->GetPaintWindow(), &p);
  *point = ts::POINT{p.x, p.y};
  return done;
}

HRESULT CTxtWinHost::TxActivate(ts::LONG*) { return platform::com::S_OK; }
HRESULT CTxtWinHost::TxDeactivate(ts::LONG) { return platform::com::S_OK; }

HRESULT CTxtWinHost::TxGetClientRect(ts::RECT* client) {
  *client = client_;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(ts::RECT* inset) {
  *inset = ts::RECT{};
  return platform::com::S_OK;
}

// The services get a pointer to the host's own structure, not a copy, so it must live as long as
// the host. Changes to it are announced through PropertyChanged.
HRESULT CTxtWinHost::TxGetCharFormat(const ts::CHARFORMAT2W** format) {
  *format = &charFormat_;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const ts::PARAFORMAT2** format) {
  *format = &paraFormat_;
  return platform::com::S_OK;
}

ts::COLORREF CTxtWinHost::TxGetSysColor(int) { return 0; }

HRESULT CTxtWinHost::TxGetBackStyle(int* style) {
  *style = (flags_ & kTransparent) ? ts::TXTBACK_TRANSPARENT : ts::TXTBACK_OPAQUE;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(ts::DWORD* length) {
  *length = maxLength_;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(ts::DWORD* bars) {
  *bars = style_ & 0x3020C0u;
  return platform::com::S_OK;
}

// The character is given whatever the style is; TxGetPropertyBits decides through the password bit
// whether it is used.
HRESULT CTxtWinHost::TxGetPasswordChar(char16_t* character) {
  *character = password_;
  return platform::com::S_OK;
}

// A position of -1 means that the text has no accelerator.
HRESULT CTxtWinHost::TxGetAcceleratorPos(ts::LONG* position) {
  *position = -1;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(ts::SIZEL* extent) {
  *extent = extent_;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::OnTxCharFormatChange(const ts::CHARFORMAT2W*) { return platform::com::S_OK; }
HRESULT CTxtWinHost::OnTxParaFormatChange(const ts::PARAFORMAT2*) { return platform::com::S_OK; }

// Builds the current state from the style bits and the flags, then returns just the properties
// asked for. A property in the mask but not in the result is therefore off.
HRESULT CTxtWinHost::TxGetPropertyBits(ts::DWORD mask, ts::DWORD* bits) {
  ts::DWORD out = 0;
  if (flags_ & kRich) out |= ts::TXTBIT_RICHTEXT;
  if (style_ & CRichEditUI::kMultiLine) out |= ts::TXTBIT_MULTILINE;
  if (style_ & CRichEditUI::kReadOnly) out |= ts::TXTBIT_READONLY;
  if (style_ & CRichEditUI::kPassword) out |= ts::TXTBIT_USEPASSWORD;
  if (!(style_ & kNoHideSelection)) out |= ts::TXTBIT_HIDESELECTION;
  if (flags_ & kAutoWordSel) out |= ts::TXTBIT_AUTOWORDSEL;
  if (flags_ & kSaveSelection) out |= ts::TXTBIT_SAVESELECTION;
  if (flags_ & kWordWrap) out |= ts::TXTBIT_WORDWRAP;
  if (flags_ & kAllowBeep) out |= ts::TXTBIT_ALLOWBEEP;
  *bits = out & mask;
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxNotify(ts::DWORD code, void* data) {
  constexpr ts::DWORD kRequestResize = 0x701;
  if (code == kRequestResize && data) {
    struct RequestResize {
      ts::NMHDR header;
      RECT rect;
    };
    const RECT& asked = static_cast<RequestResize*>(data)->rect;
    // The requested right and bottom are taken as width and height, and the top left corner stays
    // put. A client area of (10, 20, 110, 70) asked for (0, 0, 200, 90) becomes (10, 20, 210,
    // 110).
    SetClientRect(RECT{client_.left, client_.top, client_.left + asked.right, client_.top + asked.bottom});
  }
  // The control is told of every notification, and of a resize request only after the new
  // rectangle is in place.
  control_->OnTextServicesNotify(code, data);
  return platform::com::S_OK;
}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(ts::LONG* width) {
  *width = 0;
  return platform::com::S_OK;
}

}  // namespace UiLib
