/*
 * Hosts the system web browser as a control and ties its COM lifetime to the control's.
 * DoCreateControl obtains browser_, starts the home page if asked to and connects the delegate to
 * the browser's events; ReleaseControl undoes this in reverse dependency order, events before
 * browser_ before the host. The methods that use browser_ test it first, since it is null before
 * creation and after release.
 */
#include "ui/toolkit/controls/WebBrowserUI.h"

#include "platform/com/ConnectionPointInterfaces.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/WebBrowserUIDelegate.h"
#include "ui/toolkit/manager/MessageRanges.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;

CWebBrowserUI::CWebBrowserUI() : delegate_(new CWebBrowserUIDelegate(this)) { CreateControl(com::CLSID_WebBrowser); }

CWebBrowserUI::~CWebBrowserUI() {
  // The browser may keep the delegate's pointers past this point: cut them
  // off from the control before anything else goes.
  delegate_->Detach();
  // Gives up only the reference the delegate was born with; it lives on while the browser holds
  // others. ReleaseControl can still disconnect afterwards, because Unadvise needs cookie_ and not
  // the delegate.
  delegate_->Release();
  delegate_ = nullptr;
  // The host's destructor would only reach its own release, not this one.
  CWebBrowserUI::ReleaseControl();
}

const char16_t* CWebBrowserUI::GetClass() const { return u"WebBrowserUI"; }

void* CWebBrowserUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"WebBrowser")) return this;
  return CActiveXUI::GetInterface(name);
}

// The home page and the auto-navigation switch are only stored here. DoCreateControl reads them,
// so a later change does not navigate by itself.
void CWebBrowserUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"homepage")
    SetHomePage(value);
  else if (key == u"autonavi")
    SetAutoNavigation(IsTrueValue(value));
  else
    CActiveXUI::SetAttribute(name, value);
}

bool CWebBrowserUI::DoCreateControl() {
  if (!CActiveXUI::DoCreateControl()) return false;
  if (manager_) manager_->AddTranslateAccelerator(this);
  GetControl(com::IID_IWebBrowser2, reinterpret_cast<void**>(&browser_));
  if (autoNavigate_ && !homePage_.IsEmpty()) Navigate2(homePage_.GetData());
  ConnectEvents(true);
  return true;
}

void CWebBrowserUI::ReleaseControl() {
  // The events go first, while the browser is still at hand to unadvise.
  ConnectEvents(false);
  if (browser_) {
    browser_->Release();
    browser_ = nullptr;
  }
  if (manager_) manager_->RemoveTranslateAccelerator(this);
  CActiveXUI::ReleaseControl();
}

void CWebBrowserUI::Navigate2(const char16_t* url) {
  if (!url || !*url || !browser_) return;
  com::VARIANT target;
  com::VariantInit(&target);
  target.vt = com::VT_BSTR;
  target.bstrVal = com::SysAllocString(url);
  browser_->Navigate2(&target, nullptr, nullptr, nullptr, nullptr);
  // Frees the string allocated above, which the variant owns.
  com::VariantClear(&target);
}

com::HRESULT CWebBrowserUI::ConnectEvents(bool connect) {
  if (!browser_) return com::E_UNEXPECTED;
  // A cookie of 0 means not connected, which makes repeated disconnecting harmless.
  if (!connect && cookie_ == 0) return com::S_FALSE;
  com::IConnectionPointContainer* container = nullptr;
  com::HRESULT hr = browser_->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (com::FAILED(hr) || !container) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  com::IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(com::DIID_DWebBrowserEvents2, &point);
  container->Release();
  if (com::FAILED(hr) || !point) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  if (connect) {
    // The cast picks one base: the delegate inherits IUnknown through four interfaces, so a direct
    // conversion would be ambiguous.
    hr = point->Advise(static_cast<com::IDispatch*>(delegate_), &cookie_);
  } else {
    hr = point->Unadvise(cookie_);
    cookie_ = 0;
  }
  point->Release();
  return hr;
}

// ---- ITranslateAccelerator

LRESULT CWebBrowserUI::TranslateAccelerator(MSG* message) {
  if (!message || !messages::isKey(message->message)) return com::S_FALSE;
  if (!browser_) return com::E_NOTIMPL;
  const HWND host = GetHostWindow();
  HWND focus = platform::window::GetFocus();
  while (focus && focus != host) focus = platform::window::GetParent(focus);
  // The walk up the parents ends at the host or at null. Without the test of host, a missing host
  // window would match that null.
  if (!host || focus != host) return com::S_FALSE;
  com::IOleInPlaceActiveObject* active = nullptr;
  if (com::FAILED(browser_->QueryInterface(com::IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))) ||
      !active)
    return com::S_FALSE;
  const com::HRESULT hr = active->TranslateAccelerator(message);
  active->Release();
  return hr;
}

}  // namespace UiLib
