/*
 * Hosts a COM control as an element of the toolkit's layout. CreateControl only records the class
 * when creation is delayed; DoCreateControl then runs from SetPos or when the delay is switched
 * off. It builds the object, gives it a CActiveXCtrl site, finds its view and activates it in
 * place. After that, a windowless object is painted by DoPaint and fed by MessageHandler, while a
 * windowed one has a child window that follows position and visibility. ReleaseControl undoes all
 * this in a fixed order and must run before another object is made.
 */
#include "ui/toolkit/controls/ActiveXUI.h"

#include <string>

#include "platform/com/PersistInterfaces.h"
#include "platform/gdi/Gdi.h"
#include "platform/module/Module.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "support/TextConv.h"
#include "ui/toolkit/controls/ActiveXCtrl.h"
#include "ui/toolkit/controls/ActiveXModules.h"
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/HiMetric.h"
#include "ui/toolkit/manager/MessageRanges.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {

namespace com = platform::com;
namespace win = platform::window;
namespace gdi = platform::gdi;

namespace {

constexpr size_t kMaxClassText = 99;
constexpr char16_t kHostName[] = u"UIActiveX";
constexpr UINT kHelpMessage = 0x0053;

// A size in pixels as HIMETRIC at the screen's density (the standard
// density when the screen tells none).
com::SIZEL pixelToHiMetric(int cx, int cy) {
  gdi::HDC screen = gdi::GetDC(0);
  const int dpiX = screen ? gdi::GetDeviceCaps(screen, gdi::LOGPIXELSX) : CDPI::kBaseDpi;
  const int dpiY = screen ? gdi::GetDeviceCaps(screen, gdi::LOGPIXELSY) : CDPI::kBaseDpi;
  if (screen) gdi::ReleaseDC(0, screen);
  // One inch is 2540 HIMETRIC units, so 96 pixels at 96 dpi come to 2540. A reported density of
  // zero or less also falls back to the base.
  return com::SIZEL{PixelsToHiMetric(cx, dpiX > 0 ? dpiX : CDPI::kBaseDpi),
                    PixelsToHiMetric(cy, dpiY > 0 ? dpiY : CDPI::kBaseDpi)};
}

// Returns a reference the caller must release, or null if the object lacks the interface. The cast
// goes through void*, so iid must be the id of T itself; a mismatch would compile and call through
// the wrong table.
template <typename T>
T* query(com::IUnknown* object, com::REFIID iid) {
  void* out = nullptr;
  if (com::FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

}  // namespace

CActiveXUI::CActiveXUI() = default;

CActiveXUI::~CActiveXUI() { ReleaseControl(); }

const char16_t* CActiveXUI::GetClass() const { return u"ActiveXUI"; }

void* CActiveXUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ActiveX")) return this;
  return CControlUI::GetInterface(name);
}

bool CActiveXUI::CreateControl(const com::GUID& clsid) {
  // A null class is refused before anything changes, so the present object and class stay as they
  // are.
  if (clsid == com::GUID_NULL) return false;
  // created_ records that creation was attempted for clsid_. Clearing it lets the next SetPos
  // create the object when creation is delayed; until then an earlier object stays in use.
  created_ = false;
  clsid_ = clsid;
  if (!delayCreate_) DoCreateControl();
  return true;
}

bool CActiveXUI::CreateControl(const char16_t* text) {
  std::u16string value(text ? text : u"");
  if (value.size() > kMaxClassText) value.resize(kMaxClassText);
  com::GUID clsid = com::GUID_NULL;
  // Text that opens with a brace is read as a class id, anything else as a ProgID. If neither
  // lookup fills clsid it is still GUID_NULL, which the other overload refuses.
  if (!value.empty() && value[0] == u'{')
    com::CLSIDFromString(value, &clsid);
  else
    com::CLSIDFromProgID(value, &clsid);
  return CreateControl(clsid);
}

void CActiveXUI::SetDelayCreate(bool delay) {
  if (delay == delayCreate_) return;
  delayCreate_ = delay;
  // Catches up on a class that was named while the delay was on and that no SetPos has created
  // yet.
  if (!delay && !created_ && !(clsid_ == com::GUID_NULL)) DoCreateControl();
}

com::HRESULT CActiveXUI::GetControl(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!object_) return com::E_PENDING;
  return object_->QueryInterface(iid, out);
}

HWND CActiveXUI::GetHostWindow() const {
  if (const HWND host = site_ ? site_->GetHostWindow() : 0) return host;
  return manager_ ? manager_->GetPaintWindow() : 0;
}

// Zero for a windowless object, whose host window is the manager's own: without this check SetPos
// and SetVisible would move or hide the whole window.
HWND CActiveXUI::childWindow() const { return site_ && !site_->IsWindowless() ? site_->GetHostWindow() : 0; }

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

RECT CActiveXUI::objectRect() const {
  // An item at (10, 20, 110, 70) gives exactly that for a windowless object, but (0, 0, 100, 50)
  // for a windowed one.
  RECT r{item_.left, item_.top, item_.right, item_.bottom};
  // A windowed object lives in its own child window, at that window's origin.
  if (site_ && !site_->IsWindowless()) r = RECT{0, 0, item_.right - item_.left, item_.bottom - item_.top};
  return r;
}

void CActiveXUI::SetPos(RECT rect) {
  CControlUI::SetPos(rect);
  // An attempt that failed also counts as created, so a class that can't be made is not tried
  // again at every layout pass.
  if (!created_) DoCreateControl();
  if (!object_ || !site_) return;
  // The extent is in HIMETRIC, while the in-place rectangles and the child window below use
  // pixels.
  com::SIZEL extent = pixelToHiMetric(item_.right - item_.left, item_.bottom - item_.top);
  object_->SetExtent(com::DVASPECT_CONTENT, &extent);
  if (com::IOleInPlaceObject* inPlace = site_->GetInPlaceObject()) {
    const RECT r = objectRect();
    inPlace->SetObjectRects(&r, &r);
  }
  if (const HWND child = childWindow())
    win::MoveWindow(child, item_.left, item_.top, item_.right - item_.left, item_.bottom - item_.top, true);
}

void CActiveXUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // IsVisible() is asked after the base class has updated, so the child window follows the
  // control's resulting state and not just the argument.
  if (const HWND child = childWindow()) win::ShowWindow(child, IsVisible() ? win::SW_SHOW : win::SW_HIDE);
}

void CActiveXUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  if (const HWND child = childWindow()) win::ShowWindow(child, IsVisible() ? win::SW_SHOW : win::SW_HIDE);
}

void CActiveXUI::DoPaint(HDC dc, const RECT& paint) {
  if (rects::empty(rects::intersection(paint, RECT{item_.left, item_.top, item_.right, item_.bottom}))) return;
  // A windowed object paints in its own child window, so only a windowless one with a view is
  // drawn here.
  if (!site_ || !site_->IsWindowless() || !site_->GetViewObject()) return;
  const com::RECTL bounds{item_.left, item_.top, item_.right, item_.bottom};
  site_->GetViewObject()->Draw(com::DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, &bounds, nullptr, 0);
}

// Forwards a message to a windowless, in-place active object. Leaving early returns 0 with handled
// untouched; handled is written only when the object answers S_OK.
LRESULT CActiveXUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (!site_ || !site_->IsInPlaceActive()) return 0;
  com::IOleInPlaceObjectWindowless* object = site_->GetWindowlessObject();
  if (!object) return 0;
  const bool mouse = messages::isMouse(message);
  bool passHandled = false;
  if (mouse || message == win::WM_SETCURSOR) {
    if (mouse && !IsMouseEnabled()) return 0;
    // With the capture held, the object gets mouse messages wherever the pointer is, so a drag may
    // leave its bounds. Otherwise the view must report a hit at the point.
    if (!site_->IsCaptured()) {
      com::IViewObjectEx* view = site_->GetViewObjectEx();
      if (!view) return 0;
      // WM_SETCURSOR carries no point: the cursor's is the one that counts.
      POINT p{};
      if (message == win::WM_SETCURSOR) {
        win::GetCursorPos(&p);
        win::ScreenToClient(manager_ ? manager_->GetPaintWindow() : 0, &p);
      } else {
        // The casts to int16_t keep the sign: a low word of 0xFFF6 becomes -10, not 65526.
        p = POINT{int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)};
      }
      const com::RECT bounds{item_.left, item_.top, item_.right, item_.bottom};
      com::DWORD hit = com::HITRESULT_OUTSIDE;
      view->QueryHitPoint(com::DVASPECT_CONTENT, &bounds, com::POINT{p.x, p.y}, 0, &hit);
      if (hit != com::HITRESULT_HIT) return 0;
    }
    passHandled = message != win::WM_SETCURSOR;
  } else if (message == kHelpMessage || message == win::WM_CONTEXTMENU) {
    passHandled = false;
  } else if (messages::isKey(message)) {
    if (!IsFocused()) return 0;
    passHandled = true;
  } else {
    return 0;
  }
  LRESULT result = 0;
  if (object->OnWindowMessage(message, wParam, lParam, &result) == com::S_OK) handled = passHandled;
  return result;
}

// Tries the named module first and falls back to the registered class if loading, the entry point
// or creation fails. On success the caller owns one reference, and module_ is set only if the
// module made the object.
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
    // Nothing of the module is alive (the factory is released): it may go.
    if (module) releaseActiveXModule(module, true);
  }
  void* made = nullptr;
  const com::HRESULT hr = com::CoCreateInstance(clsid_, nullptr, com::CLSCTX_ALL, com::IID_IOleControl, &made);
  if (com::FAILED(hr) || !made) return com::FAILED(hr) ? hr : com::E_FAIL;
  *object = static_cast<com::IUnknown*>(made);
  return com::S_OK;
}

bool CActiveXUI::DoCreateControl() {
  ReleaseControl();
  // Set before the attempt, so it holds for a failure too.
  created_ = true;
  com::IUnknown* first = nullptr;
  if (com::FAILED(createObject(&first))) return false;
  // The two creation paths return different interfaces, so IOleObject is asked for here. object_
  // then holds its own reference and the first can go.
  object_ = query<com::IOleObject>(first, com::IID_IOleObject);
  first->Release();
  if (!object_) {
    ReleaseControl();
    return false;
  }
  site_ = new CActiveXCtrl(this);
  com::DWORD misc = 0;
  object_->GetMiscStatus(com::DVASPECT_CONTENT, &misc);
  com::IOleClientSite* clientSite = nullptr;
  // This is a second reference on the site, released at the end; the one from new belongs to
  // site_.
  site_->QueryInterface(com::IID_IOleClientSite, reinterpret_cast<void**>(&clientSite));
  // Some objects need the site's ambient properties while they initialise and say so with this
  // flag. They get the site before InitNew, the others after it.
  const bool siteFirst = misc & com::OLEMISC_SETCLIENTSITEFIRST;
  if (siteFirst) object_->SetClientSite(clientSite);
  com::HRESULT hr = com::S_OK;
  if (auto* persist = query<com::IPersistStreamInit>(object_, com::IID_IPersistStreamInit)) {
    hr = persist->InitNew();
    persist->Release();
  }
  if (com::SUCCEEDED(hr)) {
    if (!siteFirst) object_->SetClientSite(clientSite);
    void* view = nullptr;
    bool extended = true;
    // Tries the richest view interface first. The later two also derive from IViewObject, which
    // makes the cast below valid, and extended tells the site whether hit testing is available.
    hr = object_->QueryInterface(com::IID_IViewObjectEx, &view);
    if (com::FAILED(hr) || !view) {
      extended = false;
      hr = object_->QueryInterface(com::IID_IViewObject2, &view);
    }
    if (com::FAILED(hr) || !view) hr = object_->QueryInterface(com::IID_IViewObject, &view);
    if (com::SUCCEEDED(hr) && view) {
      auto* viewObject = static_cast<com::IViewObject*>(view);
      site_->SetViewObject(viewObject, extended);
      viewObject->Release();
    }
    object_->SetHostNames(kHostName, nullptr);
    // Sent once object_ and its view are set but before activation, so GetControl already works
    // for a listener.
    if (manager_) manager_->SendNotify(this, u"showactivex");
    if (!(misc & com::OLEMISC_INVISIBLEATRUNTIME)) {
      const com::RECT r{item_.left, item_.top, item_.right, item_.bottom};
      hr = object_->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0,
                           manager_ ? manager_->GetPaintWindow() : 0, &r);
    }
    if (auto* withSite = query<com::IObjectWithSite>(object_, com::IID_IObjectWithSite)) {
      withSite->SetSite(static_cast<com::IOleClientSite*>(site_));
      withSite->Release();
    }
  }
  clientSite->Release();
  return com::SUCCEEDED(hr);
}

// Works from any partly built state, since each step checks its pointer; a failed creation, a new
// class and the destructor all rely on that.
void CActiveXUI::ReleaseControl() {
  com::ULONG objectLeft = 0;
  if (object_) {
    if (auto* withSite = query<com::IObjectWithSite>(object_, com::IID_IObjectWithSite)) {
      withSite->SetSite(nullptr);
      withSite->Release();
    }
    // Close comes while the client site is still set, because the object may call its site as it
    // shuts down.
    object_->Close(com::OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
  }
  if (site_) {
    // The site lets go of the view and in-place objects first, so that the
    // host's own release below is the object's last unless something else
    // still holds it.
    site_->Detach();
  }
  if (object_) {
    // The count left tells the module code below whether this was the object's last reference.
    objectLeft = object_->Release();
    object_ = nullptr;
  }
  if (site_) {
    // Drops only the host's reference. An object that outlives this call may still hold the site,
    // which Detach has cut off from this control.
    static_cast<com::IOleClientSite*>(site_)->Release();
    site_ = nullptr;
  }
  if (manager_) manager_->RemoveControlMessageFilter(this);
  // The object's code lives in the module: it goes only when the module
  // answers that nothing of it is alive. Releasing it also retries the
  // modules kept earlier.
  if (module_) {
    releaseActiveXModule(module_, objectLeft == 0);
    module_ = nullptr;
  } else {
    freeUnusedActiveXModules();
  }
}

// Lets a caller retry the waiting modules without releasing a control, for those that were still
// in use at the last release.
void CActiveXUI::FreeUnusedModules() { freeUnusedActiveXModules(); }

}  // namespace UiLib
