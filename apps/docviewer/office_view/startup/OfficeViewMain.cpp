#include "apps/docviewer/office_view/startup/OfficeViewMain.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/startup/ClientThread.h"
#include "apps/docviewer/office_view/startup/RecordingDocumentWindow.h"
#include "apps/docviewer/webhost/OrmInterfaces.h"
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"
#include "base/loop/MessageLoop.h"
#include "platform/module/Module.h"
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
  if (!thread->RunAndWait([] { PagrinIpcClient::GetInstance().DetachChannel(); }, kDetachWait,
                          support::steadyClock())) {
    WriteLog(kLogError, kMainTag, "ipc detach did not end within %d s", LogArg::fromInt32(kDetachWaitSeconds));
    (void)thread.release();
    return;
  }
  thread.reset();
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
  EventServiceCenter::GetInstance().SetUiRunner(mainLoop.taskRunner());

  SetDpiAwareness();
  Plenko::ResLoaderVQZ skin(nullptr);
  UiLib::ToolkitStartup toolkit;
  toolkit.loader = &skin;
  toolkit.language = config.language.c_str();
  UiLib::StartToolkit(toolkit);

  // Whatever closes the window ends the loop, so that the end below runs.
  RecordingDocumentWindow* closing = nullptr;
  auto window = std::make_unique<RecordingDocumentWindow>([&mainLoop, &closing] {
    mainLoop.taskRunner()->PostTask([&mainLoop, &closing] {
      closing->Destroy();
      mainLoop.Quit();
    });
  });
  closing = window.get();

  std::unique_ptr<ClientThread> clientThread = StartPagrinIpcClient(config.appId, config.launchScene);
  PagrinIpcClient& client = PagrinIpcClient::GetInstance();
  client.SetAppId(config.appId);
  IpcClientHooks hooks;
  hooks.openFileInPage = [](const std::string& text) {
    if (ShellWindowDelegateView* host = ShellWindowDelegateView::Current()) host->OpenFileInPage(text);
  };
  client.SetHooks(std::move(hooks));
  IDKeyReportCallback(defaultChannelName().c_str(), kIdKeyId, kKeyIpcStarted, 1);

  BrowserStart start;
  start.config = &config;
  start.batchMode = state.batchMode;
  start.batchQuery = state.batchQuery;
  StartBrowser(service, window.get(), start);

  mainLoop.Run();
  WriteLog(kLogInfo, kMainTag, "main loop ended");

  DetachIpcClient(clientThread);
  service->Shutdown();
  window.reset();
  UiLib::StopToolkit();
  platform::module::FreeLibrary(runtime);
  return 0;
}

}  // namespace docviewer
