// What the fake web engine keeps: its browser objects (numbered 1, 2, ... as
// made), the callbacks the host installed, and the call log.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "apps/browserhost/engine/WebEngineApi.h"

namespace fake_web_engine {

// One line of $FAKE_WEB_ENGINE_LOG (nothing when it is unset):
// {"args":[...],"call":NAME,"main":B,"obj":N}, where obj is 0 for the
// bridge's own entries and main says whether the call ran on the process's
// main thread (the one that runs the host's dllMain).
void logCall(int object, const char* call, Json::Value args = Json::Value(Json::arrayValue));

// UTF-16 from the host as UTF-8, null as JSON null.
Json::Value text(const char16_t* s);
Json::Value text(const char* s);

class FakeBrowser : public web_engine::EngineBrowser {
 public:
  explicit FakeBrowser(int number) : m_number(number) {}

  int number() const { return m_number; }
  web_engine::KYCefCallBackBase* sink() const;

  // The window every fake browser reports: a stand-in window id.
  static web_engine::WindowHandle windowOf(int number) { return 0x7F000000u + static_cast<uint32_t>(number); }

  void release(int flag) override;
  void setCallBack(web_engine::KYCefCallBackBase* sink) override;
  void goBack() override;
  void goForward() override;
  bool loadUrl(const char16_t* url) override;
  bool executeJavaScript(const char16_t* script) override;
  web_engine::WindowHandle getHwnd() override;
  void close() override;
  void reload() override;
  void reserved() override;
  void setDragable(bool on) override;
  void setFocus(bool on) override;
  void setEnableSaveImg(bool on) override;
  void ClearNavigationEntry() override;
  bool loadUrlWithHeaders(const char16_t* url, const char16_t* headers) override;
  bool invoke(const char16_t* first, const char16_t* second, void* unused1, void* unused2) override;

 private:
  const int m_number;
  mutable std::mutex m_mutex;
  web_engine::KYCefCallBackBase* m_sink = nullptr;
};

struct EngineState {
  std::mutex mutex;
  // Objects are kept after their release, so that a command may still name them.
  std::vector<FakeBrowser*> browsers;
  web_engine::KYCefGlobalCallBack* global = nullptr;
  web_engine::JsCallNativeCallback native = nullptr;
  web_engine::RenderProcessGoneCallback gone = nullptr;
};

EngineState& state();

// The object numbered `number`, or null.
FakeBrowser* browserNumbered(int number);
// The number of `browser`, 0 when it is none of ours.
int numberOf(const web_engine::EngineBrowser* browser);

}  // namespace fake_web_engine
