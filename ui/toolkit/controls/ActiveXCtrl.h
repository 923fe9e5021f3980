// The site an ActiveX host hands its object: client site, in-place site (plain,
// extended and windowless), control site, site link and container in one
// object. It keeps the object's view and in-place interfaces and, for a
// windowed object, the child window. The object may keep the site past its
// host: the site then has no owner, holds nothing of the object and answers
// E_UNEXPECTED wherever it would need the host.
#pragma once

#include <array>
#include <memory>

#include "platform/com/ContainerInterfaces.h"
#include "platform/com/OleControlInterfaces.h"
#include "platform/com/OleInPlaceInterfaces.h"
#include "platform/com/OleInterfaces.h"
#include "platform/com/ViewObjectInterfaces.h"

namespace UiLib {

class CActiveXUI;
class CActiveXWnd;

class CActiveXCtrl final : public platform::com::IOleClientSite,
                           public platform::com::IOleInPlaceSiteWindowless,
                           public platform::com::IOleControlSite,
                           public platform::com::IObjectWithSite,
                           public platform::com::IOleContainer {
 public:
  explicit CActiveXCtrl(CActiveXUI* owner);

  // IUnknown
  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  // IOleClientSite
  platform::com::HRESULT SaveObject() override;
  platform::com::HRESULT GetMoniker(platform::com::DWORD assign, platform::com::DWORD which,
                                    platform::com::IMoniker** moniker) override;
  platform::com::HRESULT GetContainer(platform::com::IOleContainer** container) override;
  platform::com::HRESULT ShowObject() override;
  platform::com::HRESULT OnShowWindow(platform::com::BOOL show) override;
  platform::com::HRESULT RequestNewObjectLayout() override;

  // IOleWindow
  platform::com::HRESULT GetWindow(platform::com::HWND* window) override;
  platform::com::HRESULT ContextSensitiveHelp(platform::com::BOOL enterMode) override;

  // IOleInPlaceSite
  platform::com::HRESULT CanInPlaceActivate() override;
  platform::com::HRESULT OnInPlaceActivate() override;
  platform::com::HRESULT OnUIActivate() override;
  platform::com::HRESULT GetWindowContext(platform::com::IOleInPlaceFrame** frame,
                                          platform::com::IOleInPlaceUIWindow** document, platform::com::RECT* position,
                                          platform::com::RECT* clip,
                                          platform::com::OLEINPLACEFRAMEINFO* frameInfo) override;
  platform::com::HRESULT Scroll(platform::com::SIZEL extent) override;
  platform::com::HRESULT OnUIDeactivate(platform::com::BOOL undoable) override;
  platform::com::HRESULT OnInPlaceDeactivate() override;
  platform::com::HRESULT DiscardUndoState() override;
  platform::com::HRESULT DeactivateAndUndo() override;
  platform::com::HRESULT OnPosRectChange(const platform::com::RECT* position) override;

  // IOleInPlaceSiteEx
  platform::com::HRESULT OnInPlaceActivateEx(platform::com::BOOL* noRedraw, platform::com::DWORD flags) override;
  platform::com::HRESULT OnInPlaceDeactivateEx(platform::com::BOOL noRedraw) override;
  platform::com::HRESULT RequestUIActivate() override;

  // IOleInPlaceSiteWindowless
  platform::com::HRESULT CanWindowlessActivate() override;
  platform::com::HRESULT GetCapture() override;
  platform::com::HRESULT SetCapture(platform::com::BOOL capture) override;
  platform::com::HRESULT GetFocus() override;
  platform::com::HRESULT SetFocus(platform::com::BOOL focus) override;
  platform::com::HRESULT GetDC(const platform::com::RECT* rect, platform::com::DWORD flags,
                               platform::com::HDC* dc) override;
  platform::com::HRESULT ReleaseDC(platform::com::HDC dc) override;
  platform::com::HRESULT InvalidateRect(const platform::com::RECT* rect, platform::com::BOOL erase) override;
  platform::com::HRESULT InvalidateRgn(platform::com::HRGN region, platform::com::BOOL erase) override;
  platform::com::HRESULT ScrollRect(int dx, int dy, const platform::com::RECT* scroll,
                                    const platform::com::RECT* clip) override;
  platform::com::HRESULT AdjustRect(platform::com::RECT* rect) override;
  platform::com::HRESULT OnDefWindowMessage(platform::com::UINT message, platform::com::WPARAM wParam,
                                            platform::com::LPARAM lParam, platform::com::LRESULT* result) override;

  // IOleControlSite
  platform::com::HRESULT OnControlInfoChanged() override;
  platform::com::HRESULT LockInPlaceActive(platform::com::BOOL lock) override;
  platform::com::HRESULT GetExtendedControl(platform::com::IDispatch** control) override;
  platform::com::HRESULT TransformCoords(platform::com::POINTL* himetric, platform::com::POINTF* container,
                                         platform::com::DWORD flags) override;
  platform::com::HRESULT TranslateAccelerator(platform::com::MSG* message, platform::com::DWORD modifiers) override;
  platform::com::HRESULT OnFocus(platform::com::BOOL gotFocus) override;
  platform::com::HRESULT ShowPropertyFrame() override;

  // IObjectWithSite
  platform::com::HRESULT SetSite(platform::com::IUnknown* site) override;
  platform::com::HRESULT GetSite(platform::com::REFIID iid, void** site) override;

  // IOleContainer
  platform::com::HRESULT ParseDisplayName(platform::com::IBindCtx* context, char16_t* name, platform::com::ULONG* eaten,
                                          platform::com::IMoniker** moniker) override;
  platform::com::HRESULT EnumObjects(platform::com::DWORD flags, platform::com::IEnumUnknown** objects) override;
  platform::com::HRESULT LockContainer(platform::com::BOOL lock) override;

  // The host's side.
  // Takes a reference on the view object (IViewObjectEx when `extended`).
  void SetViewObject(platform::com::IViewObject* view, bool extended);
  platform::com::IViewObject* GetViewObject() const { return viewObject_; }
  // Null unless the object answered IViewObjectEx.
  platform::com::IViewObjectEx* GetViewObjectEx() const;
  platform::com::IOleInPlaceObject* GetInPlaceObject() const { return inPlaceObject_; }
  // Null unless the object is in place windowless.
  platform::com::IOleInPlaceObjectWindowless* GetWindowlessObject() const;
  bool IsWindowless() const { return windowless_; }
  bool IsInPlaceActive() const { return inPlaceActive_; }
  bool IsUIActivated() const { return uiActivated_; }
  bool IsFocused() const { return focused_; }
  bool IsCaptured() const { return captured_; }
  bool IsLocked() const { return locked_; }
  CActiveXUI* GetOwner() const { return owner_; }
  CActiveXWnd* GetChildWindow() const { return window_.get(); }
  // The window the object lives in: the window manager's window once the
  // object went in place windowless (until it goes in place windowed), else
  // the child window; none before either, or once the site has no owner.
  platform::com::HWND GetHostWindow() const;
  // Makes the windowed object's child window once; it becomes the host
  // window unless the object is in place windowless.
  void CreateActiveXWnd();
  // For the child window's focus messages.
  void SetFocusedFlag(bool focused) { focused_ = focused; }
  // The control is going: the site lets go of the view and in-place objects
  // and the child window, and answers E_UNEXPECTED where it needs the host.
  void Detach();

 private:
  ~CActiveXCtrl();
  void releaseInPlaceObject();
  void destroyChildWindow();

  platform::com::ULONG refs_ = 1;
  CActiveXUI* owner_;
  std::unique_ptr<CActiveXWnd> window_;
  platform::com::IUnknown* site_ = nullptr;
  platform::com::IViewObject* viewObject_ = nullptr;
  platform::com::IOleInPlaceObject* inPlaceObject_ = nullptr;
  bool viewObjectEx_ = false;
  bool locked_ = false;
  bool focused_ = false;
  bool captured_ = false;
  bool uiActivated_ = false;
  bool inPlaceActive_ = false;
  bool windowless_ = true;
  // The object went in place windowless: the window manager's window hosts
  // it, also after it deactivates. The windowless flag alone cannot say so,
  // as it is set before any activation too.
  bool windowlessHost_ = false;
  // The accelerator table the frame information names: one empty entry, kept
  // for as long as the site so that the object may read it at any time.
  std::array<uint16_t, 4> accelerators_{};
};

}  // namespace UiLib
