/*
 * Turns the engine's callbacks for one browser into messages to the messenger. Each callback logs
 * first; most then pass their arguments to sendEvent, which does not wait for a reply, while the
 * two permission questions go through askParent and block the engine's calling thread until an
 * answer or an error comes. The context menu is filled locally from the browser manager's teenager
 * setting. Texts are copied into strings before they are sent, so null pointers from the engine
 * never reach the RPC call.
 */
#include "apps/browserhost/KYCefCallBackProxy.h"

#include <iterator>
#include <string>
#include <string_view>

#include "apps/browserhost/BrowserMgr.h"
#include "apps/browserhost/ParentCalls.h"
#include "base/processlog/ProcessLog.h"

namespace browserhost {

namespace {

constexpr int kInfo = 2;
constexpr const char* kTag = "VantelBrowser";

// The engine may hand null for a text: it goes out empty.
std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// A macro, so that __LINE__ is that of the callback. The function argument must be a string
// literal, since it is joined to the prefix at compile time.
#define SINK_LOG(function, ...) \
  writeProcessLog(kInfo, __FILE__, __LINE__, "KYCefCallBackProxy::" function, kTag, __VA_ARGS__)

}  // namespace

// All or nothing for the standard part: capacity 4 gives 0 and leaves ids untouched. Capacity 5
// gives 5 even in teenager mode, and capacity 6 gives 6 with the mode on, 5 with it off. The
// closing -1 is one of the five counted entries.
int fillContextMenu(int* ids, int capacity, bool teenagerMode) {
  static constexpr int kStandard[] = {132, 100, 101, 26510, -1};
  static constexpr int kTeenager = 26509;
  constexpr int kStandardCount = static_cast<int>(std::size(kStandard));
  if (!ids || capacity < kStandardCount) return 0;
  for (int i = 0; i < kStandardCount; ++i) ids[i] = kStandard[i];
  if (capacity > kStandardCount && teenagerMode) {
    ids[kStandardCount] = kTeenager;
    return kStandardCount + 1;
  }
  return kStandardCount;
}

// The event carries no window from the engine, so it is looked up by instance id.
void KYCefCallBackProxy::OnAfterCreated() {
  SINK_LOG("OnAfterCreated", "OnAfterCreated, instanceId=%d", LogArg::fromInt32(m_instanceId));
  const uint32_t window = BrowserMgr::instance().windowForSink(m_instanceId);
  sendEvent("ipc_OnAfterCreated", m_instanceId, window);
}

// The result is fixed at true and does not depend on the messenger, which is only told of the
// popup.
bool KYCefCallBackProxy::OnBeforePopup(bool flag, const char16_t* url) {
  SINK_LOG("OnBeforePopup", "OnBeforePopup, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnBeforePopup", m_instanceId, flag, text(url));
  return true;
}

bool KYCefCallBackProxy::OnLoadStart(bool flag, const char16_t* url) {
  SINK_LOG("OnLoadStart", "OnLoadStart, instanceId=%d", LogArg::fromInt32(m_instanceId));
  const uint32_t window = BrowserMgr::instance().windowForSink(m_instanceId);
  sendEvent("ipc_OnLoadStart", m_instanceId, flag, text(url), window);
  return false;
}

void KYCefCallBackProxy::OnLoadEnd(bool flag, const char16_t* url) {
  SINK_LOG("OnLoadEnd", "OnLoadEnd, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnLoadEnd", m_instanceId, flag, text(url));
}

void KYCefCallBackProxy::OnLoadError(bool flag, const char16_t* url, int errorCode) {
  SINK_LOG("OnLoadError", "OnLoadError, instanceId=%d, errorCode=%d", LogArg::fromInt32(m_instanceId),
           LogArg::fromInt32(errorCode));
  // The argument types of the call are deduced from what is passed, so int32_t{} pins this one to
  // 32 bits.
  sendEvent("ipc_OnLoadError", m_instanceId, flag, text(url), int32_t{errorCode});
}

void KYCefCallBackProxy::OnTitleChange(const char16_t* textArg, const char16_t* title) {
  SINK_LOG("OnTitleChange", "OnTitleChange, instanceId=%d", LogArg::fromInt32(m_instanceId));
  // The null check must come first, as a string_view cannot be built from null. Such titles are
  // logged but not sent, whereas a null textArg goes out as an empty text.
  if (!title || std::u16string_view(title) == kEmptyTitleMarker) return;
  sendEvent("ipc_OnTitleChange", m_instanceId, text(textArg), text(title));
}

void KYCefCallBackProxy::OnNavigateStateChange(bool canGoBack, bool canGoForward) {
  SINK_LOG("OnNavigateStateChange", "OnNavigateStateChange, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnNavigateStateChange", m_instanceId, canGoBack, canGoForward);
}

void KYCefCallBackProxy::OnCefKeyEvent(bool flag, int key) {
  SINK_LOG("OnCefKeyEvent", "OnCefKeyEvent, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnCefKeyEvent", m_instanceId, flag, int32_t{key});
}

void KYCefCallBackProxy::OnContextMenuCommand(int command, const char16_t* textArg) {
  SINK_LOG("OnContextMenuCommand", "OnContextMenuCommand, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnContextMenuCommand", m_instanceId, int32_t{command}, text(textArg));
}

bool KYCefCallBackProxy::OnBeforeContextMenu(int* ids, int* count, int capacity, void*) {
  SINK_LOG("OnBeforeContextMenu", "OnBeforeContextMenu, instanceId=%d", LogArg::fromInt32(m_instanceId));
  // The mode is read for each menu, so a changed setting shows in the next one.
  const int written = fillContextMenu(ids, capacity, BrowserMgr::instance().teenagerMode());
  // Also written when the list was refused, so the engine then reads 0.
  if (count) *count = written;
  return false;
}

bool KYCefCallBackProxy::OnCanAcessFile(const char16_t* path) {
  SINK_LOG("OnCanAcessFile", "OnCanAcessFile, instanceId=%d", LogArg::fromInt32(m_instanceId));
  // Without a connection, or with an error code in the reply, there is no value and access is
  // denied.
  return askParent<bool>("ipc_OnCanAcessFile", m_instanceId, text(path)).value_or(false);
}

void KYCefCallBackProxy::OnSetFullScreen(bool fullScreen) {
  SINK_LOG("OnSetFullScreen", "OnSetFullScreen, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnSetFullScreen", m_instanceId, fullScreen);
}

bool KYCefCallBackProxy::OnGetProtocolExecutionAllow(const char* url, int flag) {
  SINK_LOG("OnGetProtocolExecutionAllow", "OnGetProtocolExecutionAllow, instanceId=%d",
           LogArg::fromInt32(m_instanceId));
  // Denied by default in the same way; the engine's thread waits here for the answer.
  return askParent<bool>("ipc_OnGetProtocolExecutionAllow", m_instanceId, text(url), int32_t{flag}).value_or(false);
}

void KYCefCallBackProxy::OnAddressChanged(bool flag, const char16_t* url) {
  SINK_LOG("OnAddressChanged", "OnAddressChanged, instanceId=%d", LogArg::fromInt32(m_instanceId));
  sendEvent("ipc_OnAddressChanged", m_instanceId, flag, text(url));
}

#undef SINK_LOG

}  // namespace browserhost
