// The fake system browser: one COM-style object per creation with the
// browser's interfaces (IOleObject for the ActiveX host, IWebBrowser2, the
// event connection point, the in-place active object), its document
// (IHTMLDocument2, ICustomDoc), the document's window and the window's
// current event object. Every call is recorded in a process-wide state that
// the control face (FakeWebBrowserControl.h) reads.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/BrowserInterfaces.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPointInterfaces.h"
#include "platform/com/DocHostInterfaces.h"
#include "platform/com/HtmlDocumentInterfaces.h"
#include "platform/com/OleInPlaceInterfaces.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowTypes.h"
#include "support/TextConv.h"
#include "ui/toolkit/controls/testing/FakeWebBrowserControl.h"

namespace {

namespace com = platform::com;

// Gives the eight-digit form used in the recorded calls. The cast makes a negative failure code
// print as its 32-bit pattern, so S_OK reads 0x00000000 and E_NOTIMPL reads 0x80004001. The ten
// characters and the terminator fit the buffer.
std::string hex(com::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

class FakeBrowser;

// The parent-window parameter of IOleObject::DoVerb, whatever handle type
// the interface declares it with.
template <typename>
struct FifthArgument;
// Matches a pointer to a member function with exactly six parameters and picks the fifth. The
// primary template is only declared, so a DoVerb with another number of parameters fails to
// compile here instead of yielding a wrong type.
template <typename C, typename R, typename A1, typename A2, typename A3, typename A4, typename A5, typename A6>
struct FifthArgument<R (C::*)(A1, A2, A3, A4, A5, A6)> {
  using type = A5;
};
using DoVerbParent = FifthArgument<decltype(&com::IOleObject::DoVerb)>::type;

// Lives as long as the module and so outlasts each browser. The browser objects write to it and
// the control face reads it, which lets a test look at calls made while a browser was being
// destroyed.
struct State {
  std::vector<std::string> calls;
  // Browser objects constructed and not yet destroyed. DllCanUnloadNow refuses while this is above
  // zero.
  int live = 0;
  // The browser constructed last, held without a reference. It becomes null when that browser
  // dies, even if an older one is still alive.
  FakeBrowser* newest = nullptr;
  com::HRESULT acceleratorAnswer = com::S_OK;
  // When set, a browser that lets go of its handler or sink passes its reference to the fields
  // below instead of releasing it. Each field takes only the first such reference until Reset
  // empties it.
  bool keep = false;
  // References given past the object (keep mode).
  com::IDocHostUIHandler* keptHandler = nullptr;
  // An owned reference, like the handler above: Reset releases it, and until then DllCanUnloadNow
  // answers S_FALSE.
  com::IDispatch* keptSink = nullptr;

  // Appends one line to the call list. With the echo variable set, the line is also printed and
  // flushed at once, so it is already out if the process ends abruptly afterwards.
  void record(std::string text) {
    if (std::getenv("FAKE_WEBBROWSER_ECHO")) {
      std::printf("webbrowser %s\n", text.c_str());
      std::fflush(stdout);
    }
    // The move has to come after the echo, which still reads the text.
    calls.push_back(std::move(text));
  }
};

// Built on first use, so it is ready whichever exported function of the module is called first.
State& state() {
  static State s;
  return s;
}

// Parts of the browser object that answer for themselves in QueryInterface
// but share the browser's reference count.
template <typename Interface>
class Part : public Interface {
 public:
  // The pointer is only stored, because the browser is still under construction when its parts are
  // made. It is not counted: a part is a member of its owner, and a reference to the owner would
  // keep the browser alive for good.
  explicit Part(FakeBrowser* owner) : owner_(owner) {}
  // Defined further down, where FakeBrowser is a complete type.
  com::ULONG AddRef() override;
  com::ULONG Release() override;

 protected:
  FakeBrowser* owner_;
};

// A part reached through IDispatch that answers no late-bound call.
template <typename Interface>
class DispatchPart : public Part<Interface> {
 public:
  using Part<Interface>::Part;
  com::HRESULT GetTypeInfoCount(com::UINT* count) override {
    *count = 0;
    return com::E_NOTIMPL;
  }
  com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, char16_t**, com::UINT, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*, com::VARIANT*, com::EXCEPINFO*,
                      com::UINT*) override {
    return com::E_NOTIMPL;
  }
};

// The current event object of the document's window: the script error's
// details by name.
class EventObject final : public Part<com::IHTMLEventObj> {
 public:
  using Part::Part;
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::HRESULT GetTypeInfoCount(com::UINT* count) override {
    *count = 0;
    return com::E_NOTIMPL;
  }
  com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, char16_t** names, com::UINT count, com::LCID locale,
                             com::DISPID* ids) override {
    // Names are looked up one at a time. The id is the position in kNames plus one, so
    // errorMessage at index 3 gets id 4. Only a lookup that succeeds is recorded; an unknown name
    // leaves ids untouched.
    if (count != 1) return com::E_INVALIDARG;
    const std::u16string name(names[0]);
    for (int i = 0; i < 5; ++i)
      if (name == kNames[i]) {
        ids[0] = i + 1;
        state().record("GetIDsOfNames(" + support::utf16ToUtf8(name) + ",locale=" + std::to_string(locale) + ")");
        return com::S_OK;
      }
    return com::DISP_E_MEMBERNOTFOUND;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags, com::DISPPARAMS*, com::VARIANT* result,
                      com::EXCEPINFO*, com::UINT*) override {
    // Accepts just the ids that GetIDsOfNames hands out. The test comes before the record call
    // because kNames is indexed with id - 1.
    if (id < 1 || id > 5 || !result) return com::DISP_E_MEMBERNOTFOUND;
    state().record("get(" + support::utf16ToUtf8(kNames[id - 1]) + ",flags=" + std::to_string(flags) + ")");
    if (id <= 3) {
      *result = com::MakeI4(id == 1 ? 7 : id == 2 ? 3 : 0);
    } else {
      com::VariantInit(result);
      result->vt = com::VT_BSTR;
      // The string is allocated anew for each call and belongs to the caller, who frees it by
      // clearing the variant.
      result->bstrVal = com::SysAllocString(id == 4 ? u"'x' is undefined" : u"https://fake.page/scripterror");
    }
    return com::S_OK;
  }

 private:
  // The order is part of the behaviour: ids come from the position, and Invoke splits numbers from
  // strings after the third entry. A new name needs the loop bound in GetIDsOfNames and the range
  // test in Invoke raised as well.
  static constexpr const char16_t* kNames[] = {u"errorLine", u"errorCharacter", u"errorCode", u"errorMessage",
                                               u"errorUrl"};
};

class DocumentWindow final : public DispatchPart<com::IHTMLWindow2> {
 public:
  using DispatchPart::DispatchPart;
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::HRESULT get_event(com::IHTMLEventObj** event) override;
};

// Has two interface bases, each with its own IUnknown. The AddRef and Release overrides below
// serve both, so a reference taken through ICustomDoc also lands on the browser's count.
class Document final : public DispatchPart<com::IHTMLDocument2>, public com::ICustomDoc {
 public:
  explicit Document(FakeBrowser* owner) : DispatchPart(owner) {}
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return Part::AddRef(); }
  com::ULONG Release() override { return Part::Release(); }
  com::HRESULT get_parentWindow(com::IHTMLWindow2** window) override;
  com::HRESULT SetUIHandler(com::IDocHostUIHandler* handler) override {
    state().record(handler ? "SetUIHandler(handler)" : "SetUIHandler(null)");
    // The new handler is referenced before the old one is released. If the host sets the same
    // handler again, its count then cannot reach zero in between. Null simply clears the handler.
    if (handler) handler->AddRef();
    if (handler_) handler_->Release();
    handler_ = handler;
    return com::S_OK;
  }
  // Returns a borrowed pointer; the caller gets no reference of its own.
  com::IDocHostUIHandler* handler() const { return handler_; }
  // At the browser's end: the handler goes, or stays with the state.
  void dropHandler() {
    if (!handler_) return;
    // The reference moves to the state as it is, with no AddRef or Release. If an earlier browser
    // already left a handler there, this one is released as usual.
    if (state().keep && !state().keptHandler)
      state().keptHandler = handler_;
    else
      handler_->Release();
    handler_ = nullptr;
  }

 private:
  com::IDocHostUIHandler* handler_ = nullptr;
};

// Holds at most one sink. Navigation depends on it: a URL given before a sink is connected waits
// in the browser until Advise.
class EventPoint final : public Part<com::IConnectionPoint> {
 public:
  using Part::Part;
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::HRESULT GetConnectionInterface(com::IID* iid) override {
    *iid = com::DIID_DWebBrowserEvents2;
    return com::S_OK;
  }
  com::HRESULT GetConnectionPointContainer(com::IConnectionPointContainer**) override { return com::E_NOTIMPL; }
  com::HRESULT Advise(com::IUnknown* sink, com::DWORD* cookie) override;
  com::HRESULT Unadvise(com::DWORD cookie) override {
    state().record("Unadvise(" + std::to_string(cookie) + ")");
    // Advise hands out no cookie but 1. Any other value, or a call with no sink connected, is
    // refused, yet the attempt has been recorded by then.
    if (cookie != 1 || !sink_) return com::E_INVALIDARG;
    // In keep mode this does not release the sink but moves it to the state, so the host's object
    // can still be referenced after a successful Unadvise.
    dropSink();
    return com::S_OK;
  }
  com::HRESULT EnumConnections(com::IEnumConnections**) override { return com::E_NOTIMPL; }
  com::IDispatch* sink() const { return sink_; }
  void dropSink() {
    if (!sink_) return;
    if (state().keep && !state().keptSink)
      state().keptSink = sink_;
    else
      sink_->Release();
    sink_ = nullptr;
  }

 private:
  com::IDispatch* sink_ = nullptr;
};

// Owns its document, window, event object and connection point as members and keeps one reference
// count for all of them. A host that holds only the document therefore keeps the whole browser
// alive. The destructor is private, which leaves Release as the way to destroy it.
class FakeBrowser final : public com::IOleObject,
                          public com::IWebBrowser2,
                          public com::IConnectionPointContainer,
                          public com::IOleInPlaceActiveObject,
                          public com::IOleInPlaceObject {
 public:
  // The count starts at zero, so the creator has to take a reference before using the object;
  // Factory::CreateInstance does.
  FakeBrowser() {
    ++state().live;
    state().newest = this;
  }

  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // Each cast selects the base whose method table the caller expects; assigning plain this to a
    // void pointer would give the address of the whole object. IUnknown is always answered through
    // IOleObject, which keeps the object's COM identity stable.
    if (iid == com::IID_IUnknown || iid == com::IID_IOleObject || iid == com::IID_IOleControl)
      *out = static_cast<com::IOleObject*>(this);
    else if (iid == com::IID_IWebBrowser2 || iid == com::IID_IDispatch)
      *out = static_cast<com::IWebBrowser2*>(this);
    else if (iid == com::IID_IConnectionPointContainer)
      *out = static_cast<com::IConnectionPointContainer*>(this);
    else if (iid == com::IID_IOleInPlaceActiveObject || iid == com::IID_IOleWindow)
      *out = static_cast<com::IOleInPlaceActiveObject*>(this);
    else if (iid == com::IID_IOleInPlaceObject)
      *out = static_cast<com::IOleInPlaceObject*>(this);
    else
      return com::E_NOINTERFACE;
    AddRef();
    return com::S_OK;
  }
  com::ULONG AddRef() override { return ++refs_; }
  com::ULONG Release() override {
    // Kept in a local because the member no longer exists after the delete.
    const com::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  com::ULONG refs() const { return refs_; }

  // IOleObject
  com::HRESULT SetClientSite(com::IOleClientSite* site) override {
    // The site is recorded but not stored. In-place activation works with the site passed to
    // DoVerb.
    state().record(site ? "SetClientSite(site)" : "SetClientSite(null)");
    return com::S_OK;
  }
  com::HRESULT GetClientSite(com::IOleClientSite**) override { return com::E_NOTIMPL; }
  com::HRESULT SetHostNames(com::LPCOLESTR, com::LPCOLESTR) override { return com::S_OK; }
  com::HRESULT Close(com::DWORD option) override {
    state().record("Close(" + std::to_string(option) + ")");
    // Closing also ends in-place activation, which gives back the reference to the site. If the
    // object was never activated, this does nothing.
    InPlaceDeactivate();
    return com::S_OK;
  }
  com::HRESULT SetMoniker(com::DWORD, com::IMoniker*) override { return com::E_NOTIMPL; }
  com::HRESULT GetMoniker(com::DWORD, com::DWORD, com::IMoniker**) override { return com::E_NOTIMPL; }
  com::HRESULT InitFromData(com::IDataObject*, com::BOOL, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT GetClipboardData(com::DWORD, com::IDataObject**) override { return com::E_NOTIMPL; }
  // In-place activation as a windowed object, when the site offers it: the
  // site then gives the host window, which the browser takes the focus into
  // (keys typed from then on are the browser's).
  com::HRESULT DoVerb(com::LONG verb, com::MSG*, com::IOleClientSite* site, com::LONG, DoVerbParent,
                      const com::RECT*) override {
    state().record("DoVerb(" + std::to_string(verb) + ")");
    // Other verbs, a missing site and a second activation while one is in force all answer S_OK
    // and change nothing. The verb is recorded in each case.
    if (verb != com::OLEIVERB_INPLACEACTIVATE || inPlaceSite_ || !site) return com::S_OK;
    void* inPlace = nullptr;
    if (com::FAILED(site->QueryInterface(com::IID_IOleInPlaceSiteEx, &inPlace)) || !inPlace) return com::S_OK;
    // Keeps the reference that QueryInterface returned. InPlaceDeactivate releases it.
    inPlaceSite_ = static_cast<com::IOleInPlaceSiteEx*>(inPlace);
    com::BOOL noRedraw = 0;
    const com::HRESULT hr = inPlaceSite_->OnInPlaceActivateEx(&noRedraw, 0);
    state().record("OnInPlaceActivateEx=" + hex(hr));
    com::HWND window = 0;
    // The focus moves only if the site accepted the activation and named a window that is not
    // zero.
    if (com::SUCCEEDED(hr) && com::SUCCEEDED(inPlaceSite_->GetWindow(&window)) && window)
      platform::window::SetFocus(window);
    return hr;
  }
  com::HRESULT EnumVerbs(com::IEnumOLEVERB**) override { return com::E_NOTIMPL; }
  com::HRESULT Update() override { return com::S_OK; }
  com::HRESULT IsUpToDate() override { return com::S_OK; }
  com::HRESULT GetUserClassID(com::GUID* clsid) override {
    *clsid = com::CLSID_WebBrowser;
    return com::S_OK;
  }
  com::HRESULT GetUserType(com::DWORD, char16_t**) override { return com::E_NOTIMPL; }
  com::HRESULT SetExtent(com::DWORD, com::SIZEL*) override { return com::S_OK; }
  com::HRESULT GetExtent(com::DWORD, com::SIZEL*) override { return com::E_NOTIMPL; }
  com::HRESULT Advise(com::IAdviseSink*, com::DWORD*) override { return com::E_NOTIMPL; }
  com::HRESULT Unadvise(com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT EnumAdvise(com::IEnumSTATDATA**) override { return com::E_NOTIMPL; }
  com::HRESULT GetMiscStatus(com::DWORD, com::DWORD* status) override {
    *status = 0;
    return com::S_OK;
  }
  com::HRESULT SetColorScheme(com::LOGPALETTE*) override { return com::E_NOTIMPL; }

  // IDispatch of the browser itself: not late-bound here.
  com::HRESULT GetTypeInfoCount(com::UINT* count) override {
    *count = 0;
    return com::E_NOTIMPL;
  }
  com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, char16_t**, com::UINT, com::LCID, com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*, com::VARIANT*, com::EXCEPINFO*,
                      com::UINT*) override {
    return com::E_NOTIMPL;
  }

  // IWebBrowser2: navigation and the document.
  com::HRESULT Navigate2(com::VARIANT* url, com::VARIANT* flags, com::VARIANT* target, com::VARIANT* postData,
                         com::VARIANT* headers) override {
    if (!url || url->vt != com::VT_BSTR) {
      state().record("Navigate2(not a string)");
      return com::E_INVALIDARG;
    }
    std::string text = "Navigate2(" + support::utf16ToUtf8(url->bstrVal);
    // Notes that an optional argument was passed, without its value: a call with flags reads
    // Navigate2(url,extra).
    if (flags || target || postData || headers) text += ",extra";
    state().record(text + ")");
    // Stored before the sink is checked, because complete() takes the URL from here. Without a
    // sink it stays until Advise, and a second Navigate2 in the meantime replaces it, so only the
    // last URL completes.
    pending_ = support::utf16ToUtf8(url->bstrVal);
    if (point_.sink()) complete();
    return com::S_OK;
  }
  com::HRESULT get_Document(com::IDispatch** document) override {
    if (!document) return com::E_POINTER;
    // Counts on the browser, as the document shares its count. The caller must release the
    // pointer.
    document_.AddRef();
    *document = static_cast<com::IHTMLDocument2*>(&document_);
    return com::S_OK;
  }

  // IConnectionPointContainer
  com::HRESULT EnumConnectionPoints(com::IEnumConnectionPoints**) override { return com::E_NOTIMPL; }
  com::HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override {
    if (!point) return com::E_POINTER;
    *point = nullptr;
    // Web browser events are the one event interface offered. The out pointer is already null when
    // another is refused.
    if (!(iid == com::DIID_DWebBrowserEvents2)) return com::CONNECT_E_NOCONNECTION;
    point_.AddRef();
    *point = &point_;
    return com::S_OK;
  }

  // IOleInPlaceActiveObject
  com::HRESULT GetWindow(com::HWND* window) override {
    *window = 0;
    // The fake has no window of its own; the window that gets the focus in DoVerb is the site's.
    return com::E_FAIL;
  }
  com::HRESULT ContextSensitiveHelp(com::BOOL) override { return com::S_OK; }
  com::HRESULT TranslateAccelerator(com::MSG* message) override {
    char text[48];
    std::snprintf(text, sizeof text, "TranslateAccelerator(0x%X)", message ? unsigned(message->message) : 0u);
    state().record(text);
    // The answer a test chose through SetAcceleratorAnswer, S_OK by default. A null message is
    // recorded as 0x0.
    return state().acceleratorAnswer;
  }
  com::HRESULT OnFrameWindowActivate(com::BOOL) override { return com::S_OK; }
  com::HRESULT OnDocWindowActivate(com::BOOL) override { return com::S_OK; }
  com::HRESULT ResizeBorder(const com::RECT*, com::IOleInPlaceUIWindow*, com::BOOL) override { return com::S_OK; }
  com::HRESULT EnableModeless(com::BOOL) override { return com::S_OK; }

  // IOleInPlaceObject
  com::HRESULT InPlaceDeactivate() override {
    // Makes repeated calls harmless: Close and the destructor both come here, and only the first
    // call after an activation reaches the site.
    if (!inPlaceSite_) return com::S_OK;
    com::IOleInPlaceSiteEx* site = inPlaceSite_;
    // Cleared before the site is called, so a host that closes or deactivates the browser from
    // inside the callback finds nothing left to do.
    inPlaceSite_ = nullptr;
    site->OnInPlaceDeactivateEx(1);
    site->Release();
    return com::S_OK;
  }
  com::HRESULT UIDeactivate() override { return com::S_OK; }
  com::HRESULT SetObjectRects(const com::RECT*, const com::RECT*) override { return com::S_OK; }
  com::HRESULT ReactivateAndUndo() override { return com::E_NOTIMPL; }

  // A navigation in flight completes once someone listens: the events in
  // the system browser's order, then a page's script error when the URL
  // asks for one.
  void complete() {
    if (pending_.empty()) return;
    // The URL is copied and the pending one cleared before any event goes out. A sink that
    // navigates again from inside an event then starts its own completion, while this one goes on
    // with its own URL.
    const std::string url = pending_;
    pending_.clear();
    fire(com::DISPID_BEFORENAVIGATE2, com::GUID_NULL);
    fire(com::DISPID_NAVIGATECOMPLETE2, com::GUID_NULL);
    if (url.find("scripterror") != std::string::npos) raiseScriptError();
  }

  com::HRESULT fire(com::DISPID id, const com::IID& iid) {
    com::IDispatch* sink = point_.sink();
    // Falls back to a sink kept from an earlier connection, so a test can send an event to a host
    // that has already disconnected. With neither sink the call fails and nothing is recorded.
    if (!sink && state().keptSink) sink = state().keptSink;
    if (!sink) return com::E_UNEXPECTED;
    // Events carry no arguments, not even the URL of the navigation.
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    const com::HRESULT hr = sink->Invoke(id, iid, 0x800, 1, &none, nullptr, nullptr, nullptr);
    state().record("Invoke(" + std::to_string(id) + ")=" + hex(hr));
    return hr;
  }

  com::HRESULT raiseScriptError() {
    // Without a UI handler there is nobody to ask, and the function fails without recording a
    // dialog.
    com::IDocHostUIHandler* handler = document_.handler();
    if (!handler) return com::E_UNEXPECTED;
    com::IOleCommandTarget* target = nullptr;
    if (com::FAILED(handler->QueryInterface(com::IID_IOleCommandTarget, reinterpret_cast<void**>(&target))) ||
        !target) {
      // The word stands for the error dialog the browser would show. It is recorded here because
      // the handler offers no command target that could prevent it.
      state().record("dialog");
      return com::E_NOINTERFACE;
    }
    com::VARIANT in, out;
    com::VariantInit(&in);
    com::VariantInit(&out);
    in.vt = com::VT_UNKNOWN;
    // The host receives the document and can go from it to the window, the current event object
    // and the error details. The cast settles which of the document's two IUnknown bases is
    // passed.
    in.punkVal = static_cast<com::IHTMLDocument2*>(&document_);
    // Balances the release that VariantClear does on the variant below.
    document_.AddRef();
    const com::HRESULT hr = target->Exec(&com::CGID_DocHostCommandHandler, com::OLECMDID_SHOWSCRIPTERROR, 0, &in, &out);
    target->Release();
    // Shows the value for a boolean answer and just the type otherwise. A handler that returns
    // S_OK with VARIANT_TRUE is recorded as Exec(showscripterror)=0x00000000 out=bool:-1 and no
    // dialog line follows; with VARIANT_FALSE it is bool:0 and then dialog.
    std::string shown = out.vt == com::VT_BOOL ? "bool:" + std::to_string(out.boolVal) : "vt:" + std::to_string(out.vt);
    state().record("Exec(showscripterror)=" + hex(hr) + " out=" + shown);
    // Only a handled answer that says "keep running" keeps the dialog away.
    if (hr != com::S_OK || out.vt != com::VT_BOOL || out.boolVal != com::VARIANT_TRUE) state().record("dialog");
    com::VariantClear(&in);
    com::VariantClear(&out);
    return hr;
  }

  // Public because the parts reach one another through their owner and the control face reads the
  // handler and the sink from here.
  Document document_{this};
  DocumentWindow window_{this};
  EventObject event_{this};
  EventPoint point_{this};

 private:
  ~FakeBrowser() {
    // The host's references are given up explicitly, since the parts hold raw pointers and release
    // nothing when they are destroyed. The site is told first, while the handler and the sink are
    // still in place.
    InPlaceDeactivate();
    document_.dropHandler();
    point_.dropSink();
    --state().live;
    if (state().newest == this) state().newest = nullptr;
  }

  com::ULONG refs_ = 0;
  // The URL of a navigation that has not fired its events yet; empty means there is none.
  std::string pending_;
  com::IOleInPlaceSiteEx* inPlaceSite_ = nullptr;
};

template <typename Interface>
com::ULONG Part<Interface>::AddRef() {
  return owner_->AddRef();
}

template <typename Interface>
com::ULONG Part<Interface>::Release() {
  return owner_->Release();
}

com::HRESULT EventObject::QueryInterface(com::REFIID iid, void** out) {
  *out = nullptr;
  if (!(iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == com::IID_IHTMLEventObj))
    return com::E_NOINTERFACE;
  AddRef();
  *out = static_cast<com::IHTMLEventObj*>(this);
  return com::S_OK;
}

com::HRESULT DocumentWindow::QueryInterface(com::REFIID iid, void** out) {
  *out = nullptr;
  if (!(iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == com::IID_IHTMLWindow2))
    return com::E_NOINTERFACE;
  AddRef();
  *out = static_cast<com::IHTMLWindow2*>(this);
  return com::S_OK;
}

com::HRESULT DocumentWindow::get_event(com::IHTMLEventObj** event) {
  state().record("get_event");
  // The same event object is returned on every call, whether or not a script error is being
  // raised.
  owner_->event_.AddRef();
  *event = &owner_->event_;
  return com::S_OK;
}

com::HRESULT Document::QueryInterface(com::REFIID iid, void** out) {
  *out = nullptr;
  if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == com::IID_IHTMLDocument2)
    *out = static_cast<com::IHTMLDocument2*>(this);
  else if (iid == com::IID_ICustomDoc)
    *out = static_cast<com::ICustomDoc*>(this);
  else
    return com::E_NOINTERFACE;
  AddRef();
  return com::S_OK;
}

com::HRESULT Document::get_parentWindow(com::IHTMLWindow2** window) {
  state().record("get_parentWindow");
  owner_->window_.AddRef();
  *window = &owner_->window_;
  return com::S_OK;
}

com::HRESULT EventPoint::QueryInterface(com::REFIID iid, void** out) {
  *out = nullptr;
  if (!(iid == com::IID_IUnknown || iid == com::IID_IConnectionPoint)) return com::E_NOINTERFACE;
  AddRef();
  *out = static_cast<com::IConnectionPoint*>(this);
  return com::S_OK;
}

com::HRESULT EventPoint::Advise(com::IUnknown* sink, com::DWORD* cookie) {
  if (!sink || !cookie) return com::E_POINTER;
  // A second sink is refused until the first is disconnected.
  if (sink_) return com::CONNECT_E_ADVISELIMIT;
  com::IDispatch* events = nullptr;
  if (com::FAILED(sink->QueryInterface(com::IID_IDispatch, reinterpret_cast<void**>(&events))) || !events) {
    state().record("Advise(no dispatch)");
    return com::CONNECT_E_CANNOTCONNECT;
  }
  // The reference from QueryInterface becomes the connection's own, so no AddRef is needed. It is
  // set before the probe and the completion below, which both call through it.
  sink_ = events;
  *cookie = 1;
  state().record("Advise");
  if (std::getenv("FAKE_WEBBROWSER_PROBE")) {
    // What a strict browser may try on a fresh sink: its IUnknown, and an
    // event call that names an interface.
    void* unknown = nullptr;
    const com::HRESULT hr = sink->QueryInterface(com::IID_IUnknown, &unknown);
    if (com::SUCCEEDED(hr) && unknown) static_cast<com::IUnknown*>(unknown)->Release();
    state().record("QueryInterface(IUnknown)=" + hex(hr));
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    state().record("Invoke(252,iid)=" + hex(sink_->Invoke(com::DISPID_NAVIGATECOMPLETE2, com::IID_IDispatch, 0x800, 1,
                                                          &none, nullptr, nullptr, nullptr)));
  }
  // Runs a navigation that was waiting for a listener. Its events reach the host before Advise
  // returns, which is why the sink and the cookie are set first.
  owner_->complete();
  return com::S_OK;
}

class Factory final : public com::IClassFactory {
 public:
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    *out = nullptr;
    if (!(iid == com::IID_IUnknown || iid == com::IID_IClassFactory)) return com::E_NOINTERFACE;
    *out = static_cast<com::IClassFactory*>(this);
    // No AddRef, because the factory is a static object.
    return com::S_OK;
  }
  // A process-wide object: the count does not matter.
  com::ULONG AddRef() override { return 2; }
  com::ULONG Release() override { return 1; }
  com::HRESULT CreateInstance(com::IUnknown* outer, com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    auto* browser = new FakeBrowser;
    // Holds the browser during the query. On success the count goes 1, 2, 1 and the caller owns
    // what is left; if the interface is not supported, the Release below takes it from 1 to 0 and
    // destroys the browser.
    browser->AddRef();
    const com::HRESULT hr = browser->QueryInterface(iid, out);
    browser->Release();
    return hr;
  }
  com::HRESULT LockServer(com::BOOL) override { return com::S_OK; }
};

class Face final : public UiLib::testing::FakeWebBrowserControl {
 public:
  // Returns a copy, so calls recorded later do not change a list the test already holds.
  std::vector<std::string> Calls() override { return state().calls; }
  void ClearCalls() override { state().calls.clear(); }
  int LiveObjects() override { return state().live; }
  // The count of the newest browser, which includes references to its document, window, event
  // object and connection point. It is zero when there is no newest browser.
  uint32_t References() override { return state().newest ? state().newest->refs() : 0; }
  com::HRESULT FireEvent(com::DISPID id, const com::IID& iid) override {
    if (state().newest) return state().newest->fire(id, iid);
    // Once the newest browser is gone, the event can still go to a sink left behind in keep mode.
    // Unlike fire(), this path records nothing.
    if (!state().keptSink) return com::E_UNEXPECTED;
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    return state().keptSink->Invoke(id, iid, 0x800, 1, &none, nullptr, nullptr, nullptr);
  }
  com::HRESULT RaiseScriptError() override {
    return state().newest ? state().newest->raiseScriptError() : com::E_UNEXPECTED;
  }
  void SetAcceleratorAnswer(com::HRESULT answer) override { state().acceleratorAnswer = answer; }
  // Affects only references dropped from now on. Those already kept stay until Reset, even when
  // the mode is switched off.
  void SetKeepReferences(bool keep) override { state().keep = keep; }
  com::IDocHostUIHandler* Handler() override {
    // Prefers the handler of the newest browser over a kept one. The pointer is borrowed, as it is
    // from Sink() below.
    if (state().newest && state().newest->document_.handler()) return state().newest->document_.handler();
    return state().keptHandler;
  }
  com::IDispatch* Sink() override {
    if (state().newest && state().newest->point_.sink()) return state().newest->point_.sink();
    return state().keptSink;
  }
  void Reset() override {
    // Gives back the kept references and restores the defaults. The live count and the newest
    // browser are left alone, because they describe objects that may still exist.
    State& s = state();
    if (s.keptHandler) s.keptHandler->Release();
    if (s.keptSink) s.keptSink->Release();
    s.keptHandler = nullptr;
    s.keptSink = nullptr;
    s.calls.clear();
    s.keep = false;
    s.acceleratorAnswer = com::S_OK;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(const com::GUID& clsid,
                                                                                 const com::IID& iid, void** out) {
  // One factory serves all requests and lives until the module goes, so its reference count can be
  // constant.
  static Factory factory;
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!(clsid == com::CLSID_WebBrowser)) return com::CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

// The module may go once no browser object is alive and it keeps no
// reference of the host's.
extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
  // Only browsers and kept references count here; a host that still holds the class factory does
  // not prevent S_OK.
  const State& s = state();
  return s.live == 0 && !s.keptHandler && !s.keptSink ? com::S_OK : com::S_FALSE;
}

extern "C" __attribute__((visibility("default"))) UiLib::testing::FakeWebBrowserControl* FakeWebBrowserControlFace() {
  // The face holds no data of its own, so one static object is enough. The caller must not delete
  // it.
  static Face face;
  return &face;
}
