/*
 * Gives a skinned window its shadow, its caption buttons and its own deletion. Each message goes
 * to the base first and then to the shadow, which therefore sees the window as the base left it.
 */
#include "ui/toolkit/kit/dialog/ShadowWnd.h"

#include "platform/window/WindowConstants.h"

namespace Plenko {

namespace win = platform::window;

ShadowWnd::ShadowWnd(bool hasShadow) {
  if (hasShadow) shadow_ = std::make_unique<ShadowOwner>();
}

// HandleMessage holds a shared copy of this flag and reads it after the object may be gone.
ShadowWnd::~ShadowWnd() { *alive_ = false; }

UiLib::LRESULT ShadowWnd::HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  if (!shadow_) return WindowImplBase::HandleMessage(message, wParam, lParam);
  const std::shared_ptr<bool> alive = alive_;
  const UiLib::LRESULT result = WindowImplBase::HandleMessage(message, wParam, lParam);
  // The base may have deleted this object, so from here on no member may be touched unless the
  // flag still holds.
  if (!*alive) return result;
  if (message == win::WM_SYSCOMMAND && wParam == win::SC_CLOSE) return 1;
  bool own = false;
  shadow_->ProcessMessage(window_, message, wParam, lParam, &own);
  return message == ShadowOwner::kPaintShadowMessage && own ? 1 : result;
}

void ShadowWnd::OnFinalMessage(UiLib::HWND window) {
  WindowImplBase::OnFinalMessage(window);
  // Objects of this class must come from new, and nothing may use the object after this line.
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
// Closes directly, while the other three go through a system command that the window's message
// handling can still refuse.
void ShadowWnd::OnCloseClick(UiLib::TNotifyRecordUI&) { Close(1); }

}  // namespace Plenko
