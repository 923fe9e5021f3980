#include "tools/subproc_demo/DemoIpc.h"

#include <unistd.h>

#include <cstdio>

#include "base/processlog/ProcessLog.h"
#include "crashreport/UinHandler.h"
#include "tools/subproc_demo/StderrRpcLogger.h"

namespace {

char* demoServerRoutine(const unsigned char* data, int32_t len) { return DemoIpc::instance()->serveRequest(data, len); }

const platform::rpc::ServerInterface kDemoInterface{rpc::kPlayerHostInterfaceId, demoServerRoutine};

}  // namespace

DemoIpc::DemoIpc() : SubProcessMgrBase(&kDemoInterface, &rpc::g_messengerBinding, rpc::rpcClientCall) {}

DemoIpc* DemoIpc::instance() {
  static DemoIpc* ipc = [] {
    auto* created = new DemoIpc;
    if (!rpc::g_logger) rpc::g_logger = new StderrRpcLogger;
    return created;
  }();
  return ipc;
}

void DemoIpc::registerHandlers() {
  m_server->bind("echo", &DemoIpc::echo, this);
  // The messenger's user id, kept for crash reports.
  m_server->bind("setUin", &setUinHandler);
}

std::string DemoIpc::echo(std::string text) { return text; }

void DemoIpc::onDisconnected() {
  rpc::logE(kTag, "onDisconnected. ");
  // Close the process log, so that its last block reaches the file and the
  // cache is cleared. Then leave from this thread without running exit
  // handlers that other threads may still be using.
  closeProcessLog();
  std::fflush(stderr);
  ::_exit(kExitParentLost);
}

void DemoIpc::runLoop() {
  // No tasks to run yet: the process lives until its parent goes away.
  for (;;) ::pause();
}
