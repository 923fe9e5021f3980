// The base painting of a control: the fixed order of its steps, the
// background colours, image and border it draws, the focus rectangle, and
// its snapshot.
#include <algorithm>
#include <memory>

#include "platform/gdiplus/Bitmap.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/Window.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/ClipScopeUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

namespace gdi = platform::gdi;

constexpr uint32_t kFocusRectColor = 0xFF9B9B9B;
// With alpha in the top byte, every colour from this value upwards has alpha 255.
constexpr uint32_t kOpaque = 0xFF000000;
// The three-colour background is drawn as two halves of 8 steps, which together match the 16 steps
// of the two-colour one.
constexpr int kHalfGradientSteps = 8;
constexpr int kGradientSteps = 16;

}  // namespace

void CControlUI::DoPaint(HDC dc, const RECT& paint) {
  if (!IsPaintableInto(dc)) return;
  const CUIRect area = rects::intersection(paint, item_);
  if (rects::empty(area)) return;
  // Must be set before the steps run: PaintBkColor and DrawImage limit their drawing to it.
  paintRect_ = area;
  // Later steps draw over earlier ones, so the border covers the text's edges and the cover image
  // lies above everything else.
  const auto steps = [&] {
    PaintBkColor(dc);
    PaintBkImage(dc);
    PaintStatusImage(dc);
    PaintText(dc);
    PaintBorder(dc);
    if (focusRectStep_) PaintFocusRect(dc);
    PaintCoverImage(dc);
  };
  if (borderRound_.cx < 1 && borderRound_.cy < 1) {
    steps();
    return;
  }
  // clip is declared at this level so that it is still alive while the steps run.
  CClipScopeUI clip;
  CClipScopeUI::GenerateRound(dc, paintRect_, item_, borderRound_.cx, borderRound_.cy, clip);
  steps();
}

void CControlUI::PaintBkColor(HDC dc) {
  const uint32_t first = bkColor_.GetColor();
  // The first colour switches the whole background on: with 0 here, the other two are ignored.
  if (first == 0) return;
  const uint32_t second = bkColor2_.GetColor();
  const uint32_t third = bkColor3_.GetColor();
  // The third colour counts only together with the second; alone it is ignored and the fill is
  // plain.
  if (second != 0 && third != 0) {
    RECT upper = item_;
    // The lower half starts exactly where the upper one ends, so an odd height leaves no gap: top
    // 10 and bottom 31 give 10 to 20 and 20 to 31.
    upper.bottom = (item_.top + item_.bottom) / 2;
    CRenderKitUI::FillGradient(dc, upper, AdjustColor(first), AdjustColor(second), true, kHalfGradientSteps);
    RECT lower = item_;
    lower.top = upper.bottom;
    CRenderKitUI::FillGradient(dc, lower, AdjustColor(second), AdjustColor(third), true, kHalfGradientSteps);
    return;
  }
  if (second != 0) {
    CRenderKitUI::FillGradient(dc, item_, AdjustColor(first), AdjustColor(second), true, kGradientSteps);
    return;
  }
  // An opaque fill needs to cover only what is repainted; a translucent one
  // is blended over the whole item so its bands line up.
  const RECT& target = first >= kOpaque ? static_cast<const RECT&>(paintRect_) : static_cast<const RECT&>(item_);
  CRenderKitUI::FillColor(dc, target, AdjustColor(first), manager_);
}

void CControlUI::PaintBkImage(HDC dc) {
  if (bkImage_.IsEmpty()) return;
  // Forgetting a failed image ends the attempts on later paints until SetBkImage supplies one
  // again.
  if (!DrawImage(dc, bkImage_.GetData())) bkImage_.Empty();
}

void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintCoverImage(HDC) {}

void CControlUI::PaintText(HDC) {}

// The cases exclude one another and are tried in order: the rounded frame, the focus frame, the
// uniform frame when no side has a width, and last the separate side lines. Side widths therefore
// have no effect on a rounded control with a uniform border size.
void CControlUI::PaintBorder(HDC dc) {
  const uint32_t border = borderColor_.GetColor();
  const uint32_t focusBorder = focusBorderColor_.GetColor();
  if (border == 0 && focusBorder == 0) return;
  if (borderSize_ > 0 && (borderRound_.cx > 0 || borderRound_.cy > 0)) {
    const uint32_t color = focused_ && focusBorder != 0 ? focusBorder : border;
    CRenderKitUI::DrawRoundFrame(dc, item_, borderSize_, borderRound_.cx, borderRound_.cy, AdjustColor(color));
    return;
  }
  if (focused_ && focusBorder != 0 && borderSize_ > 0) {
    CRenderKitUI::DrawFrame(dc, item_, borderSize_, AdjustColor(focusBorder), manager_);
    return;
  }
  if (sideBorders_.left <= 0 && sideBorders_.top <= 0 && sideBorders_.right <= 0 && sideBorders_.bottom <= 0) {
    if (borderSize_ > 0) CRenderKitUI::DrawFrame(dc, item_, borderSize_, AdjustColor(border), manager_);
    return;
  }
  const uint32_t color = AdjustColor(border);
  if (sideBorders_.left > 0) {
    CRenderKitUI::DrawLine(dc, RECT{item_.left, item_.top, item_.left, item_.bottom}, sideBorders_.left, color,
                           manager_, borderStyle_);
  }
  if (sideBorders_.top > 0) {
    CRenderKitUI::DrawLine(dc, RECT{item_.left, item_.top, item_.right, item_.top}, sideBorders_.top, color, manager_,
                           borderStyle_);
  }
  if (sideBorders_.right > 0) {
    // The line is moved inwards by half its width, rounded up, because the right edge itself lies
    // outside the item. With right = 100, width 1 gives x = 99 and width 3 gives x = 98. The
    // bottom line does the same.
    const int x = item_.right - (sideBorders_.right + 1) / 2;
    CRenderKitUI::DrawLine(dc, RECT{x, item_.top, x, item_.bottom}, sideBorders_.right, color, manager_, borderStyle_);
  }
  if (sideBorders_.bottom > 0) {
    const int y = item_.bottom - (sideBorders_.bottom + 1) / 2;
    CRenderKitUI::DrawLine(dc, RECT{item_.left, y, item_.right, y}, sideBorders_.bottom, color, manager_, borderStyle_);
  }
}

void CControlUI::PaintFocusRect(HDC dc) {
  if (IsFocusRectShown() && focused_ && paintFocusRect_)
    CRenderKitUI::DrawFrame(dc, item_, 1, kFocusRectColor, manager_);
}

bool CControlUI::DrawImage(HDC dc, const char16_t* image, const char16_t* modify) {
  ThemeImageRef ref;
  ref.ResolveImageRef(image);
  // The string itself always "draws"; an image it names that cannot be had
  // counts as a failure, so that callers stop trying it on every paint.
  bool missing = false;
  return CRenderKitUI::DrawImageString(dc, manager_, item_, paintRect_, ref, modify, &missing) && !missing;
}

uint32_t CControlUI::AdjustColor(uint32_t argb) const {
  // The shift values belong to the manager, so a control without one keeps its plain colours.
  if (!colorHsl_ || !manager_) return argb;
  short hue = 0, saturation = 0, lightness = 0;
  manager_->GetHSL(&hue, &saturation, &lightness);
  return CRenderKitUI::AdjustColorHSL(argb, hue, saturation, lightness);
}

bool CControlUI::IsPaintableInto(HDC dc) const {
  // Painting is refused only when the manager has its paint layer enabled, the control is a leaf
  // layer, and dc is not the layer's own.
  return !manager_ || !manager_->IsPaintLayerEnabled() || !leafLayer_ || manager_->IsPaintLayerDC(dc);
}

// Paints the control into a temporary bitmap of the window's client size, then copies its
// rectangle into the kept snapshot DC. The result is null unless withGdiplus is set, even though
// the snapshot was made. The control owns the returned bitmap, which lasts until the next call or
// the destructor.
void* CControlUI::RenderToBitmap(bool withGdiplus) {
  if (!manager_ || !platform::window::IsWindow(manager_->GetPaintWindow())) return nullptr;
  RECT client{};
  platform::window::GetClientRect(manager_->GetPaintWindow(), &client);
  const int clientWidth = client.right - client.left;
  const int clientHeight = client.bottom - client.top;
  if (clientWidth <= 0 || clientHeight <= 0) return nullptr;
  HDC paintDc = manager_->GetPaintDC();
  HDC memory = gdi::CreateCompatibleDC(paintDc);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = clientWidth;
  info.bmiHeader.biHeight = clientHeight;  // bottom-up rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bitsPointer = nullptr;
  HBITMAP dib = gdi::CreateDIBSection(memory, &info, gdi::DIB_RGB_COLORS, &bitsPointer, nullptr, 0);
  if (!dib || !bitsPointer) {
    if (dib) gdi::DeleteObject(dib);
    gdi::DeleteDC(memory);
    return nullptr;
  }
  auto* bits = static_cast<uint8_t*>(bitsPointer);
  // The marker has to be written before painting. A new DIB section starts with zero bytes, which
  // could not be told from the zero alpha that GDI drawing leaves.
  const size_t pixelCount = static_cast<size_t>(clientWidth) * static_cast<size_t>(clientHeight);
  // Alpha 1 marks what painting leaves alone.
  for (size_t i = 0; i < pixelCount; ++i) bits[i * 4 + 3] = 1;
  gdi::HGDIOBJ oldDib = gdi::SelectObject(memory, dib);
  DoPaint(memory, client);

  if (!snapshotDc_) snapshotDc_ = gdi::CreateCompatibleDC(paintDc);
  const int width = item_.GetWidth();
  const int height = item_.GetHeight();
  // The size is kept to at least 1 by 1, since a zero width or height would yield a monochrome
  // bitmap.
  HBITMAP snapshot = gdi::CreateCompatibleBitmap(paintDc ? paintDc : memory, std::max(width, 1), std::max(height, 1));
  gdi::HGDIOBJ previous = gdi::SelectObject(snapshotDc_, snapshot);
  // From the second call on, previous is the old snapshot, which may be deleted now that it is no
  // longer selected. On the first call it is the DC's original bitmap, kept so that the destructor
  // can select it back.
  if (snapshotBitmap_) {
    gdi::DeleteObject(previous);
  } else {
    snapshotReplaced_ = static_cast<HBITMAP>(previous);
  }
  snapshotBitmap_ = snapshot;
  gdi::BitBlt(snapshotDc_, 0, 0, width, height, memory, item_.left, item_.top, gdi::SRCCOPY);

  delete static_cast<platform::gdiplus::Bitmap*>(snapshotGdiplus_);
  // Cleared here so that a call without withGdiplus returns null and not a deleted bitmap.
  snapshotGdiplus_ = nullptr;
  if (withGdiplus && width > 0 && height > 0) {
    // The loops count from 1, so the control's top left pixel lands at (1, 1), and row 0 and
    // column 0 of the copy are not written.
    auto* copy = new platform::gdiplus::Bitmap(width + 1, height + 1);
    for (int y = 1; y <= height; ++y) {
      const int wy = item_.top + y - 1;
      if (wy < 0 || wy >= clientHeight) continue;
      // Rows are stored from the bottom up: with a client height of 100, window row 0 is stored
      // row 99.
      const uint8_t* row = bits + static_cast<size_t>(clientHeight - 1 - wy) * static_cast<size_t>(clientWidth) * 4;
      for (int x = 1; x <= width; ++x) {
        const int wx = item_.left + x - 1;
        if (wx < 0 || wx >= clientWidth) continue;
        const uint8_t* p = row + static_cast<size_t>(wx) * 4;
        // GDI drawing clears the alpha byte: such pixels are opaque.
        const uint32_t a = p[3] == 0 ? 255 : p[3];
        const auto unmultiply = [a](uint8_t c) {
          const double scale = static_cast<double>(a) / 255.0;
          // Undoes premultiplied alpha: a stored 64 at alpha 128 becomes 127. The cap holds back
          // channels larger than their alpha.
          return std::min<uint32_t>(255, static_cast<uint32_t>(c / scale));
        };
        // The bytes of a pixel lie in the order blue, green, red, alpha.
        copy->SetPixel(x, y, a << 24 | unmultiply(p[2]) << 16 | unmultiply(p[1]) << 8 | unmultiply(p[0]));
      }
    }
    snapshotGdiplus_ = copy;
  }
  // The bitmap must be out of the DC before it can be deleted.
  gdi::SelectObject(memory, oldDib);
  gdi::DeleteObject(dib);
  gdi::DeleteDC(memory);
  return snapshotGdiplus_;
}

}  // namespace UiLib
