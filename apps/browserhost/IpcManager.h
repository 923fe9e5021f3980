// The browser host's connection to the messenger: the operations it serves,
// the UI loop on dllMain's thread that performs the browser work, and the end
// of the process when the messenger is lost.
//
// Operations arrive on RPC threads. Posting ones are logged and handed to the
// UI thread; waiting ones also wait for the UI thread's answer, at most the
// call time-out, and answer their failure value when it does not come (or
// cannot be posted); the three settings are stored on the RPC thread itself.
// Every other thread reaches the UI thread through PostTaskToUIThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "apps/browserhost/BrowserRect.h"
#include "base/rpc/SubProcessMgrBase.h"
#include "support/Clock.h"

namespace base {
class TaskRunner;
class MessageLoop;
}  // namespace base

namespace browserhost {

class IpcManager : public rpc::SubProcessMgrBase {
 public:
  static constexpr const char* kTag = "VantelBrowser";
  // Exit status of a host whose messenger is gone.
  static constexpr int kExitMessengerLost = 3;

  // The process's manager, made on first use from any thread; the current
  // exit manager (when there is one) destroys it.
  static IpcManager* instance();

  // A manager of its own, not the process's (tests).
  explicit IpcManager(support::Clock& clock = support::steadyClock());
  ~IpcManager() override;

  // Sends "ipc_OnInitEnd" with the engine's initialisation result.
  void onConnected() override;
  // Logs "onDisconnected. ", closes the process log and ends the process
  // with kExitMessengerLost.
  [[noreturn]] void onDisconnected() override;
  void registerHandlers() override;

  // Connects as the base does; while it runs, a failed call makes start-up
  // fail instead of ending the process.
  rpc::InitResult connect(int timeout, const std::string& parentPid, const std::string& processName);
  bool connecting() const { return m_connecting; }

  // The entity that reaches the messenger, or null while not connected.
  rpc::RpcEntity* parentEntity() const;

  // Makes the UI loop's queue, so that what is posted waits for runUiLoop:
  // the messenger may call as soon as it hears "onConnect".
  void createUiLoop();
  // Runs the UI loop (made now unless createUiLoop made it) on the calling
  // thread until quitUiLoop.
  void runUiLoop();
  // Ends the UI loop after the tasks posted before (tests).
  void quitUiLoop();
  // False, the task dropped, while there is no UI loop (before it is made and
  // after it ended).
  bool PostTaskToUIThread(std::function<void()> task);

  // How long a waiting operation waits for the UI thread: the call time-out.
  int waitLimitMs() const;

  // The operations, named as on the wire.
  void ipc_uninitCef();
  bool ipc_createBrowser(uint32_t parent, bool flag, int32_t value);
  bool ipc_createBrowserEx(uint32_t parent, std::u16string url, int32_t instanceId, BrowserRect rect,
                           std::string unused);
  bool ipc_createVdBridge(bool unused, std::string unusedText, int32_t instanceId);
  void ipc_goBack(int32_t instanceId);
  void ipc_goForward(int32_t instanceId);
  bool ipc_loadUrl(int32_t instanceId, std::u16string url);
  bool ipc_executeJavaScript(int32_t instanceId, std::u16string script);
  uint32_t ipc_getBrowserHwnd(int32_t instanceId);
  void ipc_closeBrowser(int32_t instanceId);
  void ipc_reload(int32_t instanceId);
  void ipc_setDragable(int32_t instanceId, bool on);
  void ipc_setFocus(int32_t instanceId, bool on);
  void ipc_setEnableSaveImg(int32_t instanceId, bool on);
  void ipc_ClearNavigationEntry(int32_t instanceId);
  bool ipc_loadUrlWithHeaders(int32_t instanceId, std::u16string url, std::u16string headers);
  std::u16string ipc_invoke(int32_t instanceId, std::u16string first, std::u16string second);

 private:
  // Logs `entry` under `function` and posts `task`; a task that cannot be
  // posted is logged as dropped.
  void posting(const char* function, const std::string& entry, std::function<void()> task);
  // Logs `entry`, runs `op` on the UI thread and waits for its answer;
  // `failure` when it cannot be posted or does not answer within waitLimitMs.
  template <class T>
  T waiting(const char* function, const std::string& entry, T failure, std::function<T()> op);

  support::Clock& m_clock;
  std::atomic<bool> m_connecting{false};
  mutable std::mutex m_loopMutex;
  std::shared_ptr<base::TaskRunner> m_uiRunner;
  std::unique_ptr<base::MessageLoop> m_loop;
};

}  // namespace browserhost
