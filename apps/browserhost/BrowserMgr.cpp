/*
 * Loads the engine's two libraries, resolves the bridge's entries by name and keeps one engine
 * browser object and one event sink for each instance id. Start-up calls loadCorvaneFuncs and then
 * initCorvane; after that ipc_createVdBridge makes the object for an id, ipc_createBrowserEx opens
 * it in a parent window, and the other per-browser requests find it through browserFor. Page
 * script calls and lost render processes arrive as engine callbacks that are posted to the UI
 * thread, where the tables can be read without the lock. The global callbacks do their work on the
 * calling thread, so they touch only locked state, the log and the connection to the messenger.
 */
#include "apps/browserhost/BrowserMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "apps/browserhost/IpcManager.h"
#include "apps/browserhost/KYCefCallBackProxy.h"
#include "apps/browserhost/ParentCalls.h"
#include "apps/browserhost/ResInfoReply.h"
#include "base/processlog/ProcessLog.h"
#include "base/rpc/Base64.h"
#include "platform/module/Module.h"
#include "support/TextConv.h"

namespace browserhost {

namespace {

namespace module = platform::module;
using web_engine::EngineBrowser;

constexpr int kInfo = 2;
constexpr int kWarning = 3;
constexpr int kError = 4;
constexpr const char* kTag = "BrowserMgr";

// `function` must be a string literal, because it is joined to "BrowserMgr::" at compile time.
// browserFor has its name only at run time and so calls writeProcessLog directly.
#define MGR_LOG(level, function, ...) \
  writeProcessLog(level, __FILE__, __LINE__, "BrowserMgr::" function, kTag, __VA_ARGS__)

// Standard Base64 with its padding: every character from the alphabet, a
// length that is a multiple of 4, '=' only as the last one or two.
bool strictBase64(std::string_view text) {
  // Empty text passes, since 0 is a multiple of 4 and there is nothing to check; a call without a
  // payload therefore counts as valid.
  if (text.size() % 4 != 0) return false;
  // Counting stops at two. "QUI=" has one padding character and three to check; in "Q===" the
  // first '=' is left among the checked characters and fails the alphabet test.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i + padding < text.size(); ++i) {
    const char c = text[i];
    const bool alphabet =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return false;
  }
  return true;
}

// The engine's callbacks: the browser object only names the browser (it is
// never called here); the work is done on the UI thread.
bool jsCallNativeCallback(EngineBrowser* browser, int /*unused*/, const char* url) {
  // The task may run after this callback has returned, so it carries its own copy of the text. A
  // null URL becomes an empty one, which splitNativeCall later turns down. The result is that of
  // the posting, not of the handling.
  std::string copy = url ? url : "";
  return IpcManager::instance()->PostTaskToUIThread(
      [browser, copy = std::move(copy)] { BrowserMgr::instance().onJsCallNative(browser, copy); });
}

bool renderProcessGoneCallback(EngineBrowser* browser, int /*unused*/) {
  return IpcManager::instance()->PostTaskToUIThread([browser] { BrowserMgr::instance().onRenderProcessGone(browser); });
}

// `text` into a field of kTextUnits units: at most kTextUnits - 1 of them, then a NUL.
void copyText(char16_t* field, const std::u16string& text) {
  // One unit is kept back for the NUL, so a text of exactly kTextUnits units loses its last one.
  const size_t n = std::min(text.size(), web_engine::ResInfoRequest::kTextUnits - 1);
  std::copy_n(text.data(), n, field);
  field[n] = u'\0';
}

}  // namespace

std::optional<NativeCall> splitNativeCall(const std::string& url) {
  const size_t at = url.find(kNativeCallScheme);
  if (at == std::string::npos) return std::nullopt;
  NativeCall call;
  const std::string_view encoded(url.data(), at);
  if (strictBase64(encoded)) call.payload = rpc::base64_decode(encoded);
  call.command = url.substr(at);
  return call;
}

std::string kvReportText(const char* text, uint32_t id, const std::string& idText) {
  char addition[256];
  // Text "a", id 7 and idText "b" give "a,webview,7,b,7". Only the addition goes through the fixed
  // buffer, so a long `text` is kept whole, while a long idText pushes the final id out first.
  std::snprintf(addition, sizeof addition, ",%s,%d,%s,%d", "webview", static_cast<int>(id), idText.c_str(),
                static_cast<int>(id));
  return std::string(text ? text : "") + addition;
}

BrowserMgr& BrowserMgr::instance() {
  static BrowserMgr* const manager = new BrowserMgr;
  return *manager;
}

bool BrowserMgr::loadCorvaneFuncs() {
  // A second call keeps the libraries already held and resolves the entries again. After
  // ipc_uninitCef has cleared both handles, it loads them anew.
  if (!m_bridge) {
    m_bridge = module::LoadLibrary(web_engine::kBridgeModule);
    if (!m_bridge)
      MGR_LOG(kWarning, "loadCorvaneFuncs", "load %s faild: %s", LogArg::fromString(web_engine::kBridgeModule),
              LogArg::fromString(module::lastLoadError().c_str()));
  }
  if (!m_engine) m_engine = module::LoadLibrary(web_engine::kEngineModule);
  if (m_engine) MGR_LOG(kInfo, "loadCorvaneFuncs", "corvane.dll is loaded.");
  if (m_bridge) {
    // Each address is cast to the slot's own function-pointer type, so the compiler can't notice a
    // name paired with the wrong slot. Keep every pair below matched.
    auto entry = [this](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(module::GetProcAddress(m_bridge, name));
    };
    entry(m_entries.initCef, "Func_initCef");
    entry(m_entries.initCefEx, "Func_initCefEx");
    entry(m_entries.uninitCef, "Func_uninitCef");
    entry(m_entries.createBrowser, "Func_createBrowser");
    entry(m_entries.createBrowserEx, "Func_createBrowserEx");
    entry(m_entries.createVdBridge, "Func_createVdBridge");
    entry(m_entries.getBridgeVersion, "Func_getBridgeVersion");
    entry(m_entries.setGlobalCallBack, "Func_setGlobalCallBack");
    entry(m_entries.getInterface, "Func_GetInterface");
    // windowForSink reads this flag on other threads, hence the lock. The flag is set before the
    // entries are checked for completeness, which is why operations that call an entry test it for
    // null themselves.
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_engineUsable = true;
  }
  const Entries& e = m_entries;
  const bool complete = e.initCef && e.initCefEx && e.uninitCef && e.createBrowser && e.createBrowserEx &&
                        e.createVdBridge && e.getBridgeVersion && e.setGlobalCallBack && e.getInterface;
  // A bridge without the version entry counts as version 0.
  const int version = e.getBridgeVersion ? e.getBridgeVersion() : 0;
  if (m_bridge && (!complete || version != web_engine::kBridgeVersion))
    MGR_LOG(kWarning, "loadCorvaneFuncs", "bridge incomplete or of another version. complete=%d, version=%d",
            LogArg::fromInt32(complete ? 1 : 0), LogArg::fromInt32(version));
  return complete && version == web_engine::kBridgeVersion;
}

int BrowserMgr::initCorvane(bool storeVersion, bool debug, const std::string& localeName,
                            const std::u16string& resourceFolder, const std::u16string& localeFolder,
                            const std::u16string& logFolder, const std::u16string& userAgentAddition) {
  // Loads on demand, so a call after ipc_uninitCef or after a failed load tries again. The
  // callbacks go in before initCefEx runs, so that the engine already has them while it
  // initialises. The two obtained through getInterface are optional: a bridge that lacks them is
  // still initialised.
  if (!m_entries.initCef) loadCorvaneFuncs();
  if (m_entries.setGlobalCallBack) m_entries.setGlobalCallBack(this);
  if (m_entries.getInterface) {
    if (auto install = reinterpret_cast<web_engine::Func_setV8CallNativeCallback>(
            m_entries.getInterface("Func_setV8CallNativeCallback")))
      install(&jsCallNativeCallback);
    m_renderGoneInstaller = reinterpret_cast<web_engine::Func_setRenderProcessGoneCallback>(
        m_entries.getInterface("Func_setRenderProcessGoneCallback"));
    if (m_renderGoneInstaller) m_renderGoneInstaller(&renderProcessGoneCallback);
  }
  // Stays 1 when an entry is missing, and so takes the failure branch below. A result of -1 keeps
  // the engine; 0 or 1 unloads it.
  int result = 1;
  if (m_entries.initCef && m_entries.initCefEx)
    result = m_entries.initCefEx(0, localeName.c_str(), resourceFolder.c_str(), localeFolder.c_str(), logFolder.c_str(),
                                 storeVersion, userAgentAddition.c_str(), debug);
  if (result >= 0) {
    MGR_LOG(kError, "initCorvane", "init corvane error");
    ipc_uninitCef();
  }
  m_initResult = result;
  return result;
}

int BrowserMgr::initResult() const { return m_initResult; }

void BrowserMgr::ipc_uninitCef() {
  {
    // A sink that asks for its window from now on finds no browser.
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_engineUsable = false;
  }
  // The entry's code lies in the bridge library, so it has to run before that library is freed.
  // Clearing the entries afterwards leaves no pointer into unloaded code and makes the next
  // initCorvane load everything again.
  if (m_entries.uninitCef) m_entries.uninitCef();
  module::FreeLibrary(m_engine);
  m_engine = nullptr;
  module::FreeLibrary(m_bridge);
  m_bridge = nullptr;
  m_entries = Entries{};
  m_renderGoneInstaller = nullptr;
}

// Makes nothing and reports failure. Browsers come from ipc_createVdBridge followed by
// ipc_createBrowserEx.
bool BrowserMgr::ipc_createBrowser(WindowHandle, bool, int32_t) { return false; }

bool BrowserMgr::ipc_createVdBridge(bool, const std::string&, int32_t instanceId) {
  if (!m_entries.createVdBridge) return false;
  // The new object is made before the old one is touched, so a failure here leaves the instance's
  // present browser in place.
  EngineBrowser* browser = m_entries.createVdBridge(0);
  if (!browser) return false;
  EngineBrowser* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (auto it = browser_map_.find(instanceId); it != browser_map_.end()) {
      old = it->second;
      browser_map_.erase(it);
      // A released object names no browser any more.
      if (old) browser_id_map_.erase(old);
    }
  }
  // Out of the table first, so that no sink is asking it for its window now.
  if (old && old != browser) {
    // The engine gets the old object back only when it is a different one; if createVdBridge
    // returned the same pointer again, closing it would end the browser about to be stored.
    old->close();
    old->release(1);
  }
  auto* sink = new KYCefCallBackProxy(instanceId);  // kept for the process's life: the engine may still call it
  browser->setCallBack(sink);
  // The lock is not held during setCallBack: the mutex isn't recursive, and a sink called from
  // there may ask windowForSink for its window. Until the entries below are in, it finds no
  // browser.
  std::lock_guard<std::mutex> lock(m_tableMutex);
  browser_map_[instanceId] = browser;
  browser_id_map_[browser] = instanceId;
  browser_cb_map_[instanceId] = sink;
  return true;
}

bool BrowserMgr::ipc_createBrowserEx(WindowHandle parent, const std::u16string& url, int32_t instanceId,
                                     BrowserRect rect, const std::string&) {
  // Needs an earlier ipc_createVdBridge for the same id, and returns false without a log line
  // otherwise. The rectangle passed on is a local, so its address holds only for the duration of
  // the call.
  auto it = browser_map_.find(instanceId);
  if (it == browser_map_.end() || !it->second || !m_entries.createBrowserEx) return false;
  web_engine::EngineRect engineRect{rect.left, rect.top, rect.right, rect.bottom};
  return m_entries.createBrowserEx(parent, url.c_str(), it->second, &engineRect);
}

EngineBrowser* BrowserMgr::browserFor(int32_t instanceId, const char* operation) {
  auto it = browser_map_.find(instanceId);
  if (!m_engineUsable || it == browser_map_.end()) {
    // `operation` must start with "BrowserMgr::", since that many characters are skipped:
    // "BrowserMgr::ipc_goBack" logs "ipc_goBack. browser not find."
    writeProcessLog(kError, __FILE__, __LINE__, operation, kTag, "%s. browser not find.",
                    LogArg::fromString(operation + std::strlen("BrowserMgr::")));
    return nullptr;
  }
  // Can be null for an entry without an object, so callers test the result even when no line was
  // logged.
  return it->second;
}

bool BrowserMgr::ipc_loadUrl(int32_t instanceId, const std::u16string& url) {
  EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_loadUrl");
  return b && b->loadUrl(url.c_str());
}

bool BrowserMgr::ipc_loadUrlWithHeaders(int32_t instanceId, const std::u16string& url, const std::u16string& headers) {
  EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_loadUrlWithHeaders");
  return b && b->loadUrlWithHeaders(url.c_str(), headers.c_str());
}

bool BrowserMgr::ipc_executeJavaScript(int32_t instanceId, const std::u16string& script) {
  EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_executeJavaScript");
  if (!b) return false;
  // Only a script equal to the whole marker is replaced; a marker inside a longer script is run as
  // it stands. The stored text is copied out so that the engine call runs without the lock and
  // ipc_SetVqjsContent isn't held up by it.
  if (script == kInjectScriptMarker) {
    std::u16string stored;
    {
      std::lock_guard<std::mutex> lock(m_settingsMutex);
      stored = vqjs_content_;
    }
    return b->executeJavaScript(stored.c_str());
  }
  return b->executeJavaScript(script.c_str());
}

std::u16string BrowserMgr::ipc_invoke(int32_t instanceId, const std::u16string& first, const std::u16string& second) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_invoke"))
    b->invoke(first.c_str(), second.c_str(), nullptr, nullptr);
  // The messenger gets an empty text whether or not the browser was found.
  return std::u16string();
}

BrowserMgr::WindowHandle BrowserMgr::ipc_getBrowserHwnd(int32_t instanceId) {
  EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_getBrowserHwnd");
  return b ? b->getHwnd() : 0;
}

void BrowserMgr::ipc_goBack(int32_t instanceId) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_goBack")) b->goBack();
}

void BrowserMgr::ipc_goFoward(int32_t instanceId) {
  // The line names the operation as the messenger's side has always read it.
  auto it = browser_map_.find(instanceId);
  if (!m_engineUsable || it == browser_map_.end()) {
    // browserFor would derive "ipc_goFoward" from the operation's name, so this method does its
    // own lookup to keep the different wording.
    MGR_LOG(kError, "ipc_goFoward", "ipc_Foward. browser not find.");
    return;
  }
  if (it->second) it->second->goForward();
}

// The object is handed back to the engine only when ipc_createVdBridge next runs for the same id.
void BrowserMgr::ipc_closeBrowser(int32_t instanceId) {
  // Only asks the engine to close: the instance stays in the tables.
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_closeBrowser")) b->close();
}

void BrowserMgr::ipc_reload(int32_t instanceId) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_reload")) b->reload();
}

void BrowserMgr::ipc_ClearNavigationEntry(int32_t instanceId) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_ClearNavigationEntry")) b->ClearNavigationEntry();
}

void BrowserMgr::ipc_setDragable(int32_t instanceId, bool on) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_setDragable")) b->setDragable(on);
}

void BrowserMgr::ipc_setFocus(int32_t instanceId, bool on) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_setFocus")) b->setFocus(on);
}

void BrowserMgr::ipc_setEnableSaveImg(int32_t instanceId, bool on) {
  if (EngineBrowser* b = browserFor(instanceId, "BrowserMgr::ipc_setEnableSaveImg")) b->setEnableSaveImg(on);
}

void BrowserMgr::ipc_SetVqjsContent(std::u16string script) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  vqjs_content_ = std::move(script);
}

void BrowserMgr::ipc_setKvInfo(uint32_t id, std::string text) {
  // Id and text change under one lock, so kvReport can't pair a new id with an old text.
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  kv_id_ = id;
  kv_text_ = std::move(text);
}

void BrowserMgr::ipc_setTeenagerMode(bool on) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  teenager_mode_ = on;
}

bool BrowserMgr::teenagerMode() {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  return teenager_mode_;
}

BrowserMgr::WindowHandle BrowserMgr::windowForSink(int32_t instanceId) {
  // Held across getHwnd, so ipc_uninitCef can't get past clearing m_engineUsable, and on to the
  // engine's shutdown, while a window is being asked for. getHwnd must not lead back here on the
  // same thread, as the mutex isn't recursive.
  std::lock_guard<std::mutex> lock(m_tableMutex);
  auto it = browser_map_.find(instanceId);
  if (!m_engineUsable || it == browser_map_.end()) {
    MGR_LOG(kError, "ipc_getBrowserHwnd", "ipc_getBrowserHwnd. browser not find.");
    return 0;
  }
  // Under the lock: the UI thread hands an object back to the engine only
  // after taking it out of the table.
  return it->second ? it->second->getHwnd() : 0;
}

void BrowserMgr::onJsCallNative(const EngineBrowser* browser, const std::string& url) {
  // Goes from object to instance id to sink. The pointer serves only as a key, so a call posted by
  // an object that has since been replaced is dropped here without touching that object.
  auto id = browser_id_map_.find(browser);
  if (id == browser_id_map_.end()) {
    MGR_LOG(kError, "onJsCallNative", "onJsCallNative. browser_id_map_ not find.");
    return;
  }
  auto sink = browser_cb_map_.find(id->second);
  if (sink == browser_cb_map_.end() || !sink->second) {
    MGR_LOG(kError, "onJsCallNative", "onJsCallNative. browser_cb_map_ not find.");
    return;
  }
  const std::optional<NativeCall> call = splitNativeCall(url);
  if (!call) {
    MGR_LOG(kError, "onJsCallNative", "g_JsCallNativeCallback. not find drumlo://");
    return;
  }
  const std::u16string payload = support::utf8ToUtf16(call->payload);
  const std::u16string command = support::utf8ToUtf16(call->command);
  // The payload goes first and the command second. Both pointers refer to local strings and hold
  // only until the call returns.
  sink->second->OnTitleChange(payload.c_str(), command.c_str());
}

void BrowserMgr::onRenderProcessGone(const EngineBrowser* browser) {
  // An object that has left the table before the task ran matches nothing, and no event is sent.
  for (const auto& [instanceId, object] : browser_map_) {
    if (object == browser) {
      sendEvent("ipc_OnRenderProcessGone", instanceId);
      return;
    }
  }
}

bool BrowserMgr::GetVantelResInfo(web_engine::ResInfoRequest* request) {
  // The request is both input and output: the key is read, then the texts and the data block are
  // overwritten. Without a connection it returns before changing anything.
  if (!request || !IpcManager::instance()->parentEntity()) return false;
  // The key need not end within its field.
  const char16_t* keyEnd = std::find(request->key, request->key + web_engine::ResInfoRequest::kTextUnits, u'\0');
  const std::u16string key(static_cast<const char16_t*>(request->key), keyEnd);
  // A call without an answer is treated as an empty reply: both texts become empty, the earlier
  // block is released and the result is false.
  const ResInfoReply reply = askParent<ResInfoReply>("ipc_GetVantelResInfo", key).value_or(ResInfoReply{});
  copyText(request->first, reply.first);
  copyText(request->second, reply.second);
  {
    // Only a block this host handed out is freed: whatever else the pointer
    // holds is the engine's.
    std::lock_guard<std::mutex> lock(m_blockMutex);
    if (request->data && m_dataBlocks.erase(request->data) > 0) std::free(request->data);
  }
  // Reset before any new data is stored, so an empty answer or a failed allocation leaves null and
  // 0 instead of a pointer to the freed block.
  request->data = nullptr;
  request->dataLength = 0;
  if (!reply.data.empty()) {
    // One zeroed byte follows the data: 5 bytes of data get a block of 6, while dataLength still
    // says 5.
    auto* block = static_cast<uint8_t*>(std::calloc(reply.data.size() + 1, 1));
    if (block) {
      std::memcpy(block, reply.data.data(), reply.data.size());
      {
        std::lock_guard<std::mutex> lock(m_blockMutex);
        m_dataBlocks.insert(block);
      }
      request->data = block;
      request->dataLength = static_cast<uint32_t>(reply.data.size());
    }
  }
  // The second text alone doesn't count as a find: it is copied into the request, but the result
  // is false.
  return !reply.first.empty() || !reply.data.empty();
}

void BrowserMgr::OnConsoleMessage(void*, const char* message, const char* source, int line) {
  if (!message || !source) return;
  MGR_LOG(kInfo, "OnConsoleMessage", "OnConsoleMessage: [%s:%d] %s", LogArg::fromString(source),
          LogArg::fromInt32(line), LogArg::fromString(message));
}

bool BrowserMgr::OnCorvaneLoggingMessage(int severity, void*, void*, void*, const char* text) {
  if (!text) return false;
  int level;
  // Severity 0 is logged as information, 1 as a warning and 2 to 4 as errors. Any other value,
  // such as -1 or 5, is left out of the log but still reported as handled.
  if (severity == 0)
    level = kInfo;
  else if (severity == 1)
    level = kWarning;
  else if (severity >= 2 && severity <= 4)
    level = kError;
  else
    return true;
  // The engine's text is the message, never a format.
  MGR_LOG(level, "OnCorvaneLoggingMessage", "%s", LogArg::fromString(text));
  return true;
}

void BrowserMgr::idkeyReport(int id, int key, int value) {
  sendEvent("ipc_idkeyReport", int32_t{id}, int32_t{key}, int32_t{value});
}

void BrowserMgr::kvReport(int id, const char* text) {
  if (!text) return;
  uint32_t kvId;
  std::string kvText;
  {
    // Copied out so that the event is sent without the lock. The stored id goes into the text,
    // while the engine's `id` travels as an argument of its own.
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    kvId = kv_id_;
    kvText = kv_text_;
  }
  sendEvent("ipc_kvReport", int32_t{id}, kvReportText(text, kvId, kvText));
}

#undef MGR_LOG

}  // namespace browserhost
