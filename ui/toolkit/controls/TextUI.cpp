/*
 * Draws wrapped text, plain or tagged, inside its padding, and turns the links found while
 * painting into hit areas. PaintText records the link rectangles and their count, and the event
 * handler, the control flags and linkAt read that record, so links react only after a paint has
 * found them. Sizing runs apart from painting: EstimateSize measures with the same drawing calls
 * in calculate-only mode, while MeasureContent works from the one-line extent when a side wraps
 * its content.
 */
#include "ui/toolkit/controls/TextUI.h"

#include <algorithm>

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr uint32_t kWordBreak = 0x10;
constexpr uint32_t kEditControl = 0x2000;
constexpr int kMeasureHeight = 9999;
constexpr int kPadding = 2;
constexpr int kEmptyLineSlack = 4;

}  // namespace

CTextUI::CTextUI() {
  textStyle_ = kWordBreak | kEditControl;
  textPadding_ = CUIRect(kPadding, 0, kPadding, 0);
}

const char16_t* CTextUI::GetClass() const { return u"TextUI"; }

void* CTextUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Text")) return this;
  return CLabelUI::GetInterface(name);
}

uint32_t CTextUI::GetControlFlags() const { return IsEnabled() && linkCount_ > 0 ? uint32_t{kControlSetCursor} : 0u; }

// Entries of links_ at or past linkCount_ can be left over from an earlier paint, so the search
// stops there; where rectangles overlap, the lowest index wins.
int CTextUI::linkAt(POINT p) const {
  for (int i = 0; i < linkCount_; ++i)
    if (rects::contains(links_[i], p)) return i;
  return -1;
}

void CTextUI::DoEvent(TEventRecordUI& event) {
  const int type = event.type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_)
      parent_->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  const int link = linkAt(event.mousePoint);
  if (type == kEventSetCursor && link >= 0) {
    platform::window::SetCursor(platform::window::LoadCursorW(nullptr, platform::window::IDC_HAND));
    return;
  }
  if ((type == kEventButtonDown || type == kEventDoubleClick) && IsEnabled() && link >= 0) {
    Invalidate();
    return;
  }
  if (type == kEventButtonUp && IsEnabled() && link >= 0) {
    if (manager_) manager_->SendNotify(this, u"link", WPARAM(link));
    return;
  }
  if (type == kEventContextMenu) return;
  if (type == kEventMouseMove && IsEnabled() && linkCount_ > 0) {
    // Repaints only when the pointer crosses into or out of a link, not on each move; -1 stands
    // for no link.
    if (link != hoverLink_) {
      hoverLink_ = link;
      Invalidate();
    }
    return;
  }
  if (type == kEventMouseLeave && IsEnabled() && linkCount_ > 0 && hoverLink_ != -1) {
    hoverLink_ = -1;
    Invalidate();
    return;
  }
  CLabelUI::DoEvent(event);
}

CUISize CTextUI::EstimateSize(CUISize available) {
  const CUIString text = GetText();
  // A fixed width larger than the available one wins. With 200 available, no fixed width and side
  // padding of 2, the text gets 2 to 198; if it measures 100 wide, the padding brings the result
  // to 104.
  RECT rect{textPadding_.left, 0, std::max<int>(available.cx, fixedSize_.cx) - textPadding_.right, kMeasureHeight};
  if (manager_) {
    const uint32_t style = textStyle_ | kDrawCalcRect;
    if (showHtml_) {
      int links = 0;
      CRenderKitUI::DrawRichText(manager_->GetPaintDC(), manager_, rect, text.GetData(), 0, nullptr, nullptr, links,
                                 style);
    } else {
      CRenderKitUI::DrawPlainText(manager_->GetPaintDC(), manager_, rect, text.GetData(), 0, font_, style);
    }
  }
  CUISize size(rect.right - rect.left + textPadding_.left + textPadding_.right,
               rect.bottom - rect.top + textPadding_.top + textPadding_.bottom);
  if (fixedSize_.cy != 0) size.cy = fixedSize_.cy;
  return size;
}

CUISize CTextUI::MeasureContent(int cx, int cy) {
  if (widthMode_ == kWrapContent || heightMode_ == kWrapContent) return MeasureWrapText(cx, cy);
  return CLabelUI::MeasureContent(cx, cy);
}

CUISize CTextUI::MeasureWrapText(int cx, int cy) {
  const CUIString text = GetText();
  const SIZE extent =
      CRenderKitUI::MeasurePlainText(manager_ ? manager_->GetPaintDC() : 0, manager_, text.GetData(), font_);
  const int tw = int(extent.cx), th = int(extent.cy);
  int width = fixedSize_.cx;
  if (widthMode_ == kWrapContent) {
    width = tw + textPadding_.left + textPadding_.right;
    if (maxSize_.cx > 0 && maxSize_.cx < width) width = maxSize_.cx;
  }
  width = std::min(width, cx);
  int height;
  if (heightMode_ == kWrapContent) {
    // Rounds up: an extent of 250 at a width of 100 gives (250 + 99) / 100 = 3 lines. The test on
    // cx keeps the division away from zero.
    const int lines = cx > 0 ? (tw + cx - 1) / cx : 1;
    height = lines * th + textPadding_.top + textPadding_.bottom;
    if (maxSize_.cy > 0 && maxSize_.cy < height) height = maxSize_.cy;
    height = std::min(height, cy);
  } else {
    height = std::min<int>(fixedSize_.cy, cy);
  }
  // Empty text has zero extent and so zero lines, which leaves no height when there is no vertical
  // padding; the control then gets one font height plus the scaled slack.
  if (height == 0) {
    int fontHeight = 0;
    if (manager_)
      if (TFontRecordUI* record = manager_->GetFontRecord(font_)) fontHeight = int(record->metrics.tmHeight);
    height = fontHeight + CDPI::GetInstance().ScaleY(kEmptyLineSlack);
  }
  return CUISize(std::max(width, 0), height);
}

void CTextUI::PaintText(HDC dc) {
  const CUIString text = GetText();
  if (text.IsEmpty()) {
    // Drops the links of the last paint, which would otherwise keep answering the mouse over blank
    // space.
    linkCount_ = 0;
    return;
  }
  if (!manager_) return;
  if (!textColor_.IsSet()) textColor_ = manager_->GetDefaultFontColor();
  if (!disabledTextColor_.IsSet()) disabledTextColor_ = manager_->GetDefaultDisabledColor();
  RECT rect{item_.left + textPadding_.left, item_.top + textPadding_.top, item_.right - textPadding_.right,
            item_.bottom - textPadding_.bottom};
  const uint32_t colour = IsEnabled() ? textColor_.GetColor() : disabledTextColor_.GetColor();
  if (showHtml_) {
    // Goes in as the capacity of the two link arrays and comes back as the number of links; the
    // clamp keeps linkAt within the arrays.
    int count = kMaxLinks;
    CRenderKitUI::DrawRichText(dc, manager_, rect, text.GetData(), colour, links_, linkTexts_, count, textStyle_);
    linkCount_ = std::clamp(count, 0, kMaxLinks);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), colour, font_, textStyle_);
    linkCount_ = 0;
  }
}

}  // namespace UiLib
