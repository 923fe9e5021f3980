/*
 * Stores, measures and paints a text. SetAttribute turns theme strings into fields, MeasureText
 * sizes the control from font and padding, and PaintText takes the padding off the item rectangle
 * and hands the rest to one of three drawing paths. The effect flag picks which of two stores
 * SetText and GetText use, so measuring, accessibility and painting all follow the current mode.
 * Fonts and default colours come from manager_; without it the font height is 0 and nothing is
 * painted.
 */
#include "ui/toolkit/controls/LabelUI.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <exception>

#include "platform/gdiplus/Gdiplus.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/EventRecordUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {

namespace {

bool isTrueText(const char16_t* value) { return SameText(value, u"true"); }

// Reads an optional sign and decimal digits, skipping no blanks, and yields 0 if no digit comes
// first. text must not be null. end receives the first character not used, which lets a caller
// read a second number behind a comma.
int parseLabelInt(const char16_t* text, const char16_t** end = nullptr) {
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  long long n = 0;
  // Further digits are passed over once the limit is reached, so n cannot overflow while end still
  // lands behind the whole number. 99999999999 stops growing at 9999999999 and is then cut to
  // 2147483647.
  for (; *text >= u'0' && *text <= u'9'; ++text)
    if (n < 0x7FFFFFFF) n = n * 10 + (*text - u'0');
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  if (end) *end = text;
  return int(negative ? -n : n);
}

bool hasWord(const char16_t* text, const char16_t* word) { return CUIString(text).Find(word) >= 0; }

}  // namespace

CLabelUI::CLabelUI() = default;
CLabelUI::~CLabelUI() = default;

const char16_t* CLabelUI::GetClass() const { return u"LabelUI"; }

void* CLabelUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Label")) return this;
  return CControlUI::GetInterface(name);
}

void CLabelUI::GetAccessibleNodeData(AxNodeData* data) {
  CControlUI::GetAccessibleNodeData(data);
  data->role = kAxRoleStaticText;
  const CUIString text = GetText();
  // An empty text leaves whatever name the base class has set.
  if (!text.IsEmpty()) data->SetName(text);
}

// Effect mode has its own string. Text set in one mode is not carried over when the flag changes,
// so the flag has to be right before SetText is called.
CUIString CLabelUI::GetText() const { return effect_ ? effectText_ : CControlUI::GetText(); }

void CLabelUI::SetText(const char16_t* text) {
  // Runs inside message handlers: a failure keeps the old text and is
  // logged; no exception may cross the message loop.
  try {
    if (effect_)
      effectText_ = text;
    else
      CControlUI::SetText(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "label: setting the text failed (%s); the old text stays\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "label: setting the text failed; the old text stays\n");
  }
}

void CLabelUI::SetFont(const ThemeFontRef& font) {
  font_ = font;
  Invalidate();
}

void CLabelUI::SetTextColor(const ThemeColorValue& color) {
  textColor_ = color;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(const ThemeColorValue& color) {
  disabledTextColor_ = color;
  Invalidate();
}

void CLabelUI::SetTextPadding(RECT padding) {
  textPadding_ = padding;
  Invalidate();
}

void CLabelUI::SetShowHtml(bool show) {
  if (showHtml_ == show) return;
  showHtml_ = show;
  Invalidate();
}

void CLabelUI::SetShadowOffset(int distance, int angle) {
  if (angle < -180 || angle > 180) return;
  const float top = float(item_.top), left = float(item_.left);
  shadowOffset_[0] = angle == -180 ? top : angle >= 0 ? top - float(distance) : top + float(distance);
  shadowOffset_[1] = angle == -90 ? left : angle > -90 && angle <= 90 ? left - float(distance) : left + float(distance);
}

// Returns 0 without a manager or a record for the font; callers add their own margin.
int CLabelUI::fontHeight() {
  if (!manager_) return 0;
  TFontRecordUI* record = manager_->GetFontRecord(font_);
  return record ? int(record->metrics.tmHeight) : 0;
}

CUISize CLabelUI::EstimateSize(CUISize available) {
  (void)available;
  // A fixed height settles the whole size. Otherwise the height is one line of the font plus 4
  // scaled units, so a font height of 16 gives 20 at a scale of 1.
  if (fixedSize_.cy != 0) return fixedSize_;
  return CUISize(fixedSize_.cx, fontHeight() + CDPI::GetInstance().ScaleY(4));
}

CUISize CLabelUI::MeasureContent(int cx, int cy) {
  if (widthMode_ == kWrapContent || heightMode_ == kWrapContent) return MeasureText(cx, cy);
  return fixedSize_;
}

// Starts from the fixed size, replaces each wrapped dimension by text plus padding, and caps both
// at the space offered. A 50 wide text with padding 5 on either side wants 60, but gets 40 if cx
// is 40.
CUISize CLabelUI::MeasureText(int cx, int cy) {
  int width = fixedSize_.cx, height = fixedSize_.cy;
  if (widthMode_ != 0 || heightMode_ != 0) {
    const SIZE text =
        CRenderKitUI::MeasurePlainText(manager_ ? manager_->GetPaintDC() : 0, manager_, GetText().GetData(), font_);
    if (widthMode_ == kWrapContent) width = textPadding_.left + textPadding_.right + text.cx;
    if (heightMode_ == kWrapContent) height = textPadding_.top + textPadding_.bottom + text.cy;
  }
  CUISize result(width < cx ? width : cx, height < cy ? height : cy);
  // Comes after the cap, so a label without a height still gets one line, even if cy was 0.
  if (result.cy == 0) result.cy = CDPI::GetInstance().ScaleY(4) + fontHeight();
  return result;
}

void CLabelUI::DoEvent(TEventRecordUI& event) {
  // Focus changes end here and do not reach the base class, so focused_ has to be kept in this
  // method. A repaint is needed only while focus rectangles are shown.
  if (event.type == kEventSetFocus || event.type == kEventKillFocus) {
    focused_ = event.type == kEventSetFocus;
    if (IsFocusRectShown()) Invalidate();
    return;
  }
  CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(const char16_t* name, const char16_t* value) {
  // The integer parser and the word search read value without a check of their own, so null stops
  // here.
  if (!name || !value) return;
  if (SameText(name, u"align")) {
    // The words are tested in this fixed order, whatever their order in the value, and each works
    // on the bits the one before left. Starting from the default 0x4, "right,bottom" becomes 0x2
    // and then 0x2A: right, bottom and single line.
    if (hasWord(value, u"left")) textStyle_ &= ~uint32_t{0x27};
    if (hasWord(value, u"center")) textStyle_ = (textStyle_ & ~uint32_t{2}) | 1;
    if (hasWord(value, u"right")) textStyle_ = (textStyle_ & ~uint32_t{0x25}) | 2;
    if (hasWord(value, u"top")) textStyle_ = (textStyle_ & ~uint32_t{0x0C}) | 0x20;
    if (hasWord(value, u"vcenter")) textStyle_ = (textStyle_ & ~uint32_t{9}) | 0x24;
    if (hasWord(value, u"bottom")) textStyle_ = (textStyle_ & ~uint32_t{4}) | 0x28;
  } else if (SameText(name, u"endellipsis")) {
    textStyle_ = isTrueText(value) ? textStyle_ | kEndEllipsis : textStyle_ & ~kEndEllipsis;
  } else if (SameText(name, u"font")) {
    SetFont(ParseFontValue(value));
  } else if (SameText(name, u"textcolor")) {
    SetTextColor(ParseColorValue(value));
  } else if (SameText(name, u"disabledtextcolor")) {
    SetDisabledTextColor(ParseColorValue(value));
  } else if (SameText(name, u"textpadding")) {
    SetTextPadding(ParseScaledRect(value));
  } else if (SameText(name, u"showhtml")) {
    SetShowHtml(isTrueText(value));
  } else if (SameText(name, u"enabledeffect")) {
    effect_ = isTrueText(value);
  } else if (SameText(name, u"rhaa")) {
    const int hint = parseLabelInt(value);
    // GDI+ text rendering hints run from 0 to 5; other numbers fall back to 0, the system default.
    renderingHint_ = hint >= 0 && hint <= 5 ? hint : 0;
  } else if (SameText(name, u"transshadow")) {
    shadowAlpha_ = parseLabelInt(value);
  } else if (SameText(name, u"transtext")) {
    textAlpha_ = parseLabelInt(value);
  } else if (SameText(name, u"transshadow1")) {
    shadowAlpha1_ = parseLabelInt(value);
  } else if (SameText(name, u"transtext1")) {
    textAlpha1_ = parseLabelInt(value);
  } else if (SameText(name, u"gradientangle")) {
    gradientAngle_ = parseLabelInt(value);
  } else if (SameText(name, u"enabledstroke")) {
    stroke_ = isTrueText(value);
  } else if (SameText(name, u"enabledshadow")) {
    shadow_ = isTrueText(value);
  } else if (SameText(name, u"transstroke")) {
    strokeAlpha_ = parseLabelInt(value);
  } else if (SameText(name, u"gradientlength")) {
    gradientLength_ = parseLabelInt(value);
  } else if (SameText(name, u"shadowoffset")) {
    const char16_t* end = value;
    // The value is "distance,angle": for "3,45" the first call reads 3 and leaves end on the
    // comma, and the second reads 45.
    const int distance = parseLabelInt(value, &end);
    if (*end == u',') ++end;
    SetShadowOffset(distance, parseLabelInt(end));
  } else if (SameText(name, u"textcolor1")) {
    textColor1_ = ParseColorValue(value);
  } else if (SameText(name, u"textshadowcolora")) {
    shadowColorA_ = ParseColorValue(value);
  } else if (SameText(name, u"textshadowcolorb")) {
    shadowColorB_ = ParseColorValue(value);
  } else if (SameText(name, u"strokecolor")) {
    strokeColor_ = ParseColorValue(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::PaintText(HDC dc) {
  if (!manager_) return;
  // Colours nobody has set are filled from the manager at the first paint and kept in the fields,
  // which paintEffectText reads too.
  if (textColor_.GetStoredValue() == 0 && !textColor_.IsSet()) textColor_ = manager_->GetDefaultFontColor();
  if (disabledTextColor_.GetStoredValue() == 0 && !disabledTextColor_.IsSet())
    disabledTextColor_ = manager_->GetDefaultDisabledColor();
  RECT rect = item_;
  rect.left += textPadding_.left;
  rect.top += textPadding_.top;
  rect.right -= textPadding_.right;
  rect.bottom -= textPadding_.bottom;
  // Effect mode is tested first, so it overrides tagged text, and the disabled colour is not used
  // there.
  if (effect_) {
    paintEffectText(dc, rect);
    return;
  }
  const CUIString text = GetText();
  if (text.IsEmpty()) return;
  const uint32_t colour = IsEnabled() ? textColor_.GetColor() : disabledTextColor_.GetColor();
  if (showHtml_) {
    int links = 0;
    CRenderKitUI::DrawRichText(dc, manager_, rect, text.GetData(), colour, nullptr, nullptr, links,
                               textStyle_ | kSingleLine);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), colour, font_, textStyle_ | kSingleLine);
  }
}

// Needs a manager, which PaintText has checked. Text is drawn from the left and centred vertically
// whatever textStyle_ says.
void CLabelUI::paintEffectText(HDC dc, const RECT& rect) {
  namespace gp = platform::gdiplus;
  // Takes the alpha from the attribute, held to 0 to 255, and only red, green and blue from the
  // colour; the colour's own top byte is dropped.
  auto argb = [](int alpha, uint32_t colour) {
    return gp::Color(static_cast<uint8_t>(std::clamp(alpha, 0, 255)), static_cast<uint8_t>(colour >> 16),
                     static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour));
  };
  gp::Graphics graphics(dc);
  graphics.SetTextRenderingHint(static_cast<gp::TextRenderingHint>(renderingHint_));
  gp::StringFormat format;
  format.SetAlignment(gp::StringAlignmentNear);
  format.SetLineAlignment(gp::StringAlignmentCenter);
  platform::gdi::LOGFONTW logfont{};
  HFONT handle = manager_->GetFont(font_);
  std::unique_ptr<gp::Font> font;
  // Only a complete LOGFONT is used; otherwise the font selected into the device context stands
  // in, so font is set in either case.
  if (handle && platform::gdi::GetObjectW(handle, sizeof logfont, &logfont) == sizeof logfont)
    font = std::make_unique<gp::Font>(dc, &logfont);
  else
    font = std::make_unique<gp::Font>(dc);
  const int height = rect.bottom - rect.top;
  const float extent = float(gradientLength_ != 0 ? gradientLength_ : height);
  // The gradient angle serves as the x coordinate of the start point, not as a rotation. With 0
  // the colours run straight down, over the given length or, when that is 0, over the height of
  // the rectangle.
  const gp::PointF start{float(gradientAngle_), 0}, end{0, extent};
  const uint32_t shadowA = shadowColorA_.GetColor(), shadowB = shadowColorB_.GetColor();
  const uint32_t text = textColor_.GetColor(), text1 = textColor1_.GetColor();
  const gp::LinearGradientBrush shadowBrush(start, end, argb(shadowAlpha_, shadowA),
                                            argb(shadowAlpha1_, shadowB == 0xFFFFFFFF ? shadowA : shadowB));
  const gp::LinearGradientBrush textBrush(start, end, argb(textAlpha_, text),
                                          argb(textAlpha1_, text1 == 0xFFFFFFFF ? text : text1));
  const gp::RectF area{float(rect.left), float(rect.top), float(rect.right - rect.left), float(height)};
  const char16_t* chars = effectText_.GetData();
  if (stroke_ && strokeColor_.GetColor() != 0) {
    const gp::Color stroke = argb(strokeAlpha_, strokeColor_.GetColor());
    // Both ends have the same colour, which makes this gradient brush a solid one.
    const gp::LinearGradientBrush strokeBrush(start, {0, float(height + 2)}, stroke, stroke);
    // The outline is the text drawn four times, one pixel left, right, up and down; the text drawn
    // later at the middle leaves a thin rim.
    const float moves[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& move : moves)
      graphics.DrawString(chars, -1, font.get(), {area.X + move[0], area.Y + move[1], area.Width, area.Height}, &format,
                          &strokeBrush);
  }
  if (shadow_ && (shadowA != 0 || shadowB != 0))
    graphics.DrawString(chars, -1, font.get(),
                        {area.X + shadowOffset_[0], area.Y + shadowOffset_[1], area.Width, area.Height}, &format,
                        &shadowBrush);
  // Last, so that it lies over the stroke and the shadow. With an alpha below 255, such as the
  // default 168, they still show through.
  graphics.DrawString(chars, -1, font.get(), area, &format, &textBrush);
}

}  // namespace UiLib
