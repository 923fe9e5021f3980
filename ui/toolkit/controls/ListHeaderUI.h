// The row of column captions above a list: a horizontal layout of header
// items whose positions become the list's column rectangles. The user
// resizes a column by dragging the separator at an item's edge; a press
// elsewhere on an item sends "headerclick".
#pragma once

#include "ui/toolkit/controls/HorizontalLayoutUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

class CListHeaderUI : public CHorizontalLayoutUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  CUISize EstimateSize(CUISize available) override;
};

class CListHeaderItemUI : public CControlUI {
 public:
  static constexpr uint32_t kFocused = 0x1, kHot = 0x8, kPushed = 0x10, kDragging = 0x40;
  // How far the separator's grip reaches into the item beyond the strip.
  static constexpr int kGripSlack = 4;

  CListHeaderItemUI();
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;

  bool IsDragable() const { return draggable_; }
  void SetDragable(bool draggable);
  int GetSepWidth() const { return sepWidth_; }
  void SetSepWidth(int width) { sepWidth_ = width; }
  uint32_t GetTextStyle() const { return textStyle_; }
  uint32_t GetButtonState() const { return state_; }
  const ThemeColorValue& GetTextColor() const { return textColor_; }
  // The separator strip; `widened` adds the grip slack towards the inside.
  CUIRect GetThumbRect(bool widened) const;

 private:
  bool drawOrClear(HDC dc, CUIString& image, const char16_t* modify = nullptr);

  POINT lastMouse_{};
  bool draggable_ = true;
  uint32_t state_ = 0;
  int sepWidth_ = 4;
  ThemeColorValue textColor_;
  int font_ = -1;
  uint32_t textStyle_ = 37;  // centred, vertically centred, single line
  bool showHtml_ = false;
  CUIRect textPadding_{2, 0, 2, 0};
  CUIString normalImage_, hotImage_, pushedImage_, focusedImage_, sepImage_, sepImageModify_;
};

}  // namespace UiLib
