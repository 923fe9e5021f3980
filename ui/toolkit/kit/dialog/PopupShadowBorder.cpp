/*
 * Draws a window's drop shadow in a separate layered window that follows it. ShadowOwner receives
 * the owner's messages and drives the border: creation makes the shadow window, position changes
 * move it, and painting or activation redraws it. Drawing renders one nine-grid image into a
 * 32-bit bitmap, hands that to the layered window and cuts the window's region down to a frame.
 * RegisterPopupShadowClass has to run before the first border is created, as the window is made
 * from that class.
 */
#include "ui/toolkit/kit/dialog/PopupShadowBorder.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowPaint.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowTypes.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace Plenko {

namespace gdi = platform::gdi;
namespace win = platform::window;

namespace {

constexpr const char16_t* kClassName = u"basepopupshadow";
constexpr const char16_t* kObjectProperty = u"483ABA0C-BE79-421B-80DD-AAB2F1767AF5";

// Create passes the border as the creation parameter; WM_NCCREATE stores it as a window property,
// where later messages find it. It goes in as a CPopupShadowBorder pointer and comes out as an
// ITestWindow pointer, so that base must stay at the start of the object. Messages that arrive
// before the property is set get the default processing.
UiLib::LRESULT shadowProc(UiLib::HWND window, UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  if (message == win::WM_NCCREATE) {
    const auto* create = reinterpret_cast<const win::CREATESTRUCTW*>(lParam);
    if (create) win::SetPropW(window, kObjectProperty, create->lpCreateParams);
  }
  if (auto* object = static_cast<ITestWindow*>(win::GetPropW(window, kObjectProperty))) {
    UiLib::LRESULT result = 0;
    if (object->HandleWindowMessage(window, message, wParam, lParam, &result)) return result;
  }
  return win::DefWindowProcW(window, message, wParam, lParam);
}

bool sameRect(const UiLib::RECT& a, const UiLib::RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void RegisterPopupShadowClass() {
  // Without this a second registration of the same name would fail; when the class is not
  // registered yet, the call merely fails.
  win::UnregisterClassW(kClassName, nullptr);
  win::WNDCLASSEXW wc{};
  wc.style = win::CS_HREDRAW | win::CS_VREDRAW;
  wc.lpfnWndProc = &shadowProc;
  wc.hbrBackground = reinterpret_cast<win::HBRUSH>(6);  // COLOR_WINDOW + 1
  wc.lpszClassName = kClassName;
  win::RegisterClassExW(&wc);
}

CPopupShadowBorder::CPopupShadowBorder() = default;
CPopupShadowBorder::~CPopupShadowBorder() = default;

bool CPopupShadowBorder::HandleWindowMessage(UiLib::HWND, UiLib::UINT, UiLib::WPARAM, UiLib::LPARAM, UiLib::LRESULT*) {
  // Takes no message for itself, so the window procedure passes each one on to the default
  // processing.
  return false;
}

void CPopupShadowBorder::Create(UiLib::HWND owner) {
  // A second call keeps the existing window. The window starts out empty in size and gets its real
  // place from UpdatePosition.
  if (window_) return;
  owner_ = owner;
  window_ = win::CreateWindowExW(
      win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED | win::WS_EX_TRANSPARENT | win::WS_EX_TOOLWINDOW, kClassName, u"",
      win::WS_POPUP | win::WS_DISABLED, 0, 0, 0, 0, owner, nullptr, nullptr, this);
  // Premultiplied on loading, as the blend wants them.
  active_.reset(UiLib::CRenderKitUI::LoadSkinImage(false, 0, kActiveImage, 0, 0));
  inactive_.reset(UiLib::CRenderKitUI::LoadSkinImage(false, 0, kInactiveImage, 0, 0));
}

void CPopupShadowBorder::Destroy() {
  if (window_) win::DestroyWindow(window_);
  // With the handle cleared, UpdatePosition and Draw return at once, and Create may make a new
  // window.
  window_ = 0;
  visible_ = false;
}

void CPopupShadowBorder::UpdatePosition(const void* windowPos) {
  if (!window_) return;
  const auto* pos = static_cast<const win::WINDOWPOS*>(windowPos);
  const bool minimised = win::IsIconic(owner_), maximised = win::IsZoomed(owner_);
  const bool shown = win::IsWindowVisible(owner_);
  if (maximised) {
    // Around a maximised owner the shadow is parked far off at (-3000, -3000); visible_ and
    // lastRect_ keep their values.
    win::SetWindowPos(window_, 0, -3000, -3000, 100, 100, 0x54);
    return;
  }
  if (minimised || !shown) {
    visible_ = false;
    win::SetWindowPos(window_, 0, 0, 0, 0, 0, 0x97);
    // Forgetting the last rectangle makes the next Draw after the owner returns paint again, even
    // at the same place and in the same state.
    lastRect_ = UiLib::RECT{};
    return;
  }
  visible_ = true;
  UiLib::RECT r{};
  win::GetWindowRect(owner_, &r);
  // An owner at (100, 200) to (400, 360) gets a shadow from (81, 181) to (419, 379), which is 338
  // by 198.
  const UiLib::RECT shadow{r.left - kExtent, r.top - kExtent, r.right + kExtent, r.bottom + kExtent};
  const int w = shadow.right - shadow.left, h = shadow.bottom - shadow.top;
  win::SetWindowPos(window_, 0, shadow.left, shadow.top, w, h, 0x54);
  const UiLib::UINT keep = pos ? pos->flags & (win::SWP_NOMOVE | win::SWP_NOSIZE) : 0;
  win::SetWindowPos(window_, 0, shadow.left, shadow.top, w, h, 0x14 | keep);
}

void CPopupShadowBorder::Draw(bool active) {
  if (!visible_ || !window_) return;
  UiLib::RECT r{};
  win::GetWindowRect(window_, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  // Paint messages come often, so the bitmap is rebuilt only when the rectangle or the active
  // state has changed.
  if (drawn_ && sameRect(r, lastRect_) && active == lastActive_) return;
  drawn_ = true;
  lastRect_ = r;
  lastActive_ = active;
  ++draws_;
  gdi::HDC screen = gdi::GetDC(window_);
  gdi::HDC memory = gdi::CreateCompatibleDC(screen);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // A negative height makes the bitmap top-down, with its first row at the top.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(memory, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
  // One image or the other on the cleared bitmap: blended over each other,
  // the inactive shadow would come out darker than its image.
  paintImage(memory, UiLib::RECT{0, 0, w, h}, active ? active_.get() : inactive_.get());
  UiLib::POINT position{r.left, r.top};
  win::SIZE size{w, h};
  UiLib::POINT source{0, 0};
  // Uses the alpha of each pixel, with the constant alpha at 255 so that it takes nothing away.
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
  gdi::UpdateLayeredWindow(window_, screen, &position, &size, memory, &source, 0, &blend, gdi::ULW_ALPHA);
  // The frame only: the owner's area stays the owner's.
  const int e = 0;
  // The frame is the left strip joined with the top, bottom and right ones. At 338 by 198 the hole
  // runs from (19, 19) to (319, 179), the 300 by 160 of the owner.
  gdi::HRGN region = gdi::CreateRectRgn(0, 0, e + kExtent, h);
  const UiLib::RECT others[] = {
      {e + kExtent, 0, w - kExtent - e, kExtent + e}, {0, h - kExtent - e, w, h}, {w - e - kExtent, 0, w, h}};
  for (const UiLib::RECT& o : others) {
    gdi::HRGN piece = gdi::CreateRectRgn(o.left, o.top, o.right, o.bottom);
    gdi::CombineRgn(region, region, piece, gdi::RGN_OR);
    // Combining copies the piece into the region, so the piece can go at once.
    gdi::DeleteObject(piece);
  }
  // After a successful call the system owns the region and it must not be deleted here; only on
  // failure is it still ours.
  if (!gdi::SetWindowRgn(window_, region, true)) gdi::DeleteObject(region);
  // The bitmap has to leave the DC before it can be deleted.
  gdi::SelectObject(memory, old);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(memory);
  gdi::ReleaseDC(window_, screen);
}

void CPopupShadowBorder::PaintInto(UiLib::HDC dc, const UiLib::RECT& rect) { paintImage(dc, rect, active_.get()); }

void CPopupShadowBorder::paintImage(UiLib::HDC dc, const UiLib::RECT& rect, const UiLib::TImageRecordUI* image) {
  // An image that is not there draws nothing and leaves the target as it was.
  if (!dc || !image) return;
  const UiLib::RECT part{0, 0, image->width, image->height};
  UiLib::CRenderKitUI::DrawNineGrid(dc, image->bitmap, rect, rect, part,
                                    UiLib::RECT{kMargin, kMargin, kMargin, kMargin}, true, 255, false, false, false);
}

UiLib::LRESULT ShadowOwner::ProcessMessage(UiLib::HWND window, UiLib::UINT message, UiLib::WPARAM wParam,
                                           UiLib::LPARAM lParam, bool* handled) {
  *handled = false;
  switch (message) {
    case win::WM_CREATE:
    case 0x110:  // WM_INITDIALOG
      // Read once at creation. A window that never takes activation would otherwise show the
      // inactive shadow for good, so it is drawn with the active one.
      neverActivates_ = (win::GetWindowLongPtrW(window, win::GWL_EXSTYLE) & win::WS_EX_NOACTIVATE) != 0;
      border_.Create(window);
      break;
    case win::WM_PAINT:
      paintedOnce_ = true;
      border_.Draw(neverActivates_ ? true : active_);
      break;
    case win::WM_WINDOWPOSCHANGED:
      border_.UpdatePosition(reinterpret_cast<const void*>(lParam));
      *handled = true;
      break;
    case win::WM_NCACTIVATE:
      if (neverActivates_) break;
      active_ = wParam == 1;
      // Before the first paint only the state is stored; WM_PAINT then draws with it.
      if (paintedOnce_) border_.Draw(active_);
      break;
    case win::WM_ACTIVATE:
      if (neverActivates_) break;
      // The low word holds the activation state, and both activation by click and by other means
      // are non-zero.
      active_ = (wParam & 0xFFFF) != 0;
      if (paintedOnce_) border_.Draw(active_);
      break;
    case win::WM_DESTROY: border_.Destroy(); break;
    case kPaintShadowMessage:
      // The DC comes in wParam and a pointer to the rectangle in lParam; if either is zero nothing
      // is painted, but the message still counts as handled.
      if (wParam && lParam)
        border_.PaintInto(reinterpret_cast<UiLib::HDC>(wParam), *reinterpret_cast<const UiLib::RECT*>(lParam));
      *handled = true;
      break;
    default: break;
  }
  return 0;
}

}  // namespace Plenko
