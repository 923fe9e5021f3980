// The bridge library's nine entries and the two callback installers that
// Func_GetInterface hands out. Every call is logged.
//
//   $FAKE_WEB_ENGINE_INIT_RESULT  what Func_initCefEx answers (default -1, success)
//   $FAKE_WEB_ENGINE_VERSION      what Func_getBridgeVersion answers (default 26)
//   $FAKE_WEB_ENGINE_CONTROL      the control socket, served from Func_initCefEx to Func_uninitCef
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fake_web_engine/ControlServer.h"
#include "tools/fake_web_engine/FakeEngineState.h"

namespace {

using namespace fake_web_engine;

// An empty variable counts as unset. atoi stops at the first character that is not a digit, so a
// value without a leading number gives 0 and not the fallback.
int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The lock covers only the store, so the log file is written without holding up threads that need
// the state. A null callback uninstalls the old one, after which native commands answer with an
// error.
void setV8CallNativeCallback(web_engine::JsCallNativeCallback callback) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().native = callback;
  }
  Json::Value args(Json::arrayValue);
  args.append(callback != nullptr);
  logCall(0, "setV8CallNativeCallback", args);
}

void setRenderProcessGoneCallback(web_engine::RenderProcessGoneCallback callback) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().gone = callback;
  }
  Json::Value args(Json::arrayValue);
  // Logs whether a callback was given instead of its address, which could differ from run to run.
  args.append(callback != nullptr);
  logCall(0, "setRenderProcessGoneCallback", args);
}

}  // namespace

// C linkage keeps the names unmangled and default visibility exports them even when the library is
// built with hidden symbols, so that they can be found by name at run time.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Unlike Func_initCefEx, this neither starts the control socket nor reads the configured result.
FAKE_EXPORT int Func_initCef() {
  logCall(0, "initCef");
  return 0;
}

FAKE_EXPORT int Func_initCefEx(int zero, const char* localeName, const char16_t* resourceFolder,
                               const char16_t* localeFolder, const char16_t* logFolder, bool storeVersion,
                               const char16_t* userAgentAddition, bool debug) {
  Json::Value args(Json::arrayValue);
  args.append(zero);
  args.append(text(localeName));
  args.append(text(resourceFolder));
  args.append(text(localeFolder));
  args.append(text(logFolder));
  args.append(storeVersion);
  args.append(text(userAgentAddition));
  args.append(debug);
  logCall(0, "initCefEx", args);
  // The outcome of startControl does not affect the answer: a socket that cannot be served leaves
  // only a line on standard error. A second call while the socket is served changes nothing.
  if (const char* control = std::getenv("FAKE_WEB_ENGINE_CONTROL"); control && *control) startControl(control);
  return envInt("FAKE_WEB_ENGINE_INIT_RESULT", -1);
}

// Returns only after the connection threads have ended, so no socket command reaches the host
// afterwards. It must not be called from inside a callback that such a command raised, because
// that thread would be joining itself.
FAKE_EXPORT void Func_uninitCef() {
  logCall(0, "uninitCef");
  stopControl();
}

FAKE_EXPORT bool Func_createBrowser() {
  logCall(0, "createBrowser");
  return false;
}

// Creates nothing and only logs. The browser is identified by comparing pointers, so one that
// Func_createVdBridge did not make is logged as object 0 without being dereferenced. A null rect
// is logged as an empty array, any other as [left,top,right,bottom].
FAKE_EXPORT bool Func_createBrowserEx(web_engine::WindowHandle parent, const char16_t* url,
                                      web_engine::EngineBrowser* browser, web_engine::EngineRect* rect) {
  Json::Value args(Json::arrayValue);
  args.append(parent);
  args.append(text(url));
  Json::Value r(Json::arrayValue);
  if (rect) {
    r.append(rect->left);
    r.append(rect->top);
    r.append(rect->right);
    r.append(rect->bottom);
  }
  args.append(r);
  logCall(numberOf(browser), "createBrowserEx", args);
  return true;
}

FAKE_EXPORT web_engine::EngineBrowser* Func_createVdBridge(int zero) {
  FakeBrowser* browser;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Number and position are fixed under one lock, so that object N always sits at index N - 1,
    // which browserNumbered relies on.
    browser = new FakeBrowser(static_cast<int>(state().browsers.size()) + 1);
    state().browsers.push_back(browser);
  }
  Json::Value args(Json::arrayValue);
  args.append(zero);
  logCall(browser->number(), "createVdBridge", args);
  return browser;
}

FAKE_EXPORT int Func_getBridgeVersion() {
  logCall(0, "getBridgeVersion");
  return envInt("FAKE_WEB_ENGINE_VERSION", web_engine::kBridgeVersion);
}

FAKE_EXPORT void Func_setGlobalCallBack(web_engine::KYCefGlobalCallBack* callbacks) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Only the pointer is kept, so the host's object must outlive every command that may use it.
    state().global = callbacks;
  }
  Json::Value args(Json::arrayValue);
  args.append(callbacks != nullptr);
  logCall(0, "setGlobalCallBack", args);
}

FAKE_EXPORT void* Func_GetInterface(const char* name) {
  Json::Value args(Json::arrayValue);
  args.append(text(name));
  // Logged before the name is checked, so lookups that fail are on record too.
  logCall(0, "GetInterface", args);
  if (!name) return nullptr;
  // The caller gets an untyped pointer and must cast it back to the exact function type before
  // calling.
  if (std::strcmp(name, "Func_setV8CallNativeCallback") == 0) return reinterpret_cast<void*>(&setV8CallNativeCallback);
  if (std::strcmp(name, "Func_setRenderProcessGoneCallback") == 0)
    return reinterpret_cast<void*>(&setRenderProcessGoneCallback);
  return nullptr;
}
