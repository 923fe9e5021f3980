// The system web browser as a toolkit control, hosted through the ActiveX
// host: it keeps the browser's IWebBrowser2, navigates to its home page,
// connects its delegate to the browser's events and offers key messages to
// the browser while the focus is in it. What the browser calls back (the
// document's UI handler, installed after each completed navigation; the
// script-error command; the events) is answered by the delegate
// (WebBrowserUIDelegate.h), the only object of the control the browser holds.
#pragma once

#include "platform/com/BrowserInterfaces.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/manager/NotifyUI.h"

namespace UiLib {

class CWebBrowserUIDelegate;

class CWebBrowserUI : public CActiveXUI, public ITranslateAccelerator {
 public:
  CWebBrowserUI();
  ~CWebBrowserUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void ReleaseControl() override;
  bool DoCreateControl() override;

  void SetHomePage(const char16_t* url) { homePage_ = url ? url : u""; }
  const CUIString& GetHomePage() const { return homePage_; }
  void SetAutoNavigation(bool on) { autoNavigate_ = on; }
  bool IsAutoNavigation() const { return autoNavigate_; }
  // Nothing without a URL or a browser.
  void Navigate2(const char16_t* url);
  // Advises the delegate to the browser's event connection point, or
  // unadvises the stored cookie.
  platform::com::HRESULT ConnectEvents(bool connect);
  platform::com::IWebBrowser2* GetWebBrowser2() const { return browser_; }

  // ITranslateAccelerator: key messages go to the browser's active object
  // only while the keyboard focus is in the host window or below it.
  LRESULT TranslateAccelerator(MSG* message) override;

 private:
  CWebBrowserUIDelegate* delegate_;
  platform::com::IWebBrowser2* browser_ = nullptr;
  platform::com::DWORD cookie_ = 0;
  CUIString homePage_;
  bool autoNavigate_ = false;
};

}  // namespace UiLib
