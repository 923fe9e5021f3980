// The combo control: rows held as its own children, the current row's text
// shown in a box, and a pop-up list (CComboWnd) the rows move into while it
// is open.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/ListInterfaces.h"

namespace UiLib {

class CComboWnd;

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  static constexpr uint32_t kStateFocused = 0x01, kStateDisabled = 0x04, kStateHot = 0x08, kStatePushed = 0x10,
                            kStatePressed = 0x40;

  CComboUI();
  // Closes an open pop-up and takes the rows back before anything goes.
  ~CComboUI() override;
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  uint32_t GetControlFlags() const override;
  bool Activate() override;
  CUIString GetText() const override;
  void SetPos(RECT rect) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  CUISize EstimateSize(CUISize available) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;

  bool SetItemIndex(CControlUI* control, int index) override;
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  TListInfoRecordUI* GetListInfo() override { return &info_; }
  int GetCurSel() const override { return curSel_; }
  bool SelectItem(int index, bool takeFocus = false) override;

  CComboWnd* GetPopup() const { return popup_; }
  const CUIString& GetDropBoxAttributes() const { return dropBox_; }
  CUISize GetDropBoxSize() const { return dropBoxSize_; }
  CUIRect GetComboTextPadding() const { return comboTextPadding_; }
  uint32_t GetButtonState() const { return state_; }
  // The pop-up, when open, is closed at once and the rows are back; the
  // combo takes the focus again unless told not to (while it goes away).
  void ClosePopup(bool refocus = true);

 protected:
  friend class CComboWnd;
  // The current row's text, or the row itself painted, inside `rect`.
  void paintCurrentItem(HDC dc, const RECT& rect);
  bool drawState(HDC dc, CUIString& image);
  void renumberFrom(int index);

  CComboWnd* popup_ = nullptr;
  int curSel_ = -1;
  CUIRect comboTextPadding_;
  CUIString dropBox_;
  CUISize dropBoxSize_;
  uint32_t state_ = 0;
  CUIString normalImage_, hotImage_, pushedImage_, focusedImage_, disabledImage_;
  TListInfoRecordUI info_;
};

}  // namespace UiLib
