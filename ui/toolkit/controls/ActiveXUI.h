// Hosts a COM-style control object as a toolkit control: made from a class
// id or ProgID (or a module's class object), given a site, told its host
// names and activated in place (windowless when it can, else in a child
// window of its own), kept at the control's rectangle and visibility, drawn
// when windowless and handed the window's messages that are its own. When
// the control goes every reference the host took is given back; the site
// may outlive it while the object holds it and then answers E_UNEXPECTED.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/com/OleInterfaces.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/NotifyUI.h"

namespace platform::module {
struct ModuleRecord;
}

namespace UiLib {

class CActiveXCtrl;

class CActiveXUI : public CControlUI, public IMessageFilterUI {
 public:
  CActiveXUI();
  ~CActiveXUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;
  virtual void ReleaseControl();
  virtual bool DoCreateControl();

  // The windowless object's share of the window's messages.
  LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

  // GUID_NULL answers false; otherwise stored, and made now unless delayed.
  bool CreateControl(const platform::com::GUID& clsid);
  // Text in braces as a class id, anything else as a ProgID (99 characters
  // at most); a text that does not convert leaves nothing to make.
  bool CreateControl(const char16_t* text);
  void SetDelayCreate(bool delay);
  bool IsDelayCreate() const { return delayCreate_; }
  void SetModuleName(const char16_t* name) { moduleName_ = name ? name : u""; }
  const CUIString& GetModuleName() const { return moduleName_; }
  const platform::com::GUID& GetClsid() const { return clsid_; }
  bool IsCreated() const { return created_; }
  // E_POINTER for a null out pointer, E_PENDING while there is no object.
  platform::com::HRESULT GetControl(platform::com::REFIID iid, void** out);
  // The window the hosted object lives in: the windowed object's child
  // window, else the window manager's window (none without a manager).
  HWND GetHostWindow() const;
  CActiveXCtrl* GetSite() const { return site_; }

  // Frees the modules loaded for objects whose modules now answer that they
  // can go (DllCanUnloadNow). Every ReleaseControl runs it; a program may
  // run it at other quiet points. Never call it from inside a hosted
  // object's own code.
  static void FreeUnusedModules();

 private:
  friend class CActiveXCtrl;

  platform::com::HRESULT createObject(platform::com::IUnknown** object);
  RECT objectRect() const;
  // The windowed object's child window, none for a windowless object.
  HWND childWindow() const;

  platform::com::GUID clsid_ = platform::com::GUID_NULL;
  CUIString moduleName_;
  bool created_ = false;
  bool delayCreate_ = true;
  platform::com::IOleObject* object_ = nullptr;
  // Also the keeper of the host window: the site knows the child window it
  // made and whether the object went in place windowless.
  CActiveXCtrl* site_ = nullptr;
  // The module the object came from: handed to the module keeper once the
  // object is released, which frees it when nothing of it is alive.
  platform::module::ModuleRecord* module_ = nullptr;
};

}  // namespace UiLib
