/*
 * Answers the browser's callbacks on behalf of the control, through a reference-counted object
 * that can outlive it. control_ is the switch: Detach clears it, after which QueryInterface
 * refuses every interface and the event and command entry points return S_FALSE. While it is set,
 * a completed navigation reaches Invoke, which installs this object as the new document's UI
 * handler, and a script error reaches Exec, which suppresses the dialog.
 */
#include "ui/toolkit/controls/WebBrowserUIDelegate.h"

#include "platform/com/BrowserInterfaces.h"
#include "platform/com/HtmlDocumentInterfaces.h"
#include "ui/toolkit/controls/WebBrowserUI.h"

namespace UiLib {

namespace com = platform::com;

namespace {

constexpr com::LCID kSystemDefaultLocale = 0x800;
constexpr com::WORD kPropertyGet = 2;
// Serves in both directions: fetchProperty passes it as the reserved interface id, and Invoke
// insists on receiving it.
constexpr com::IID IID_NULL = com::GUID_NULL;

// The error's properties, read from the window's current event object. The
// host only reads them (no dialog shows them).
constexpr const char16_t* kScriptErrorProperties[] = {u"errorLine", u"errorCharacter", u"errorCode", u"errorMessage",
                                                      u"errorUrl"};

// A property of a late-bound object by name; the value is dropped.
com::HRESULT fetchProperty(com::IDispatch* object, const char16_t* name) {
  com::DISPID id = 0;
  // GetIDsOfNames takes non-const names, hence the cast.
  char16_t* names[] = {const_cast<char16_t*>(name)};
  com::HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, kSystemDefaultLocale, &id);
  if (com::FAILED(hr)) return hr;
  com::DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::VARIANT value;
  com::VariantInit(&value);
  hr = object->Invoke(id, IID_NULL, kSystemDefaultLocale, kPropertyGet, &none, &value, nullptr, nullptr);
  // Releases whatever the getter returned, such as the string of an error message; only the result
  // code is of interest.
  com::VariantClear(&value);
  return hr;
}

}  // namespace

// ---- IUnknown

com::HRESULT CWebBrowserUIDelegate::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // After Detach no new interface pointers are handed out, though those already held keep working
  // and must still be released.
  if (!control_) return com::E_NOINTERFACE;
  // Each interface is a separate base with its own address inside the object, so the casts are
  // needed to hand out the matching pointer.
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

com::ULONG CWebBrowserUIDelegate::AddRef() { return ++refs_; }

com::ULONG CWebBrowserUIDelegate::Release() {
  // The result is kept in a local because refs_ is gone after the delete. Using the value of the
  // atomic decrement itself lets exactly one caller see 0.
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- IDocHostUIHandler
// Only ShowUI, HideUI and UpdateUI answer differently once the control is
// gone; the rest answer the same either way.

com::HRESULT CWebBrowserUIDelegate::ShowContextMenu(com::DWORD, com::POINT*, com::IUnknown*, com::IDispatch*) {
  return com::S_FALSE;  // the browser shows its own menu
}

com::HRESULT CWebBrowserUIDelegate::GetHostInfo(com::DOCHOSTUIINFO*) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUIDelegate::ShowUI(com::DWORD, com::IOleInPlaceActiveObject*, com::IOleCommandTarget*,
                                           com::IOleInPlaceFrame*, com::IOleInPlaceUIWindow*) {
  // S_OK tells the browser that the host takes care of the menus and toolbars; S_FALSE leaves them
  // to the browser.
  return control_ ? com::S_OK : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::HideUI() { return control_ ? com::S_OK : com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::UpdateUI() { return control_ ? com::S_OK : com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::EnableModeless(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUIDelegate::OnDocWindowActivate(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUIDelegate::OnFrameWindowActivate(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUIDelegate::ResizeBorder(const com::RECT*, com::IOleInPlaceUIWindow*, com::BOOL) {
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::TranslateAccelerator(com::MSG*, const com::GUID*, com::DWORD) {
  // S_FALSE means the key was not handled here, so the browser goes on to process it.
  return com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetOptionKeyPath(char16_t**, com::DWORD) { return com::E_NOTIMPL; }

com::HRESULT CWebBrowserUIDelegate::GetDropTarget(com::IDropTarget*, com::IDropTarget**) { return com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::GetExternal(com::IDispatch**) { return com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::TranslateUrl(com::DWORD, char16_t*, char16_t** translated) {
  // Cleared even though nothing is translated, so the caller is not left with an unset pointer.
  if (translated) *translated = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::FilterDataObject(com::IDataObject*, com::IDataObject** replacement) {
  if (replacement) *replacement = nullptr;
  return com::E_NOTIMPL;
}

// ---- IServiceProvider

com::HRESULT CWebBrowserUIDelegate::QueryService(com::REFIID, com::REFIID, void** out) {
  if (!out) return control_ ? com::E_POINTER : com::E_NOINTERFACE;
  *out = nullptr;
  return com::E_NOINTERFACE;
}

// ---- IOleCommandTarget

com::HRESULT CWebBrowserUIDelegate::QueryStatus(const com::GUID*, com::ULONG, com::OLECMD*, com::OLECMDTEXT*) {
  return com::OLECMDERR_E_NOTSUPPORTED;
}

com::HRESULT CWebBrowserUIDelegate::Exec(const com::GUID* group, com::DWORD command, com::DWORD, com::VARIANT* in,
                                         com::VARIANT* out) {
  if (!control_) return com::S_FALSE;
  if (!group || !(*group == com::CGID_DocHostCommandHandler)) return com::OLECMDERR_E_UNKNOWNGROUP;
  if (command != com::OLECMDID_SHOWSCRIPTERROR) return com::OLECMDERR_E_NOTSUPPORTED;
  // Keep running the page's scripts and show no dialog, whatever the
  // details below say.
  if (out) {
    // Frees what the caller's variant held before it is overwritten. The answer is in place before
    // the lookups below, so it stands even when one of them fails and its error code is returned.
    com::VariantClear(out);
    out->vt = com::VT_BOOL;
    out->boolVal = com::VARIANT_TRUE;
  }
  com::IUnknown* source = nullptr;
  // The pointer is borrowed from the argument, so it is not released here, unlike the document,
  // window and event fetched from it. An argument of another type, or a null pointer, ends in
  // E_INVALIDARG.
  if (in && in->vt == com::VT_UNKNOWN) source = in->punkVal;
  if (in && in->vt == com::VT_DISPATCH) source = in->pdispVal;
  if (!source) return com::E_INVALIDARG;
  com::IHTMLDocument2* document = nullptr;
  com::HRESULT hr = source->QueryInterface(com::IID_IHTMLDocument2, reinterpret_cast<void**>(&document));
  if (com::FAILED(hr) || !document) return com::FAILED(hr) ? hr : com::E_NOINTERFACE;
  com::IHTMLWindow2* window = nullptr;
  hr = document->get_parentWindow(&window);
  // Each object is released as soon as the next one has been requested from it, before the result
  // is tested, so the error returns leak nothing.
  document->Release();
  if (com::FAILED(hr) || !window) return com::FAILED(hr) ? hr : com::E_FAIL;
  com::IHTMLEventObj* event = nullptr;
  hr = window->get_event(&event);
  window->Release();
  if (com::FAILED(hr) || !event) return com::FAILED(hr) ? hr : com::E_FAIL;
  // All the properties are read even if one fails; the code returned is that of the last,
  // errorUrl.
  for (const char16_t* name : kScriptErrorProperties) hr = fetchProperty(event, name);
  event->Release();
  return hr;
}

// ---- IDispatch

com::HRESULT CWebBrowserUIDelegate::GetTypeInfoCount(com::UINT* count) {
  if (!control_) return com::S_FALSE;
  if (count) *count = 0;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) {
  return control_ ? com::E_NOTIMPL : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetIDsOfNames(com::REFIID, char16_t**, com::UINT, com::LCID, com::DISPID*) {
  return control_ ? com::E_NOTIMPL : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::Invoke(com::DISPID member, com::REFIID iid, com::LCID, com::WORD, com::DISPPARAMS*,
                                           com::VARIANT*, com::EXCEPINFO*, com::UINT*) {
  if (!control_) return com::S_FALSE;
  // The interface id is reserved in IDispatch::Invoke and has to be the null id.
  if (!(iid == IID_NULL)) return com::E_INVALIDARG;
  switch (member) {
    case com::DISPID_NAVIGATECOMPLETE2:
      // Each new document needs the handler again.
      installUiHandler();
      return com::S_OK;
    // Acknowledged without touching the event's arguments, so the cancel flags that some of them
    // carry keep the browser's values.
    case com::DISPID_STATUSTEXTCHANGE:
    case com::DISPID_COMMANDSTATECHANGE:
    case com::DISPID_BEFORENAVIGATE2:
    case com::DISPID_NAVIGATEERROR:
    case com::DISPID_NEWWINDOW3: return com::S_OK;
    default: return com::DISP_E_MEMBERNOTFOUND;
  }
}

void CWebBrowserUIDelegate::installUiHandler() {
  // Borrowed from the control, which keeps the reference, so there is no release for it below.
  com::IWebBrowser2* browser = control_ ? control_->GetWebBrowser2() : nullptr;
  if (!browser) return;
  com::IDispatch* document = nullptr;
  if (com::FAILED(browser->get_Document(&document)) || !document) return;
  com::ICustomDoc* custom = nullptr;
  // A document without ICustomDoc is skipped silently and keeps its default behaviour.
  if (com::SUCCEEDED(document->QueryInterface(com::IID_ICustomDoc, reinterpret_cast<void**>(&custom))) && custom) {
    // The document takes its own reference to the handler, one of those that can keep this object
    // alive after the control has dropped its own.
    custom->SetUIHandler(static_cast<com::IDocHostUIHandler*>(this));
    custom->Release();
  }
  document->Release();
}

}  // namespace UiLib
