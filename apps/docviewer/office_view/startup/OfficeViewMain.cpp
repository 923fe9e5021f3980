#include "apps/docviewer/office_view/startup/OfficeViewMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/exports/ViewerWindowAccess.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/startup/ClientThread.h"
#include "apps/docviewer/office_view/startup/DocumentWindowHost.h"
#include "apps/docviewer/webhost/OrmInterfaces.h"
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"
#include "base/loop/MessageLoop.h"
#include "platform/module/Module.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Monitors.h"
#include "support/Clock.h"
#include "support/TextConv.h"
#include "ui/toolkit/kit/ResLoaderVQZ.h"
#include "ui/toolkit/kit/startup/ToolkitStartup.h"

namespace docviewer {
namespace {

constexpr char kMainTag[] = "Pagrin_OfficeViewMain";
constexpr char kRuntimeModule[] = "corvane.dll";
constexpr char kServiceEntry[] = "GetHnBrowsingService";
constexpr int32_t kIdKeyId = 1685;
constexpr int32_t kKeyNoDpiAwareness = 26;
constexpr int32_t kKeyIpcStarted = 240;
// How long the end waits for the pipe client to let its channel go: the
// client's thread may be stuck on a dead peer, and the program must end.
constexpr int kDetachWaitSeconds = 5;
constexpr auto kDetachWait = std::chrono::seconds(kDetachWaitSeconds);
// The thread message that tells the UI thread's window pump that tasks wait.
constexpr uint32_t kRunTasksMessage = 0x8000 + 1;  // WM_APP + 1

using GetServiceFn = orm::IHnBrowsingService* (*)();

bool folderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::unique_ptr<ClientThread> StartPagrinIpcClient(const std::string& channel, int32_t launchScene) {
  auto thread = std::make_unique<ClientThread>();
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  client.SetLaunchScene(launchScene);
  EventServiceCenter::GetInstance().SetJsRunner(client.SendRunner());
  thread->Post([&client, channel] { client.Connect(channel); });
  return thread;
}

// The end of the pipe client on its own thread; a stuck thread is logged and
// left behind rather than waited for without end.
void DetachIpcClient(std::unique_ptr<ClientThread>& thread) {
  // What the window sent last (its close notice) goes out before the channel.
  auto detach = [] {
    PagrinIpcClient& client = PagrinIpcClient::GetInstance();
    client.FlushSends();
    client.DetachChannel();
  };
  if (!thread->RunAndWait(detach, kDetachWait, support::steadyClock())) {
    WriteLog(kLogError, kMainTag, "ipc detach did not end within %d s", LogArg::fromInt32(kDetachWaitSeconds));
    (void)thread.release();
    return;
  }
  thread.reset();
}

// The messenger is gone and the viewer did not close, or did not get through
// its end, within the heartbeat's wait: the log is closed and the program
// ends at once with the pipe client's status. Runs on the heartbeat's thread.
[[noreturn]] void EndStuckViewer(int status) {
  WriteLog(kLogInfo, kMainTag, "messenger lost, viewer stuck, ending with %d", LogArg::fromInt32(status));
  CloseLog();
  ::_exit(status);
}

// Makes the loop's runner wake the calling thread's window message queue
// whenever a task is posted (one wake message at a time). Set before other
// threads post.
std::shared_ptr<std::atomic<bool>> WakeOnTasks(base::MessageLoop& loop) {
  namespace win = platform::window;
  const uint32_t self = win::GetCurrentThreadId();  // also makes the queue
  auto pending = std::make_shared<std::atomic<bool>>(false);
  loop.taskRunner()->SetWakeHook([self, pending] {
    if (!pending->exchange(true)) win::PostThreadMessageW(self, kRunTasksMessage, 0, 0);
  });
  return pending;
}

// The UI thread's loop: window messages, and the loop's tasks whenever the
// runner says some were posted, until the loop is quit.
void RunUiLoop(base::MessageLoop& loop, std::atomic<bool>& wakePending) {
  namespace win = platform::window;
  win::MSG msg{};
  for (;;) {
    if (win::GetMessageW(&msg, 0, 0, 0) <= 0) break;
    if (msg.hwnd == 0 && msg.message == kRunTasksMessage) {
      wakePending.store(false);
      if (!loop.RunPendingTasks()) return;
      continue;
    }
    win::TranslateMessage(&msg);
    win::DispatchMessageW(&msg);
  }
  loop.Quit();
  loop.RunPendingTasks();
}

}  // namespace

void SetDpiAwareness() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (platform::window::SetProcessDpiAwareness(platform::window::PROCESS_PER_MONITOR_DPI_AWARE) < 0) {
      IDKeyReportCallback(defaultChannelName().c_str(), kIdKeyId, kKeyNoDpiAwareness, 1);
    }
  });
}

int OfficeViewMain(const StartupState& state) {
  const LaunchConfig& config = state.config;
  const std::string runtimeFolder = support::utf16ToUtf8(config.corvanePath);
  WriteLog(kLogInfo, kMainTag, "begin load corvane dll, corvane_file_path is %s",
           LogArg::fromString(runtimeFolder.c_str()));
  if (!folderExists(runtimeFolder)) {
    WriteLog(kLogError, kMainTag, "corvane_file_path is no exist");
    return -1;
  }
  platform::module::ModuleHandle runtime = platform::module::LoadLibraryFrom(kRuntimeModule, runtimeFolder);
  if (runtime == nullptr) {
    WriteLog(kLogError, kMainTag, "corvane_file_path is load, but return null !!!!!!");
    return -1;
  }
  WriteLog(kLogInfo, kMainTag, "corvane_file_path load success");
  const auto getService = reinterpret_cast<GetServiceFn>(platform::module::GetProcAddress(runtime, kServiceEntry));
  if (getService == nullptr || getService() == nullptr) {
    platform::module::FreeLibrary(runtime);
    return -1;
  }
  orm::IHnBrowsingService* service = getService();

  base::MessageLoop mainLoop;
  const std::shared_ptr<std::atomic<bool>> wakePending = WakeOnTasks(mainLoop);
  EventServiceCenter::GetInstance().SetUiRunner(mainLoop.taskRunner());

  SetDpiAwareness();
  Plenko::ResLoaderVQZ skin(nullptr);
  UiLib::ToolkitStartup toolkit;
  toolkit.loader = &skin;
  toolkit.language = config.language.c_str();
  UiLib::StartToolkit(toolkit);

  // Whatever closes the window ends the loop, so that the end below runs.
  DocumentWindowHost::Options options;
  options.batchMode = state.batchMode;
  options.gone = [&mainLoop] { mainLoop.Quit(); };
  auto window = std::make_unique<DocumentWindowHost>(std::move(options));
  SetViewerWindowAccess(window.get());

  std::unique_ptr<ClientThread> clientThread = StartPagrinIpcClient(config.appId, config.launchScene);
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  client.SetAppId(config.appId);
  IpcClientHooks hooks;
  hooks.openFileInPage = [](const std::string& text) {
    if (ShellWindowDelegateView* host = ShellWindowDelegateView::Current()) host->OpenFileInPage(text);
  };
  hooks.bringWindowToFront = [host = window.get()] { host->BringToFront(); };
  // The heartbeat found the messenger gone: the window closes as on the
  // messenger's close, and the loop's end below hands the end back to the
  // heartbeat, which ends the program.
  hooks.closeViewer = [&mainLoop] {
    EventServiceCenter::GetInstance().RunTaskInUIThread([&mainLoop] {
      if (!DocumentWindowHost::CloseAsMessenger()) mainLoop.Quit();
    });
  };
  hooks.endProcess = [](int status) { EndStuckViewer(status); };
  client.SetHooks(std::move(hooks));
  IDKeyReportCallback(defaultChannelName().c_str(), kIdKeyId, kKeyIpcStarted, 1);

  BrowserStart start;
  start.config = &config;
  start.batchMode = state.batchMode;
  start.batchQuery = state.batchQuery;
  StartBrowser(service, window.get(), start);

  RunUiLoop(mainLoop, *wakePending);
  WriteLog(kLogInfo, kMainTag, "main loop ended");
  // With the messenger gone the program still ends in order, so that the web
  // runtime removes its views and windows, but with the pipe client's status.
  int status = 0;
  if (!client.ClaimNormalEnd()) {
    client.ViewerClosed();
    status = PagrinIpcClient::kExitStatus;
    WriteLog(kLogInfo, kMainTag, "messenger lost, ending with %d", LogArg::fromInt32(status));
  }

  DetachIpcClient(clientThread);
  service->Shutdown();
  SetViewerWindowAccess(nullptr);
  window.reset();
  UiLib::StopToolkit();
  platform::module::FreeLibrary(runtime);
  return status;
}

}  // namespace docviewer
