// The control face of the fake system browser (tools/fake_webbrowser/testing,
// built as libfake_webbrowser.so beside the test programs). The same file is
// what a web browser control loads through "modulename", or what a test
// registers under the browser's class id from its DllGetClassObject. The
// fake records every call the host makes on the browser, its document and
// its window; it completes a navigation once the host listens to its events
// (BeforeNavigate2, then NavigateComplete2), and a URL containing
// "scripterror" then reports a script error to the UI handler the document
// was given. With FAKE_WEBBROWSER_ECHO set, each record is also printed to
// standard output as "webbrowser RECORD". With FAKE_WEBBROWSER_PROBE set, a
// newly advised sink is asked for IUnknown and called with an interface id
// ("QueryInterface(IUnknown)=HR", "Invoke(252,iid)=HR").
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/BrowserInterfaces.h"
#include "platform/com/DocHostInterfaces.h"

namespace UiLib::testing {

class FakeWebBrowserControl {
 public:
  // In order, for example "SetClientSite(site)", "Navigate2(https://a/)",
  // "Advise", "SetUIHandler(handler)", "TranslateAccelerator(0x100)",
  // "Exec(showscripterror)=0x00000000 out=bool:-1", "dialog", "Unadvise(1)",
  // "Close(1)".
  virtual std::vector<std::string> Calls() = 0;
  virtual void ClearCalls() = 0;
  // Browser objects that exist, and the references on the newest one.
  virtual int LiveObjects() = 0;
  virtual uint32_t References() = 0;
  // Calls the advised event sink's Invoke with the id and interface id; the
  // answer, or E_UNEXPECTED without a sink.
  virtual platform::com::HRESULT FireEvent(platform::com::DISPID id, const platform::com::IID& iid) = 0;
  // The document reports a script error to its UI handler's command target;
  // Exec's answer (E_UNEXPECTED without a handler). A failed answer or an
  // out value other than boolean true shows the fake's "dialog".
  virtual platform::com::HRESULT RaiseScriptError() = 0;
  // What the active object's TranslateAccelerator answers (S_OK at first).
  virtual void SetAcceleratorAnswer(platform::com::HRESULT answer) = 0;
  // Keep the UI handler and the event sink past Unadvise and past the
  // browser object's end, as the system browser may.
  virtual void SetKeepReferences(bool keep) = 0;
  // The UI handler the document holds (or kept), and the event sink.
  virtual platform::com::IDocHostUIHandler* Handler() = 0;
  virtual platform::com::IDispatch* Sink() = 0;
  // Gives back kept references and forgets the calls and settings.
  virtual void Reset() = 0;

 protected:
  ~FakeWebBrowserControl() = default;
};

// The fake's face from the library at `path` (opened once and kept loaded),
// or null.
inline FakeWebBrowserControl* openFakeWebBrowser(const char* path) {
  void* library = dlopen(path, RTLD_NOW);
  if (!library) return nullptr;
  using Face = FakeWebBrowserControl* (*)();
  auto face = reinterpret_cast<Face>(dlsym(library, "FakeWebBrowserControlFace"));
  return face ? face() : nullptr;
}

}  // namespace UiLib::testing
