// The fake runtime's service, its web-view manager and its UI thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "apps/docviewer/webhost/OrmInterfaces.h"
#include "tools/fake_web_runtime/FakeObjects.h"

namespace fake_web_runtime {

inline constexpr int32_t kWebViewId = 7;
inline constexpr int32_t kFrameKey = 11;
inline constexpr int32_t kContextKey = 22;

// Tasks run one at a time, in post order, on a thread started on first use.
class UiThread {
 public:
  void Post(std::function<void()> task);
  void PostAndWait(std::function<void()> task);
  // Runs what is queued, then ends the thread; later posts are dropped.
  void Stop();
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

class BrowsingService;

// Not counted: it lives as long as its service (the viewer borrows it).
class Manager final : public orm::IOrmWebViewManager {
 public:
  explicit Manager(BrowsingService& service) : service_(service) {}

  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }

  orm::HRESULT CreateWebView(int32_t parent, const orm::Rect* rect, const char16_t* address,
                             orm::IOrmWebViewHandler* handler) override;
  orm::HRESULT LoadUrl(int32_t id, const char16_t* address) override;
  orm::HRESULT Reserved3() override { return orm::kNotImplemented; }
  int32_t GetWebViewWindow(int32_t id) override;
  orm::HRESULT Reserved5() override { return orm::kNotImplemented; }
  orm::HRESULT CloseWebView(int32_t id, int32_t value) override;
  orm::HRESULT Reserved7() override { return orm::kNotImplemented; }
  orm::HRESULT RegisterSchemeHandlerFactory(const char16_t* scheme, const char16_t* domain,
                                            orm::IOrmSchemeHandlerFactory* factory) override;
  orm::HRESULT ExecuteJavaScript(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* script) override;

  // Lets go of the handler, the factory and the child window (service's end).
  void ReleaseAll();
  // Serves the address through the scheme factory and records the response.
  void LoadPage(const std::string& url);

  // Waits (at most `guardMs`) until the viewer has made the call; false when
  // it did not come.
  bool WaitForCall(const std::string& name, int guardMs);
  void NoteCall(const std::string& name);

  orm::IOrmWebViewHandler* handler() const { return handler_; }
  orm::IOrmSchemeHandlerFactory* factory() const { return factory_; }
  int32_t parent() const { return parent_; }
  BrowsingService& service() { return service_; }

 private:
  BrowsingService& service_;
  orm::IOrmWebViewHandler* handler_ = nullptr;
  orm::IOrmSchemeHandlerFactory* factory_ = nullptr;
  int32_t parent_ = 0;
  int32_t child_ = 0;
  std::mutex callsLock_;
  std::condition_variable callsWake_;
  std::vector<std::string> calls_;
};

class BrowsingService final : public orm::IHnBrowsingService {
 public:
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }

  orm::HRESULT SetDelegate(orm::IHnBrowsingServiceDelegate* delegate) override;
  orm::HRESULT Initialize() override;
  orm::HRESULT Shutdown() override;
  orm::IOrmWebViewManager* GetWebViewManager() override;
  orm::IOrmValueFactory* GetValueFactory() override;

  UiThread& ui() { return ui_; }

 private:
  UiThread ui_;
  Manager manager_{*this};
  ValueFactory* valueFactory_ = new ValueFactory();
  orm::IHnBrowsingServiceDelegate* delegate_ = nullptr;
  orm::IOrmBrowserProcessHandler* processHandler_ = nullptr;
};

// A response of the scheme factory as a JSON line (url, kind, mime, size,
// md5); the bytes into `bytes` when asked.
Json::Value Served(orm::IOrmSchemeHandlerFactory* factory, const std::string& url, std::string* bytes);
std::string Md5Hex(const void* data, size_t size);

// Runs the steps of $FAKE_WEB_RUNTIME_SCRIPT on the UI thread.
void RunScript(Manager& manager);

}  // namespace fake_web_runtime
