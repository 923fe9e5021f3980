// The preload proxy against the fake library: what a start passes, which
// listener a task reports to, stops, an unbound proxy, a failed start, and
// destruction while the library's thread is calling back.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkPlayerDownloadProxyFactory.h"
#include "media/api/IRkPlayerPreloadListener.h"
#include "media/api/IRkPlayerPreloadProxy.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/RecordingLogCallback.h"

namespace {

using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::RecordingLogCallback;

// Turns each callback into one line of text, so a test can compare a whole sequence at once. The
// lock is needed because the fake library's streams add events on another thread while the test
// thread takes them.
class RecordingPreloadListener final : public IRkPlayerPreloadListener {
 public:
  void OnPrepareSuccess(int32_t playId) override { add("ok " + std::to_string(playId)); }
  void OnPrepareError(int32_t playId, int32_t kind, int32_t code, int32_t reserved) override {
    add("error " + std::to_string(playId) + " " + std::to_string(kind) + " " + std::to_string(code) + " " +
        std::to_string(reserved));
  }
  void OnPrepareDownloadProgressUpdate(int32_t playId, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5,
                                       int32_t w6, int32_t reserved) override {
    // The six figures are joined without separators, so 1 to 6 read "123456" and a swapped pair
    // shows up. This stays unambiguous only while each is a single digit.
    add("progress " + std::to_string(playId) + " " + std::to_string(w1) + std::to_string(w2) + std::to_string(w3) +
        std::to_string(w4) + std::to_string(w5) + std::to_string(w6) + " " + std::to_string(reserved));
  }
  // Moving the vector out leaves it empty, so the next take() returns only what arrived since. The
  // result is built before the lock is released.
  std::vector<std::string> take() {
    std::lock_guard lock(m_mutex);
    return std::move(m_events);
  }

 private:
  void add(std::string event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

class RkPlayerPreloadProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = fakeDownloadProxy();
    ASSERT_NE(fake, nullptr);
    // This must be set before the proxy is created: the -1 passed to the factory is not a valid
    // type and makes it fall back to this setting.
    RkSdkGlobalSettings::Get().downloadProxyServiceType = 6;
    preload = RkGetDownloadProxyFactory()->CreatePlayerPreloadProxy(-1);
    ASSERT_TRUE(preload->IsProxyReady());
    asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://media/p.mp4");
    // Drops the calls recorded while the proxy was being bound, so each test counts only its own.
    fake->reset();
  }
  void TearDown() override {
    // A test that releases the proxy itself must set the member to null, or it would be released a
    // second time here.
    if (preload) preload->Release();
    asset->Release();
    // Puts the process-wide settings back to their defaults. The unbound test below relies on
    // this, since it needs the service type to be -1 again.
    RkSdkGlobalSettings::Get() = RkSdkGlobalSettings();
  }
  FakeDownloadProxyControl* fake = nullptr;
  IRkPlayerPreloadProxy* preload = nullptr;
  IRkUrlMediaAsset* asset = nullptr;
};

TEST_F(RkPlayerPreloadProxyTest, TasksReportToTheListenerOfTheirStart) {
  RecordingPreloadListener first, later;
  preload->SetPreloadListener(&first);
  const int32_t id = preload->StartPreload(asset);
  ASSERT_GT(id, 0);
  // Changing the listener after the start must not redirect the running task: its events still go
  // to the first listener, and only tasks started from now on use the later one.
  preload->SetPreloadListener(&later);
  const auto start = fake->callsNamed("StartPreload");
  ASSERT_EQ(start.size(), 1u);
  // No parameter object: no key id at all, not one made from the URL.
  EXPECT_EQ(start[0].args[0], "null");
  EXPECT_EQ(fake->taskParam(start[0].args[1]).urls, std::vector<std::string>{"http://media/p.mp4"});
  // The parameter object is given back (the mend: it was left alive).
  ASSERT_EQ(fake->callsNamed("DestroyPlayTaskParam").size(), 1u);
  EXPECT_EQ(fake->callsNamed("DestroyPlayTaskParam")[0].args[0], start[0].args[1]);

  // Makes the fake deliver one success, one error and one progress event for this id. The result
  // tells whether a listener is still registered for it.
  ASSERT_TRUE(fake->callPreloadListener(id));
  const std::string ids = std::to_string(id);
  EXPECT_EQ(first.take(),
            (std::vector<std::string>{"ok " + ids, "error " + ids + " 3 7 0", "progress " + ids + " 123456 0"}));
  EXPECT_TRUE(later.take().empty());

  // With a parameter object its key id goes along.
  IRkDownloadParamData* params = RkGetDownloadProxyFactory()->CreateDownloadParamData();
  params->SetPlayKeyId(u"pk");
  asset->SetDownloadParamData(params);
  // The test gives up its reference before the start, which still reads "pk" through the asset, so
  // the asset has to keep the object alive.
  params->Release();
  const int32_t second = preload->StartPreload(asset);
  EXPECT_EQ(fake->callsNamed("StartPreload").back().args[0], "pk");
  ASSERT_TRUE(fake->callPreloadListener(second));
  EXPECT_EQ(later.take().size(), 3u);

  // Clears the recorded calls but not the tasks: the second one still has its listener further
  // down.
  fake->reset();
  preload->StopPreload(id);
  EXPECT_FALSE(fake->callPreloadListener(id));
  // An id never started is still asked of the library; nothing else changes.
  preload->StopPreload(9999);
  EXPECT_EQ(fake->callsNamed("StopPreload").size(), 2u);
  EXPECT_TRUE(fake->callPreloadListener(second));
  EXPECT_EQ(std::u16string(preload->GetPreloadText(5)), u"");
  fake->reset();
  // The code does not always reach the library unchanged: 7 arrives as 0, while 9 arrives as 9.
  preload->SetProxyCode(7);
  preload->SetProxyCode(9);
  ASSERT_EQ(fake->callsNamed("SetProxyCode").size(), 2u);
  EXPECT_EQ(fake->callsNamed("SetProxyCode")[0].args[0], "0");
  EXPECT_EQ(fake->callsNamed("SetProxyCode")[1].args[0], "9");
}

TEST_F(RkPlayerPreloadProxyTest, AFailedStartIsLoggedAsAFailureAndNotRecorded) {
  RecordingLogCallback log;
  // The library's negative answer is handed back to the caller as it is, and the log must call it
  // a failure.
  fake->setStartFailure(-2);
  EXPECT_EQ(preload->StartPreload(asset), -2);
  EXPECT_EQ(log.find("start preload failed, play id=-2").size(), 1u);
  EXPECT_TRUE(log.find("start preload success").empty());
  // The parameter object is given back on the failure path too.
  EXPECT_EQ(fake->callsNamed("DestroyPlayTaskParam").size(), 1u);
  fake->setStartFailure(0);
  // A composition is not a URL asset, so the cast is there only to get it past the parameter type.
  // Like a null asset it is answered with 0, which differs from the library's -2.
  IRkMediaAsset* composition = reinterpret_cast<IRkMediaAsset*>(RkGetAssetFactory()->CreateMediaComposition());
  EXPECT_EQ(preload->StartPreload(composition), 0);
  EXPECT_EQ(preload->StartPreload(nullptr), 0);
  composition->Release();
  fake->reset();
  // Nothing was recorded, so destruction has nothing to stop.
  preload->Release();
  // Keeps TearDown from releasing the proxy again.
  preload = nullptr;
  EXPECT_TRUE(fake->callsNamed("StopPreload").empty());
}

TEST_F(RkPlayerPreloadProxyTest, DestructionWhileTheLibrarysThreadCallsBack) {
  // Declared in the test so that it outlives the proxy, which is released before the end of this
  // scope.
  RecordingPreloadListener listener;
  preload->SetPreloadListener(&listener);
  const int32_t first = preload->StartPreload(asset);
  const int32_t second = preload->StartPreload(asset);
  // From here the fake calls both tasks' forwarders on its own thread, so the Release below runs
  // against live callbacks.
  fake->startPreloadStream(first);
  fake->startPreloadStream(second);
  // Let the stream run into the forwarders before they go.
  while (fake->preloadStreamCalls() < 200) std::this_thread::yield();
  preload->Release();
  preload = nullptr;
  // Each task was stopped before its forwarder went (ASan would see a call
  // into a deleted forwarder otherwise), and no call follows.
  EXPECT_EQ(fake->callsNamed("StopPreload").size(), 2u);
  // Read only after Release, when the streams must have ended. An unchanged count later shows that
  // no late call came through.
  const int32_t calls = fake->preloadStreamCalls();
  // Discards the events that arrived during the stream, so the empty result at the end speaks only
  // for the time after destruction.
  listener.take();
  EXPECT_FALSE(fake->callPreloadListener(first));
  EXPECT_EQ(fake->preloadStreamCalls(), calls);
  EXPECT_TRUE(listener.take().empty());
}

TEST_F(RkPlayerPreloadProxyTest, ARepeatedIdKeepsBothForwardersAlive) {
  RecordingPreloadListener first, later;
  // A positive answer counts as a started task, so the setter that injected -2 elsewhere here
  // gives two starts the same id.
  fake->setStartFailure(5);  // every start answers 5
  preload->SetPreloadListener(&first);
  EXPECT_EQ(preload->StartPreload(asset), 5);
  preload->SetPreloadListener(&later);
  EXPECT_EQ(preload->StartPreload(asset), 5);
  // The library calls the forwarder it was given last (ASan: still alive).
  ASSERT_TRUE(fake->callPreloadListener(5));
  EXPECT_EQ(later.take().size(), 3u);
  EXPECT_TRUE(first.take().empty());
  preload->Release();
  preload = nullptr;
  // Tasks are stopped by id, not by start: two starts that share id 5 lead to a single stop.
  EXPECT_EQ(fake->callsNamed("StopPreload").size(), 1u);
}

// Does not use the fixture, whose SetUp demands a ready proxy. With -1 both as argument and as
// setting, no valid service type is left to fall back on.
TEST(RkPlayerPreloadProxyUnbound, ServiceTypeMinusOneWithTheSettingAlsoMinusOne) {
  RecordingLogCallback log;
  IRkPlayerPreloadProxy* preload = RkGetDownloadProxyFactory()->CreatePlayerPreloadProxy(-1);
  // The factory still returns an object when binding fails, so callers have to ask IsProxyReady
  // rather than test for null.
  ASSERT_NE(preload, nullptr);
  EXPECT_FALSE(preload->IsProxyReady());
  EXPECT_EQ(log.find("service type invalid, so use config service type:-1").size(), 1u);
  EXPECT_EQ(log.find("initialize download proxy failed, service type:-1").size(), 1u);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(u"http://media/p.mp4");
  // Without a library the start answers -1, not the 0 given for an asset that cannot be preloaded.
  EXPECT_EQ(preload->StartPreload(asset), -1);
  // Stopping on an unbound proxy does no more than log, so a host may call it without checking
  // first.
  preload->StopPreload(3);
  EXPECT_EQ(log.find("stop preload, proxy_ is null").size(), 1u);
  asset->Release();
  preload->Release();
}

}  // namespace
