#include "ui/toolkit/controls/WebBrowserUI.h"

#include "platform/com/ConnectionPointInterfaces.h"
#include "platform/com/HtmlDocumentInterfaces.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/WebBrowserUIDelegate.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;

namespace {

constexpr UINT kFirstKeyMessage = 0x100;
constexpr UINT kLastKeyMessage = 0x109;
constexpr com::LCID kSystemDefaultLocale = 0x800;
constexpr com::WORD kPropertyGet = 2;
constexpr com::IID IID_NULL = com::GUID_NULL;

// The error's properties, read from the window's current event object. The
// host only reads them (no dialog shows them).
constexpr const char16_t* kScriptErrorProperties[] = {u"errorLine", u"errorCharacter", u"errorCode", u"errorMessage",
                                                      u"errorUrl"};

// A property of a late-bound object by name; the value is dropped.
com::HRESULT fetchProperty(com::IDispatch* object, const char16_t* name) {
  com::DISPID id = 0;
  char16_t* names[] = {const_cast<char16_t*>(name)};
  com::HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, kSystemDefaultLocale, &id);
  if (com::FAILED(hr)) return hr;
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::VARIANT value;
  com::VariantInit(&value);
  hr = object->Invoke(id, IID_NULL, kSystemDefaultLocale, kPropertyGet, &none, &value, nullptr, nullptr);
  com::VariantClear(&value);
  return hr;
}

}  // namespace

CWebBrowserUI::CWebBrowserUI() : delegate_(new CWebBrowserUIDelegate(this)) { CreateControl(com::CLSID_WebBrowser); }

CWebBrowserUI::~CWebBrowserUI() {
  // The browser may keep the delegate's pointers past this point: cut them
  // off from the control before anything else goes.
  delegate_->Detach();
  delegate_->Release();
  delegate_ = nullptr;
  // The host's destructor would only reach its own release, not this one.
  CWebBrowserUI::ReleaseControl();
}

const char16_t* CWebBrowserUI::GetClass() const { return u"WebBrowserUI"; }

void* CWebBrowserUI::GetInterface(const char16_t* name) {
  if (CUIString(u"WebBrowser") == name) return this;
  return CActiveXUI::GetInterface(name);
}

void CWebBrowserUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"homepage")
    SetHomePage(value);
  else if (key == u"autonavi")
    SetAutoNavigation(IsTrueValue(value));
  else
    CActiveXUI::SetAttribute(name, value);
}

com::IDocHostUIHandler* CWebBrowserUI::GetDelegateHandler() const {
  return delegate_ ? static_cast<com::IDocHostUIHandler*>(delegate_) : nullptr;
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
  com::VariantClear(&target);
}

com::HRESULT CWebBrowserUI::ConnectEvents(bool connect) {
  if (!browser_) return com::E_UNEXPECTED;
  if (!connect && cookie_ == 0) return com::S_FALSE;
  com::IConnectionPointContainer* container = nullptr;
  com::HRESULT hr = browser_->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (com::FAILED(hr) || !container) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  com::IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(com::DIID_DWebBrowserEvents2, &point);
  container->Release();
  if (com::FAILED(hr) || !point) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  if (connect) {
    hr = point->Advise(static_cast<com::IDispatch*>(delegate_), &cookie_);
  } else {
    hr = point->Unadvise(cookie_);
    cookie_ = 0;
  }
  point->Release();
  return hr;
}

void CWebBrowserUI::installUiHandler() {
  if (!browser_ || !delegate_) return;
  com::IDispatch* document = nullptr;
  if (com::FAILED(browser_->get_Document(&document)) || !document) return;
  com::ICustomDoc* custom = nullptr;
  if (com::SUCCEEDED(document->QueryInterface(com::IID_ICustomDoc, reinterpret_cast<void**>(&custom))) && custom) {
    custom->SetUIHandler(static_cast<com::IDocHostUIHandler*>(delegate_));
    custom->Release();
  }
  document->Release();
}

// ---- IUnknown

com::HRESULT CWebBrowserUI::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid == com::IID_IDocHostUIHandler)
    *out = static_cast<com::IDocHostUIHandler*>(this);
  else if (iid == com::IID_IDispatch)
    *out = static_cast<com::IDispatch*>(this);
  else if (iid == com::IID_IServiceProvider)
    *out = static_cast<com::IServiceProvider*>(this);
  else if (iid == com::IID_IOleCommandTarget)
    *out = static_cast<com::IOleCommandTarget*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

com::ULONG CWebBrowserUI::AddRef() { return ++refs_; }

com::ULONG CWebBrowserUI::Release() { return refs_ ? --refs_ : 0; }

// ---- IDocHostUIHandler

com::HRESULT CWebBrowserUI::ShowContextMenu(com::DWORD, com::POINT*, com::IUnknown*, com::IDispatch*) {
  return com::S_FALSE;  // the browser shows its own menu
}

com::HRESULT CWebBrowserUI::GetHostInfo(com::DOCHOSTUIINFO*) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::ShowUI(com::DWORD, com::IOleInPlaceActiveObject*, com::IOleCommandTarget*,
                                   com::IOleInPlaceFrame*, com::IOleInPlaceUIWindow*) {
  return com::S_OK;
}

com::HRESULT CWebBrowserUI::HideUI() { return com::S_OK; }

com::HRESULT CWebBrowserUI::UpdateUI() { return com::S_OK; }

com::HRESULT CWebBrowserUI::EnableModeless(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::OnDocWindowActivate(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::OnFrameWindowActivate(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::ResizeBorder(const com::RECT*, com::IOleInPlaceUIWindow*, com::BOOL) {
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUI::TranslateAccelerator(com::MSG*, const com::GUID*, com::DWORD) { return com::S_FALSE; }

com::HRESULT CWebBrowserUI::GetOptionKeyPath(char16_t**, com::DWORD) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::GetDropTarget(com::IDropTarget*, com::IDropTarget**) { return com::S_FALSE; }

com::HRESULT CWebBrowserUI::GetExternal(com::IDispatch**) { return com::S_FALSE; }

com::HRESULT CWebBrowserUI::TranslateUrl(com::DWORD, char16_t*, char16_t** translated) {
  if (translated) *translated = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUI::FilterDataObject(com::IDataObject*, com::IDataObject** replacement) {
  if (replacement) *replacement = nullptr;
  return com::E_NOTIMPL;
}

// ---- IServiceProvider

com::HRESULT CWebBrowserUI::QueryService(com::REFIID, com::REFIID, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  return com::E_NOINTERFACE;
}

// ---- IOleCommandTarget

com::HRESULT CWebBrowserUI::QueryStatus(const com::GUID*, com::ULONG, com::OLECMD*, com::OLECMDTEXT*) {
  return com::OLECMDERR_E_NOTSUPPORTED;
}

com::HRESULT CWebBrowserUI::Exec(const com::GUID* group, com::DWORD command, com::DWORD, com::VARIANT* in,
                                 com::VARIANT* out) {
  if (!group || !(*group == com::CGID_DocHostCommandHandler)) return com::OLECMDERR_E_UNKNOWNGROUP;
  if (command != com::OLECMDID_SHOWSCRIPTERROR) return com::OLECMDERR_E_NOTSUPPORTED;
  // Keep running the page's scripts and show no dialog, whatever the
  // details below say.
  if (out) {
    com::VariantClear(out);
    out->vt = com::VT_BOOL;
    out->boolVal = com::VARIANT_TRUE;
  }
  com::IUnknown* source = nullptr;
  if (in && in->vt == com::VT_UNKNOWN) source = in->punkVal;
  if (in && in->vt == com::VT_DISPATCH) source = in->pdispVal;
  if (!source) return com::E_INVALIDARG;
  com::IHTMLDocument2* document = nullptr;
  com::HRESULT hr = source->QueryInterface(com::IID_IHTMLDocument2, reinterpret_cast<void**>(&document));
  if (com::FAILED(hr) || !document) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  com::IHTMLWindow2* window = nullptr;
  hr = document->get_parentWindow(&window);
  document->Release();
  if (com::FAILED(hr) || !window) return com::FAILED(hr) ? hr : com::E_FAIL;
  com::IHTMLEventObj* event = nullptr;
  hr = window->get_event(&event);
  window->Release();
  if (com::FAILED(hr) || !event) return com::FAILED(hr) ? hr : com::E_FAIL;
  for (const char16_t* name : kScriptErrorProperties) hr = fetchProperty(event, name);
  event->Release();
  return hr;
}

// ---- IDispatch

com::HRESULT CWebBrowserUI::GetTypeInfoCount(com::UINT* count) {
  if (count) *count = 0;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUI::GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUI::GetIDsOfNames(com::REFIID, char16_t**, com::UINT, com::LCID, com::DISPID*) {
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUI::Invoke(com::DISPID member, com::REFIID iid, com::LCID, com::WORD, com::DISPPARAMS*,
                                   com::VARIANT*, com::EXCEPINFO*, com::UINT*) {
  if (!(iid == IID_NULL)) return com::E_INVALIDARG;
  switch (member) {
    case com::DISPID_NAVIGATECOMPLETE2:
      // Each new document needs the handler again.
      installUiHandler();
      return com::S_OK;
    case com::DISPID_STATUSTEXTCHANGE:
    case com::DISPID_COMMANDSTATECHANGE:
    case com::DISPID_BEFORENAVIGATE2:
    case com::DISPID_NAVIGATEERROR:
    case com::DISPID_NEWWINDOW3: return com::S_OK;
    default: return com::DISP_E_MEMBERNOTFOUND;
  }
}

// ---- ITranslateAccelerator

LRESULT CWebBrowserUI::TranslateAccelerator(MSG* message) {
  if (!message || message->message < kFirstKeyMessage || message->message > kLastKeyMessage) return com::S_FALSE;
  if (!browser_) return com::E_NOTIMPL;
  const HWND host = GetHostWindow();
  HWND focus = platform::window::GetFocus();
  while (focus && focus != host) focus = platform::window::GetParent(focus);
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
