// A minimal sub-process of the messenger, built like the player host: read the
// switches, open the process log, install the crash reporter (its older
// version, as the player host does), connect the RPC, run the loop. It serves
// "setUin" and one operation of its own, "echo".
//
//   subproc_demo --vantel_pid=<parent pid> --process_name=<name> [--rpc_timeout=<ms>]
//                [--hlog_path=<folder>] [--hlog_prefix=<prefix>]
//
// Exit status: 3 when the parent is lost, 255 (-1) when start-up fails.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/cmdline/CommandLine.h"
#include "base/processlog/ProcessLog.h"
#include "base/processlog/UinHandler.h"
#include "support/TextConv.h"
#include "crashreport/HnBugReport.h"
#include "tools/subproc_demo/DemoIpc.h"
#include "tools/subproc_demo/StderrRpcLogger.h"

namespace {

constexpr const char* kTag = "DemoMain";

// Decimal text as the C library reads it: leading blanks and sign, stops at the
// first non-digit, 0 without digits; clamped to int.
int decimalValue(const std::string& text) {
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The program's own path, as GetModuleFileNameW gives it (at most 260 units).
std::u16string executablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::u16string path = support::utf8ToUtf16(std::string(buf, static_cast<size_t>(n)));
  return path.size() < 260 ? path : std::u16string();
}

// The player host's crash-reporter installation. The demo carries no version
// record, so the version words are 0, as for a program without one.
void installCrashReporter() {
  const std::u16string exe = executablePath();
  const auto noCallback = reinterpret_cast<HnBugReport::DumpCallback>(static_cast<uintptr_t>(-1));
  HnBugReport::InitBugReportEx(u"VantelPlayer", u"subproc_demo", exe.c_str(), u"", u"", 0, 0, 0, 1, 1, 2052, 0,
                               noCallback, 0);
  HnBugReport::SetBugReportFlag(8);  // needs the block InitBugReportEx has just created
  HnBugReport::pfPreBugReport = preBugReportHook;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. Switches.
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& cl = *base::CommandLine::ForCurrentProcess();
  const std::string hlogPath = cl.GetSwitchValue("hlog_path");
  const std::string hlogPrefix = cl.GetSwitchValue("hlog_prefix");

  // 2. Process log.
  openProcessLog(hlogPrefix, hlogPath);
  StderrRpcLogger::write('I', kTag, "log init OK.");

  // 3. Crash reporter.
  installCrashReporter();
  StderrRpcLogger::write('I', kTag, "initBugReport OK.");

  // 4. RPC: server, client, greeting, keep-alive, "onConnect".
  const std::string parentPid =
      cl.HasSwitch("vantel_pid") ? cl.GetSwitchValue("vantel_pid") : cl.GetSwitchValue("vantal_pid");
  const std::string processName = cl.GetSwitchValue("process_name");
  const int rpcTimeout = decimalValue(cl.GetSwitchValue("rpc_timeout"));
  DemoIpc* ipc = DemoIpc::instance();
  const rpc::InitResult r = ipc->init(rpcTimeout, parentPid, processName);
  if (r.errCode != 0) {
    char text[512];
    std::snprintf(text, sizeof text, "subproc_demo init faild. errCode=%d, errMsg=%s", r.errCode, r.errMsg.c_str());
    StderrRpcLogger::write('E', kTag, text);
    return -1;
  }
  StderrRpcLogger::write('I', kTag, "subproc_demo init OK.");

  // 5. Loop until the parent goes away.
  ipc->runLoop();
}
