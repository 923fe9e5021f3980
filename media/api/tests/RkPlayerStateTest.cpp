// The player state: which API-check id each state allows, the logged state
// change, and the lock that keeps a check and its change together while other
// threads read the state.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/api/RkFrameOps.h"
#include "media/api/RkPlayerStateChecker.h"
#include "media/api/RkPlayerStateMgr.h"
#include "media/api/RkScheduledFunction.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/api/testing/RunTogether.h"

namespace {

using rk_lorvex::testing::RecordingLogCallback;

using StatePredicate = bool (RkPlayerStateChecker::*)() const;

struct PredicateRow {
  StatePredicate predicate;
  std::set<int> trueIn;
};

// The predicates and the states each answers true in, as the player's state
// table gives them (not derived from the checker's code).
const std::map<std::string, PredicateRow>& statePredicateTable() {
  static const std::map<std::string, PredicateRow> table = {
      {"IsIdle", {&RkPlayerStateChecker::IsIdle, {0}}},
      {"CanPrepare", {&RkPlayerStateChecker::CanPrepare, {1, 8}}},
      {"IsStarted", {&RkPlayerStateChecker::IsStarted, {4}}},
      {"IsPlayable", {&RkPlayerStateChecker::IsPlayable, {3, 4, 5, 6}}},
      {"IsPreparedOrLater", {&RkPlayerStateChecker::IsPreparedOrLater, {3, 4, 5, 6, 7, 8}}},
      {"CanStop", {&RkPlayerStateChecker::CanStop, {2, 3, 4, 5, 6, 7, 8}}},
      {"IsUsable", {&RkPlayerStateChecker::IsUsable, {0, 1, 2, 3, 4, 5, 6, 7, 8}}},
      {"IsNotReleased", {&RkPlayerStateChecker::IsNotReleased, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
      {"AlwaysAllowed", {&RkPlayerStateChecker::AlwaysAllowed, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
  };
  return table;
}

TEST(RkPlayerStateChecker, ApiCheckIdsAndPredicatesInEveryStateTable) {
  // The predicate each id names; ids outside 0 to 18 name none.
  const std::map<int32_t, std::string> predicateOfId = {
      {0, "IsIdle"},         {1, "IsUsable"},           {2, "AlwaysAllowed"},
      {3, "CanPrepare"},     {4, "IsPlayable"},         {5, "IsStarted"},
      {6, "CanStop"},        {7, "IsNotReleased"},      {8, "IsPlayable"},
      {9, "IsPlayable"},     {10, "IsUsable"},          {11, "IsUsable"},
      {12, "IsUsable"},      {13, "IsPreparedOrLater"}, {14, "IsNotReleased"},
      {15, "IsUsable"},      {16, "IsPreparedOrLater"}, {17, "IsPlayable"},
      {18, "IsNotReleased"},
  };
  const std::vector<int32_t> unknownIds = {-1, 19, 20, 1000, INT32_MIN, INT32_MAX};
  RkPlayerStateMgr stateMgr(u"tag");
  const RkPlayerStateChecker checker(&stateMgr);
  for (int state = RK_PLAYER_STATE_IDLE; state <= RK_PLAYER_STATE_RELEASED; ++state) {
    stateMgr.ChangeToState(static_cast<RkPlayerState>(state));
    ASSERT_EQ(stateMgr.GetState(), state);
    for (const auto& [name, row] : statePredicateTable()) {
      EXPECT_EQ((checker.*row.predicate)(), row.trueIn.count(state) != 0) << name << " in state " << state;
    }
    for (const auto& [id, name] : predicateOfId) {
      EXPECT_EQ(checker.IsApiAllowed(id), statePredicateTable().at(name).trueIn.count(state) != 0)
          << "id " << id << " (" << name << ") in state " << state;
    }
    for (const int32_t id : unknownIds) EXPECT_FALSE(checker.IsApiAllowed(id)) << "id " << id << " in state " << state;
  }
}

TEST(RkPlayerStateMgr, OnlyARealChangeIsLoggedAndStored) {
  RecordingLogCallback log;
  RkPlayerStateMgr stateMgr(u"Player_C1_T2_RkPlayerAdapter");
  EXPECT_EQ(stateMgr.GetState(), RK_PLAYER_STATE_IDLE);
  stateMgr.ChangeToState(RK_PLAYER_STATE_IDLE);
  EXPECT_TRUE(log.lines().empty()) << log.all();
  stateMgr.ChangeToState(RK_PLAYER_STATE_STARTED);
  stateMgr.ChangeToState(RK_PLAYER_STATE_STARTED);
  stateMgr.ChangeToState(RK_PLAYER_STATE_RELEASED);
  stateMgr.ChangeToState(RK_PLAYER_STATE_RELEASED);
  EXPECT_EQ(stateMgr.GetState(), RK_PLAYER_STATE_RELEASED);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << log.all();
  const char* const changes[] = {"Change State:0 -> 4", "Change State:4 -> 10"};
  for (size_t index = 0; index < lines.size(); ++index) {
    EXPECT_EQ(lines[index].level, RK_PLAYER_LOG_LEVEL_INFO);
    EXPECT_NE(lines[index].text.find(changes[index]), std::string::npos) << lines[index].text;
    EXPECT_NE(lines[index].text.find("Player_C1_T2_RkPlayerAdapter"), std::string::npos) << lines[index].text;
    EXPECT_NE(lines[index].text.find("RkPlayerStateMgr::ChangeToState"), std::string::npos) << lines[index].text;
  }
}

// Threads that check and change under the manager's lock: exactly one sees
// the state it expects, while readers on other threads (the core's frame and
// report threads) read the state without the lock.
TEST(RkPlayerStateThreads, ACheckAndItsChangeAreOneStepUnderTheLock) {
  RecordingLogCallback log;
  RkPlayerStateMgr stateMgr(u"tag");
  const RkPlayerStateChecker checker(&stateMgr);
  for (int round = 0; round < 20; ++round) {
    stateMgr.ChangeToState(RK_PLAYER_STATE_PREPARING);
    log.clear();
    std::atomic<int> changers{0};
    std::atomic<bool> changed{false};
    rk_lorvex::testing::runTogether(6, [&](int thread) {
      if (thread < 2) {
        // A reader sees only states the changers go through.
        while (!changed.load()) {
          const RkPlayerState state = stateMgr.GetState();
          EXPECT_TRUE(state == RK_PLAYER_STATE_PREPARING || state == RK_PLAYER_STATE_PREPARED) << state;
          checker.IsApiAllowed(RK_API_CHECK_START);
        }
        return;
      }
      const auto lock = stateMgr.Lock();
      if (stateMgr.GetState() != RK_PLAYER_STATE_PREPARING) return;
      // The lock is recursive: the change inside takes it again.
      stateMgr.ChangeToState(RK_PLAYER_STATE_PREPARED);
      changers.fetch_add(1);
      changed.store(true);
    });
    EXPECT_EQ(changers.load(), 1);
    EXPECT_EQ(log.find("Change State:2 -> 3").size(), 1u) << log.all();
  }
}

// The adapter's state moves on its scheduler while the core's frame and
// object-info thread reads it; each operation's check and change stay
// together.
TEST(RkPlayerStateThreads, TheAdapterChangesOnItsSchedulerWhileTheCoreReadsTheState) {
  rk_lorvex::testing::AdapterTestBench bench;
  RkPlayerAdapter& adapter = bench.make();
  bench.setState(RK_PLAYER_STATE_STARTED);
  std::thread core([&bench] {
    RkFrame* video = rk_lorvex::rkFrameAllocVideo(0, 4, 4);
    for (int frame = 0; frame < 2000; ++frame) {
      bench.core().videoCallback->onRkFrame(video, 1, 2);
      if (frame % 100 == 0) bench.core().messageCallback->onInfoObject(500, nullptr);
    }
    rk_lorvex::rkFrameRelease(video);
  });
  // The player's API tasks pause and start in turn, the core's end of stream
  // comes between them: each round ends complete.
  for (int round = 0; round < 50; ++round) {
    rk_lorvex::rkScheduleFunction(bench.scheduler, [&adapter] {
      adapter.Pause();
      adapter.Start();
    });
    bench.core().messageCallback->onInfoLong(154, 0, 0);
  }
  bench.drain();
  core.join();
  EXPECT_EQ(adapter.GetPlayerState(), RK_PLAYER_STATE_COMPLETE);
  int completions = 0;
  for (const std::string& text : bench.listener.texts()) completions += text == "OnCompletion";
  EXPECT_EQ(completions, 50);
}

}  // namespace
