/*
 * Serves the messenger's browser operations by moving them from RPC threads to one UI loop. A
 * request enters through browserServerRoutine, which looks up the process's manager; the handlers
 * that registerHandlers binds by name then use posting, which queues a task and returns, or
 * waiting, which blocks the RPC thread until the task answers or the limit passes. m_loopMutex
 * guards the loop and its runner, and is held neither while the loop runs nor while a task is
 * handed over. createUiLoop has to come before the first post, which is refused without a runner.
 */
#include "apps/browserhost/IpcManager.h"

#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <utility>

#include "apps/browserhost/BrowserMgr.h"
#include "apps/browserhost/RpcLoggerImpl.h"
#include "base/loop/ExitManager.h"
#include "base/loop/MessageLoop.h"
#include "base/processlog/ProcessLog.h"

namespace browserhost {

namespace {

constexpr int kInfo = 2;
constexpr int kError = 4;

// Empty, the mark of a creation under way, or the manager's address.
constexpr uintptr_t kCreating = 1;
std::atomic<uintptr_t> g_instance{0};

// A plain function without an object, so it finds the manager through g_instance. It does not call
// instance(): a request that comes before the address is stored, or after exit has cleared it,
// gets null instead of creating a manager. The acquire load pairs with the release store, so an
// address seen here belongs to a fully constructed manager.
char* browserServerRoutine(const unsigned char* data, int32_t len) {
  const uintptr_t value = g_instance.load(std::memory_order_acquire);
  if (value == 0 || value == kCreating) return nullptr;
  return reinterpret_cast<IpcManager*>(value)->serveRequest(data, len);
}

const platform::rpc::ServerInterface kBrowserInterface{rpc::kBrowserHostInterfaceId, browserServerRoutine};

// What a waiting operation and its task share. The task may run after the
// handler gave up waiting: it writes here, never into the handler's frame.
template <class T>
struct WaitingAnswer {
  // Once the task is posted, done and value are touched only with this held.
  std::mutex mutex;
  std::condition_variable cond;
  bool done = false;
  T value{};
};

// For "ipc_goBack" and id 7 this gives "ipc_goBack instanceId=7", the text the log lines carry.
std::string withId(const char* name, int32_t instanceId) {
  return std::string(name) + " instanceId=" + std::to_string(instanceId);
}

}  // namespace

// The thread that swaps 0 for kCreating builds the manager; the others loop until the address
// appears. After the exit callback has put 0 back, the next call builds a new manager.
IpcManager* IpcManager::instance() {
  for (;;) {
    uintptr_t value = g_instance.load(std::memory_order_acquire);
    if (value != 0 && value != kCreating) return reinterpret_cast<IpcManager*>(value);
    if (value == 0 && g_instance.compare_exchange_strong(value, kCreating, std::memory_order_acq_rel)) {
      // Set before the constructor runs, so that it is in place while the manager is built; the
      // null check keeps a logger installed earlier.
      if (!rpc::g_logger) rpc::g_logger = new RpcLoggerImpl;  // never destroyed: any thread may log late
      auto* manager = new IpcManager;
      g_instance.store(reinterpret_cast<uintptr_t>(manager), std::memory_order_release);
      base::ExitManager::RegisterCallback([manager] {
        // Emptied before the delete, so a later load sees 0 and not an address about to dangle.
        g_instance.store(0, std::memory_order_release);
        delete manager;
      });
      return manager;
    }
    sched_yield();
  }
}

// The clock is held by reference and must outlive the manager.
IpcManager::IpcManager(support::Clock& clock)
    : SubProcessMgrBase(&kBrowserInterface, &rpc::g_messengerBinding, rpc::rpcClientCall), m_clock(clock) {}

IpcManager::~IpcManager() {
  // The base stops serving; the loop (if any) goes before the runner reference.
  std::unique_ptr<base::MessageLoop> loop;
  {
    // Only the move happens under the lock; the loop is destroyed at the end of the body, with the
    // mutex free again.
    std::lock_guard<std::mutex> lock(m_loopMutex);
    loop = std::move(m_loop);
  }
}

// RPC_OnException reads the flag through connecting(), so it must be set before init and cleared
// only once init has returned.
rpc::InitResult IpcManager::connect(int timeout, const std::string& parentPid, const std::string& processName) {
  m_connecting = true;
  rpc::InitResult r = init(timeout, parentPid, processName);
  m_connecting = false;
  return r;
}

rpc::RpcEntity* IpcManager::parentEntity() const { return m_connected ? m_client : nullptr; }

// int32_t{} fixes the argument's type for the call and rejects a narrowing conversion at compile
// time.
void IpcManager::onConnected() {
  if (m_client) m_client->callAsync<void>("ipc_OnInitEnd", {}, int32_t{BrowserMgr::instance().initResult()});
}

void IpcManager::onDisconnected() {
  writeProcessLog(kError, __FILE__, __LINE__, "IpcManager::onDisconnected", "WebviewIpc", "onDisconnected. ");
  // The last block reaches the file and the cache is cleared; then leave from
  // this thread without running exit handlers that other threads may be using.
  closeProcessLog();
  // _exit does not flush stdio, so buffered stderr text would be lost without this.
  std::fflush(stderr);
  ::_exit(kExitMessengerLost);
}

// The strings are the names the messenger calls by, so they must stay as they are even if a method
// is renamed. Without a server nothing is bound.
void IpcManager::registerHandlers() {
  if (!m_server) return;
  m_server->bind("ipc_uninitCef", &IpcManager::ipc_uninitCef, this);
  m_server->bind("ipc_createBrowser", &IpcManager::ipc_createBrowser, this);
  m_server->bind("ipc_createBrowserEx", &IpcManager::ipc_createBrowserEx, this);
  m_server->bind("ipc_createVdBridge", &IpcManager::ipc_createVdBridge, this);
  m_server->bind("ipc_goBack", &IpcManager::ipc_goBack, this);
  m_server->bind("ipc_goForward", &IpcManager::ipc_goForward, this);
  m_server->bind("ipc_loadUrl", &IpcManager::ipc_loadUrl, this);
  m_server->bind("ipc_executeJavaScript", &IpcManager::ipc_executeJavaScript, this);
  m_server->bind("ipc_getBrowserHwnd", &IpcManager::ipc_getBrowserHwnd, this);
  m_server->bind("ipc_closeBrowser", &IpcManager::ipc_closeBrowser, this);
  m_server->bind("ipc_reload", &IpcManager::ipc_reload, this);
  m_server->bind("ipc_setDragable", &IpcManager::ipc_setDragable, this);
  m_server->bind("ipc_setFocus", &IpcManager::ipc_setFocus, this);
  m_server->bind("ipc_setEnableSaveImg", &IpcManager::ipc_setEnableSaveImg, this);
  m_server->bind("ipc_ClearNavigationEntry", &IpcManager::ipc_ClearNavigationEntry, this);
  m_server->bind("ipc_loadUrlWithHeaders", &IpcManager::ipc_loadUrlWithHeaders, this);
  m_server->bind("ipc_invoke", &IpcManager::ipc_invoke, this);
  // The settings are stored on the RPC thread, under the manager's lock.
  BrowserMgr* browsers = &BrowserMgr::instance();
  m_server->bind("ipc_SetVqjsContent", &BrowserMgr::ipc_SetVqjsContent, browsers);
  m_server->bind("ipc_setKvInfo", &BrowserMgr::ipc_setKvInfo, browsers);
  m_server->bind("ipc_setTeenagerMode", &BrowserMgr::ipc_setTeenagerMode, browsers);
}

// Does nothing while a loop exists, so runUiLoop can call it again without losing tasks queued
// since the first call.
void IpcManager::createUiLoop() {
  std::lock_guard<std::mutex> lock(m_loopMutex);
  if (m_loop) return;
  m_loop = std::make_unique<base::MessageLoop>();
  m_uiRunner = m_loop->taskRunner();
}

void IpcManager::runUiLoop() {
  createUiLoop();
  // Only the pointer is fetched under the lock. Holding the mutex through Run would block every
  // PostTaskToUIThread, and the quit task too. m_loop keeps ownership meanwhile, so the quit task
  // can find the loop.
  base::MessageLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_loopMutex);
    loop = m_loop.get();
  }
  loop->Run();
  // The runner stays, closed: later posts are refused.
  std::unique_ptr<base::MessageLoop> ended;
  // Declared after ended, so it is released first and the loop is destroyed with the mutex free.
  std::lock_guard<std::mutex> lock(m_loopMutex);
  ended = std::move(m_loop);
}

// Quitting is itself a task, so that work queued earlier is not cut off. With no loop the post is
// refused and nothing happens.
void IpcManager::quitUiLoop() {
  PostTaskToUIThread([this] {
    std::lock_guard<std::mutex> lock(m_loopMutex);
    if (m_loop) m_loop->Quit();
  });
}

// The runner is copied under the lock and used after it; the shared reference keeps it alive even
// if createUiLoop replaces m_uiRunner in between. It is null until the first createUiLoop, which
// gives false.
bool IpcManager::PostTaskToUIThread(std::function<void()> task) {
  std::shared_ptr<base::TaskRunner> runner;
  {
    std::lock_guard<std::mutex> lock(m_loopMutex);
    runner = m_uiRunner;
  }
  return runner && runner->PostTask(std::move(task));
}

// The client's own limit wins. Without a client, an m_timeout of 3000 gives 3000, while 0 or a
// negative value gives the default.
int IpcManager::waitLimitMs() const {
  if (m_client) return m_client->timeoutMs();
  return m_timeout > 0 ? m_timeout : rpc::RpcEntity::kDefaultTimeoutMs;
}

// Returns once the task is queued, so the caller learns neither its outcome nor that it was
// dropped; the latter shows only in the log.
void IpcManager::posting(const char* function, const std::string& entry, std::function<void()> task) {
  writeProcessLog(kInfo, __FILE__, __LINE__, function, kTag, "%s", LogArg::fromString(entry.c_str()));
  if (!PostTaskToUIThread(std::move(task)))
    writeProcessLog(kError, __FILE__, __LINE__, function, kTag, "%s dropped: the UI loop is not running.",
                    LogArg::fromString(entry.c_str()));
}

// Must not be called on the UI thread: the task could not run while its own thread waits, and the
// call would end in the time-out. A time-out does not cancel the task either, so the operation may
// still take effect after failure was answered.
template <class T>
T IpcManager::waiting(const char* function, const std::string& entry, T failure, std::function<T()> op) {
  writeProcessLog(kInfo, __FILE__, __LINE__, function, kTag, "%s", LogArg::fromString(entry.c_str()));
  auto answer = std::make_shared<WaitingAnswer<T>>();
  // Stays in place if op throws: Signal then sets done, and the waiter returns this failure value.
  answer->value = failure;
  const bool posted = PostTaskToUIThread([answer, op = std::move(op)] {
    // The waiting handler hears of every way out; the loop logs an exception.
    struct Signal {
      WaitingAnswer<T>& a;
      ~Signal() {
        {
          std::lock_guard<std::mutex> lock(a.mutex);
          // Set under the mutex, so the change cannot fall between the waiter's check of done and
          // its wait, where the notification would be missed.
          a.done = true;
        }
        a.cond.notify_all();
      }
    } signal{*answer};
    // Runs without the mutex, so the waiter can reach its deadline while op is still busy.
    T value = op();
    // Declared after signal and so released before Signal's destructor locks the same mutex; the
    // other order would deadlock the UI thread.
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->value = std::move(value);
  });
  if (!posted) {
    writeProcessLog(kError, __FILE__, __LINE__, function, kTag, "%s: the UI loop is not running, failure answered.",
                    LogArg::fromString(entry.c_str()));
    return failure;
  }
  const int limitMs = waitLimitMs();
  // Computed once, so early wake-ups do not extend the wait. 5000 ms become 5,000,000 us; the
  // 64-bit product matters above 2,147,483 ms, where a 32-bit int would overflow.
  const int64_t deadline = m_clock.nowUs() + int64_t{limitMs} * 1000;
  std::unique_lock<std::mutex> lock(answer->mutex);
  while (!answer->done) {
    // done is checked again after the deadline, so an answer that arrives just then is still used.
    if (m_clock.waitUntil(answer->cond, lock, deadline) && !answer->done) {
      writeProcessLog(kError, __FILE__, __LINE__, function, kTag, "%s: no answer within %d ms, failure answered.",
                      LogArg::fromString(entry.c_str()), LogArg::fromInt32(limitMs));
      return failure;
    }
  }
  // The move happens before the lock is released, and done is set only after the task has finished
  // with value.
  return std::move(answer->value);
}

// Every task holds copies of its arguments; the browser manager lives until
// the process ends.
void IpcManager::ipc_uninitCef() {
  posting("IpcManager::ipc_uninitCef", "ipc_uninitCef", [] { BrowserMgr::instance().ipc_uninitCef(); });
}

// False can mean the browser manager's own refusal, a refused post or a time-out; only the log
// tells them apart.
bool IpcManager::ipc_createBrowser(uint32_t parent, bool flag, int32_t value) {
  return waiting<bool>("IpcManager::ipc_createBrowser", "ipc_createBrowser", false,
                       [parent, flag, value] { return BrowserMgr::instance().ipc_createBrowser(parent, flag, value); });
}

// The texts are moved into the task, not referenced, because the handler may time out and return
// before the task reads them.
bool IpcManager::ipc_createBrowserEx(uint32_t parent, std::u16string url, int32_t instanceId, BrowserRect rect,
                                     std::string unused) {
  return waiting<bool>("IpcManager::ipc_createBrowserEx", "ipc_createBrowserEx", false,
                       [parent, url = std::move(url), instanceId, rect, unused = std::move(unused)] {
                         return BrowserMgr::instance().ipc_createBrowserEx(parent, url, instanceId, rect, unused);
                       });
}

bool IpcManager::ipc_createVdBridge(bool unused, std::string unusedText, int32_t instanceId) {
  return waiting<bool>("IpcManager::ipc_createVdBridge", "ipc_createVdBridge", false,
                       [unused, unusedText = std::move(unusedText), instanceId] {
                         return BrowserMgr::instance().ipc_createVdBridge(unused, unusedText, instanceId);
                       });
}

void IpcManager::ipc_goBack(int32_t instanceId) {
  posting("IpcManager::ipc_goBack", withId("ipc_goBack", instanceId),
          [instanceId] { BrowserMgr::instance().ipc_goBack(instanceId); });
}

void IpcManager::ipc_goForward(int32_t instanceId) {
  posting("IpcManager::ipc_goForward", withId("ipc_goForward", instanceId),
          [instanceId] { BrowserMgr::instance().ipc_goFoward(instanceId); });
}

bool IpcManager::ipc_loadUrl(int32_t instanceId, std::u16string url) {
  return waiting<bool>(
      "IpcManager::ipc_loadUrl", withId("ipc_loadUrl", instanceId), false,
      [instanceId, url = std::move(url)] { return BrowserMgr::instance().ipc_loadUrl(instanceId, url); });
}

bool IpcManager::ipc_executeJavaScript(int32_t instanceId, std::u16string script) {
  return waiting<bool>("IpcManager::ipc_executeJavaScript", withId("ipc_executeJavaScript", instanceId), false,
                       [instanceId, script = std::move(script)] {
                         return BrowserMgr::instance().ipc_executeJavaScript(instanceId, script);
                       });
}

// 0 is the failure value, so a caller must not take it for a window.
uint32_t IpcManager::ipc_getBrowserHwnd(int32_t instanceId) {
  return waiting<uint32_t>("IpcManager::ipc_getBrowserHwnd", withId("ipc_getBrowserHwnd", instanceId), 0,
                           [instanceId] { return BrowserMgr::instance().ipc_getBrowserHwnd(instanceId); });
}

// Returns before the browser is closed; the closing happens when the UI loop reaches the task.
void IpcManager::ipc_closeBrowser(int32_t instanceId) {
  posting("IpcManager::ipc_closeBrowser", withId("ipc_closeBrowser", instanceId),
          [instanceId] { BrowserMgr::instance().ipc_closeBrowser(instanceId); });
}

void IpcManager::ipc_reload(int32_t instanceId) {
  posting("IpcManager::ipc_reload", withId("ipc_reload", instanceId),
          [instanceId] { BrowserMgr::instance().ipc_reload(instanceId); });
}

void IpcManager::ipc_setDragable(int32_t instanceId, bool on) {
  posting("IpcManager::ipc_setDragable", withId("ipc_setDragable", instanceId),
          [instanceId, on] { BrowserMgr::instance().ipc_setDragable(instanceId, on); });
}

void IpcManager::ipc_setFocus(int32_t instanceId, bool on) {
  posting("IpcManager::ipc_setFocus", withId("ipc_setFocus", instanceId),
          [instanceId, on] { BrowserMgr::instance().ipc_setFocus(instanceId, on); });
}

void IpcManager::ipc_setEnableSaveImg(int32_t instanceId, bool on) {
  posting("IpcManager::ipc_setEnableSaveImg", withId("ipc_setEnableSaveImg", instanceId),
          [instanceId, on] { BrowserMgr::instance().ipc_setEnableSaveImg(instanceId, on); });
}

void IpcManager::ipc_ClearNavigationEntry(int32_t instanceId) {
  posting("IpcManager::ipc_ClearNavigationEntry", withId("ipc_ClearNavigationEntry", instanceId),
          [instanceId] { BrowserMgr::instance().ipc_ClearNavigationEntry(instanceId); });
}

bool IpcManager::ipc_loadUrlWithHeaders(int32_t instanceId, std::u16string url, std::u16string headers) {
  return waiting<bool>("IpcManager::ipc_loadUrlWithHeaders", withId("ipc_loadUrlWithHeaders", instanceId), false,
                       [instanceId, url = std::move(url), headers = std::move(headers)] {
                         return BrowserMgr::instance().ipc_loadUrlWithHeaders(instanceId, url, headers);
                       });
}

// A default-constructed text stands for a refused post, a time-out or an exception in the task.
std::u16string IpcManager::ipc_invoke(int32_t instanceId, std::u16string first, std::u16string second) {
  return waiting<std::u16string>("IpcManager::ipc_invoke", withId("ipc_invoke", instanceId), std::u16string(),
                                 [instanceId, first = std::move(first), second = std::move(second)] {
                                   return BrowserMgr::instance().ipc_invoke(instanceId, first, second);
                                 });
}

}  // namespace browserhost
