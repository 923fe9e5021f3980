// The viewer's shadowed window base: a skinned window that owns its own
// lifetime (deleted after its last message) and turns clicks on the window
// buttons into system commands and a close.
#pragma once

#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace Plenko {

class ShadowWnd : public UiLib::WindowImplBase {
 public:
  void OnFinalMessage(UiLib::HWND window) override;
  // "minbtn", "maxbtn", "restorebtn" and "closebtn"; other names do nothing.
  void OnClick(UiLib::TNotifyRecordUI& notification) override;
  virtual void OnMinClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnMaxClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnRestoreClick(UiLib::TNotifyRecordUI& notification);
  virtual void OnCloseClick(UiLib::TNotifyRecordUI& notification);
};

}  // namespace Plenko
