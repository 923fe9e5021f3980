// The text control: one line of text with alignment, padding, a font and
// colours, drawn plain, as tagged rich text ("showhtml") or, in effect mode,
// with GDI+ gradient brushes, an outline stroke and a drop shadow. The base
// of the button.
#pragma once

#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"
#include "ui/toolkit/theme/ThemeFontRef.h"

namespace UiLib {

class CLabelUI : public CControlUI {
 public:
  // DrawText flags the text style is made of.
  static constexpr uint32_t kCentre = 0x1, kRight = 0x2, kVCentre = 0x4, kBottom = 0x8, kSingleLine = 0x20,
                            kEndEllipsis = 0x8000;

  CLabelUI();
  ~CLabelUI() override;
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  CUIString GetText() const override;
  void SetText(const char16_t* text) override;
  CUISize MeasureContent(int cx, int cy) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;
  void PaintText(HDC dc) override;
  virtual void SetFont(const ThemeFontRef& font);

  const ThemeFontRef& GetFont() const { return font_; }
  void SetTextColor(const ThemeColorValue& color);
  ThemeColorValue GetTextColor() const { return textColor_; }
  void SetDisabledTextColor(const ThemeColorValue& color);
  ThemeColorValue GetDisabledTextColor() const { return disabledTextColor_; }
  void SetTextPadding(RECT padding);
  CUIRect GetTextPadding() const { return textPadding_; }
  void SetShowHtml(bool show);
  bool IsShowHtml() const { return showHtml_; }
  uint32_t GetTextStyle() const { return textStyle_; }
  int GetTextRenderingHint() const { return renderingHint_; }
  bool IsEffectEnabled() const { return effect_; }
  void SetShadowOffset(int distance, int angle);
  float GetShadowOffsetX() const { return shadowOffset_[0]; }
  float GetShadowOffsetY() const { return shadowOffset_[1]; }
  CUISize MeasureText(int cx, int cy);

 protected:
  ThemeColorValue textColor_;
  ThemeColorValue disabledTextColor_;
  ThemeFontRef font_{-1};
  uint32_t textStyle_ = kVCentre;
  CUIRect textPadding_;
  bool showHtml_ = false;
  int shadowAlpha_ = 60, shadowAlpha1_ = 60, textAlpha_ = 168, textAlpha1_ = 168, strokeAlpha_ = 255;
  int gradientLength_ = 0, gradientAngle_ = 0;
  bool effect_ = false, stroke_ = false, shadow_ = false;
  ThemeColorValue textColor1_{0xFFFFFFFF};
  ThemeColorValue shadowColorA_{0xFF000000};
  ThemeColorValue shadowColorB_{0xFFFFFFFF};
  ThemeColorValue strokeColor_;
  float shadowOffset_[2] = {0, 0};
  CUIString effectText_;
  int renderingHint_ = 0;

 private:
  int fontHeight();
  // GDI+ gradient text with its optional stroke and shadow.
  void paintEffectText(HDC dc, const RECT& rect);
};

}  // namespace UiLib
