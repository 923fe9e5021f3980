// The fake ActiveX module. Both controls are one class: the windowless one
// activates windowless through IOleInPlaceSiteWindowless and answers the
// windowless in-place interface; the windowed one activates through the
// plain in-place site and puts a child window of its own in the window the
// site gives it. Every call is recorded; every reference is counted.
#include "tools/fake_activex/FakeActiveX.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ContainerInterfaces.h"
#include "platform/com/OleControlInterfaces.h"
#include "platform/com/OleInPlaceInterfaces.h"
#include "platform/com/OleInterfaces.h"
#include "platform/com/PersistInterfaces.h"
#include "platform/com/ViewObjectInterfaces.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"

// Serves two COM controls from a loadable module and keeps a trace of how a host treats them.
// DllGetClassObject makes a factory, the factory makes a control, and the host then sites,
// activates, draws and closes that control through its interfaces. On the way, controls and
// factories write to one shared state: a list of call texts, reference and window counters, and
// the latest child window. The exported FakeActiveX functions read that state back, while the same
// call texts can also go to a log file that outlives the module.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fake_activex {
namespace {

namespace com = platform::com;
namespace win = platform::window;

// The lock guards calls, counts and childWindow. It is not recursive, so record and adjust must
// not be called while it is held.
struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  Counts counts{};
  uint32_t childWindow = 0;
  bool classRegistered = false;
};

State& state() {
  static State s;
  return s;
}

// Writes nothing unless FAKE_ACTIVEX_LOG names a file that can be opened. Opening for append and
// closing again on each call hands every line to the system at once, so earlier lines survive a
// later crash of the process.
void logLine(const std::string& line) {
  if (const char* path = std::getenv("FAKE_ACTIVEX_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
}

void record(const std::string& line) {
  State& s = state();
  {
    // The inner scope drops the lock before logLine, so file output doesn't hold up other threads
    // that need the state.
    std::lock_guard guard(s.lock);
    s.calls.push_back(line);
  }
  logLine(line);
}

// Takes the counter as a pointer to member, so one locked function serves them all:
// adjust(&Counts::hostRefs, -1) lowers hostRefs by one.
void adjust(int32_t Counts::*field, int delta) {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.counts.*field += delta;
}

// Gives the edges as left,top,right,bottom, not a width and height.
std::string rectText(const com::RECT* r) {
  if (!r) return "null";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

std::string utf8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

// Only the wheel message is recorded; every message, the wheel included, still gets the default
// handling.
win::LRESULT childProcedure(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == win::WM_MOUSEWHEEL) record("window WM_MOUSEWHEEL");
  return win::DefWindowProcW(window, message, wParam, lParam);
}

// Goes with the module: a window class whose procedure is about to vanish
// must not stay registered. Made before the state, so it runs after the
// state is gone: it keeps only the log line.
struct Unloader {
  ~Unloader() {
    if (registered) win::UnregisterClassW(kChildWindowClass, nullptr);
    // Uses logLine rather than record, because record would append to a list that is already
    // destroyed at this point.
    logLine("unload");
  }
  bool registered = false;
} unloader;

// Runs on each windowed activation but registers once. After a failed registration the flag stays
// false, so the next activation tries again.
void registerChildClass() {
  State& s = state();
  if (s.classRegistered) return;
  win::WNDCLASSW c{};
  c.lpfnWndProc = childProcedure;
  c.lpszClassName = kChildWindowClass;
  s.classRegistered = win::RegisterClassW(&c) != 0;
  // Copied here because the destructor of unloader can no longer read the state.
  unloader.registered = s.classRegistered;
}

// A reference the control holds on one of its host's objects.
template <typename T>
void hold(T*& slot, T* value) {
  // The new reference is taken before the old one is dropped, so storing the object already in the
  // slot can't release it to zero in between. Passing null only empties the slot. Replacing one
  // object by another leaves hostRefs unchanged: +1, then -1.
  if (value) {
    value->AddRef();
    adjust(&Counts::hostRefs, 1);
  }
  if (slot) {
    slot->Release();
    adjust(&Counts::hostRefs, -1);
  }
  slot = value;
}

// Lives by its own reference count, one count for all its interfaces. It is active in place
// exactly while inPlaceSite_ is set; activate and InPlaceDeactivate are the two methods that
// change that.
class FakeControl final : public com::IOleObject,
                          public com::IOleControl,
                          public com::IOleInPlaceObjectWindowless,
                          public com::IViewObjectEx,
                          public com::IPersistStreamInit,
                          public com::IObjectWithSite {
 public:
  explicit FakeControl(bool windowless) : windowless_(windowless), kind_(windowless ? "windowless " : "windowed ") {
    // The creator's reference is already in refs_, which starts at 1, so objectRefs has to rise
    // here without an AddRef.
    adjust(&Counts::objects, 1);
    adjust(&Counts::objectRefs, 1);
  }

  // IUnknown
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the IOleObject base every time, since COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object. The windowless in-place
    // interface is offered by the windowless control alone; the windowed one answers E_NOINTERFACE
    // for it.
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject)
      *out = static_cast<com::IOleObject*>(this);
    else if (iid == com::IID_IOleControl)
      *out = static_cast<com::IOleControl*>(this);
    else if (iid == com::IID_IOleInPlaceObject || iid == com::IID_IOleWindow ||
             (windowless_ && iid == com::IID_IOleInPlaceObjectWindowless))
      *out = static_cast<com::IOleInPlaceObjectWindowless*>(this);
    else if (iid == com::IID_IViewObject || iid == com::IID_IViewObject2 || iid == com::IID_IViewObjectEx)
      *out = static_cast<com::IViewObjectEx*>(this);
    else if (iid == com::IID_IPersist || iid == com::IID_IPersistStreamInit)
      *out = static_cast<com::IPersistStreamInit*>(this);
    else if (iid == com::IID_IObjectWithSite)
      *out = static_cast<com::IObjectWithSite*>(this);
    else
      return com::E_NOINTERFACE;
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override {
    adjust(&Counts::objectRefs, 1);
    return ++refs_;
  }
  com::ULONG Release() override {
    adjust(&Counts::objectRefs, -1);
    const com::ULONG left = --refs_;
    if (left == 0) {
      // Recorded before the delete because kind_ is a member. The count left is held in a local,
      // so it can still be returned afterwards.
      record(kind_ + "Release 0");
      delete this;
    }
    return left;
  }

  // IOleObject
  com::HRESULT SetClientSite(com::IOleClientSite* site) override {
    record(kind_ + "SetClientSite " + (site ? "site" : "null"));
    // A null site drops the reference held so far, which is how a host gets its client site
    // released.
    hold(clientSite_, site);
    return com::S_OK;
  }
  com::HRESULT GetClientSite(com::IOleClientSite** site) override {
    if (!site) return com::E_POINTER;
    *site = clientSite_;
    // This reference belongs to the caller, who must release it; hostRefs doesn't include it.
    // Without a site the caller gets null and still S_OK.
    if (clientSite_) clientSite_->AddRef();
    return com::S_OK;
  }
  com::HRESULT SetHostNames(com::LPCOLESTR app, com::LPCOLESTR) override {
    record(kind_ + "SetHostNames " + utf8(app));
    return com::S_OK;
  }
  com::HRESULT Close(com::DWORD option) override {
    record(kind_ + "Close " + std::to_string(option));
    // Closing also ends in-place activity, and does nothing more if the control isn't active. The
    // client site is kept until SetClientSite replaces it.
    InPlaceDeactivate();
    return com::S_OK;
  }
  com::HRESULT SetMoniker(com::DWORD, com::IMoniker*) override { return com::E_NOTIMPL; }
  com::HRESULT GetMoniker(com::DWORD, com::DWORD, com::IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return com::E_NOTIMPL;
  }
  com::HRESULT InitFromData(com::IDataObject*, com::BOOL, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT GetClipboardData(com::DWORD, com::IDataObject**) override { return com::E_NOTIMPL; }
  // A site passed with the verb takes precedence over the stored client site. The position is only
  // recorded; it doesn't change rect_, which SetObjectRects sets.
  com::HRESULT DoVerb(com::LONG verb, com::MSG*, com::IOleClientSite* site, com::LONG, com::HWND parent,
                      const com::RECT* position) override {
    record(kind_ + "DoVerb " + std::to_string(verb) + " " + rectText(position) +
           " parent=" + (parent ? "window" : "none"));
    if (verb == com::OLEIVERB_INPLACEACTIVATE) return activate(site ? site : clientSite_);
    if (verb == com::OLEIVERB_UIACTIVATE) {
      // The result isn't returned. If activation fails, inPlaceSite_ stays null and OnUIActivate
      // is not called, though the verb still answers S_OK.
      if (!inPlaceSite_) activate(site ? site : clientSite_);
      if (inPlaceSite_) inPlaceSite_->OnUIActivate();
      return com::S_OK;
    }
    return com::E_NOTIMPL;
  }
  com::HRESULT EnumVerbs(com::IEnumOLEVERB**) override { return com::E_NOTIMPL; }
  com::HRESULT Update() override { return com::S_OK; }
  com::HRESULT IsUpToDate() override { return com::S_OK; }
  com::HRESULT GetUserClassID(com::GUID* clsid) override { return GetClassID(clsid); }
  com::HRESULT GetUserType(com::DWORD, char16_t**) override { return com::E_NOTIMPL; }
  com::HRESULT SetExtent(com::DWORD aspect, com::SIZEL* size) override {
    // The size is recorded and not stored; GetExtent stays unimplemented.
    record(kind_ + "SetExtent " + std::to_string(aspect) + " " +
           (size ? std::to_string(size->cx) + "," + std::to_string(size->cy) : std::string("null")));
    return com::S_OK;
  }
  com::HRESULT GetExtent(com::DWORD, com::SIZEL*) override { return com::E_NOTIMPL; }
  com::HRESULT Advise(com::IAdviseSink*, com::DWORD*) override { return com::E_NOTIMPL; }
  com::HRESULT Unadvise(com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT EnumAdvise(com::IEnumSTATDATA**) override { return com::E_NOTIMPL; }
  com::HRESULT GetMiscStatus(com::DWORD, com::DWORD* status) override {
    if (!status) return com::E_POINTER;
    // The windowless control wants its site before it starts fresh.
    *status = windowless_ ? com::OLEMISC_SETCLIENTSITEFIRST : 0;
    return com::S_OK;
  }
  com::HRESULT SetColorScheme(com::LOGPALETTE*) override { return com::E_NOTIMPL; }

  // IOleControl
  com::HRESULT GetControlInfo(com::CONTROLINFO*) override { return com::E_NOTIMPL; }
  com::HRESULT OnMnemonic(com::MSG*) override { return com::E_NOTIMPL; }
  com::HRESULT OnAmbientPropertyChange(com::DISPID) override { return com::S_OK; }
  com::HRESULT FreezeEvents(com::BOOL) override { return com::S_OK; }

  // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless
  com::HRESULT GetWindow(com::HWND* window) override {
    if (!window) return com::E_POINTER;
    *window = child_;
    return child_ ? com::S_OK : com::E_FAIL;
  }
  com::HRESULT ContextSensitiveHelp(com::BOOL) override { return com::S_OK; }
  com::HRESULT InPlaceDeactivate() override {
    // An inactive control returns here, so a second deactivation adds no record and doesn't call
    // the site again.
    if (!inPlaceSite_) return com::S_OK;
    record(kind_ + "InPlaceDeactivate");
    // The child window goes before the site is told, and the site's reference goes last because
    // the call between them still needs it.
    destroyChild();
    inPlaceSite_->OnInPlaceDeactivate();
    // The cast is needed for template deduction: a bare nullptr has no pointee type from which
    // hold could work out T.
    hold(inPlaceSite_, static_cast<com::IOleInPlaceSite*>(nullptr));
    return com::S_OK;
  }
  com::HRESULT UIDeactivate() override { return com::S_OK; }
  com::HRESULT SetObjectRects(const com::RECT* position, const com::RECT*) override {
    record(kind_ + "SetObjectRects " + rectText(position));
    // A null position keeps the last rectangle. Edges become a size for the window: 10,20,110,70
    // moves it to 10,20 with width 100 and height 50.
    if (position) rect_ = *position;
    if (child_)
      win::MoveWindow(child_, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, true);
    return com::S_OK;
  }
  com::HRESULT ReactivateAndUndo() override { return com::E_NOTIMPL; }
  com::HRESULT OnWindowMessage(com::UINT message, com::WPARAM, com::LPARAM lParam, com::LRESULT* result) override {
    char text[64];
    // Each half of lParam is read as a signed 16-bit number, so coordinates left of or above the
    // origin stay negative: 0x0014FFF6 is recorded as -10,20.
    std::snprintf(text, sizeof text, "OnWindowMessage 0x%04X %d,%d", unsigned(message), int(int16_t(lParam & 0xFFFF)),
                  int(int16_t((lParam >> 16) & 0xFFFF)));
    record(kind_ + text);
    if (result) *result = 0;
    return com::S_OK;
  }
  com::HRESULT GetDropTarget(com::IDropTarget** target) override {
    if (target) *target = nullptr;
    return com::E_NOTIMPL;
  }

  // IViewObject, IViewObject2, IViewObjectEx
  com::HRESULT Draw(com::DWORD aspect, com::LONG, void*, com::DVTARGETDEVICE*, com::HDC, com::HDC dc,
                    const com::RECTL* bounds, const com::RECTL*, com::ContinueDrawFn, com::ULONG_PTR) override {
    // Nothing is painted; the record notes the aspect, the bounds and whether a device context was
    // given.
    record(kind_ + "Draw " + std::to_string(aspect) + " " + rectText(bounds) + (dc ? " dc" : " nodc"));
    return com::S_OK;
  }
  com::HRESULT GetColorSet(com::DWORD, com::LONG, void*, com::DVTARGETDEVICE*, com::HDC, com::LOGPALETTE**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Freeze(com::DWORD, com::LONG, void*, com::DWORD*) override { return com::E_NOTIMPL; }
  com::HRESULT Unfreeze(com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT SetAdvise(com::DWORD, com::DWORD, com::IAdviseSink*) override { return com::S_OK; }
  com::HRESULT GetAdvise(com::DWORD*, com::DWORD*, com::IAdviseSink**) override { return com::E_NOTIMPL; }
  com::HRESULT GetExtent(com::DWORD, com::LONG, com::DVTARGETDEVICE*, com::SIZEL*) override { return com::E_NOTIMPL; }
  com::HRESULT GetRect(com::DWORD, com::RECTL*) override { return com::E_NOTIMPL; }
  com::HRESULT GetViewStatus(com::DWORD* status) override {
    if (status) *status = 0;
    return com::S_OK;
  }
  com::HRESULT QueryHitPoint(com::DWORD, const com::RECT* bounds, com::POINT p, com::LONG, com::DWORD* hit) override {
    if (!bounds || !hit) return com::E_POINTER;
    // Only the left half counts as a hit, so a host's hit testing can be told apart from a plain
    // bounds check. Right and bottom edges are excluded: with bounds 10,0,110,50 the middle is 60,
    // so x=59 hits and x=60 is outside, as is y=50. Both answers return S_OK.
    const int middle = bounds->left + (bounds->right - bounds->left) / 2;
    *hit = p.x >= bounds->left && p.x < middle && p.y >= bounds->top && p.y < bounds->bottom ? com::HITRESULT_HIT
                                                                                             : com::HITRESULT_OUTSIDE;
    return com::S_OK;
  }
  com::HRESULT QueryHitRect(com::DWORD, const com::RECT*, const com::RECT*, com::LONG, com::DWORD*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetNaturalExtent(com::DWORD, com::LONG, com::DVTARGETDEVICE*, com::HDC, com::DVEXTENTINFO*,
                                com::SIZEL*) override {
    return com::E_NOTIMPL;
  }

  // IPersist, IPersistStreamInit
  com::HRESULT GetClassID(com::GUID* clsid) override {
    if (!clsid) return com::E_POINTER;
    *clsid = windowless_ ? kWindowlessClass : kWindowedClass;
    return com::S_OK;
  }
  com::HRESULT IsDirty() override { return com::S_FALSE; }
  com::HRESULT Load(com::IStream*) override { return com::E_NOTIMPL; }
  com::HRESULT Save(com::IStream*, com::BOOL) override { return com::E_NOTIMPL; }
  com::HRESULT GetSizeMax(uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT InitNew() override {
    // Noting whether the client site is already there shows if the host followed the site-first
    // flag that GetMiscStatus reports for the windowless control.
    record(kind_ + "InitNew" + (clientSite_ ? " site" : " nosite"));
    return com::S_OK;
  }

  // IObjectWithSite
  com::HRESULT SetSite(com::IUnknown* site) override {
    record(kind_ + "SetSite " + (site ? "site" : "null"));
    // Held apart from the client site: setting or clearing one leaves the other alone, and each
    // counts in hostRefs.
    hold(site_, site);
    return com::S_OK;
  }
  com::HRESULT GetSite(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // A successful QueryInterface gives the caller a reference of its own. With no site set the
    // answer is E_FAIL and a null pointer.
    return site_ ? site_->QueryInterface(iid, out) : com::E_FAIL;
  }

 private:
  ~FakeControl() {
    destroyChild();
    adjust(&Counts::objects, -1);
    Counts c{};
    {
      // Copies the counters under the lock and writes the line after releasing it. This control is
      // already taken off objects, so the last one to go logs objects=0.
      std::lock_guard guard(state().lock);
      c = state().counts;
    }
    logLine("counts objects=" + std::to_string(c.objects) + " objectRefs=" + std::to_string(c.objectRefs) +
            " hostRefs=" + std::to_string(c.hostRefs) + " childWindows=" + std::to_string(c.childWindows));
  }

  // Asks the site for the interface that suits the control's kind, checks that it allows
  // activation, announces it, and only then keeps the site. An active control returns S_OK without
  // calling the site.
  com::HRESULT activate(com::IOleClientSite* site) {
    if (inPlaceSite_) return com::S_OK;
    if (!site) return com::E_UNEXPECTED;
    // Stays E_FAIL if the site refuses the question below, since the announcement is then skipped;
    // inPlaceSite_ remains null and this value is returned.
    com::HRESULT hr = com::E_FAIL;
    if (windowless_) {
      com::IOleInPlaceSiteWindowless* wl = nullptr;
      site->QueryInterface(com::IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&wl));
      if (!wl) return com::E_NOINTERFACE;
      if (wl->CanWindowlessActivate() == com::S_OK) {
        com::BOOL noRedraw = 0;
        hr = wl->OnInPlaceActivateEx(&noRedraw, com::ACTIVATE_WINDOWLESS);
        record(kind_ + "OnInPlaceActivateEx " + std::to_string(hr));
      }
      // Taken before the Release below, which gives back the reference from QueryInterface, so the
      // site stays referenced throughout. The cast makes both arguments of hold the same pointer
      // type.
      if (com::SUCCEEDED(hr)) hold(inPlaceSite_, static_cast<com::IOleInPlaceSite*>(wl));
      wl->Release();
    } else {
      com::IOleInPlaceSite* ip = nullptr;
      site->QueryInterface(com::IID_IOleInPlaceSite, reinterpret_cast<void**>(&ip));
      if (!ip) return com::E_NOINTERFACE;
      if (ip->CanInPlaceActivate() == com::S_OK) {
        hr = ip->OnInPlaceActivate();
        record(kind_ + "OnInPlaceActivate " + std::to_string(hr));
      }
      if (com::SUCCEEDED(hr)) hold(inPlaceSite_, ip);
      ip->Release();
    }
    if (!inPlaceSite_) return hr;
    com::HWND host = 0;
    inPlaceSite_->GetWindow(&host);
    com::IOleInPlaceFrame* frame = nullptr;
    com::IOleInPlaceUIWindow* document = nullptr;
    com::RECT position{}, clip{};
    com::OLEINPLACEFRAMEINFO info{};
    // The structure carries its own size, which the caller must fill in before the call.
    info.cb = sizeof info;
    const com::HRESULT context = inPlaceSite_->GetWindowContext(&frame, &document, &position, &clip, &info);
    record(kind_ + "GetWindowContext " + std::to_string(context) + " frame=" + (info.hwndFrame ? "window" : "none"));
    // The frame and document pointers come with references owned by the caller. The control keeps
    // neither, so both are released at once.
    if (frame) frame->Release();
    if (document) document->Release();
    // Only a windowed control whose site names a window gets a child. It is placed by rect_, which
    // is all zeros until the first SetObjectRects; a later call to that method moves it.
    if (!windowless_ && host) {
      registerChildClass();
      child_ =
          win::CreateWindowExW(0, kChildWindowClass, u"", win::WS_CHILD | win::WS_VISIBLE, rect_.left, rect_.top,
                               rect_.right - rect_.left, rect_.bottom - rect_.top, host, nullptr, nullptr, nullptr);
      if (child_) {
        // Comes before the guard because adjust takes the same lock.
        adjust(&Counts::childWindows, 1);
        std::lock_guard guard(state().lock);
        state().childWindow = child_;
      }
    }
    return com::S_OK;
  }

  void destroyChild() {
    if (!child_) return;
    // Destroying a parent window destroys its children too, so the handle may already be dead
    // here. The counter goes down in both cases, matching the one added at creation.
    if (win::IsWindow(child_)) win::DestroyWindow(child_);
    adjust(&Counts::childWindows, -1);
    {
      std::lock_guard guard(state().lock);
      // The state remembers only the latest child. If another control has stored its own window
      // since, that handle must stay.
      if (state().childWindow == child_) state().childWindow = 0;
    }
    child_ = 0;
  }

  const bool windowless_;
  const std::string kind_;
  com::ULONG refs_ = 1;
  com::IOleClientSite* clientSite_ = nullptr;
  com::IOleInPlaceSite* inPlaceSite_ = nullptr;
  com::IUnknown* site_ = nullptr;
  com::RECT rect_{};
  win::HWND child_ = 0;
};

// Makes controls of the one kind fixed at construction. Its references and server locks have
// counters of their own, which DllCanUnloadNow checks.
class FakeFactory final : public com::IClassFactory {
 public:
  explicit FakeFactory(bool windowless) : windowless_(windowless) {}

  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (!(iid == com::IID_IUnknown || iid == com::IID_IClassFactory)) return com::E_NOINTERFACE;
    *out = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override {
    adjust(&Counts::factoryRefs, 1);
    return ++refs_;
  }
  com::ULONG Release() override {
    adjust(&Counts::factoryRefs, -1);
    const com::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    auto* control = new FakeControl(windowless_);
    const com::HRESULT hr = control->QueryInterface(iid, out);
    // Gives back the reference the control was born with. After a successful query the count goes
    // from 2 to 1, the caller's; after a failed one it goes from 1 to 0 and the control deletes
    // itself.
    static_cast<com::IOleObject*>(control)->Release();
    return hr;
  }
  com::HRESULT LockServer(com::BOOL lock) override {
    adjust(&Counts::serverLocks, lock ? 1 : -1);
    return com::S_OK;
  }

 private:
  const bool windowless_;
  // Starts at 0, unlike the control's count: the AddRef in a successful QueryInterface supplies
  // the first reference.
  com::ULONG refs_ = 0;
};

}  // namespace
}  // namespace fake_activex

namespace com = platform::com;

FAKE_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::IID& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // An unknown class is turned away before a factory exists, so nothing has to be undone. Each
  // accepted request makes a new factory.
  if (!(clsid == fake_activex::kWindowlessClass || clsid == fake_activex::kWindowedClass))
    return com::CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new fake_activex::FakeFactory(clsid == fake_activex::kWindowlessClass);
  return factory->QueryInterface(iid, out) == com::S_OK ? com::S_OK : (factory->Release(), com::E_NOINTERFACE);
}

FAKE_EXPORT void FakeActiveX_GetCounts(fake_activex::Counts* counts) {
  auto& s = fake_activex::state();
  std::lock_guard guard(s.lock);
  if (counts) *counts = s.counts;
}

FAKE_EXPORT com::HRESULT DllCanUnloadNow() {
  fake_activex::Counts c{};
  FakeActiveX_GetCounts(&c);
  // Host references and child windows don't enter into the answer; only live controls, factory
  // references and server locks keep the module loaded.
  return c.objects == 0 && c.factoryRefs == 0 && c.serverLocks == 0 ? com::S_OK : com::S_FALSE;
}

FAKE_EXPORT int32_t FakeActiveX_CallCount() {
  auto& s = fake_activex::state();
  std::lock_guard guard(s.lock);
  return int32_t(s.calls.size());
}

// Valid indices run from 0 to the call count less one; others give an empty string. The text stays
// owned by the list, so copy it before another call is recorded or the list is cleared.
FAKE_EXPORT const char* FakeActiveX_CallAt(int32_t index) {
  auto& s = fake_activex::state();
  std::lock_guard guard(s.lock);
  return index >= 0 && size_t(index) < s.calls.size() ? s.calls[size_t(index)].c_str() : "";
}

FAKE_EXPORT void FakeActiveX_ClearCalls() {
  auto& s = fake_activex::state();
  std::lock_guard guard(s.lock);
  // Clears only the list in memory; counters and log file keep their contents.
  s.calls.clear();
}

// Gives 0 when no windowed control has a child, and otherwise the window stored last.
FAKE_EXPORT uint32_t FakeActiveX_ChildWindow() {
  auto& s = fake_activex::state();
  std::lock_guard guard(s.lock);
  return s.childWindow;
}
