// The media asset request: the renewed asset reaches the player on the API
// scheduler with the references held until then, and a request that outlived
// its player, or meets it while it is being destroyed, only logs.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaAssetRequestTarget.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkMediaAssetRequest.h"
#include "media/api/RkPlayerWeakLink.h"
#include "media/api/RkRoot.h"
#include "media/api/RkScheduledFunction.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/RecordingLogCallback.h"
#include "media/common/RkThreadSafeScheduler.h"

namespace {

using rk_lorvex::testing::drainScheduler;
using rk_lorvex::testing::RecordingLogCallback;

// Stands in for the SDK player: reference counted, clears its weak link
// first thing in its destructor, records the assets handed to it.
class FakeAssetPlayer final : public RkRoot<IRkRoot>, public IRkMediaAssetRequestTarget {
 public:
  struct Update {
    IRkMediaAsset* asset;
    std::thread::id thread;
  };
  struct Record {
    std::mutex lock;
    std::vector<Update> updates;
    bool destroyed = false;
    std::thread::id destroyedOn;
    std::promise<void> destroyedSignal;
  };

  explicit FakeAssetPlayer(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

  bool TryAddRefTarget() override { return TryAddRef(); }
  void ReleaseTarget() override { Release(); }
  void UpdateDownloadMediaAsset(IRkMediaAsset* asset) override {
    {
      std::lock_guard lock(m_record->lock);
      m_record->updates.push_back({asset, std::this_thread::get_id()});
    }
    if (onUpdate) onUpdate(asset);
  }

  const std::shared_ptr<RkPlayerWeakLink> link = std::make_shared<RkPlayerWeakLink>(this);
  std::function<void(IRkMediaAsset*)> onUpdate;
  // Runs in the destructor while the count is 0 and the link still set.
  std::function<void()> whileDying;

 private:
  ~FakeAssetPlayer() override {
    if (whileDying) whileDying();
    link->Clear();
    std::lock_guard lock(m_record->lock);
    m_record->destroyed = true;
    m_record->destroyedOn = std::this_thread::get_id();
    m_record->destroyedSignal.set_value();
  }

  const std::shared_ptr<Record> m_record;
};

int32_t referencesOf(IRkRoot* object) {
  object->AddRef();
  return object->Release();
}

IRkUrlMediaAsset* newUrlAsset(const char16_t* url) { return RkGetAssetFactory()->CreateUrlMediaAsset(url); }

// Keeps a scheduler busy until opened, so that what is posted after waits.
class SchedulerGate {
 public:
  explicit SchedulerGate(const std::shared_ptr<pplx::scheduler_interface>& scheduler) {
    std::shared_future<void> opened = m_open.get_future().share();
    rk_lorvex::rkScheduleFunction(scheduler, [opened] { opened.wait(); });
  }
  void open() { m_open.set_value(); }

 private:
  std::promise<void> m_open;
};

struct AssetRequestFixture {
  RecordingLogCallback log;
  std::shared_ptr<pplx::scheduler_interface> apiScheduler = CreateThreadSafeScheduler();
  std::shared_ptr<FakeAssetPlayer::Record> record = std::make_shared<FakeAssetPlayer::Record>();
  FakeAssetPlayer* player = new FakeAssetPlayer(record);
  RkMediaAssetRequest* request = new RkMediaAssetRequest(player->link, apiScheduler);

  ~AssetRequestFixture() {
    if (request) request->Release();
    if (player) player->Release();
  }
  std::vector<FakeAssetPlayer::Update> updates() {
    std::lock_guard lock(record->lock);
    return record->updates;
  }
  bool destroyed() {
    std::lock_guard lock(record->lock);
    return record->destroyed;
  }
};

TEST(RkMediaAssetRequest, AssetsReachThePlayerOnTheApiSchedulerHeldUntilThen) {
  AssetRequestFixture fixture;
  IRkUrlMediaAsset* first = newUrlAsset(u"http://host/renewed1.m3u8");
  IRkUrlMediaAsset* second = newUrlAsset(u"http://host/renewed2.m3u8");
  SchedulerGate gate(fixture.apiScheduler);
  fixture.request->UpdateMediaAsset(first);
  fixture.request->UpdateMediaAsset(nullptr);
  fixture.request->UpdateMediaAsset(second);
  // Posted, not run: each queued update holds its asset and the player.
  EXPECT_TRUE(fixture.updates().empty());
  EXPECT_EQ(referencesOf(first), 2);
  EXPECT_EQ(referencesOf(second), 2);
  EXPECT_EQ(referencesOf(fixture.player), 4);
  gate.open();
  drainScheduler(*fixture.apiScheduler);
  const auto updates = fixture.updates();
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].asset, first);
  EXPECT_EQ(updates[1].asset, nullptr) << "a null asset is passed on";
  EXPECT_EQ(updates[2].asset, second);
  for (const auto& update : updates) EXPECT_NE(update.thread, std::this_thread::get_id());
  EXPECT_EQ(updates[0].thread, updates[2].thread);
  EXPECT_EQ(referencesOf(first), 1);
  EXPECT_EQ(referencesOf(second), 1);
  EXPECT_EQ(referencesOf(fixture.player), 1) << "the request itself holds no reference";
  EXPECT_TRUE(fixture.log.find("the player is gone").empty());
  first->Release();
  second->Release();
}

// The host releases the player while an update is queued: the update still
// reaches it, and the player ends on the API scheduler once it has.
TEST(RkMediaAssetRequest, AQueuedUpdateKeepsThePlayerUntilItRan) {
  AssetRequestFixture fixture;
  IRkUrlMediaAsset* asset = newUrlAsset(u"http://host/renewed.m3u8");
  SchedulerGate gate(fixture.apiScheduler);
  fixture.request->UpdateMediaAsset(asset);
  std::exchange(fixture.player, nullptr)->Release();
  EXPECT_FALSE(fixture.destroyed());
  gate.open();
  drainScheduler(*fixture.apiScheduler);
  ASSERT_EQ(fixture.updates().size(), 1u);
  EXPECT_TRUE(fixture.destroyed());
  EXPECT_EQ(fixture.record->destroyedOn, fixture.updates()[0].thread);
  EXPECT_EQ(referencesOf(asset), 1);
  asset->Release();
}

TEST(RkMediaAssetRequest, ARequestThatOutlivedItsPlayerOnlyLogs) {
  AssetRequestFixture fixture;
  IRkUrlMediaAsset* asset = newUrlAsset(u"http://host/renewed.m3u8");
  std::exchange(fixture.player, nullptr)->Release();
  EXPECT_TRUE(fixture.destroyed()) << "the request does not keep the player";
  fixture.request->UpdateMediaAsset(asset);
  fixture.request->UpdateMediaAsset(nullptr);
  drainScheduler(*fixture.apiScheduler);
  EXPECT_TRUE(fixture.updates().empty());
  EXPECT_EQ(referencesOf(asset), 1);
  const auto lines = fixture.log.find("UpdateMediaAsset, the player is gone");
  ASSERT_EQ(lines.size(), 2u) << fixture.log.all();
  EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_WARNING);
  // A request made without a player behaves the same.
  auto* orphan = new RkMediaAssetRequest(nullptr, fixture.apiScheduler);
  orphan->UpdateMediaAsset(asset);
  orphan->Release();
  EXPECT_EQ(fixture.log.find("UpdateMediaAsset, the player is gone").size(), 3u);
  asset->Release();
}

// An update that meets the player after its count reached 0, before its
// destructor cleared the link, must not take a reference: that would bring
// the player back and delete it a second time.
TEST(RkMediaAssetRequest, APlayerBeingDestroyedIsNeverBroughtBack) {
  AssetRequestFixture fixture;
  IRkUrlMediaAsset* asset = newUrlAsset(u"http://host/renewed.m3u8");
  RkMediaAssetRequest* request = fixture.request;
  fixture.player->whileDying = [request, asset] { request->UpdateMediaAsset(asset); };
  std::exchange(fixture.player, nullptr)->Release();
  drainScheduler(*fixture.apiScheduler);
  EXPECT_TRUE(fixture.destroyed());
  EXPECT_TRUE(fixture.updates().empty());
  EXPECT_EQ(fixture.log.find("UpdateMediaAsset, the player is gone").size(), 1u) << fixture.log.all();
  EXPECT_EQ(referencesOf(asset), 1);
  asset->Release();
}

// The host lets go of the request, the player and its own scheduler share
// while two updates are queued: both still run (nothing is left for a
// stopping scheduler to drop), the one that throws gives its references back
// as well, and the player ends after the last.
TEST(RkMediaAssetRequest, QueuedUpdatesRunAfterTheHostLetGoAndThrowsAreContained) {
  AssetRequestFixture fixture;
  IRkUrlMediaAsset* asset = newUrlAsset(u"http://host/renewed.m3u8");
  std::future<void> playerGone = fixture.record->destroyedSignal.get_future();
  int calls = 0;
  fixture.player->onUpdate = [&calls](IRkMediaAsset*) {
    if (++calls == 1) throw std::runtime_error("proxy refused");
  };
  {
    SchedulerGate gate(fixture.apiScheduler);
    fixture.request->UpdateMediaAsset(asset);
    fixture.request->UpdateMediaAsset(asset);
    std::exchange(fixture.request, nullptr)->Release();
    std::exchange(fixture.player, nullptr)->Release();
    fixture.apiScheduler.reset();
    gate.open();
  }
  // The last hold on the player goes after the one on the asset.
  playerGone.wait();
  EXPECT_EQ(fixture.updates().size(), 2u);
  EXPECT_EQ(referencesOf(asset), 1);
  const auto lines = fixture.log.find("the update threw: proxy refused");
  ASSERT_EQ(lines.size(), 1u) << fixture.log.all();
  EXPECT_EQ(lines[0].level, RK_PLAYER_LOG_LEVEL_ERROR);
  asset->Release();
}

}  // namespace
