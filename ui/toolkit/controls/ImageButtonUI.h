// A button that shows an icon and a one-line text side by side or stacked,
// centred as one block inside the control. The icon is the background
// image (and the state images) drawn into a computed image rectangle; the
// control can size itself to its content.
#pragma once

#include "ui/toolkit/controls/ButtonUI.h"

namespace UiLib {

class CImageButtonUI : public CButtonUI {
 public:
  enum ImagePos { kImageLeft = 1, kImageRight = 2, kImageTop = 3, kImageBottom = 4 };

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetText(const char16_t* text) override;
  CUISize MeasureContent(int cx, int cy) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void PaintBkColor(HDC dc) override;
  void PaintBkImage(HDC dc) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;
  virtual CUIRect GetInset() const { return CUIRect(); }
  virtual void SetInset(RECT inset) { inset_ = inset; }
  virtual void SetButtonState(uint32_t state);

  // Both absolute; computed on demand and kept until the text changes.
  const CUIRect& CalcTextRect();
  const CUIRect& CalcImageRect();
  const CUIRect& GetImageRect() const { return imageRect_; }
  const CUIRect& GetTextRect() const { return textRect_; }

 private:
  CUISize measureText() const;
  int labelFontHeight() const;
  CUIRect inner() const;

  CUIRect imagePadding_;
  CUIRect imageRect_, textRect_;
  int imageX_ = 0, imageY_ = 0, imageW_ = 0, imageH_ = 0;
  int textX_ = 0, textY_ = 0, textRight_ = 0, textBottom_ = 0, textWidth_ = 0;
  int imageHeight_ = 0, imageWidth_ = 0;
  bool imageVisible_ = true;
  CUIRect inset_;
  int imagePos_ = kImageLeft;
  bool renderBkImageDefault_ = true;
  // The button keeps its own; the image button paints from these copies.
  ThemeColorValue hotBk_, pushedBk_, hotText_, pushedText_, focusedText_;
  CUIString normal_, hot_, pushed_, fore_, hotFore_, pushedFore_;
};

}  // namespace UiLib
