// The window manager's painting and layout: the layout pass, double-buffered
// WM_PAINT with the saved background, the paint layer and offscreen-only
// mode, layered windows and the window's opacity.
#include <algorithm>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/manager/ManagerGlobals.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace gdi = platform::gdi;
namespace win = platform::window;

// Stops the search at the first control that still asks for layout.
CControlUI* needsLayout(CControlUI* control, void*) { return control->IsUpdateNeeded() ? control : nullptr; }

CControlUI* paintLayerControl(CControlUI* control, void* data) {
  if (control->IsLeafLayer()) {
    HDC dc = static_cast<HDC>(data);
    control->DoPaint(dc, control->GetPos());
  }
  return nullptr;  // every one of them, in tree order
}

// Copies `area` (the same place in both DCs).
void copyArea(HDC target, HDC source, const RECT& area) {
  gdi::BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, source, area.left, area.top,
              gdi::SRCCOPY);
}

void frameUpdateRect(HDC dc, const RECT& area) {
  gdi::HGDIOBJ pen = gdi::SelectObject(dc, ManagerGlobals::updateRectPen);
  // The hollow brush keeps Rectangle from filling the area just painted.
  gdi::HGDIOBJ brush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::HOLLOW_BRUSH));
  gdi::Rectangle(dc, area.left, area.top, area.right, area.bottom);
  gdi::SelectObject(dc, pen);
  gdi::SelectObject(dc, brush);
}

}  // namespace

void CWindowManagerUI::Invalidate(const RECT& rect) {
  // Controls not placed yet ask for their empty rectangles as they are built;
  // those repaint nothing.
  if (!rects::empty(rect)) win::InvalidateRect(window_, &rect, false);
  // Set even for an empty rectangle, so the next paint draws the control tree again and not just
  // the paint layer.
  paintLayerDirty_ = true;
}

// The DCs go first, since a bitmap still selected into a DC cannot be deleted. The null values
// make the next paint create the surfaces anew.
void CWindowManagerUI::deleteSurfaces() {
  if (offscreenDc_) gdi::DeleteDC(offscreenDc_);
  if (offscreenBitmap_) gdi::DeleteObject(offscreenBitmap_);
  if (backgroundDc_) gdi::DeleteDC(backgroundDc_);
  if (backgroundBitmap_) gdi::DeleteObject(backgroundBitmap_);
  offscreenDc_ = backgroundDc_ = nullptr;
  offscreenBitmap_ = backgroundBitmap_ = nullptr;
}

void CWindowManagerUI::layoutPass() {
  if (!layoutOutdated_) return;
  // Cleared before the work, so a request that sets it during the pass is kept for the next one;
  // onPaintMessage looks for that after painting.
  layoutOutdated_ = false;
  RECT client{};
  win::GetClientRect(window_, &client);
  if (rects::empty(client) || !root_) return;
  if (root_->IsUpdateNeeded()) {
    root_->SetPos(client);
    deleteSurfaces();  // made again at the new size
    return;
  }
  // Searches from the root again after each control, since placing one can make others ask for
  // layout. The loop ends when no visible control asks any more, so SetPos has to clear the
  // request.
  while (CControlUI* control = root_->FindControl(&needsLayout, nullptr, kFindVisible | kFindMeFirst))
    control->SetPos(control->GetPos());
}

void CWindowManagerUI::UpdateLayout() { layoutPass(); }

void CWindowManagerUI::OnPaint(const gdi::PAINTSTRUCT& paint, const RECT&) {
  // Layout comes first because it may delete the surfaces used below; a pending focus move relies
  // on its outcome and has to precede the drawing.
  layoutPass();
  if (focusMovePending_) SetNextTabControl();
  RECT client{};
  win::GetClientRect(window_, &client);
  const RECT& area = paint.rcPaint;
  if (!offscreenDc_) {
    offscreenDc_ = gdi::CreateCompatibleDC(paintDc_);
    offscreenBitmap_ = gdi::CreateCompatibleBitmap(paintDc_, client.right, client.bottom);
  }
  gdi::HGDIOBJ replaced = gdi::SelectObject(offscreenDc_, offscreenBitmap_);
  const int saved = gdi::SaveDC(offscreenDc_);
  // Without a paint layer the tree is drawn at each paint. With one, a paint that finds
  // paintLayerDirty_ unset reuses the tree still held in the offscreen bitmap.
  const bool paintTree = !paintLayerEnabled_ || paintLayerDirty_;
  if (alphaBackground_) {
    if (!backgroundBitmap_) {
      backgroundDc_ = gdi::CreateCompatibleDC(paintDc_);
      backgroundBitmap_ = gdi::CreateCompatibleBitmap(paintDc_, client.right, client.bottom);
      gdi::SelectObject(backgroundDc_, backgroundBitmap_);
      copyArea(backgroundDc_, paint.hdc, area);
    }
    // Only under a tree that is painted again: between tree passes the
    // offscreen surface holds the tree the paint layer draws over.
    if (paintTree) copyArea(offscreenDc_, backgroundDc_, area);
  }
  if (paintTree && root_) {
    root_->DoPaint(offscreenDc_, area);
    for (int i = 0; i < postPaint_.GetSize(); ++i)
      static_cast<CControlUI*>(postPaint_[i])->DoPostPaint(offscreenDc_, area);
    paintLayerDirty_ = false;
  }
  gdi::RestoreDC(offscreenDc_, saved);
  if (paintLayerEnabled_) {
    if (!paintLayer_) paintLayer_ = std::make_unique<PaintLayerSurface>(offscreenDc_);
    paintLayer_->Resize(client.right, client.bottom);
    HDC layer = paintLayer_->GetDC();
    // Leaf layers are drawn onto this copy, so the offscreen bitmap keeps the tree without them
    // and can serve the next paint.
    copyArea(layer, offscreenDc_, area);
    if (root_) root_->FindControl(&paintLayerControl, layer, kFindVisible | kFindMeFirst);
    // In offscreen-only mode the image is not copied to the window; the painted area is recorded
    // instead.
    if (offscreenOnly_)
      offscreenDirty_ = area;
    else
      copyArea(paint.hdc, layer, area);
  } else if (offscreenOnly_) {
    offscreenDirty_ = area;
  } else {
    copyArea(paint.hdc, offscreenDc_, area);
  }
  gdi::SelectObject(offscreenDc_, replaced);
  if (showUpdateRect_) frameUpdateRect(paint.hdc, area);
}

bool CWindowManagerUI::onPaintMessage() {
  if (layered_) {
    OnPaintLayered();
    return true;
  }
  RECT update{};
  if (!win::GetUpdateRect(window_, &update, false)) return true;
  gdi::PAINTSTRUCT paint;
  // Without a tree the begin/end pair still validates the window; otherwise WM_PAINT would come
  // again and again.
  if (!root_) {
    gdi::BeginPaint(window_, &paint);
    gdi::EndPaint(window_, &paint);
    return true;
  }
  // A window that shows the caret of its thread outside the update area
  // paints through GetDC, so that painting does not hide the caret.
  win::GUITHREADINFO thread;
  const bool caretOutside = win::GetGUIThreadInfo(win::GetCurrentThreadId(), &thread) && thread.hwndCaret == window_ &&
                            !rects::contains(update, POINT{thread.rcCaret.left, thread.rcCaret.top});
  if (caretOutside) {
    paint.hdc = gdi::GetDC(window_);
    paint.rcPaint = update;
    // GetDC, unlike BeginPaint, does not validate the update area, so it is done by hand to keep
    // WM_PAINT from repeating.
    win::ValidateRect(window_, nullptr);
  } else {
    gdi::BeginPaint(window_, &paint);
  }
  OnPaint(paint, update);
  if (caretOutside)
    gdi::ReleaseDC(window_, paint.hdc);
  else
    gdi::EndPaint(window_, &paint);
  // Something asked for layout while painting, so the whole window is drawn again, tree included.
  if (layoutOutdated_) {
    paintLayerDirty_ = true;
    win::InvalidateRect(window_, nullptr, false);
  }
  return true;
}

// Without alphaBackground_ it paints through the offscreen bitmap into the window's DC; with it,
// the window's image is handed over by UpdateLayeredWindow.
void CWindowManagerUI::OnPaintLayered() {
  RECT update{};
  if (!win::GetUpdateRect(window_, &update, false)) return;
  gdi::PAINTSTRUCT paint;
  if (!root_) {
    gdi::BeginPaint(window_, &paint);
    gdi::EndPaint(window_, &paint);
    return;
  }
  RECT client{};
  if (!alphaBackground_) {
    layoutPass();
    if (focusMovePending_) SetNextTabControl();
    win::GetClientRect(window_, &client);
    if (!offscreenDc_) {
      offscreenDc_ = gdi::CreateCompatibleDC(paintDc_);
      offscreenBitmap_ = gdi::CreateCompatibleBitmap(paintDc_, client.right, client.bottom);
    }
    gdi::HGDIOBJ replaced = gdi::SelectObject(offscreenDc_, offscreenBitmap_);
    gdi::BeginPaint(window_, &paint);
    root_->DoPaint(offscreenDc_, paint.rcPaint);
    for (int i = 0; i < postPaint_.GetSize(); ++i)
      static_cast<CControlUI*>(postPaint_[i])->DoPostPaint(offscreenDc_, paint.rcPaint);
    copyArea(paint.hdc, offscreenDc_, paint.rcPaint);
    if (showUpdateRect_) frameUpdateRect(paint.hdc, paint.rcPaint);
    gdi::SelectObject(offscreenDc_, replaced);
    gdi::EndPaint(window_, &paint);
    if (layoutOutdated_) {
      paintLayerDirty_ = true;
      win::InvalidateRect(window_, nullptr, false);
    }
    return;
  }
  // Per-pixel alpha: the whole client area is painted into a fresh 32-bit
  // DIB and handed to UpdateLayeredWindow.
  const win::LONG_PTR style = win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE);
  // UpdateLayeredWindow works only on a window with this style.
  if (!(style & win::WS_EX_LAYERED)) win::SetWindowLongPtrW(window_, win::GWL_EXSTYLE, style | win::WS_EX_LAYERED);
  win::GetClientRect(window_, &client);
  gdi::BeginPaint(window_, &paint);
  // The DIB of the last paint is dropped here, the DC before the bitmap selected into it.
  if (backgroundDc_) gdi::DeleteDC(backgroundDc_);
  if (backgroundBitmap_) gdi::DeleteObject(backgroundBitmap_);
  backgroundDc_ = nullptr;
  backgroundBitmap_ = nullptr;
  layoutPass();
  if (focusMovePending_) SetNextTabControl();
  // Read again, since handlers run by the layout or the focus move may have resized the window.
  win::GetClientRect(window_, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  backgroundDc_ = gdi::CreateCompatibleDC(paintDc_);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  // Four bytes a pixel, so rows need no padding: 200 x 100 gives 80000.
  info.bmiHeader.biSizeImage = static_cast<uint32_t>(width * height * 4);
  void* bits = nullptr;
  backgroundBitmap_ = gdi::CreateDIBSection(paintDc_, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  gdi::SelectObject(backgroundDc_, backgroundBitmap_);
  // Covers the client area rather than the update rectangle, because the DIB is new and holds
  // nothing of the last image.
  root_->DoPaint(backgroundDc_, client);
  RECT onScreen{};
  win::GetWindowRect(window_, &onScreen);
  POINT position{onScreen.left, onScreen.top};
  win::SIZE size{width, height};
  POINT source{0, 0};
  // layeredAlpha_ scales the whole image on top of each pixel's own alpha; AC_SRC_ALPHA expects
  // colours already multiplied by that alpha.
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, layeredAlpha_, gdi::AC_SRC_ALPHA};
  gdi::UpdateLayeredWindow(window_, nullptr, &position, &size, backgroundDc_, &source, 0, &blend, win::ULW_ALPHA);
  gdi::EndPaint(window_, &paint);
}

// The stored value is clamped, but the unclamped one chooses the style: 300 is kept as 255 and
// removes WS_EX_LAYERED, while 255 sets it.
void CWindowManagerUI::SetOpacity(int value) {
  opacity_ = std::clamp(value, 0, 255);
  // Before the window exists only the value is stored.
  if (!window_) return;
  const win::LONG_PTR style = win::GetWindowLongPtrW(window_, win::GWL_EXSTYLE);
  const win::LONG_PTR wanted =
      value < 0 || value > 255 ? style & ~win::LONG_PTR{win::WS_EX_LAYERED} : style | win::WS_EX_LAYERED;
  if (wanted != style) win::SetWindowLongPtrW(window_, win::GWL_EXSTYLE, wanted);
  using SetAttributes = bool (*)(HWND, DWORD, uint8_t, DWORD);
  // Where the platform lacks the function, only the style changes.
  if (auto set = reinterpret_cast<SetAttributes>(ManagerGlobals::user32ExportNow("SetLayeredWindowAttributes")))
    set(window_, 0, static_cast<uint8_t>(opacity_), win::LWA_ALPHA);
}

// From now on onPaintMessage takes the OnPaintLayered path.
void CWindowManagerUI::SetLayered() { layered_ = true; }

// False as long as no paint layer has been created, even for a null `dc`.
bool CWindowManagerUI::IsPaintLayerDC(HDC dc) const { return paintLayer_ && paintLayer_->GetDC() == dc; }

}  // namespace UiLib
