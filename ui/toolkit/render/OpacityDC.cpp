/*
 * Gives callers a memory DC to draw into and blends the drawn pixels onto the target on
 * destruction. The constructor builds the bitmap, borrows the target's pen, brush and font, and
 * stamps each pixel's fourth byte with 255. GDI drawing clears that byte, so the destructor can
 * turn the marks into real alpha before it blends. The target DC must therefore outlive the
 * object.
 */
#include "ui/toolkit/render/OpacityDC.h"

#include <cstring>

#include "ui/toolkit/render/Msimg32.h"
#include "ui/toolkit/render/ScreenTopDownDib.h"

namespace UiLib {

namespace gdi = platform::gdi;

OpacityDC::OpacityDC(gdi::HDC target, const gdi::RECT& rect, uint8_t opacity, bool copyBackground)
    : target_(target), rect_(rect), opacity_(opacity) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // An empty rectangle leaves memory_ null: GetDC() answers null and the destructor blends
  // nothing.
  if (width <= 0 || height <= 0) return;
  void* bits = nullptr;
  dib_ = CreateScreenTopDownDib(width, height, &bits);
  if (!dib_) return;
  bits_ = static_cast<uint8_t*>(bits);
  memory_ = gdi::CreateCompatibleDC(target);
  gdi::SetBkMode(memory_, gdi::TRANSPARENT);
  oldBitmap_ = gdi::SelectObject(memory_, dib_);
  // With rect.left at 40, a caller's x of 45 lands in bitmap column 5.
  gdi::SetViewportOrgEx(memory_, -rect.left, -rect.top, nullptr);
  // The target's drawing objects move to the memory DC.
  targetPen_ = gdi::SelectObject(target, gdi::GetStockObject(gdi::BLACK_PEN));
  targetBrush_ = gdi::SelectObject(target, gdi::GetStockObject(gdi::BLACK_BRUSH));
  targetFont_ = gdi::SelectObject(target, gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  if (targetPen_) gdi::SelectObject(memory_, targetPen_);
  if (targetBrush_) gdi::SelectObject(memory_, targetBrush_);
  if (targetFont_) gdi::SelectObject(memory_, targetFont_);
  gdi::SetTextColor(memory_, gdi::GetTextColor(target));
  if (copyBackground)
    gdi::BitBlt(memory_, rect.left, rect.top, width, height, target, rect.left, rect.top, gdi::SRCCOPY);
  // GDI leaves 0 in the fourth byte of what it draws: 255 marks untouched.
  for (size_t i = 3; i < static_cast<size_t>(width) * height * 4; i += 4) bits_[i] = 255;
}

OpacityDC::~OpacityDC() {
  if (!memory_) {
    if (dib_) gdi::DeleteObject(dib_);
    return;
  }
  const int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  for (size_t i = 0; i < static_cast<size_t>(width) * height * 4; i += 4) {
    if (bits_[i + 3] != 0)
      std::memset(bits_ + i, 0, 4);  // untouched: transparent
    else
      bits_[i + 3] = 255;  // drawn: opaque
  }
  // The target's objects go back before the blend reads from the memory DC.
  gdi::SelectObject(memory_, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::SelectObject(memory_, gdi::GetStockObject(gdi::WHITE_BRUSH));
  gdi::SelectObject(memory_, gdi::GetStockObject(gdi::DEFAULT_GUI_FONT));
  if (targetPen_) gdi::SelectObject(target_, targetPen_);
  if (targetBrush_) gdi::SelectObject(target_, targetBrush_);
  if (targetFont_) gdi::SelectObject(target_, targetFont_);
  // The blend addresses the bitmap from 0,0, so the drawing shift is undone first.
  gdi::SetViewportOrgEx(memory_, 0, 0, nullptr);
  const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, opacity_, gdi::AC_SRC_ALPHA};
  Msimg32::AlphaBlend(target_, rect_.left, rect_.top, width, height, memory_, 0, 0, width, height, blend);
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back first.
  gdi::SelectObject(memory_, oldBitmap_);
  gdi::DeleteDC(memory_);
  gdi::DeleteObject(dib_);
}

}  // namespace UiLib
