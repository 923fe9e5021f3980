// The registry of live players: its set, its warnings and its callbacks.

#include "media/core/player/RkPlayerInstanceMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// A callback that changes the set while it is told: it may remove itself and
// others (whose owners may free them at once) and add new ones. Each
// callback registered when a notice starts hears it once, in set order,
// unless it was removed before its turn; one added during a notice hears
// from the next.
class EditingLifeCycle final : public IRkPlayerLifeCycleCallback {
 public:
  explicit EditingLifeCycle(std::vector<std::string>* heard) : m_heard(heard) {}
  void onPlayerWillBeConstructed(IRkCorePlayer*) override { told("+"); }
  void onPlayerWillBeDestructed(IRkCorePlayer*) override { told("-"); }
  // Given once the callbacks' addresses, and so their set order, are known.
  std::string name;
  std::function<void()> onTold;

 private:
  void told(const char* what) {
    m_heard->push_back(what + name);
    if (onTold) onTold();
  }
  std::vector<std::string>* m_heard;
};

TEST(RkPlayerInstanceMgr, CallbacksMayRemoveAndAddCallbacksWhileTheyAreTold) {
  RkPlayerInstanceMgr registry;
  std::vector<std::string> heard;
  // Set order is address order, which no allocator promises to match the
  // order of creation: the four are named a..d after sorting by address.
  std::vector<std::unique_ptr<EditingLifeCycle>> owned;
  for (int i = 0; i < 4; ++i) owned.push_back(std::make_unique<EditingLifeCycle>(&heard));
  std::vector<EditingLifeCycle*> byAddress;
  for (const auto& callback : owned) byAddress.push_back(callback.get());
  std::sort(byAddress.begin(), byAddress.end(), std::less<EditingLifeCycle*>());
  for (size_t i = 0; i < byAddress.size(); ++i) byAddress[i]->name = std::string(1, static_cast<char>('a' + i));
  EditingLifeCycle* a = byAddress[0];
  EditingLifeCycle* b = byAddress[1];
  EditingLifeCycle* c = byAddress[2];
  EditingLifeCycle* d = byAddress[3];
  const auto freeCallback = [&owned](EditingLifeCycle* callback) {
    std::erase_if(owned, [callback](const auto& p) { return p.get() == callback; });
  };
  // b removes itself and a and c (c is freed at once); the removal of a
  // callback already told changes nothing for this notice.
  b->onTold = [&] {
    registry.removePlayerLifeCycleCallback(b);
    registry.removePlayerLifeCycleCallback(a);
    registry.removePlayerLifeCycleCallback(c);
    freeCallback(c);
  };
  for (EditingLifeCycle* callback : {a, b, c}) ASSERT_EQ(registry.addPlayerLifeCycleCallback(callback), 0);
  registry.onPlayerWillBeConstructed(fakePlayer(0));
  // a and b were told; c was removed (and freed) before its turn.
  EXPECT_EQ(heard, (std::vector<std::string>{"+a", "+b"}));

  // d removes itself and adds a and itself back, each time it is told: a,
  // sorted before d, and d are told once each from the next notice on.
  heard.clear();
  ASSERT_EQ(registry.addPlayerLifeCycleCallback(d), 0);
  d->onTold = [&] {
    registry.removePlayerLifeCycleCallback(d);
    EXPECT_EQ(registry.addPlayerLifeCycleCallback(a), 0);
    EXPECT_EQ(registry.addPlayerLifeCycleCallback(d), 0);
  };
  registry.onPlayerWillBeDestructed(fakePlayer(0));
  EXPECT_EQ(heard, std::vector<std::string>{"-d"});
  heard.clear();
  registry.onPlayerWillBeConstructed(fakePlayer(1));
  EXPECT_EQ(heard, (std::vector<std::string>{"+a", "+d"}));
  EXPECT_EQ(registry.aliveCount(), 1u);
}

TEST(RkPlayerInstanceMgr, TheProcessWideInstanceIsOne) {
  EXPECT_EQ(RkPlayerInstanceMgr::getInstance(), RkPlayerInstanceMgr::getInstance());
}

}  // namespace
