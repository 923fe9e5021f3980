// The player host's event side alone, for the messenger stand-in's tests:
// connects to its parent as the host does, sends what the environment
// variable PLAYER_EVENTS_DRIVER asks for, and ends.
//
//   PLAYER_EVENTS_DRIVER=events:N   N SDK events through the host's listener
//                                   (PlayerCallback, player id 1), in turn
//                                   OnPrepared, OnInfo(106, i, -i),
//                                   OnVideoSizeChanged(i, i + 1),
//                                   OnError(1101, i), OnInfo(151, 0, 0)
//   PLAYER_EVENTS_DRIVER=calls      every call of the host to the messenger
//                                   once (fixed arguments), "ipc_PollingData"
//                                   last, its reply printed
//
// The asynchronous calls end with "ipc_OnStateChange"(0, 0), whose answer
// means that every earlier one was answered; then "driver: done", status 0.
// Status 3 when the parent is lost, 255 when the connection fails.
//
//   player_events_driver --vantel_pid=P --process_name=N [--rpc_timeout=MS] [--hlog_path= --hlog_prefix=]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "apps/player/events/PlayerCallback.h"
#include "base/cmdline/CommandLine.h"
#include "base/rpc/SubProcessMgrBase.h"

namespace {

constexpr int kExitParentLost = 3;

char* driverServerRoutine(const unsigned char* data, int32_t len);

const platform::rpc::ServerInterface kDriverInterface{rpc::kPlayerHostInterfaceId, driverServerRoutine};

class DriverIpc : public rpc::SubProcessMgrBase {
 public:
  DriverIpc() : SubProcessMgrBase(&kDriverInterface, &rpc::g_messengerBinding, rpc::rpcClientCall) {}
  void onConnected() override {}
  [[noreturn]] void onDisconnected() override {
    std::fflush(stdout);
    ::_exit(kExitParentLost);
  }
  void registerHandlers() override {}
};

DriverIpc& driverIpc() {
  static DriverIpc* ipc = new DriverIpc;  // lives until the process ends, as the host's
  return *ipc;
}

char* driverServerRoutine(const unsigned char* data, int32_t len) { return driverIpc().serveRequest(data, len); }

void sendEvents(int count) {
  player::PlayerCallback cb(1, driverIpc());
  for (int i = 0; i < count; ++i) {
    switch (i % 5) {
      case 0: cb.OnPrepared(nullptr); break;
      case 1: cb.OnInfo(nullptr, 106, i, -i, nullptr); break;
      case 2: cb.OnVideoSizeChanged(nullptr, i, i + 1); break;
      case 3: cb.OnError(nullptr, 1101, i, 0, 0); break;
      case 4: cb.OnInfo(nullptr, 151, 0, 0, nullptr); break;
    }
  }
}

void sendEachCall(rpc::RpcEntity& c) {
  c.callAsync<void>("ipc_OnPrepared", {}, 1);
  c.callAsync<void>("ipc_OnCompletion", {}, 2);
  c.callAsync<void>("ipc_OnSeekComplete", {}, 3);
  c.callAsync<void>("ipc_OnStopAsyncComplete", {}, 4);
  c.callAsync<void>("ipc_OnVideoSizeChanged", {}, 5, 1920, 1080);
  c.callAsync<void>("ipc_OnInfo", {}, 6, std::u16string(u"buffer start"), int64_t{200}, int64_t{-1});
  c.callAsync<void>("ipc_OnError", {}, 7, std::u16string(u"Unknow Error"), 1104, -11022001);
  c.callAsync<void>("ipc_OnStateChange", {}, 8, 4);
  c.callAsync<void>("ipc_ProxyStart", {}, std::u16string(u"m2"));
  c.callAsync<void>("ipc_PushStartRequestMsg", {}, std::u16string(u"m2"), int64_t{0}, int64_t{65535});
  c.callAsync<void>("ipc_PushCloseRequestMsg", {}, std::u16string(u"m\u00e9dia \u2713"));
}

// The last asynchronous call; its answer comes after every earlier one's.
bool lastCallAnswered(rpc::RpcEntity& c) {
  std::promise<int> answered;
  c.callAsync<void>(
      "ipc_OnStateChange", [&answered](const rpc::RpcResult<void>& r) { answered.set_value(r.errCode); }, 0, 0);
  return answered.get_future().get() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& cl = *base::CommandLine::ForCurrentProcess();
  const std::string parentPid =
      cl.HasSwitch("vantel_pid") ? cl.GetSwitchValue("vantel_pid") : cl.GetSwitchValue("vantal_pid");
  const int timeout = std::atoi(cl.GetSwitchValue("rpc_timeout").c_str());
  const rpc::InitResult r = driverIpc().init(timeout, parentPid, cl.GetSwitchValue("process_name"));
  if (r.errCode != 0) {
    std::printf("driver: init failed: %d %s\n", r.errCode, r.errMsg.c_str());
    return -1;
  }
  rpc::RpcEntity& client = *driverIpc().client();
  const char* what = std::getenv("PLAYER_EVENTS_DRIVER");
  const std::string mode = what ? what : "";
  if (mode.rfind("events:", 0) == 0) {
    sendEvents(std::atoi(mode.c_str() + 7));
  } else if (mode == "calls") {
    sendEachCall(client);
  } else {
    std::printf("driver: unknown PLAYER_EVENTS_DRIVER \"%s\"\n", mode.c_str());
    return 2;
  }
  if (!lastCallAnswered(client)) {
    std::printf("driver: the last call failed\n");
    return 1;
  }
  if (mode == "calls") {
    const auto polled = client.call<int32_t>("ipc_PollingData", std::u16string(u"m2"), int64_t{65536}, 4096);
    std::printf("driver: ipc_PollingData -> errCode=%d value=%d\n", polled.errCode, polled.value);
  }
  std::printf("driver: done\n");
  std::fflush(stdout);
  // The keep-alive thread and the server stay: leave without running the
  // exit handlers they may still use.
  ::_exit(0);
}
