// The viewer's shadowed window base: a skinned window that owns its own
// lifetime (deleted after its last message), turns clicks on the window
// buttons into system commands and a close, and, with a shadow, keeps a
// layered drop-shadow window around itself.
#pragma once

#include <memory>

#include "ui/toolkit/kit/dialog/PopupShadowBorder.h"
#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace Plenko {

class ShadowWnd : public UiLib::WindowImplBase {
 public:
  explicit ShadowWnd(bool hasShadow = false);
  ~ShadowWnd() override;
  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  ShadowOwner* GetShadowOwner() const { return shadow_.get(); }
  void OnFinalMessage(UiLib::HWND window) override;
  // "minbtn", "maxbtn", "restorebtn" and "closebtn"; other names do nothing.
  void OnClick(UiLib::TNotifyRecordUI& notification) override;
  virtual void OnMinClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnMaxClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnRestoreClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnCloseClick(UiLib::TNotifyRecordUI& notification);

 private:
  std::unique_ptr<ShadowOwner> shadow_;
  // False once the object is gone: a message may destroy the window, and the
  // window the object, before its handling returns.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Plenko
