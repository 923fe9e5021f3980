// A remote core player reports the loss of its player host through its
// broken pipe, and the process manager reports it too: the SDK player hears
// it once, whichever comes first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/ScriptedProcessManager.h"
#include "media/core/player/IRkPlayerMessageCallback.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;
using rk_lorvex::testing::RecordingWindowsPlayer;
using rk_lorvex::testing::ScriptedProcessManager;

TEST(RkHostLossReport, TheSdkPlayerHearsTheLostHostOnceFromEitherSide) {
  for (const bool pipeFirst : {true, false}) {
    SCOPED_TRACE(pipeFirst ? "pipe first" : "process manager first");
    ScriptedProcessManager processes;
    processes.launched = true;
    RkSdkGlobalSettings::Get().runMode = 1;
    RkSdkGlobalSettings::Get().hostPath2 = u"/opt/host";
    AdapterTestBench bench;
    bench.make();
    bench.setState(RK_PLAYER_STATE_STARTED);
    ASSERT_EQ(processes.livePlayers.size(), 1u);
    RecordingWindowsPlayer* remote = processes.livePlayers.back();
    ASSERT_NE(remote->messageCallback, nullptr);
    if (pipeFirst) {
      remote->messageCallback->onError(1001, 11090101);
      bench.drain();
      processes.exitHost();
    } else {
      processes.exitHost();
      remote->messageCallback->onError(1001, 11090101);
      bench.drain();
    }
    EXPECT_EQ(bench.listener.texts(), std::vector<std::string>{"OnError(1001,11090101)"});
    bench.releaseAdapter();
  }
  RkSdkGlobalSettings::Get().runMode = 0;
}

}  // namespace
