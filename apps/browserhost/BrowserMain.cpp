#include "apps/browserhost/BrowserMain.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "apps/browserhost/BrowserMgr.h"
#include "apps/browserhost/BrowserSwitches.h"
#include "apps/browserhost/IpcManager.h"
#include "base/cmdline/CommandLine.h"
#include "base/loop/ExitManager.h"
#include "base/processlog/ProcessLog.h"

namespace browserhost {

namespace {

constexpr int kInfo = 2;
constexpr int kError = 4;

#define MAIN_LOG(level, ...) writeProcessLog(level, __FILE__, __LINE__, "dllMain", "BrowserMain", __VA_ARGS__)

void openBrowserLog(const BrowserSwitches& s) {
  const std::string folder = browserLogFolder(s.hlogPath);
  std::string problem;
  // A folder where no log can be written is no reason to leave the messenger
  // alone: start-up goes on without a log.
  if (!openProcessLog(browserLogPrefix(s.hlogPrefix), folder, &problem))
    std::fprintf(stderr, "VantelBrowserWin: log init failed, not logging: %s\n", problem.c_str());
}

// From the engine to the UI loop's end; the result of dllMain.
int connectAndRun(const BrowserSwitches& s) {
  BrowserMgr& browsers = BrowserMgr::instance();
  browsers.loadCorvaneFuncs();
  const int engine =
      browsers.initCorvane(s.isStoreVersion, s.enableDebug, s.localeName, s.resPath, s.localePath, s.logPath, s.subUa);
  if (engine == -1)
    MAIN_LOG(kInfo, "init browser core ok.");
  else
    MAIN_LOG(kInfo, "init browser core err. retCode=%d", LogArg::fromInt32(engine));

  MAIN_LOG(kInfo, "connecting. parentPid=%s, processName=%s, rpcTimeout=%d", LogArg::fromString(s.parentPid.c_str()),
           LogArg::fromString(s.processName.c_str()), LogArg::fromInt32(s.rpcTimeout));
  IpcManager* ipc = IpcManager::instance();
  ipc->createUiLoop();
  const rpc::InitResult r = ipc->connect(s.rpcTimeout, s.parentPid, s.processName);
  if (r.errCode != 0) {
    MAIN_LOG(kError, "ipcManager init faild. ret=%d", LogArg::fromInt32(r.errCode));
    return -1;
  }
  MAIN_LOG(kInfo, "ipcManager init ok.");
  MAIN_LOG(kInfo, "rpc timeout=%d ms", LogArg::fromInt32(ipc->waitLimitMs()));
  MAIN_LOG(kInfo, "start main loop.");
  ipc->runUiLoop();
  MAIN_LOG(kInfo, "end main loop.");
  return 0;
}

}  // namespace

int browserHostMain() {
  const BrowserSwitches switches = readBrowserSwitches(*base::CommandLine::ForCurrentProcess());
  openBrowserLog(switches);
  MAIN_LOG(kInfo, "log init ok.");
  int result;
  {
    // Its callbacks (the connection's end among them) run after the log is closed.
    base::ExitManager exitManager;
    result = connectAndRun(switches);
    closeProcessLog();
  }
  return result;
}

#undef MAIN_LOG

}  // namespace browserhost

int dllMain() {
  // Once per process: a second start-up would meet the first one's connection.
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return -1;
  return browserhost::browserHostMain();
}
