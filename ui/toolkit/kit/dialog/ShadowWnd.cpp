#include "ui/toolkit/kit/dialog/ShadowWnd.h"

#include "platform/window/WindowConstants.h"

namespace Plenko {

namespace win = platform::window;

void ShadowWnd::OnFinalMessage(UiLib::HWND window) {
  WindowImplBase::OnFinalMessage(window);
  delete this;
}

void ShadowWnd::OnClick(UiLib::TNotifyRecordUI& notification) {
  if (!notification.sender) return;
  const UiLib::CUIString name = notification.sender->GetName();
  if (name == u"minbtn")
    OnMinClick(notification);
  else if (name == u"maxbtn")
    OnMaxClick(notification);
  else if (name == u"restorebtn")
    OnRestoreClick(notification);
  else if (name == u"closebtn")
    OnCloseClick(notification);
}

void ShadowWnd::OnMinClick(UiLib::TNotifyRecordUI&) { SendMessage(win::WM_SYSCOMMAND, win::SC_MINIMIZE); }
void ShadowWnd::OnMaxClick(UiLib::TNotifyRecordUI&) { SendMessage(win::WM_SYSCOMMAND, win::SC_MAXIMIZE); }
void ShadowWnd::OnRestoreClick(UiLib::TNotifyRecordUI&) { SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE); }
void ShadowWnd::OnCloseClick(UiLib::TNotifyRecordUI&) { Close(1); }

}  // namespace Plenko
