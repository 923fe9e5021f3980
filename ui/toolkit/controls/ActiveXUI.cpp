#include "ui/toolkit/controls/ActiveXUI.h"

#include <string>

#include "platform/module/Module.h"
#include "support/TextConv.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;

namespace {

constexpr size_t kMaxClassText = 99;
constexpr char16_t kHostName[] = u"UIActiveX";

}  // namespace

// ---- CActiveXCtrl

CActiveXCtrl::~CActiveXCtrl() {
  if (site_) site_->Release();
}

com::HRESULT CActiveXCtrl::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid == com::IID_IUnknown || iid == com::IID_IOleClientSite)
    *out = static_cast<com::IOleClientSite*>(this);
  else if (iid == com::IID_IObjectWithSite)
    *out = static_cast<com::IObjectWithSite*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

com::ULONG CActiveXCtrl::AddRef() { return ++refs_; }

com::ULONG CActiveXCtrl::Release() {
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT CActiveXCtrl::SaveObject() { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::GetMoniker(com::DWORD, com::DWORD, com::IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CActiveXCtrl::GetContainer(com::IOleContainer** container) {
  if (!container) return com::E_POINTER;
  *container = nullptr;
  return com::E_NOINTERFACE;
}

com::HRESULT CActiveXCtrl::ShowObject() { return owner_ ? com::S_OK : com::E_UNEXPECTED; }

com::HRESULT CActiveXCtrl::OnShowWindow(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::RequestNewObjectLayout() { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::SetSite(com::IUnknown* site) {
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::GetSite(com::REFIID iid, void** site) {
  if (!site) return com::E_POINTER;
  *site = nullptr;
  if (!site_) return com::E_FAIL;
  return site_->QueryInterface(iid, site);
}

// ---- CActiveXUI

CActiveXUI::CActiveXUI() = default;

CActiveXUI::~CActiveXUI() { ReleaseControl(); }

const char16_t* CActiveXUI::GetClass() const { return u"ActiveXUI"; }

void* CActiveXUI::GetInterface(const char16_t* name) {
  if (CUIString(u"ActiveX") == name) return this;
  return CControlUI::GetInterface(name);
}

bool CActiveXUI::CreateControl(const com::GUID& clsid) {
  if (clsid == com::GUID_NULL) return false;
  created_ = false;
  clsid_ = clsid;
  if (!delayCreate_) DoCreateControl();
  return true;
}

bool CActiveXUI::CreateControl(const char16_t* text) {
  std::u16string value(text ? text : u"");
  if (value.size() > kMaxClassText) value.resize(kMaxClassText);
  com::GUID clsid = com::GUID_NULL;
  if (!value.empty() && value[0] == u'{')
    com::CLSIDFromString(value, &clsid);
  else
    com::CLSIDFromProgID(value, &clsid);
  return CreateControl(clsid);
}

void CActiveXUI::SetDelayCreate(bool delay) {
  if (delay == delayCreate_) return;
  delayCreate_ = delay;
  if (!delay && !created_ && !(clsid_ == com::GUID_NULL)) DoCreateControl();
}

com::HRESULT CActiveXUI::GetControl(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!object_) return com::E_PENDING;
  return object_->QueryInterface(iid, out);
}

HWND CActiveXUI::GetHostWindow() const { return manager_ ? manager_->GetPaintWindow() : 0; }

void CActiveXUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"clsid")
    CreateControl(value);
  else if (key == u"modulename")
    SetModuleName(value);
  else if (key == u"delaycreate")
    SetDelayCreate(IsTrueValue(value));
  else
    CControlUI::SetAttribute(name, value);
}

void CActiveXUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  if (!created_) DoCreateControl();
}

com::HRESULT CActiveXUI::createObject(com::IUnknown** object) {
  *object = nullptr;
  if (!moduleName_.IsEmpty()) {
    platform::module::ModuleHandle module = platform::module::LoadLibrary(support::utf16ToUtf8(moduleName_.GetData()));
    auto entry =
        module
            ? reinterpret_cast<com::DllGetClassObjectFn>(platform::module::GetProcAddress(module, "DllGetClassObject"))
            : nullptr;
    void* made = nullptr;
    if (entry && com::SUCCEEDED(com::CreateInstanceFromClassObject(entry, clsid_, com::IID_IOleObject, &made)) &&
        made) {
      module_ = module;
      *object = static_cast<com::IUnknown*>(static_cast<com::IOleObject*>(made));
      return com::S_OK;
    }
    if (module) platform::module::FreeLibrary(module);
  }
  void* made = nullptr;
  const com::HRESULT hr = com::CoCreateInstance(clsid_, nullptr, com::CLSCTX_ALL, com::IID_IOleControl, &made);
  if (com::FAILED(hr) || !made) return com::FAILED(hr) ? hr : com::E_FAIL;
  *object = static_cast<com::IUnknown*>(made);
  return com::S_OK;
}

bool CActiveXUI::DoCreateControl() {
  ReleaseControl();
  created_ = true;
  com::IUnknown* first = nullptr;
  if (com::FAILED(createObject(&first))) return false;
  void* ole = nullptr;
  first->QueryInterface(com::IID_IOleObject, &ole);
  first->Release();
  object_ = static_cast<com::IOleObject*>(ole);
  if (!object_) {
    ReleaseControl();
    return false;
  }
  site_ = new CActiveXCtrl(this);
  com::DWORD misc = 0;
  object_->GetMiscStatus(com::DVASPECT_CONTENT, &misc);
  com::IOleClientSite* clientSite = nullptr;
  site_->QueryInterface(com::IID_IOleClientSite, reinterpret_cast<void**>(&clientSite));
  // No persistence is initialised here, so an object that wants its site
  // first and one that takes it after get it at the same point.
  object_->SetClientSite(clientSite);
  object_->SetHostNames(kHostName, nullptr);
  if (manager_) manager_->SendNotify(this, u"showactivex");
  com::HRESULT hr = com::S_OK;
  if (!(misc & com::OLEMISC_INVISIBLEATRUNTIME)) {
    const com::RECT r{item_.left, item_.top, item_.right, item_.bottom};
    hr = object_->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, nullptr, &r);
  }
  com::IObjectWithSite* withSite = nullptr;
  if (com::SUCCEEDED(object_->QueryInterface(com::IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))) &&
      withSite) {
    withSite->SetSite(static_cast<com::IOleClientSite*>(site_));
    withSite->Release();
  }
  clientSite->Release();
  return com::SUCCEEDED(hr);
}

void CActiveXUI::ReleaseControl() {
  if (object_) {
    com::IObjectWithSite* withSite = nullptr;
    if (com::SUCCEEDED(object_->QueryInterface(com::IID_IObjectWithSite, reinterpret_cast<void**>(&withSite))) &&
        withSite) {
      withSite->SetSite(nullptr);
      withSite->Release();
    }
    object_->Close(com::OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_->Release();
    object_ = nullptr;
  }
  if (site_) {
    site_->Detach();
    site_->Release();
    site_ = nullptr;
  }
  // Only now: the object's code lives in the module.
  if (module_) {
    platform::module::FreeLibrary(module_);
    module_ = nullptr;
  }
}

}  // namespace UiLib
