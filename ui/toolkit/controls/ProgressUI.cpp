/*
 * Draws a bar whose filled part stands for a value between a minimum and a maximum. The setters,
 * also reached through the attributes, store fields and ask for a repaint. PaintStatusImage then
 * puts the range in order, works out the filled rectangle and paints it with the fore image or,
 * without one, the fore colour. Since nothing is checked before painting, min, max and value may
 * be set in any sequence.
 */
#include "ui/toolkit/controls/ProgressUI.h"

#include <cstdio>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr int kProgressHeight = 12;

}  // namespace

CProgressUI::CProgressUI() {
  textStyle_ = kDrawSingleLine | kDrawCentre;
  fixedSize_.cy = CDPI::GetInstance().ScaleY(kProgressHeight);
}

const char16_t* CProgressUI::GetClass() const { return u"ProgressUI"; }

void* CProgressUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Progress")) return this;
  return CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal) {
  if (horizontal == horizontal_) return;
  horizontal_ = horizontal;
  Invalidate();
}

void CProgressUI::SetStretchForeImage(bool stretch) {
  if (stretch == stretchFore_) return;
  stretchFore_ = stretch;
  Invalidate();
}

void CProgressUI::SetMinValue(int value) {
  min_ = value;
  Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
  max_ = value;
  Invalidate();
}

void CProgressUI::SetValue(int value) {
  value_ = value;
  Invalidate();
}

void CProgressUI::SetProgressForeImage(const char16_t* image) {
  if (progressForeImage_ == image) return;
  progressForeImage_ = image;
  Invalidate();
}

void CProgressUI::SetForeColor(const ThemeColorValue& color) {
  if (foreColor_ == color) return;
  foreColor_ = color;
  Invalidate();
}

void CProgressUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  if (key == u"foreimage") {
    SetProgressForeImage(value);
  } else if (key == u"hor") {
    SetHorizontal(IsTrueValue(value));
  } else if (key == u"min") {
    SetMinValue(ParseIntValue(value));
  } else if (key == u"max") {
    SetMaxValue(ParseIntValue(value));
  } else if (key == u"value") {
    SetValue(ParseIntValue(value));
  } else if (key == u"isstretchfore") {
    SetStretchForeImage(IsTrueValue(value));
  } else if (key == u"forecolor") {
    SetForeColor(ParseColorValue(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// Writes the corrected numbers back: a value of 150 painted against a maximum of 100 stays 100,
// even if the maximum grows later. Bounds of 50 and 50 become 50 and 51.
void CProgressUI::normalise() {
  // A maximum at the top of the range cannot grow past the minimum: the
  // minimum steps down instead, so the range stays one wide.
  if (min_ >= max_) {
    if (min_ == 0x7FFFFFFF) --min_;
    max_ = min_ + 1;
  }
  if (value_ > max_) value_ = max_;
  if (value_ < min_) value_ = min_;
}

void CProgressUI::PaintStatusImage(HDC dc) {
  normalise();
  const long long w = item_.GetWidth(), h = item_.GetHeight(), span = range();
  CUIRect fill;
  // At width 200, range 0 to 100 and value 25 the fill ends at 50. A vertical fill keeps its
  // bottom edge: at height 40 its top is 75 * 40 / 100 = 30. The long long products cannot
  // overflow as int ones could.
  if (horizontal_) {
    fill = CUIRect(0, 0, int(w * (static_cast<long long>(value_) - min_) / span), int(h));
  } else {
    fill = CUIRect(0, int((static_cast<long long>(max_) - value_) * h / span), int(w), int(h));
  }
  if (progressForeImage_.IsEmpty()) {
    if (foreColor_.IsSet()) {
      RECT r{item_.left + fill.left, item_.top + fill.top, item_.left + fill.right, item_.top + fill.bottom};
      CRenderKitUI::FillColor(dc, r, AdjustColor(foreColor_.GetColor()), manager_);
    }
    return;
  }
  // Nothing filled is nothing to draw, not an image that failed.
  if (fill.GetWidth() <= 0 || fill.GetHeight() <= 0) return;
  // The fill is in scaled pixels, while the modifier text below is written in unscaled units.
  CDPI::GetInstance().UnscaleRect(&fill.left, &fill.top, &fill.right, &fill.bottom);
  char text[160];
  // A source equal to the destination reveals the image as the value grows. Eight of the longest
  // ints make 111 characters, so the buffer holds either form.
  if (stretchFore_)
    std::snprintf(text, sizeof text, "dest='%d,%d,%d,%d'", fill.left, fill.top, fill.right, fill.bottom);
  else
    std::snprintf(text, sizeof text, "dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", fill.left, fill.top, fill.right,
                  fill.bottom, fill.left, fill.top, fill.right, fill.bottom);
  foreModify_ = WidenAscii(text);
  // A failed draw drops the image name, so the next paint takes the fore colour branch.
  if (!DrawImage(dc, progressForeImage_.GetData(), foreModify_.GetData())) progressForeImage_.Empty();
}

}  // namespace UiLib
