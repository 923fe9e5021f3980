// A borderless popup glued to a parent window: it moves, shows and hides
// with the parent, sits directly above it in the z-order, and closes when
// the parent is destroyed. The parent's messages reach it through a filter
// on the parent's window manager.
#pragma once

#include <memory>

#include "apps/docviewer/window/ParentMessageFilter.h"
#include "platform/window/WindowTypes.h"
#include "ui/toolkit/kit/dialog/ShadowWnd.h"

namespace pagrin {

class AttachParentWndBase : public Plenko::ShadowWnd {
 public:
  // `parentManager` may be null: the window then follows nothing.
  explicit AttachParentWndBase(UiLib::CWindowManagerUI* parentManager);
  ~AttachParentWndBase() override;

  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  virtual UiLib::LRESULT OnParentMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                         bool& handled);
  virtual UiLib::LRESULT OnParentMessageAfter(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                              bool& handled);
  // The window's own place from the parent's rectangle; false leaves it.
  virtual bool CalcRectFromParent(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height);
  virtual void OnParentDestroy() {}

  // The parent moved, showed or hid (its WINDOWPOS), or, with null, keep the
  // window at its offsets from the parent's corner.
  void FollowParent(const platform::window::WINDOWPOS* parentPos);
  void UpdateFromParent();
  void PlaceAboveParent();

  UiLib::CWindowManagerUI* GetParentManager() const { return parentManager_; }
  UiLib::HWND GetParentWindow() const { return parentWindow_; }

 protected:
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;

 private:
  UiLib::HWND parentWindow_ = 0;
  UiLib::CWindowManagerUI* parentManager_ = nullptr;
  // Once the parent is destroyed its manager may go before this window does:
  // the filters are then no longer taken off it.
  bool parentGone_ = false;
  std::unique_ptr<ParentMessageFilter> firstFilter_, secondFilter_;
  platform::window::RECT parentRect_{};
  UiLib::HWND aboveParent_ = 0;
};

}  // namespace pagrin
