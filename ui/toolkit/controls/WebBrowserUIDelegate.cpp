#include "ui/toolkit/controls/WebBrowserUIDelegate.h"

#include "ui/toolkit/controls/WebBrowserUI.h"

namespace UiLib {

namespace com = platform::com;

com::HRESULT CWebBrowserUIDelegate::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!control_) return com::E_NOINTERFACE;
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
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT CWebBrowserUIDelegate::ShowContextMenu(com::DWORD id, com::POINT* point, com::IUnknown* commandTarget,
                                                    com::IDispatch* object) {
  return control_ ? control_->ShowContextMenu(id, point, commandTarget, object) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetHostInfo(com::DOCHOSTUIINFO* info) {
  return control_ ? control_->GetHostInfo(info) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::ShowUI(com::DWORD id, com::IOleInPlaceActiveObject* active,
                                           com::IOleCommandTarget* commandTarget, com::IOleInPlaceFrame* frame,
                                           com::IOleInPlaceUIWindow* document) {
  return control_ ? control_->ShowUI(id, active, commandTarget, frame, document) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::HideUI() { return control_ ? control_->HideUI() : com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::UpdateUI() { return control_ ? control_->UpdateUI() : com::S_FALSE; }

com::HRESULT CWebBrowserUIDelegate::EnableModeless(com::BOOL enable) {
  return control_ ? control_->EnableModeless(enable) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::OnDocWindowActivate(com::BOOL activate) {
  return control_ ? control_->OnDocWindowActivate(activate) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::OnFrameWindowActivate(com::BOOL activate) {
  return control_ ? control_->OnFrameWindowActivate(activate) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::ResizeBorder(const com::RECT* border, com::IOleInPlaceUIWindow* window,
                                                 com::BOOL frameWindow) {
  return control_ ? control_->ResizeBorder(border, window, frameWindow) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::TranslateAccelerator(com::MSG* message, const com::GUID* group,
                                                         com::DWORD command) {
  return control_ ? control_->TranslateAccelerator(message, group, command) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetOptionKeyPath(char16_t** key, com::DWORD reserved) {
  return control_ ? control_->GetOptionKeyPath(key, reserved) : com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::GetDropTarget(com::IDropTarget* target, com::IDropTarget** replacement) {
  return control_ ? control_->GetDropTarget(target, replacement) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetExternal(com::IDispatch** external) {
  return control_ ? control_->GetExternal(external) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::TranslateUrl(com::DWORD translate, char16_t* url, char16_t** translated) {
  if (control_) return control_->TranslateUrl(translate, url, translated);
  if (translated) *translated = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::FilterDataObject(com::IDataObject* data, com::IDataObject** replacement) {
  if (control_) return control_->FilterDataObject(data, replacement);
  if (replacement) *replacement = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CWebBrowserUIDelegate::QueryService(com::REFIID service, com::REFIID iid, void** out) {
  if (control_) return control_->QueryService(service, iid, out);
  if (out) *out = nullptr;
  return com::E_NOINTERFACE;
}

com::HRESULT CWebBrowserUIDelegate::QueryStatus(const com::GUID* group, com::ULONG count, com::OLECMD* commands,
                                                com::OLECMDTEXT* text) {
  return control_ ? control_->QueryStatus(group, count, commands, text) : com::OLECMDERR_E_NOTSUPPORTED;
}

com::HRESULT CWebBrowserUIDelegate::Exec(const com::GUID* group, com::DWORD command, com::DWORD options,
                                         com::VARIANT* in, com::VARIANT* out) {
  return control_ ? control_->Exec(group, command, options, in, out) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetTypeInfoCount(com::UINT* count) {
  return control_ ? control_->GetTypeInfoCount(count) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetTypeInfo(com::UINT index, com::LCID locale, com::ITypeInfo** info) {
  return control_ ? control_->GetTypeInfo(index, locale, info) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::GetIDsOfNames(com::REFIID reserved, char16_t** names, com::UINT count,
                                                  com::LCID locale, com::DISPID* ids) {
  return control_ ? control_->GetIDsOfNames(reserved, names, count, locale, ids) : com::S_FALSE;
}

com::HRESULT CWebBrowserUIDelegate::Invoke(com::DISPID member, com::REFIID iid, com::LCID locale, com::WORD flags,
                                           com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* exception,
                                           com::UINT* argumentError) {
  return control_ ? control_->Invoke(member, iid, locale, flags, params, result, exception, argumentError)
                  : com::S_FALSE;
}

}  // namespace UiLib
