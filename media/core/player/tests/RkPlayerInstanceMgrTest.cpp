// The registry of live players: its set, its warnings and its callbacks.

#include "media/core/player/RkPlayerInstanceMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/player/IRkPlayerLifeCycleCallback.h"
#include "media/core/testing/RkCoreLogCapture.h"

namespace {

// Stand-ins for players: the registry only compares the addresses.
IRkCorePlayer* fakePlayer(int index) {
  static char storage[4];
  return reinterpret_cast<IRkCorePlayer*>(&storage[index]);
}

std::vector<std::string> registryMessages(RkCoreLogCapture& capture, int level) {
  std::vector<std::string> out;
  for (const RkCoreLogLine& line : capture.take()) {
    if (line.level == level) out.push_back(RkCoreLogCapture::messageOf(line));
  }
  return out;
}

class RecordingLifeCycle final : public IRkPlayerLifeCycleCallback {
 public:
  explicit RecordingLifeCycle(RkPlayerInstanceMgr* registry) : m_registry(registry) {}
  void onPlayerWillBeConstructed(IRkCorePlayer* player) override {
    // Re-entry: the registry's lock is recursive, and the player is not in
    // the set until the notice ends.
    events.push_back(std::string("+") + (m_registry->isPlayerAlive(player) ? "alive" : "new"));
  }
  void onPlayerWillBeDestructed(IRkCorePlayer* player) override {
    events.push_back(std::string("-") + (m_registry->isPlayerAlive(player) ? "alive" : "gone"));
    if (removeSelfOnDestruction) m_registry->removePlayerLifeCycleCallback(this);
  }
  std::vector<std::string> events;
  bool removeSelfOnDestruction = false;

 private:
  RkPlayerInstanceMgr* m_registry;
};

TEST(RkPlayerInstanceMgr, CountsLivePlayersAndWarnsAboutRepeatsAndStrangers) {
  RkCoreLogCapture capture;
  RkPlayerInstanceMgr registry;
  registry.onPlayerWillBeConstructed(fakePlayer(0));
  registry.onPlayerWillBeConstructed(fakePlayer(1));
  registry.onPlayerWillBeDestructed(fakePlayer(0));
  std::vector<std::string> info = registryMessages(capture, RK_LOG_LEVEL_INFO);
  ASSERT_FALSE(info.empty());
  EXPECT_NE(info.back().find("done, alive count:1."), std::string::npos) << info.back();
  EXPECT_FALSE(registry.isPlayerAlive(fakePlayer(0)));
  EXPECT_TRUE(registry.isPlayerAlive(fakePlayer(1)));

  registry.onPlayerWillBeConstructed(fakePlayer(1));
  std::vector<std::string> warnings = registryMessages(capture, RK_LOG_LEVEL_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is already in the set, maybe something wrong!"), std::string::npos);
  EXPECT_EQ(registry.aliveCount(), 1u);

  registry.onPlayerWillBeDestructed(fakePlayer(2));
  warnings = registryMessages(capture, RK_LOG_LEVEL_WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("is not in the set, maybe something wrong!"), std::string::npos);
  EXPECT_EQ(registry.aliveCount(), 1u);

  registry.onPlayerWillBeConstructed(nullptr);
  registry.onPlayerWillBeDestructed(nullptr);
  EXPECT_TRUE(registryMessages(capture, RK_LOG_LEVEL_WARNING).empty());
  EXPECT_EQ(registry.aliveCount(), 1u);
}

TEST(RkPlayerInstanceMgr, CallbacksHearEachChangeOnceAndMayCallBack) {
  RkPlayerInstanceMgr registry;
  RecordingLifeCycle callback(&registry);
  EXPECT_EQ(registry.addPlayerLifeCycleCallback(nullptr), 11000001);
  EXPECT_EQ(registry.addPlayerLifeCycleCallback(&callback), 0);
  EXPECT_EQ(registry.addPlayerLifeCycleCallback(&callback), 0);  // one entry: heard once below
  registry.onPlayerWillBeConstructed(fakePlayer(0));
  registry.onPlayerWillBeConstructed(fakePlayer(0));  // repeat: no notice
  callback.removeSelfOnDestruction = true;
  registry.onPlayerWillBeDestructed(fakePlayer(0));
  registry.onPlayerWillBeConstructed(fakePlayer(1));  // removed itself: not told
  EXPECT_EQ(callback.events, (std::vector<std::string>{"+new", "-alive"}));
}

TEST(RkPlayerInstanceMgr, TheProcessWideInstanceIsOne) {
  EXPECT_EQ(RkPlayerInstanceMgr::getInstance(), RkPlayerInstanceMgr::getInstance());
}

}  // namespace
