/*
 * Draws an image description into a 32-bit bitmap and hands it to a layered window. WM_CREATE
 * starts a timer, whose first usable tick calls Render() and stops it; after that each WM_SIZE
 * renders at once. Before that tick a size change only marks needsRender_. WM_CLOSE stops the
 * timer and sets closing_, so a tick still queued draws nothing.
 */
#include "ui/toolkit/windowbase/BaseShadowWindowWnd.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowPaint.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/render/RenderKitUI.h"
#include "ui/toolkit/theme/ThemeImageRef.h"

namespace UiLib {

namespace gdi = platform::gdi;
namespace win = platform::window;

CBaseShadowWindowWnd::CBaseShadowWindowWnd() { images_.SetLayered(); }
CBaseShadowWindowWnd::~CBaseShadowWindowWnd() = default;

// Null counts as empty. Nothing is redrawn here; the new description shows at the next Render().
void CBaseShadowWindowWnd::SetShadowImage(const char16_t* image) { image_ = image ? image : u""; }

UINT CBaseShadowWindowWnd::GetClassStyle() const { return win::CS_VREDRAW | win::CS_HREDRAW; }

LRESULT CBaseShadowWindowWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE: win::SetTimer(window_, kRenderTimer, kRenderPeriodMs, nullptr); break;
    case win::WM_SIZE:
      needsRender_ = true;
      win::InvalidateRect(window_, nullptr, true);
      if (renderedOnce_) Render();
      break;
    case win::WM_CLOSE:
      win::KillTimer(window_, kRenderTimer);
      closing_ = true;
      break;
    case win::WM_TIMER:
      // While the window is minimized the timer keeps running, so the first tick after it is
      // restored renders.
      if (wParam == kRenderTimer && needsRender_ && !win::IsIconic(window_) && !closing_) {
        Render();
        renderedOnce_ = true;
        win::KillTimer(window_, kRenderTimer);
      }
      break;
    default: break;
  }
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

void CBaseShadowWindowWnd::Render() {
  RECT client{};
  win::GetClientRect(window_, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  // Cleared before the size check, so an empty client area counts as done until the next WM_SIZE.
  needsRender_ = false;
  if (width <= 0 || height <= 0) return;
  gdi::HDC screen = gdi::GetDC(window_);
  gdi::HDC memory = gdi::CreateCompatibleDC(screen);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(memory, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    gdi::DeleteDC(memory);
    gdi::ReleaseDC(window_, screen);
    return;
  }
  // Fully transparent where the description leaves it.
  for (size_t i = 0; i < size_t(width) * size_t(height) * 4; ++i) static_cast<uint8_t*>(bits)[i] = 0;
  gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
  CRenderKitUI::DrawImageString(memory, &images_, client, client, ThemeImageRef(image_.GetData()));
  RECT rect{};
  // Passing the present position back keeps the update from moving the window.
  win::GetWindowRect(window_, &rect);
  POINT position{rect.left, rect.top};
  win::SIZE size{width, height};
  POINT source{0, 0};
  // 255 adds no fading of its own, so the bitmap's alpha alone decides.
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
  gdi::UpdateLayeredWindow(window_, screen, &position, &size, memory, &source, 0, &blend, gdi::ULW_ALPHA);
  ++renders_;
  // A bitmap cannot be deleted while it is selected into a device context.
  gdi::SelectObject(memory, old);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(memory);
  gdi::ReleaseDC(window_, screen);
}

}  // namespace UiLib
