// The in-place frame an ActiveX host hands its object: the window manager's
// window, no tool space, the object's active-object reference. It reaches
// its host through the site (which it keeps), so a frame the object holds
// past the host answers E_UNEXPECTED instead of touching it.
#pragma once

#include "platform/com/OleInPlaceInterfaces.h"

namespace UiLib {

class CActiveXCtrl;

class CActiveXFrameWnd final : public platform::com::IOleInPlaceFrame {
 public:
  explicit CActiveXFrameWnd(CActiveXCtrl* site);

  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  platform::com::HRESULT GetWindow(platform::com::HWND* window) override;
  platform::com::HRESULT ContextSensitiveHelp(platform::com::BOOL enterMode) override;

  platform::com::HRESULT GetBorder(platform::com::RECT* border) override;
  platform::com::HRESULT RequestBorderSpace(const platform::com::BORDERWIDTHS* widths) override;
  platform::com::HRESULT SetBorderSpace(const platform::com::BORDERWIDTHS* widths) override;
  platform::com::HRESULT SetActiveObject(platform::com::IOleInPlaceActiveObject* object,
                                         platform::com::LPCOLESTR name) override;

  platform::com::HRESULT InsertMenus(platform::com::HMENU shared, platform::com::OLEMENUGROUPWIDTHS* widths) override;
  platform::com::HRESULT SetMenu(platform::com::HMENU shared, platform::com::HOLEMENU descriptor,
                                 platform::com::HWND activeObject) override;
  platform::com::HRESULT RemoveMenus(platform::com::HMENU shared) override;
  platform::com::HRESULT SetStatusText(platform::com::LPCOLESTR text) override;
  platform::com::HRESULT EnableModeless(platform::com::BOOL enable) override;
  platform::com::HRESULT TranslateAccelerator(platform::com::MSG* message, platform::com::WORD id) override;

  platform::com::IOleInPlaceActiveObject* GetActiveObject() const { return activeObject_; }

 private:
  ~CActiveXFrameWnd();

  platform::com::ULONG refs_ = 1;
  CActiveXCtrl* site_;
  platform::com::IOleInPlaceActiveObject* activeObject_ = nullptr;
};

}  // namespace UiLib
