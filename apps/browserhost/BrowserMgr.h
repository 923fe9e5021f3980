// The browser host's one object that talks to the outside web engine: loads
// and initialises it, answers its global callbacks, keeps the engine's
// browser objects and their event sinks by the messenger's instance id, and
// carries out the messenger's per-browser requests.
//
// The tables, the engine entries and every call of a browser object belong
// to the UI thread (start-up runs on the thread that later runs the UI loop).
// Two things reach in from elsewhere: an event sink asking for its window on
// an engine thread, which looks the table up under the table lock (the UI
// thread changes the tables under it, and hands an object back to the engine
// only outside it), and the three settings the messenger stores from an RPC
// thread, copied in and out under a lock of their own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "apps/browserhost/BrowserRect.h"
#include "apps/browserhost/engine/WebEngineApi.h"

namespace platform::module {
struct ModuleRecord;
}

namespace browserhost {

class KYCefCallBackProxy;

// The script that ipc_executeJavaScript replaces with the stored one.
inline constexpr const char16_t* kInjectScriptMarker = u"|$|INJECT_VQ_JS|$|";
// The scheme that starts the command of a page's native call.
inline constexpr const char* kNativeCallScheme = "drumlo://";

// A page's native call split at the first kNativeCallScheme: the Base64
// payload before it, decoded (empty when it is no valid Base64), and the
// command from the scheme on. Nothing without the scheme.
struct NativeCall {
  std::string payload;
  std::string command;
};
std::optional<NativeCall> splitNativeCall(const std::string& url);

// The key-value report's text: `text` + ",webview,<id>,<idText>,<id>", the
// addition cut to 255 bytes.
std::string kvReportText(const char* text, uint32_t id, const std::string& idText);

class BrowserMgr : public web_engine::KYCefGlobalCallBack {
 public:
  using WindowHandle = web_engine::WindowHandle;

  // The process's manager, made on first use from any thread, never destroyed
  // (engine threads may call it up to the process's end).
  static BrowserMgr& instance();

  // Loads the bridge and engine libraries beside this library and resolves
  // the bridge's entries; true when all are there and the bridge is of the
  // version the host is written for.
  bool loadCorvaneFuncs();
  // Installs the callbacks and initialises the engine; the engine's result
  // (negative is success), 1 when it could not be asked. A result that is
  // not negative unloads the engine.
  int initCorvane(bool storeVersion, bool debug, const std::string& localeName, const std::u16string& resourceFolder,
                  const std::u16string& localeFolder, const std::u16string& logFolder,
                  const std::u16string& userAgentAddition);
  // What initCorvane returned (1 before).
  int initResult() const;

  // The messenger's operations (UI thread).
  void ipc_uninitCef();
  bool ipc_createBrowser(WindowHandle parent, bool flag, int32_t value);
  bool ipc_createVdBridge(bool unused, const std::string& unusedText, int32_t instanceId);
  bool ipc_createBrowserEx(WindowHandle parent, const std::u16string& url, int32_t instanceId, BrowserRect rect,
                           const std::string& unused);
  bool ipc_loadUrl(int32_t instanceId, const std::u16string& url);
  bool ipc_loadUrlWithHeaders(int32_t instanceId, const std::u16string& url, const std::u16string& headers);
  bool ipc_executeJavaScript(int32_t instanceId, const std::u16string& script);
  std::u16string ipc_invoke(int32_t instanceId, const std::u16string& first, const std::u16string& second);
  WindowHandle ipc_getBrowserHwnd(int32_t instanceId);
  void ipc_goBack(int32_t instanceId);
  void ipc_goFoward(int32_t instanceId);
  void ipc_closeBrowser(int32_t instanceId);
  void ipc_reload(int32_t instanceId);
  void ipc_ClearNavigationEntry(int32_t instanceId);
  void ipc_setDragable(int32_t instanceId, bool on);
  void ipc_setFocus(int32_t instanceId, bool on);
  void ipc_setEnableSaveImg(int32_t instanceId, bool on);

  // The settings (RPC thread).
  void ipc_SetVqjsContent(std::u16string script);
  void ipc_setKvInfo(uint32_t id, std::string text);
  void ipc_setTeenagerMode(bool on);
  bool teenagerMode();

  // A browser's window for its event sink, from any thread: the null handle
  // and the "browser not find" line when the instance is not held.
  WindowHandle windowForSink(int32_t instanceId);

  // The engine's callbacks, carried to the UI thread.
  void onJsCallNative(const web_engine::EngineBrowser* browser, const std::string& url);
  void onRenderProcessGone(const web_engine::EngineBrowser* browser);

  // The engine's global callbacks (its threads).
  bool GetVantelResInfo(web_engine::ResInfoRequest* request) override;
  void OnConsoleMessage(void* unused, const char* message, const char* source, int line) override;
  bool OnCorvaneLoggingMessage(int severity, void* unused1, void* unused2, void* unused3, const char* text) override;
  void idkeyReport(int id, int key, int value) override;
  void kvReport(int id, const char* text) override;

 private:
  BrowserMgr() = default;
  ~BrowserMgr() = default;

  struct Entries {
    web_engine::Func_initCef initCef = nullptr;
    web_engine::Func_initCefEx initCefEx = nullptr;
    web_engine::Func_uninitCef uninitCef = nullptr;
    web_engine::Func_createBrowser createBrowser = nullptr;
    web_engine::Func_createBrowserEx createBrowserEx = nullptr;
    web_engine::Func_createVdBridge createVdBridge = nullptr;
    web_engine::Func_getBridgeVersion getBridgeVersion = nullptr;
    web_engine::Func_setGlobalCallBack setGlobalCallBack = nullptr;
    web_engine::Func_GetInterface getInterface = nullptr;
  };

  // The object held for `instanceId`, or null with `operation`'s "browser not
  // find" line (none for an entry whose object is null). UI thread.
  web_engine::EngineBrowser* browserFor(int32_t instanceId, const char* operation);

  Entries m_entries;
  web_engine::Func_setRenderProcessGoneCallback m_renderGoneInstaller = nullptr;
  int m_initResult = 1;
  platform::module::ModuleRecord* m_bridge = nullptr;
  platform::module::ModuleRecord* m_engine = nullptr;

  // The tables. Written on the UI thread under m_tableMutex; read there
  // without it, and elsewhere only under it.
  std::mutex m_tableMutex;
  bool m_engineUsable = false;  // entries resolved and not released
  std::map<int32_t, web_engine::EngineBrowser*> browser_map_;
  std::map<const web_engine::EngineBrowser*, int32_t> browser_id_map_;
  std::map<int32_t, KYCefCallBackProxy*> browser_cb_map_;

  std::mutex m_settingsMutex;
  bool teenager_mode_ = false;
  std::u16string vqjs_content_;
  uint32_t kv_id_ = 0;
  std::string kv_text_;

  // The data blocks handed to the engine in resource answers, until the next
  // answer in the same request block replaces them.
  std::mutex m_blockMutex;
  std::set<const uint8_t*> m_dataBlocks;
};

}  // namespace browserhost
