/*
 * Gives an in-place object a frame that takes part in the negotiation but offers almost nothing:
 * menus, status text and border settings are accepted and ignored. Two calls do real work.
 * GetWindow walks from the site to its owner and on to the owner's manager, and SetActiveObject
 * stores the object's reference. The frame counts its own references and deletes itself at zero.
 */
#include "ui/toolkit/controls/ActiveXFrameWnd.h"

#include "platform/com/ClassRegistry.h"
#include "ui/toolkit/controls/ActiveXCtrl.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;

CActiveXFrameWnd::CActiveXFrameWnd(CActiveXCtrl* site) : site_(site) {
  // Paired with the Release in the destructor, so site_ stays valid for as long as the frame
  // lives.
  static_cast<com::IOleClientSite*>(site_)->AddRef();
}

CActiveXFrameWnd::~CActiveXFrameWnd() {
  if (activeObject_) activeObject_->Release();
  static_cast<com::IOleClientSite*>(site_)->Release();
}

com::HRESULT CActiveXFrameWnd::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid == com::IID_IUnknown || iid == com::IID_IOleWindow || iid == com::IID_IOleInPlaceUIWindow ||
      iid == com::IID_IOleInPlaceFrame)
    *out = static_cast<com::IOleInPlaceFrame*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

com::ULONG CActiveXFrameWnd::AddRef() { return ++refs_; }

com::ULONG CActiveXFrameWnd::Release() {
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT CActiveXFrameWnd::GetWindow(com::HWND* window) {
  if (!window) return com::E_POINTER;
  *window = 0;
  // The owner is looked up on each call and not cached, because the site loses it when the host
  // goes. The out value is already 0 if this fails.
  CActiveXUI* owner = site_->GetOwner();
  CWindowManagerUI* manager = owner ? owner->GetManager() : nullptr;
  if (!manager) return com::E_UNEXPECTED;
  *window = manager->GetPaintWindow();
  return com::S_OK;
}

com::HRESULT CActiveXFrameWnd::ContextSensitiveHelp(com::BOOL) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::GetBorder(com::RECT*) { return com::S_OK; }

// Refusing here tells the object to keep its toolbars out of the frame.
com::HRESULT CActiveXFrameWnd::RequestBorderSpace(const com::BORDERWIDTHS*) { return com::INPLACE_E_NOTOOLSPACE; }

com::HRESULT CActiveXFrameWnd::SetBorderSpace(const com::BORDERWIDTHS*) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::SetActiveObject(com::IOleInPlaceActiveObject* object, com::LPCOLESTR) {
  // The new object is referenced before the old one is released, so setting the same object twice
  // cannot drop its last reference in between. Null just clears the slot.
  if (object) object->AddRef();
  if (activeObject_) activeObject_->Release();
  activeObject_ = object;
  return com::S_OK;
}

com::HRESULT CActiveXFrameWnd::InsertMenus(com::HMENU, com::OLEMENUGROUPWIDTHS*) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::SetMenu(com::HMENU, com::HOLEMENU, com::HWND) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::RemoveMenus(com::HMENU) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::SetStatusText(com::LPCOLESTR) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::EnableModeless(com::BOOL) { return com::S_OK; }

com::HRESULT CActiveXFrameWnd::TranslateAccelerator(com::MSG*, com::WORD) { return com::S_FALSE; }

}  // namespace UiLib
