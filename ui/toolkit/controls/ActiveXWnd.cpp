/*
 * Turns a child window's focus, mouse and paint messages into calls on the hosted object. Init
 * ties the window to a site; from then on HandleMessage reaches the object through the site's
 * owner, and DoVerb activates it when focus or a click arrives. Messages that are not answered
 * here go on to the base window class, as do all of them once the site is detached.
 */
#include "ui/toolkit/controls/ActiveXWnd.h"

#include "platform/com/OleInterfaces.h"
#include "platform/gdi/WindowPaint.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "ui/toolkit/controls/ActiveXCtrl.h"
#include "ui/toolkit/controls/ActiveXUI.h"

namespace UiLib {

namespace com = platform::com;
namespace win = platform::window;

HWND CActiveXWnd::Init(CActiveXCtrl* site, HWND parent) {
  site_ = site;
  return Create(parent, u"UIActiveX", win::WS_CHILD | win::WS_VISIBLE | win::WS_CLIPSIBLINGS | win::WS_CLIPCHILDREN, 0,
                0, 0, 0, 0);
}

const char16_t* CActiveXWnd::GetWindowClassName() const { return u"ActiveXWnd"; }

// GetControl and QueryInterface each hand over a reference, so both are released after the verb
// has run. With no site, no owner or no object yet the verb is dropped silently.
void CActiveXWnd::DoVerb(com::LONG verb) {
  CActiveXUI* owner = site_ ? site_->GetOwner() : nullptr;
  if (!owner) return;
  com::IOleObject* object = nullptr;
  if (com::FAILED(owner->GetControl(com::IID_IOleObject, reinterpret_cast<void**>(&object))) || !object) return;
  com::IOleClientSite* clientSite = nullptr;
  site_->QueryInterface(com::IID_IOleClientSite, reinterpret_cast<void**>(&clientSite));
  const CUIRect& pos = owner->GetPos();
  const com::RECT r{pos.left, pos.top, pos.right, pos.bottom};
  object->DoVerb(verb, nullptr, clientSite, 0, window_, &r);
  if (clientSite) clientSite->Release();
  object->Release();
}

LRESULT CActiveXWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!site_) return CWindowWnd::HandleMessage(message, wParam, lParam);
  switch (message) {
    case win::WM_SETFOCUS:
      site_->SetFocusedFlag(true);
      if (!site_->IsUIActivated()) DoVerb(com::OLEIVERB_UIACTIVATE);
      break;
    case win::WM_KILLFOCUS: site_->SetFocusedFlag(false); break;
    case win::WM_PAINT: {
      // The object draws into its own window; only the update region is
      // taken.
      platform::gdi::PAINTSTRUCT paint{};
      // The pair marks the update region as painted; without it the system would keep sending
      // WM_PAINT.
      platform::gdi::BeginPaint(window_, &paint);
      platform::gdi::EndPaint(window_, &paint);
      return 1;
    }
    case win::WM_ERASEBKGND:
      if (site_->GetViewObject()) return 1;
      break;
    case win::WM_MOUSEACTIVATE: {
      CActiveXUI* owner = site_->GetOwner();
      com::IOleObject* object = nullptr;
      if (owner) owner->GetControl(com::IID_IOleObject, reinterpret_cast<void**>(&object));
      // Nothing to activate, so the default handling is skipped too, as it is below for an object
      // that refuses UI activation by a click.
      if (!object) return 0;
      com::DWORD misc = 0;
      object->GetMiscStatus(com::DVASPECT_CONTENT, &misc);
      object->Release();
      if (misc & com::OLEMISC_NOUIACTIVATE) return 0;
      if (!site_->IsInPlaceActive()) DoVerb(com::OLEIVERB_INPLACEACTIVATE);
      break;
    }
    case win::WM_MOUSEWHEEL:
      // Swallowed: the default handling would hand it to the parent, which
      // would scroll the layout under the object.
      return 0;
    default: break;
  }
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

}  // namespace UiLib
