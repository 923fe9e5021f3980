// The multi-line text control: a label that wraps at word breaks and, with
// "showhtml", draws tagged rich text with up to 8 clickable links, each
// reported by a "link" notification with its index.
#pragma once

#include "ui/toolkit/controls/LabelUI.h"

namespace UiLib {

class CTextUI : public CLabelUI {
 public:
  static constexpr int kMaxLinks = 8;

  CTextUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  CUISize MeasureContent(int cx, int cy) override;
  void DoEvent(TEventRecordUI& event) override;
  CUISize EstimateSize(CUISize available) override;
  void PaintText(HDC dc) override;

  int GetLinkCount() const { return linkCount_; }
  const CUIRect& GetLinkRect(int i) const { return links_[i]; }
  const CUIString& GetLinkText(int i) const { return linkTexts_[i]; }
  int GetHoverLink() const { return hoverLink_; }
  // Wrap-content measuring: lines of the one-line extent at the width.
  CUISize MeasureWrapText(int cx, int cy);

 private:
  int linkAt(POINT p) const;

  int linkCount_ = 0;
  CUIRect links_[kMaxLinks];
  CUIString linkTexts_[kMaxLinks];
  int hoverLink_ = -1;
};

}  // namespace UiLib
