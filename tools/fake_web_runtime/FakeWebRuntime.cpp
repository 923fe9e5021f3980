// The runtime's entry and its browsing service. Everything the service does
// for the viewer runs on a UI thread of its own, as the real runtime's
// multi-threaded message loop does: Initialize (waited for), the web view,
// the page loaded through the registered scheme factory and run (PageRun.h),
// and the steps of $FAKE_WEB_RUNTIME_SCRIPT (PageScript.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "tools/fake_web_runtime/CallRecorder.h"
#include "tools/fake_web_runtime/FakeRuntime.h"
#include "tools/fake_web_runtime/FakeObjects.h"
#include "tools/fake_web_runtime/PageRun.h"
#include "platform/window/Window.h"

namespace fake_web_runtime {

// The thread is started under the lock, so two first posts cannot both start one. Once stopped_ is
// set the task is dropped without a sign to the caller.
void UiThread::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

// Blocks until the task has run, which is why the lambda may hold the caller's locals by
// reference. Call it from another thread and before Stop: on the UI thread it would wait for a
// task that can start only after it returns.
void UiThread::PostAndWait(std::function<void()> task) {
  std::promise<void> done;
  auto finished = done.get_future();
  Post([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
}

void UiThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return;
    stopped_ = true;
    wake_.notify_one();
  }
  // Joins after the lock is given back, because Run needs the lock to take the remaining tasks and
  // to see stopped_.
  if (thread_.joinable()) thread_.join();
}

void UiThread::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      // The wait ends with an empty queue only after Stop, so tasks queued before it still run
      // first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task may itself post further tasks.
    task();
  }
}

// Asks the factory for one address and reads the answer from the response when Create returns.
// Without a factory the entry carries only "factory": false; without data there is no "md5" and
// `bytes` stays as it was.
Json::Value Served(orm::IOrmSchemeHandlerFactory* factory, const std::string& url, std::string* bytes) {
  Json::Value entry;
  entry["call"] = "Resolve";
  entry["url"] = url;
  if (factory == nullptr) {
    entry["factory"] = false;
    return entry;
  }
  auto* response = new Response();
  const std::u16string address = wide(url);
  factory->Create(address.c_str(), response);
  entry["kind"] = response->kind_;
  entry["mime"] = narrow(response->mime_);
  entry["size"] = static_cast<Json::UInt64>(response->size_);
  entry["data"] = response->data_ != nullptr;
  if (response->data_ != nullptr) {
    entry["md5"] = Md5Hex(response->data_, response->size_);
    // The response only points at the data, so the bytes are copied here for use after this call.
    if (bytes != nullptr) bytes->assign(static_cast<const char*>(response->data_), response->size_);
  }
  response->Release();
  return entry;
}

// --- the web-view manager ---

orm::HRESULT Manager::CreateWebView(int32_t parent, const orm::Rect* rect, const char16_t* address,
                                    orm::IOrmWebViewHandler* handler) {
  Json::Value entry;
  entry["call"] = "CreateWebView";
  entry["parent"] = parent;
  if (rect != nullptr) {
    entry["width"] = rect->right - rect->left;
    entry["height"] = rect->bottom - rect->top;
  }
  entry["url"] = narrow(address);
  // Recorded before the handler is checked, so a refused call shows in the record too.
  record(entry);
  if (handler == nullptr) return orm::kInvalidPointer;
  // Keeps the handler alive until the posted task runs; the reference then belongs to handler_ and
  // is given back in ReleaseAll.
  handler->AddRef();
  const std::string url = narrow(address);
  // The window gets at least 1 by 1: a rect with left 10 and right 10 is recorded as width 0 but
  // makes a window 1 wide.
  const int32_t width = rect != nullptr && rect->right > rect->left ? rect->right - rect->left : 1;
  const int32_t height = rect != nullptr && rect->bottom > rect->top ? rect->bottom - rect->top : 1;
  // The caller gets its result before the web view exists. The address goes along as a string of
  // its own, since the caller's pointer need not outlive the call.
  service_.ui().Post([this, parent, url, width, height, handler] {
    handler_ = handler;
    parent_ = parent;
    try {
      child_ = static_cast<int32_t>(platform::window::createWindow(width, height, "CorvaneWebView"));
    } catch (const std::exception&) {
      // Without a window the run goes on with 0, and GetWebViewWindow then reports 0.
      child_ = 0;
    }
    Json::Value made;
    made["call"] = "WebViewWindow";
    made["window"] = child_;
    record(made);
    auto* settings = new WebViewSettings();
    // The handler's calls keep a fixed order: settings, web view, script context. handler_ is set
    // before them and the page is loaded after them, so a page's request finds a handler that
    // knows its web view.
    handler->OnInitWebViewSettings(settings);
    settings->Release();
    handler->OnWebViewCreated(kWebViewId, 0);
    handler->OnContextCreated(kWebViewId, kFrameKey, kContextKey, u"main");
    LoadPage(url);
    RunScript(*this);
  });
  return orm::kOk;
}

void Manager::LoadPage(const std::string& url) {
  // With page runs set up the page is loaded and run as a browser does
  // (PageRun.h); otherwise its address is only served.
  if (PageRunWanted()) {
    StartPageRun(*this, url);
    return;
  }
  std::string bytes;
  record(Served(factory_, url, &bytes));
}

orm::HRESULT Manager::LoadUrl(int32_t id, const char16_t* address) {
  Json::Value entry;
  entry["call"] = "LoadUrl";
  entry["id"] = id;
  entry["url"] = narrow(address);
  record(entry);
  const std::string url = narrow(address);
  // Noted before the load is posted: WaitForCall learns that the viewer asked, not that the page
  // is loaded.
  NoteCall("LoadUrl");
  service_.ui().Post([this, url] { LoadPage(url); });
  return orm::kOk;
}

void Manager::NoteCall(const std::string& name) {
  std::lock_guard<std::mutex> guard(callsLock_);
  calls_.push_back(name);
  callsWake_.notify_all();
}

// Names stay in calls_ for good, so a call made before the wait satisfies it at once, and so does
// an older call of the same name.
bool Manager::WaitForCall(const std::string& name, int guardMs) {
  std::unique_lock<std::mutex> lock(callsLock_);
  return callsWake_.wait_for(lock, std::chrono::milliseconds(guardMs), [&] {
    for (const auto& call : calls_)
      if (call == name) return true;
    return false;
  });
}

int32_t Manager::GetWebViewWindow(int32_t id) {
  Json::Value entry;
  entry["call"] = "GetWebViewWindow";
  entry["id"] = id;
  record(entry);
  return id == kWebViewId ? child_ : 0;
}

// Only records the call; the window and the handler stay until ReleaseAll.
orm::HRESULT Manager::CloseWebView(int32_t id, int32_t value) {
  Json::Value entry;
  entry["call"] = "CloseWebView";
  entry["id"] = id;
  entry["value"] = value;
  record(entry);
  return orm::kOk;
}

// Scheme and domain are recorded but do not select anything: the factory registered last serves
// each address, and null clears it.
orm::HRESULT Manager::RegisterSchemeHandlerFactory(const char16_t* scheme, const char16_t* domain,
                                                   orm::IOrmSchemeHandlerFactory* factory) {
  Json::Value entry;
  entry["call"] = "RegisterSchemeHandlerFactory";
  entry["scheme"] = narrow(scheme);
  entry["domain"] = narrow(domain);
  record(entry);
  // The new factory is taken before the old one is let go, so registering the same one again
  // cannot drop its last reference in between.
  if (factory != nullptr) factory->AddRef();
  if (factory_ != nullptr) factory_->Release();
  factory_ = factory;
  return orm::kOk;
}

orm::HRESULT Manager::ExecuteJavaScript(int32_t id, int32_t frameKey, int32_t contextKey, const char16_t* script) {
  Json::Value entry;
  entry["call"] = "ExecuteJavaScript";
  entry["id"] = id;
  entry["frame"] = frameKey;
  entry["context"] = contextKey;
  entry["script"] = narrow(script);
  record(entry);
  // The script goes on to the running page as an event; with no page running it is only recorded.
  Json::Value event;
  event["op"] = "script";
  event["code"] = entry["script"];
  SendToPage(event);
  return orm::kOk;
}

void Manager::ReleaseAll() {
  // Comes first: the page's threads use the handler and the factory, and this waits until those
  // threads have ended.
  StopPageRun();
  if (handler_ != nullptr) handler_->Release();
  handler_ = nullptr;
  if (factory_ != nullptr) factory_->Release();
  factory_ = nullptr;
  if (child_ != 0) platform::window::destroyWindow(static_cast<platform::window::WindowId>(child_));
  child_ = 0;
}

// --- the browsing service ---

orm::HRESULT BrowsingService::SetDelegate(orm::IHnBrowsingServiceDelegate* delegate) {
  recordCall("SetDelegate");
  if (delegate != nullptr) delegate->AddRef();
  delegate_ = delegate;
  return orm::kOk;
}

// Walks the viewer through start-up on the UI thread and returns when that is done. Without a
// delegate or a process handler the rest of the sequence is left out, and the result is still kOk.
orm::HRESULT BrowsingService::Initialize() {
  recordCall("Initialize");
  ui_.PostAndWait([this] {
    if (delegate_ == nullptr) return;
    recordCall("OnBeforeInitialize");
    auto* settings = new StartupSettings();
    delegate_->OnBeforeInitialize(settings);
    settings->Release();
    recordCall("GetBrowserProcessHandler");
    delegate_->GetBrowserProcessHandler(&processHandler_);
    if (processHandler_ == nullptr) return;
    // The service holds this reference until Shutdown.
    processHandler_->AddRef();
    // Switches the runtime's own command line already has, as
    // "name=value,name" in FAKE_WEB_RUNTIME_SWITCHES.
    auto* commandLine = new CommandLine();
    if (const char* given = std::getenv("FAKE_WEB_RUNTIME_SWITCHES")) {
      std::string text = given;
      size_t start = 0;
      // For "a=1,b" the items are "a=1" and "b"; start then becomes 6, past the size of 5, and the
      // loop ends. Empty items are skipped.
      while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        if (!item.empty()) {
          const size_t eq = item.find('=');
          // Splits at the first '=', so "a=b=c" sets "a" to "b=c"; an item without '=' gets an
          // empty value.
          commandLine->Set(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        }
        start = end + 1;
      }
    }
    recordCall("OnBeforeCommandLineProcessing");
    processHandler_->OnBeforeCommandLineProcessing(u"", commandLine);
    Json::Value line;
    line["call"] = "CommandLine";
    // Written after the handler has had the command line, so the record shows the given switches
    // together with the viewer's own.
    line["switches"] = commandLine->ToJson();
    record(line);
    commandLine->Release();
    StringWriter cache;
    processHandler_->GetCachePath(&cache);
    Json::Value cachePath;
    cachePath["call"] = "GetCachePath";
    cachePath["path"] = narrow(cache.text_);
    record(cachePath);
    recordCall("OnContextInitialized");
    processHandler_->OnContextInitialized();
    // Two child processes (renderer and GPU) are announced.
    auto* child = new CommandLine();
    for (int i = 0; i < 2; ++i) {
      recordCall("OnBeforeChildProcessLaunch");
      processHandler_->OnBeforeChildProcessLaunch(child);
    }
    Json::Value childLine;
    childLine["call"] = "ChildCommandLine";
    childLine["switches"] = child->ToJson();
    record(childLine);
    child->Release();
  });
  return orm::kOk;
}

// Releases on the UI thread what the viewer's calls left there, the web-view manager's objects
// first, and only then stops the thread; after Stop the releasing task would be dropped.
orm::HRESULT BrowsingService::Shutdown() {
  recordCall("Shutdown");
  ui_.PostAndWait([this] {
    manager_.ReleaseAll();
    if (processHandler_ != nullptr) processHandler_->Release();
    processHandler_ = nullptr;
    if (delegate_ != nullptr) delegate_->Release();
    delegate_ = nullptr;
  });
  ui_.Stop();
  return orm::kOk;
}

orm::IOrmWebViewManager* BrowsingService::GetWebViewManager() { return &manager_; }

// Lends the one factory without adding a reference for the caller.
orm::IOrmValueFactory* BrowsingService::GetValueFactory() { return valueFactory_; }

}  // namespace fake_web_runtime

namespace {

// Only the exact text "1" counts; unset or another value gives the normal service.
bool nullServiceAsked() {
  const char* value = std::getenv("FAKE_WEB_RUNTIME_NULL_SERVICE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name. The call is
// recorded even when null is returned.
extern "C" __attribute__((visibility("default"))) orm::IHnBrowsingService* GetHnBrowsingService() {
  fake_web_runtime::recordCall("GetHnBrowsingService");
  if (nullServiceAsked()) return nullptr;
  // Alive for the process: the viewer keeps the pointer past Shutdown.
  static auto* service = new fake_web_runtime::BrowsingService();
  return service;
}
