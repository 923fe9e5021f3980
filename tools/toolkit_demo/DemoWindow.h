// The demo's window: a skinned window over one markup file that prints each
// notification it receives and remembers the code it was closed with. Its
// "dialogbtn" opens the kit's common dialog, with its drop shadow.
#pragma once

#include <string>

#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace toolkit_demo {

// Prints one notification as a "notify ..." line.
void PrintNotification(const UiLib::TNotifyRecordUI& notification);

class DemoWindow : public UiLib::WindowImplBase {
 public:
  explicit DemoWindow(std::u16string markup) : markup_(std::move(markup)) {}
  const char16_t* GetWindowClassName() const override { return u"VantelToolkitDemo"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return markup_.c_str(); }
  void Notify(UiLib::TNotifyRecordUI& notification) override;
  void OnClick(UiLib::TNotifyRecordUI& notification) override;
  UiLib::LRESULT OnClose(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  // Prints what the markup sends while it is built too (a page or tab
  // selected by an attribute), before the window starts listening.
  UiLib::CControlUI* CreateRoot() override;

  bool closed() const { return closed_; }
  UiLib::WPARAM closeCode() const { return closeCode_; }

 private:
  class BuildListener : public UiLib::INotifyUI {
   public:
    void Notify(UiLib::TNotifyRecordUI& notification) override { PrintNotification(notification); }
  };

  std::u16string markup_;
  BuildListener buildListener_;
  bool closed_ = false;
  UiLib::WPARAM closeCode_ = 0;
};

}  // namespace toolkit_demo
