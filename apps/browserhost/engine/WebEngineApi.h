// What the browser host and the outside web engine hand each other: the
// engine's per-browser object, the two callback interfaces the host
// implements, the bridge library's entries and the resource-information
// block. The engine is "corvane_bridge.dll" (libcorvane_bridge.so beside the
// host library) with "corvane.dll" (libcorvane.so) behind it.
//
// The interfaces are called across the two libraries by slot, so their
// member order is fixed; none has a virtual destructor (objects go back to
// their owner, never through delete).
#pragma once

#include <cstddef>
#include <cstdint>

namespace web_engine {

// A window handle, as stored and sent: the stand-in window's 32-bit id.
using WindowHandle = uint32_t;

struct EngineRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The per-browser callback interface; the host's event sink implements it.
class KYCefCallBackBase {
 public:
  virtual void OnAfterCreated() = 0;
  virtual bool OnBeforePopup(bool flag, const char16_t* url) = 0;
  virtual bool OnLoadStart(bool flag, const char16_t* url) = 0;
  virtual void OnLoadEnd(bool flag, const char16_t* url) = 0;
  virtual void OnLoadError(bool flag, const char16_t* url, int errorCode) = 0;
  virtual void OnTitleChange(const char16_t* text, const char16_t* title) = 0;
  virtual void OnNavigateStateChange(bool canGoBack, bool canGoForward) = 0;
  virtual void OnCefKeyEvent(bool flag, int key) = 0;
  virtual void OnContextMenuCommand(int command, const char16_t* text) = 0;
  virtual bool OnBeforeContextMenu(int* ids, int* count, int capacity, void* unused) = 0;
  virtual bool OnCanAcessFile(const char16_t* path) = 0;
  virtual void OnSetFullScreen(bool fullScreen) = 0;
  virtual bool OnGetProtocolExecutionAllow(const char* url, int flag) = 0;
  virtual void OnAddressChanged(bool flag, const char16_t* url) = 0;

 protected:
  ~KYCefCallBackBase() = default;
};

// The engine's per-browser object, made by Func_createVdBridge.
class EngineBrowser {
 public:
  virtual void release(int flag) = 0;
  virtual void setCallBack(KYCefCallBackBase* sink) = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool loadUrl(const char16_t* url) = 0;
  virtual bool executeJavaScript(const char16_t* script) = 0;
  virtual WindowHandle getHwnd() = 0;
  virtual void close() = 0;
  virtual void reload() = 0;
  // A slot the host never calls.
  virtual void reserved() = 0;
  virtual void setDragable(bool on) = 0;
  virtual void setFocus(bool on) = 0;
  virtual void setEnableSaveImg(bool on) = 0;
  virtual void ClearNavigationEntry() = 0;
  virtual bool loadUrlWithHeaders(const char16_t* url, const char16_t* headers) = 0;
  virtual bool invoke(const char16_t* first, const char16_t* second, void* unused1, void* unused2) = 0;

 protected:
  ~EngineBrowser() = default;
};

// The exchange block of a resource-information question. The engine's own
// block is laid out for 32-bit pointers; this is its 64-bit form: the three
// texts unchanged, the pointer widened to 8 bytes and the length behind it.
struct ResInfoRequest {
  static constexpr size_t kTextUnits = 4096;  // each text's room, its NUL included

  char16_t key[kTextUnits];     // in
  char16_t first[kTextUnits];   // out
  char16_t second[kTextUnits];  // out
  uint8_t* data;                // out: a block the host owns
  uint32_t dataLength;          // out: its length in bytes (its closing NUL not counted)
};
static_assert(offsetof(ResInfoRequest, key) == 0);
static_assert(offsetof(ResInfoRequest, first) == 8192);
static_assert(offsetof(ResInfoRequest, second) == 16384);
static_assert(offsetof(ResInfoRequest, data) == 24576);
static_assert(offsetof(ResInfoRequest, dataLength) == 24584);

// The engine's global callback interface; the host's browser manager implements it.
class KYCefGlobalCallBack {
 public:
  virtual bool GetVantelResInfo(ResInfoRequest* request) = 0;
  virtual void OnConsoleMessage(void* unused, const char* message, const char* source, int line) = 0;
  virtual bool OnCorvaneLoggingMessage(int severity, void* unused1, void* unused2, void* unused3, const char* text) = 0;
  virtual void idkeyReport(int id, int key, int value) = 0;
  virtual void kvReport(int id, const char* text) = 0;

 protected:
  ~KYCefGlobalCallBack() = default;
};

// The bridge library's entries, resolved by these names.
extern "C" {
using Func_initCef = int (*)();  // never called: its presence marks the engine as loaded
using Func_initCefEx = int (*)(int zero, const char* localeName, const char16_t* resourceFolder,
                               const char16_t* localeFolder, const char16_t* logFolder, bool storeVersion,
                               const char16_t* userAgentAddition, bool debug);
using Func_uninitCef = void (*)();
using Func_createBrowser = bool (*)();  // never called
using Func_createBrowserEx = bool (*)(WindowHandle parent, const char16_t* url, EngineBrowser* browser,
                                      EngineRect* rect);
using Func_createVdBridge = EngineBrowser* (*)(int zero);
using Func_getBridgeVersion = int (*)();
using Func_setGlobalCallBack = void (*)(KYCefGlobalCallBack* callbacks);
using Func_GetInterface = void* (*)(const char* name);

// Installed through Func_GetInterface's "Func_setV8CallNativeCallback" and
// "Func_setRenderProcessGoneCallback".
using JsCallNativeCallback = bool (*)(EngineBrowser* browser, int unused, const char* url);
using RenderProcessGoneCallback = bool (*)(EngineBrowser* browser, int unused);
using Func_setV8CallNativeCallback = void (*)(JsCallNativeCallback callback);
using Func_setRenderProcessGoneCallback = void (*)(RenderProcessGoneCallback callback);
}

// The bridge version the host is written for.
inline constexpr int kBridgeVersion = 26;

inline constexpr const char* kBridgeModule = "corvane_bridge.dll";
inline constexpr const char* kEngineModule = "corvane.dll";

}  // namespace web_engine
