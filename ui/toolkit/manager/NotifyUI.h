// Notifications: the record a control's notification becomes, and the
// receivers the window manager delivers it to.
#pragma once

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {

class CControlUI;

struct TNotifyRecordUI {
  CUIString type;           // "click", "windowinit", "timer", "setfocus", ...
  CUIString virtualWindow;  // empty unless the manager fills it
  CControlUI* sender = nullptr;
  DWORD timestamp = 0;
  POINT mousePoint;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyRecordUI& notification) = 0;

 protected:
  ~INotifyUI() = default;
};

// Sees window messages before the manager handles them; setting `handled`
// ends their dispatch with the returned result.
// Offered a window's queued message before it is dispatched; a result of 0
// (S_OK) means the message was consumed as an accelerator.
class ITranslateAccelerator {
 public:
  virtual LRESULT TranslateAccelerator(MSG* message) = 0;

 protected:
  ~ITranslateAccelerator() = default;
};

class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

}  // namespace UiLib
