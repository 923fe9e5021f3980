// Where the adapter's core player runs: in process, or remotely once the
// process manager reports the player host launched; and the loss of that host.
#include <gtest/gtest.h>

#include <string>

#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/ScriptedProcessManager.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;
using rk_lorvex::testing::ScriptedProcessManager;

// Writes to settings shared by the whole process, which outlive a test, so each test sets its mode
// before it makes an adapter. The texts all differ, so a mix-up on the way to the process manager
// would show.
void setRunMode(int mode) {
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  settings.runMode = mode;
  settings.hostPath1 = u"/opt/host1";
  settings.hostPath2 = u"/opt/host2";
  settings.hostLogDir = u"/var/log/host";
  settings.hostLogZip = u"zip";
  settings.appVersion = u"1.2.3";
  settings.appName = u"messenger";
}

TEST(RkPlayerAdapterRunMode, ModeZeroCreatesInProcess) {
  // Declared before the bench, here and in the other tests: locals are destroyed in reverse order,
  // so the manager outlives the bench.
  ScriptedProcessManager processes;
  // The host counts as launched, yet mode 0 must ignore it: no start request, no listener and no
  // remote player.
  processes.launched = true;
  setRunMode(0);
  AdapterTestBench bench;
  bench.make();
  EXPECT_NE(bench.library.lastPlayer, nullptr);
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_TRUE(processes.listeners.empty());
  bench.releaseAdapter();
  EXPECT_EQ(bench.library.destroyedPlayers, 1);
  EXPECT_TRUE(processes.destroyed.empty());
}

// While the host is not yet running, an adapter asks for it to be started but does not wait, and
// takes an in-process player for itself.
TEST(RkPlayerAdapterRunMode, BeforeLaunchInProcessWithAStartPerAdapterTable) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE("run mode " + std::to_string(mode));
    ScriptedProcessManager processes;
    setRunMode(mode);
    AdapterTestBench bench;
    bench.make();
    RkPlayerAdapter* second = new RkPlayerAdapter(bench.scheduler, RkLogContext{});
    EXPECT_NE(bench.library.lastPlayer, nullptr);
    ASSERT_EQ(processes.starts.size(), 2u) << "each new adapter asks again";
    for (const auto& start : processes.starts) {
      // The launch mode is one less than the run mode: 1 asks for 0 and 2 asks for 1.
      EXPECT_EQ(start.launchMode, mode == 1 ? 0 : 1);
      EXPECT_EQ(start.hostPath1, u"/opt/host1");
      EXPECT_EQ(start.hostPath2, u"/opt/host2");
      EXPECT_EQ(start.logDir, u"/var/log/host");
      EXPECT_EQ(start.logZip, u"zip");
      EXPECT_EQ(start.version, u"1.2.3");
      EXPECT_EQ(start.product, u"messenger");
    }
    // Launched by now: the in-process players are still destroyed in process.
    processes.launched = true;
    bench.releaseAdapter();
    second->Release();
    EXPECT_EQ(bench.library.destroyedPlayers, 2);
    EXPECT_TRUE(processes.destroyed.empty());
  }
}

TEST(RkPlayerAdapterRunMode, AfterLaunchARemoteCoreGivenBackToTheManager) {
  ScriptedProcessManager processes;
  processes.launched = true;
  setRunMode(1);
  AdapterTestBench bench;
  RkPlayerAdapter& adapter = bench.make();
  EXPECT_EQ(bench.library.lastPlayer, nullptr) << "not made in process";
  ASSERT_EQ(processes.livePlayers.size(), 1u);
  // Kept for the comparison after the release, when the manager's list of live players is empty
  // again.
  IRkWindowsPlayer* remote = processes.livePlayers.front();
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_EQ(adapter.GetPlayerId(), 100);
  // Sent before the player is prepared. With the second Start below, only one start may be
  // recorded by the remote core, so the state rules hold for a remote player as well.
  adapter.Start();
  bench.setState(RK_PLAYER_STATE_PREPARED);
  adapter.Start();
  EXPECT_EQ(processes.livePlayers.front()->callsTo("start(").size(), 1u);
  bench.releaseAdapter();
  ASSERT_EQ(processes.destroyed.size(), 1u);
  // The player goes back under the id the adapter reported, 100, together with the very pointer
  // the manager handed out.
  EXPECT_EQ(processes.destroyed.front().first, 100);
  EXPECT_EQ(processes.destroyed.front().second, remote);
  EXPECT_TRUE(processes.livePlayers.empty());
  EXPECT_EQ(bench.library.destroyedPlayers, 0);
}

TEST(RkPlayerAdapterRunMode, ALostHostIsReportedAtOnceInAnyState) {
  // The states range from idle to stopped, because the loss of the host must not pass through the
  // checks that hold back ordinary calls.
  for (const RkPlayerState state : {RK_PLAYER_STATE_IDLE, RK_PLAYER_STATE_STARTED, RK_PLAYER_STATE_STOPPED}) {
    SCOPED_TRACE("state " + std::to_string(state));
    ScriptedProcessManager processes;
    processes.launched = true;
    setRunMode(2);
    AdapterTestBench bench;
    bench.make();
    bench.setState(state);
    processes.exitHost();
    const auto events = bench.listener.events();
    ASSERT_EQ(bench.listener.texts(), std::vector<std::string>{"OnError(1001,11090101)"});
    // The test calls exitHost itself, so an equal thread id means the error was delivered inside
    // that call and not posted to another thread.
    EXPECT_EQ(events.front().thread, std::this_thread::get_id()) << "on the manager's thread";
    EXPECT_EQ(bench.adapter->GetPlayerState(), state) << "no state change";
    // Once the listener is cleared the adapter's player hears nothing more.
    bench.adapter->SetPlayerListener(nullptr);
    processes.exitHost();
    EXPECT_EQ(bench.listener.texts().size(), 1u);
    // The host is gone: the proxy is deleted here, not given back.
    bench.releaseAdapter();
    EXPECT_TRUE(processes.destroyed.empty());
  }
}

// When the manager cannot supply a player there is no fallback to an in-process one. The adapter
// still exists, but answers with -1 as its id and a null presenter.
TEST(RkPlayerAdapterRunMode, NoRemotePlayerMeansNoCore) {
  ScriptedProcessManager processes;
  processes.launched = true;
  processes.failCreation = true;
  setRunMode(1);
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  EXPECT_EQ(adapter.GetPlayerId(), -1);
  EXPECT_EQ(adapter.GetPresenter(), nullptr);
  EXPECT_EQ(bench.library.lastPlayer, nullptr);
}

}  // namespace
