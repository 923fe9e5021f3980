// The combo control's pop-up: a tool window owned by the combo's window with
// a window manager of its own, whose vertical layout holds the combo's rows
// while it is open.
#pragma once

#include <memory>

#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {

class CComboUI;
class CVerticalLayoutUI;

class CComboWnd : public CWindowWnd {
 public:
  CComboWnd();
  ~CComboWnd() override;
  void Init(CComboUI* owner);
  // Hands the rows back and leaves the owner alone from now on; the window
  // goes at once.
  void CloseNow();
  void EnsureVisible(int index);
  CWindowManagerUI& GetManager() { return *manager_; }
  CVerticalLayoutUI* GetLayout() const { return layout_; }

  const char16_t* GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND window) override;

 private:
  void giveRowsBack();

  CComboUI* owner_ = nullptr;
  std::unique_ptr<CWindowManagerUI> manager_;
  CVerticalLayoutUI* layout_ = nullptr;
  int oldSel_ = -1;
  bool rowsBack_ = false;
};

}  // namespace UiLib
