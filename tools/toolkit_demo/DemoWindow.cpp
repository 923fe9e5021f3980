/*
 * Prints each notification before the base class handles it, and keeps the close code for the
 * caller to read after the window is gone.
 */
#include "tools/toolkit_demo/DemoWindow.h"

#include <cstdio>

#include "support/TextConv.h"
#include "ui/toolkit/kit/dialog/CommonDialog.h"

namespace toolkit_demo {

void PrintNotification(const UiLib::TNotifyRecordUI& notification) {
  // A notification may carry no sender; its name then prints as empty.
  const std::string sender = notification.sender ? support::utf16ToUtf8(notification.sender->GetName().GetData()) : "";
  std::printf("notify %s sender=%s wparam=%llu lparam=%lld\n",
              support::utf16ToUtf8(notification.type.GetData()).c_str(), sender.c_str(),
              static_cast<unsigned long long>(notification.wParam), static_cast<long long>(notification.lParam));
  // Flushed per line, so output reaches a pipe as it happens.
  std::fflush(stdout);
}

void DemoWindow::Notify(UiLib::TNotifyRecordUI& notification) {
  PrintNotification(notification);
  WindowImplBase::Notify(notification);
}

UiLib::CControlUI* DemoWindow::CreateRoot() {
  // Registered only while the base builds the tree: left in place, it would print again what
  // Notify already prints.
  manager_.AddNotifier(&buildListener_);
  UiLib::CControlUI* root = WindowImplBase::CreateRoot();
  manager_.RemoveNotifier(&buildListener_);
  return root;
}

void DemoWindow::OnClick(UiLib::TNotifyRecordUI& notification) {
  if (notification.sender && notification.sender->GetName() == u"dialogbtn") {
    Plenko::CommonDialogParams params = Plenko::GetDefaultDialogParams();
    params.owner = window_;
    params.title = u"toolkit_demo";
    // Not modal: later steps may still reach this window.
    params.modal = 0;
    params.buttonTexts = {{Plenko::kButtonPrimary, u"OK"}, {Plenko::kButtonCancel, u"Cancel"}};
    Plenko::ShowTextDialog(params);
    // The base class never sees this click; clicks from other senders go on to it.
    return;
  }
  WindowImplBase::OnClick(notification);
}

UiLib::LRESULT DemoWindow::OnClose(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // Recorded before the base handles the message, so closed() is already true during that call.
  closed_ = true;
  closeCode_ = wParam;
  return WindowImplBase::OnClose(message, wParam, lParam, handled);
}

}  // namespace toolkit_demo
