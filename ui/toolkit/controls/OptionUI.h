// The option: a button with a selected state. Options sharing a group name
// (kept by the window manager) behave as radio buttons; an option without a
// group toggles. The check box is an option under another class name.
#pragma once

#include "ui/toolkit/controls/ButtonUI.h"

namespace UiLib {

class COptionUI : public CButtonUI {
 public:
  static constexpr uint32_t kSelected = 0x2;

  ~COptionUI() override;
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  bool Activate() override;
  void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true) override;
  void GetAccessibleNodeData(AxNodeData* data) override;
  void SetEnabled(bool enabled = true) override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void PaintStatusImage(HDC dc) override;
  void PaintText(HDC dc) override;
  virtual void Selected(bool selected);

  bool IsSelected() const { return selected_; }
  const CUIString& GetGroup() const { return group_; }
  // Null leaves the group; another name moves the option to that group.
  void SetGroup(const char16_t* name);
  const CUIString& GetSelectedPushedImage() const { return selectedPushedImage_; }

 private:
  bool drawOrClear(HDC dc, CUIString& image);

  bool selected_ = false;
  CUIString group_;
  ThemeColorValue selectedBkColor_;
  ThemeColorValue selectedTextColor_;
  CUIString selectedImage_, selectedHotImage_, selectedPushedImage_, optionForeImage_;
};

class CCheckBoxUI : public COptionUI {
 public:
  const char16_t* GetClass() const override;
  void GetAccessibleNodeData(AxNodeData* data) override;
};

}  // namespace UiLib
