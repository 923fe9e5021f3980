// Hosts a COM-style control object as a toolkit control: made from a class
// id or ProgID (or a module's class object), given a client site, told
// its host names and activated, and released with everything the host took
// when the control goes. The site may outlive the control while the object
// holds it; it then answers E_UNEXPECTED.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/OleInterfaces.h"
#include "ui/toolkit/manager/ControlUI.h"

namespace platform::module {
struct ModuleRecord;
}

namespace UiLib {

class CActiveXUI;

// The site handed to the hosted object.
class CActiveXCtrl final : public platform::com::IOleClientSite, public platform::com::IObjectWithSite {
 public:
  explicit CActiveXCtrl(CActiveXUI* owner) : owner_(owner) {}

  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  platform::com::HRESULT SaveObject() override;
  platform::com::HRESULT GetMoniker(platform::com::DWORD, platform::com::DWORD,
                                    platform::com::IMoniker** moniker) override;
  platform::com::HRESULT GetContainer(platform::com::IOleContainer** container) override;
  platform::com::HRESULT ShowObject() override;
  platform::com::HRESULT OnShowWindow(platform::com::BOOL) override;
  platform::com::HRESULT RequestNewObjectLayout() override;

  platform::com::HRESULT SetSite(platform::com::IUnknown* site) override;
  platform::com::HRESULT GetSite(platform::com::REFIID iid, void** site) override;

  // The control is going: every later call that needs it answers
  // E_UNEXPECTED.
  void Detach() { owner_ = nullptr; }

 private:
  ~CActiveXCtrl();

  platform::com::ULONG refs_ = 1;
  CActiveXUI* owner_;
  platform::com::IUnknown* site_ = nullptr;
};

class CActiveXUI : public CControlUI {
 public:
  CActiveXUI();
  ~CActiveXUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  virtual void ReleaseControl();
  virtual bool DoCreateControl();

  // GUID_NULL answers false; otherwise stored, and made now unless delayed.
  bool CreateControl(const platform::com::GUID& clsid);
  // Text in braces as a class id, anything else as a ProgID (99 characters
  // at most); a text that does not convert leaves nothing to make.
  bool CreateControl(const char16_t* text);
  void SetDelayCreate(bool delay);
  bool IsDelayCreate() const { return delayCreate_; }
  void SetModuleName(const char16_t* name) { moduleName_ = name ? name : u""; }
  const CUIString& GetModuleName() const { return moduleName_; }
  bool IsCreated() const { return created_; }
  // E_POINTER for a null out pointer, E_PENDING while there is no object.
  platform::com::HRESULT GetControl(platform::com::REFIID iid, void** out);
  // The window the hosted object lives in (the window manager's window;
  // none without a manager).
  HWND GetHostWindow() const;

 private:
  platform::com::HRESULT createObject(platform::com::IUnknown** object);

  platform::com::GUID clsid_ = platform::com::GUID_NULL;
  CUIString moduleName_;
  bool created_ = false;
  bool delayCreate_ = true;
  platform::com::IOleObject* object_ = nullptr;
  CActiveXCtrl* site_ = nullptr;
  // The module the object came from, freed only after the object is
  // released.
  platform::module::ModuleRecord* module_ = nullptr;
};

}  // namespace UiLib
