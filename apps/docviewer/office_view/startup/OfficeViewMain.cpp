#include "apps/docviewer/office_view/startup/OfficeViewMain.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "platform/module/Module.h"
#include "platform/window/Monitors.h"
#include "support/TextConv.h"

namespace docviewer {
namespace {

constexpr char kMainTag[] = "Pagrin_OfficeViewMain";
constexpr char kRuntimeModule[] = "corvane.dll";
constexpr char kServiceEntry[] = "GetHnBrowsingService";
constexpr int32_t kIdKeyId = 1685;
constexpr int32_t kKeyNoDpiAwareness = 26;

using GetServiceFn = void* (*)();

bool folderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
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
  void* service = getService();
  (void)service;
  SetDpiAwareness();
  platform::module::FreeLibrary(runtime);
  return 0;
}

}  // namespace docviewer
