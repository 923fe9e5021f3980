// A browser's event sink: the engine calls it for that browser's events; it
// logs each one and forwards it to the messenger as "ipc_On" + the event,
// the instance id first. Two events are questions whose answer comes from
// the messenger; the context menu is answered here.
//
// Events leave through the connection's one sender, in the order they were
// raised; while there is no connection they are dropped and the questions
// answer false.
#pragma once

#include <cstdint>

#include "apps/browserhost/engine/WebEngineApi.h"

namespace browserhost {

// The title that means "no title": nothing is sent for it.
inline constexpr const char16_t* kEmptyTitleMarker = u"VANTEL_EMPTY_TITLE";

// The engine's context-menu command list: nothing below a capacity of 5; the
// five standard commands; the sixth, 26509, when there is room and teenager
// mode is on. The count written.
int fillContextMenu(int* ids, int capacity, bool teenagerMode);

class KYCefCallBackProxy : public web_engine::KYCefCallBackBase {
 public:
  explicit KYCefCallBackProxy(int32_t instanceId) : m_instanceId(instanceId) {}
  KYCefCallBackProxy(const KYCefCallBackProxy&) = delete;
  KYCefCallBackProxy& operator=(const KYCefCallBackProxy&) = delete;

  int32_t instanceId() const { return m_instanceId; }

  void OnAfterCreated() override;
  bool OnBeforePopup(bool flag, const char16_t* url) override;
  bool OnLoadStart(bool flag, const char16_t* url) override;
  void OnLoadEnd(bool flag, const char16_t* url) override;
  void OnLoadError(bool flag, const char16_t* url, int errorCode) override;
  void OnTitleChange(const char16_t* text, const char16_t* title) override;
  void OnNavigateStateChange(bool canGoBack, bool canGoForward) override;
  void OnCefKeyEvent(bool flag, int key) override;
  void OnContextMenuCommand(int command, const char16_t* text) override;
  bool OnBeforeContextMenu(int* ids, int* count, int capacity, void* unused) override;
  bool OnCanAcessFile(const char16_t* path) override;
  void OnSetFullScreen(bool fullScreen) override;
  bool OnGetProtocolExecutionAllow(const char* url, int flag) override;
  void OnAddressChanged(bool flag, const char16_t* url) override;

 private:
  const int32_t m_instanceId;
};

}  // namespace browserhost
