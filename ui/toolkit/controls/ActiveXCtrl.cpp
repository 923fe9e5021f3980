/*
 * Lets a hosted COM object live inside a toolkit control by answering the calls it makes on its
 * site and container. Activation chooses between two ways of hosting: windowless, sharing the
 * manager's paint window, or in a child window made on demand. GetHostWindow resolves that choice
 * for the drawing, capture and invalidation methods. The site counts its own references and can
 * outlive the control, so Detach cuts the link, and calls that need the owner then answer
 * E_UNEXPECTED.
 */
#include "ui/toolkit/controls/ActiveXCtrl.h"

#include "platform/com/ClassRegistry.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/controls/ActiveXEnum.h"
#include "ui/toolkit/controls/ActiveXFrameWnd.h"
#include "ui/toolkit/controls/ActiveXUI.h"
#include "ui/toolkit/controls/ActiveXWnd.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;
namespace win = platform::window;
namespace gdi = platform::gdi;

namespace {

// What COLOR_WINDOW + 1 paints: the system's window background.
constexpr gdi::COLORREF kWindowColour = gdi::RGB(255, 255, 255);

}  // namespace

CActiveXCtrl::CActiveXCtrl(CActiveXUI* owner) : owner_(owner) {}

// Reached through Release when the last reference goes. Each step skips what is not held, so this
// also works after Detach, which has already nulled the view and in-place pointers.
CActiveXCtrl::~CActiveXCtrl() {
  destroyChildWindow();
  if (site_) site_->Release();
  if (viewObject_) viewObject_->Release();
  releaseInPlaceObject();
}

// The owner is cleared first, so a callback that arrives while the window or the object's
// interfaces are being let go finds no owner and backs out. The outer site is kept until SetSite
// replaces it or the destructor runs.
void CActiveXCtrl::Detach() {
  owner_ = nullptr;
  destroyChildWindow();
  if (viewObject_) {
    viewObject_->Release();
    viewObject_ = nullptr;
  }
  releaseInPlaceObject();
  inPlaceActive_ = false;
}

// Gives back the reference that QueryInterface added in OnInPlaceActivateEx. With nothing held it
// does nothing, so callers need no check of their own.
void CActiveXCtrl::releaseInPlaceObject() {
  if (inPlaceObject_) inPlaceObject_->Release();
  inPlaceObject_ = nullptr;
}

void CActiveXCtrl::destroyChildWindow() {
  if (!window_) return;
  // DestroyWindow sends messages before it returns. The link to this site is therefore cut first,
  // and the wrapper is freed only once the window is gone.
  window_->Detach();
  if (window_->GetHWND()) win::DestroyWindow(window_->GetHWND());
  window_.reset();
}

// The new view is referenced before the old one is released, so setting the same pointer again
// cannot drop its count to zero in between. The caller vouches through `extended` that the view
// really is an IViewObjectEx; nothing here checks it.
void CActiveXCtrl::SetViewObject(com::IViewObject* view, bool extended) {
  if (view) view->AddRef();
  if (viewObject_) viewObject_->Release();
  viewObject_ = view;
  viewObjectEx_ = view && extended;
}

// A plain cast that relies on the flag given to SetViewObject. No reference is added, so the
// result is borrowed and lasts only while the view is held.
com::IViewObjectEx* CActiveXCtrl::GetViewObjectEx() const {
  return viewObjectEx_ ? static_cast<com::IViewObjectEx*>(viewObject_) : nullptr;
}

// inPlaceObject_ holds either of two interfaces, and the downcast is valid only when it was
// obtained as the windowless one, which windowless_ records. The result is borrowed.
com::IOleInPlaceObjectWindowless* CActiveXCtrl::GetWindowlessObject() const {
  return windowless_ && inPlaceObject_ ? static_cast<com::IOleInPlaceObjectWindowless*>(inPlaceObject_) : nullptr;
}

com::HWND CActiveXCtrl::GetHostWindow() const {
  if (!owner_) return 0;
  if (windowlessHost_) {
    CWindowManagerUI* manager = owner_->GetManager();
    return manager ? manager->GetPaintWindow() : 0;
  }
  return window_ ? window_->GetHWND() : 0;
}

void CActiveXCtrl::CreateActiveXWnd() {
  if (window_ || !owner_ || !owner_->GetManager()) return;
  window_ = std::make_unique<CActiveXWnd>();
  const HWND window = window_->Init(this, owner_->GetManager()->GetPaintWindow());
  // Made visible; a control hidden before its object activated keeps it so.
  if (window && !owner_->IsVisible()) win::ShowWindow(window, win::SW_HIDE);
}

// ---- IUnknown

com::HRESULT CActiveXCtrl::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // Several bases derive from IUnknown, so each answer needs an explicit cast. IUnknown must give
  // the same pointer on every query, because COM compares objects by it; it shares the branch of
  // the in-place site interfaces, which form one inheritance chain.
  if (iid == com::IID_IOleClientSite)
    *out = static_cast<com::IOleClientSite*>(this);
  else if (iid == com::IID_IUnknown || iid == com::IID_IOleInPlaceSiteWindowless || iid == com::IID_IOleInPlaceSiteEx ||
           iid == com::IID_IOleInPlaceSite || iid == com::IID_IOleWindow)
    *out = static_cast<com::IOleInPlaceSiteWindowless*>(this);
  else if (iid == com::IID_IOleControlSite)
    *out = static_cast<com::IOleControlSite*>(this);
  else if (iid == com::IID_IObjectWithSite)
    *out = static_cast<com::IObjectWithSite*>(this);
  else if (iid == com::IID_IOleContainer || iid == com::IID_IParseDisplayName)
    *out = static_cast<com::IOleContainer*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

com::ULONG CActiveXCtrl::AddRef() { return ++refs_; }

com::ULONG CActiveXCtrl::Release() {
  // The count is copied to a local because `delete this` frees the member before the return.
  const com::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- IOleClientSite

com::HRESULT CActiveXCtrl::SaveObject() { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::GetMoniker(com::DWORD, com::DWORD, com::IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CActiveXCtrl::GetContainer(com::IOleContainer** container) {
  if (!container) return com::E_POINTER;
  *container = nullptr;
  // An outer site, when set, gets to name the container first. Its QueryInterface has already
  // added the caller's reference, whereas the fallback to this object must add one itself.
  if (site_ && com::SUCCEEDED(site_->QueryInterface(com::IID_IOleContainer, reinterpret_cast<void**>(container))) &&
      *container)
    return com::S_OK;
  *container = static_cast<com::IOleContainer*>(this);
  AddRef();
  return com::S_OK;
}

// Draws directly into the host window, outside any paint message. Without a view object nothing is
// drawn and the call still succeeds; without a host window it fails.
com::HRESULT CActiveXCtrl::ShowObject() {
  if (!owner_) return com::E_UNEXPECTED;
  const HWND host = GetHostWindow();
  HDC dc = host ? gdi::GetDC(host) : nullptr;
  if (!dc) return com::E_FAIL;
  if (viewObject_) {
    const com::RECTL bounds = owner_->objectRect();
    viewObject_->Draw(com::DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, &bounds, nullptr, 0);
  }
  gdi::ReleaseDC(host, dc);
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::OnShowWindow(com::BOOL) { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::RequestNewObjectLayout() { return com::E_NOTIMPL; }

// ---- IOleWindow

com::HRESULT CActiveXCtrl::GetWindow(com::HWND* window) {
  if (!window) return com::E_POINTER;
  *window = 0;
  if (!owner_) return com::E_UNEXPECTED;
  // An object may ask for its window before it activates, so the child window is made here if
  // there is no host yet.
  if (!GetHostWindow()) CreateActiveXWnd();
  *window = GetHostWindow();
  return *window ? com::S_OK : com::E_FAIL;
}

com::HRESULT CActiveXCtrl::ContextSensitiveHelp(com::BOOL) { return com::S_OK; }

// ---- IOleInPlaceSite

com::HRESULT CActiveXCtrl::CanInPlaceActivate() { return com::S_OK; }

// The older call carries no flags, and zero selects the windowed path.
com::HRESULT CActiveXCtrl::OnInPlaceActivate() { return OnInPlaceActivateEx(nullptr, 0); }

com::HRESULT CActiveXCtrl::OnUIActivate() {
  uiActivated_ = true;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::GetWindowContext(com::IOleInPlaceFrame** frame, com::IOleInPlaceUIWindow** document,
                                            com::RECT* position, com::RECT* clip, com::OLEINPLACEFRAMEINFO* frameInfo) {
  if (!frame || !document || !position || !clip || !frameInfo) return com::E_POINTER;
  *frame = nullptr;
  *document = nullptr;
  if (!owner_) return com::E_UNEXPECTED;
  // A windowless object is placed at the control's rectangle in the
  // window, a windowed one fills its child window.
  RECT r = owner_->objectRect();
  // Client coordinates start at the child's own corner, so a child 100 wide and 50 high gives
  // 0,0,100,50 wherever it sits in the parent.
  if (window_ && window_->GetHWND()) win::GetClientRect(window_->GetHWND(), &r);
  *position = r;
  *clip = r;
  *frame = new CActiveXFrameWnd(this);
  CWindowManagerUI* manager = owner_->GetManager();
  frameInfo->cb = sizeof(com::OLEINPLACEFRAMEINFO);
  frameInfo->fMDIApp = 0;
  frameInfo->hwndFrame = manager ? manager->GetPaintWindow() : 0;
  // The table is lent, not copied: the pointer is good only while this site keeps accelerators_
  // unchanged. The fixed count below needs it to hold at least one entry.
  frameInfo->haccel = accelerators_.data();
  frameInfo->cAccelEntries = 1;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::Scroll(com::SIZEL) { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::OnUIDeactivate(com::BOOL) {
  uiActivated_ = false;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::OnInPlaceDeactivate() { return OnInPlaceDeactivateEx(1); }

com::HRESULT CActiveXCtrl::DiscardUndoState() { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::DeactivateAndUndo() { return com::E_NOTIMPL; }

com::HRESULT CActiveXCtrl::OnPosRectChange(const com::RECT*) { return com::E_NOTIMPL; }

// ---- IOleInPlaceSiteEx

com::HRESULT CActiveXCtrl::OnInPlaceActivateEx(com::BOOL* noRedraw, com::DWORD flags) {
  if (noRedraw) *noRedraw = 0;
  if (!owner_ || !owner_->object_) return com::E_UNEXPECTED;
  com::OleLockRunning(owner_->object_, 1, 0);
  // Drops the pointer of an earlier activation, so that the null test further down speaks for this
  // one alone.
  releaseInPlaceObject();
  com::HRESULT hr = com::E_FAIL;
  if (flags & com::ACTIVATE_WINDOWLESS) {
    void* windowless = nullptr;
    hr = owner_->object_->QueryInterface(com::IID_IOleInPlaceObjectWindowless, &windowless);
    if (com::SUCCEEDED(hr) && windowless) {
      windowless_ = true;
      windowlessHost_ = true;
      inPlaceObject_ = static_cast<com::IOleInPlaceObjectWindowless*>(windowless);
      // A windowless object has no window procedure to receive input, so the owner is registered
      // to see the window's messages.
      if (CWindowManagerUI* manager = owner_->GetManager()) {
        // Once only, however often the object activates.
        manager->RemoveControlMessageFilter(owner_);
        manager->AddControlMessageFilter(owner_);
      }
    }
  }
  // Reached when windowless activation was not requested or the object lacks that interface. The
  // result of this second query replaces the first.
  if (!inPlaceObject_) {
    windowless_ = false;
    windowlessHost_ = false;
    CreateActiveXWnd();
    void* inPlace = nullptr;
    hr = owner_->object_->QueryInterface(com::IID_IOleInPlaceObject, &inPlace);
    if (com::SUCCEEDED(hr)) inPlaceObject_ = static_cast<com::IOleInPlaceObject*>(inPlace);
  }
  if (inPlaceObject_) {
    const RECT r = owner_->objectRect();
    inPlaceObject_->SetObjectRects(&r, &r);
  }
  inPlaceActive_ = com::SUCCEEDED(hr);
  return hr;
}

// The view and the owner stay, so the object can activate again later. A repeated call finds
// nothing left to release.
com::HRESULT CActiveXCtrl::OnInPlaceDeactivateEx(com::BOOL) {
  inPlaceActive_ = false;
  releaseInPlaceObject();
  destroyChildWindow();
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::RequestUIActivate() { return com::S_OK; }

// ---- IOleInPlaceSiteWindowless

com::HRESULT CActiveXCtrl::CanWindowlessActivate() { return com::S_OK; }

// Both answers are success codes, so a caller has to compare with S_OK rather than test SUCCEEDED.
com::HRESULT CActiveXCtrl::GetCapture() { return captured_ ? com::S_OK : com::S_FALSE; }

com::HRESULT CActiveXCtrl::SetCapture(com::BOOL capture) {
  if (!owner_) return com::E_UNEXPECTED;
  captured_ = capture != 0;
  if (captured_)
    win::SetCapture(GetHostWindow());
  else
    win::ReleaseCapture();
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::GetFocus() { return focused_ ? com::S_OK : com::S_FALSE; }

com::HRESULT CActiveXCtrl::SetFocus(com::BOOL focus) {
  if (!owner_) return com::E_UNEXPECTED;
  if (focus) owner_->SetFocus();
  // Written after the owner's call, so the flag ends at the requested value even if moving the
  // focus led back into OnFocus. A false argument changes the flag alone.
  focused_ = focus != 0;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::GetDC(const com::RECT*, com::DWORD flags, com::HDC* dc) {
  if (!dc) return com::E_POINTER;
  *dc = nullptr;
  if (!owner_) return com::E_UNEXPECTED;
  *dc = gdi::GetDC(GetHostWindow());
  if (!*dc) return com::E_FAIL;
  // The rectangle argument is ignored: the context covers the whole host window, and a requested
  // background fills the control's rectangle.
  if (flags & com::OLEDC_PAINTBKGND) {
    const RECT r = owner_->objectRect();
    gdi::HBRUSH brush = gdi::CreateSolidBrush(kWindowColour);
    gdi::FillRect(*dc, &r, brush);
    gdi::DeleteObject(brush);
  }
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::ReleaseDC(com::HDC dc) {
  if (!owner_) return com::E_UNEXPECTED;
  // The host is looked up again, not remembered, so a context must be returned before the way of
  // hosting changes.
  gdi::ReleaseDC(GetHostWindow(), dc);
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::InvalidateRect(const com::RECT* rect, com::BOOL erase) {
  if (!owner_) return com::E_UNEXPECTED;
  const HWND host = GetHostWindow();
  if (!host) return com::E_FAIL;
  // A null rectangle invalidates the entire host window, which a windowless object shares with the
  // other controls.
  return win::InvalidateRect(host, rect, erase != 0) ? com::S_OK : com::E_FAIL;
}

com::HRESULT CActiveXCtrl::InvalidateRgn(com::HRGN region, com::BOOL erase) {
  if (!owner_) return com::E_UNEXPECTED;
  const HWND host = GetHostWindow();
  if (!host) return com::E_FAIL;
  // The window stand-in keeps update regions as their bounding box.
  RECT box{};
  // An L-shaped region made of 0,0,100,20 and 0,0,20,100 therefore invalidates all of 0,0,100,100.
  // A null region skips this and means the whole window.
  if (region && gdi::GetRgnBox(region, &box) == 0) return com::E_FAIL;
  return win::InvalidateRect(host, region ? &box : nullptr, erase != 0) ? com::S_OK : com::E_FAIL;
}

com::HRESULT CActiveXCtrl::ScrollRect(int, int, const com::RECT*, const com::RECT*) { return com::S_OK; }

com::HRESULT CActiveXCtrl::AdjustRect(com::RECT*) { return com::S_OK; }

com::HRESULT CActiveXCtrl::OnDefWindowMessage(com::UINT message, com::WPARAM wParam, com::LPARAM lParam,
                                              com::LRESULT* result) {
  if (!result) return com::E_POINTER;
  *result = 0;
  if (!owner_) return com::E_UNEXPECTED;
  *result = win::DefWindowProcW(GetHostWindow(), message, wParam, lParam);
  return com::S_OK;
}

// ---- IOleControlSite

com::HRESULT CActiveXCtrl::OnControlInfoChanged() { return com::S_OK; }

com::HRESULT CActiveXCtrl::LockInPlaceActive(com::BOOL) { return com::S_OK; }

com::HRESULT CActiveXCtrl::GetExtendedControl(com::IDispatch** control) {
  if (!control) return com::E_POINTER;
  *control = nullptr;
  if (!owner_ || !owner_->object_) return com::E_UNEXPECTED;
  // Hands out the object's own IDispatch, with no wrapper adding container properties. The
  // reference belongs to the caller.
  return owner_->object_->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(control));
}

com::HRESULT CActiveXCtrl::TransformCoords(com::POINTL*, com::POINTF*, com::DWORD) { return com::S_OK; }

// S_FALSE tells the object that the container did not use the keystroke.
com::HRESULT CActiveXCtrl::TranslateAccelerator(com::MSG*, com::DWORD) { return com::S_FALSE; }

com::HRESULT CActiveXCtrl::OnFocus(com::BOOL gotFocus) {
  focused_ = gotFocus != 0;
  return com::S_OK;
}

com::HRESULT CActiveXCtrl::ShowPropertyFrame() { return com::E_NOTIMPL; }

// ---- IObjectWithSite

com::HRESULT CActiveXCtrl::SetSite(com::IUnknown* site) {
  // Referenced before the old site is released, so setting the same site twice keeps it alive.
  // Null clears it.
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

// ---- IOleContainer

com::HRESULT CActiveXCtrl::ParseDisplayName(com::IBindCtx*, char16_t*, com::ULONG*, com::IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT CActiveXCtrl::EnumObjects(com::DWORD, com::IEnumUnknown** objects) {
  if (!objects) return com::E_POINTER;
  *objects = nullptr;
  if (!owner_) return com::E_UNEXPECTED;
  *objects = new CActiveXEnum(owner_->object_);
  return com::S_OK;
}

// Only the flag changes; a lock adds no reference to this site.
com::HRESULT CActiveXCtrl::LockContainer(com::BOOL lock) {
  locked_ = lock != 0;
  return com::S_OK;
}

}  // namespace UiLib
