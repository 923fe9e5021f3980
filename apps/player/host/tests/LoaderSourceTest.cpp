// A player whose file the messenger is still downloading: the player
// manager's asset for the download proxy, and the lifetime of its loader
// callback against the SDK's resource loader that calls it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/player/host/LoaderMessenger.h"
#include "apps/player/host/PlayerMgr.h"
#include "apps/player/host/testing/RecordingEventPort.h"
#include "apps/player/host/testing/RecordingSdk.h"
#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkAssetResourceLoaderListener.h"
#include "media/api/IRkDownloadParamData.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "support/TextConv.h"

namespace {

using player_host::PlayerMgr;
using player_host::testing::RecordingEventPort;
using player_host::testing::RecordingSdk;
using Lines = std::vector<std::string>;

class NoticeLog : public player_host::LoaderMessenger {
 public:
  void proxyStart(const std::u16string& mediaId) override { lines.push_back("ProxyStart " + utf8(mediaId)); }
  void pushStartRequest(const std::u16string& mediaId, int64_t start, int64_t end) override {
    lines.push_back("PushStartRequestMsg " + utf8(mediaId) + " " + std::to_string(start) + " " + std::to_string(end));
  }
  void pushCloseRequest(const std::u16string& mediaId) override {
    lines.push_back("PushCloseRequestMsg " + utf8(mediaId));
  }
  int32_t pollingData(const std::u16string&, int64_t, int32_t) override { return 0; }
  static std::string utf8(const std::u16string& s) { return support::utf16ToUtf8(s); }
  Lines lines;
};

class PortWithMessenger : public RecordingEventPort {
 public:
  using RecordingEventPort::RecordingEventPort;
  std::shared_ptr<player_host::LoaderMessenger> loaderMessenger() override { return notices; }
  std::shared_ptr<NoticeLog> notices = std::make_shared<NoticeLog>();
};

// References on the assets the recording player was given, as the SDK's own
// play task would hold them.
class HeldAssets {
 public:
  ~HeldAssets() { releaseAll(); }
  void keep(IRkMediaAsset* asset) {
    asset->AddRef();
    m_assets.push_back(asset);
  }
  IRkAssetResourceLoaderListener* listener(size_t index) const {
    IRkAssetResourceLoader* loader = m_assets.at(index)->GetResourceLoader();
    return loader ? loader->GetListener() : nullptr;
  }
  IRkMediaAsset* at(size_t index) const { return m_assets.at(index); }
  void releaseAll() {
    for (IRkMediaAsset* asset : m_assets) asset->Release();
    m_assets.clear();
  }

 private:
  std::vector<IRkMediaAsset*> m_assets;
};

class LoaderSourceTest : public ::testing::Test {
 protected:
  int32_t created() {
    const int32_t id = mgr_.ipc_createPlayerCore(false);
    sdk_.journal.clear();
    return id;
  }
  HeldAssets held_;  // released after the manager
  RecordingSdk sdk_;
  PortWithMessenger events_{sdk_.journal};
  PlayerMgr mgr_{sdk_.entry(), events_};
};

TEST_F(LoaderSourceTest, TheAssetCarriesTheMediaIdAndTheCallback) {
  const int32_t id = created();
  sdk_.player(1)->dataSourceHook = [this](IRkMediaAsset* asset) { held_.keep(asset); };
  mgr_.ipc_setLoaderSource(id, u"m2", u"/nowhere/dl.mp4", 1055736, true);
  EXPECT_EQ(sdk_.journal.lines(), (Lines{"P1 SetDataSource \"\"", "P1 PrepareAsync"}));

  auto* asset = dynamic_cast<IRkUrlMediaAsset*>(held_.at(0));
  ASSERT_NE(asset, nullptr);
  IRkDownloadParamData* params = asset->GetDownloadParamData();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(std::u16string(params->GetPlayKeyId()), u"m2");
  EXPECT_EQ(params->GetDataType(), 11);
  IRkAssetResourceLoaderListener* listener = held_.listener(0);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->GetFileSize(1, 0), 1055736);
  EXPECT_EQ(listener->OnStartTask(1), 0);
  EXPECT_EQ(listener->OnStartRequest(7, 0, 0, 1055735), 107);
  EXPECT_EQ(events_.notices->lines, (Lines{"ProxyStart m2", "PushStartRequestMsg m2 0 1055735"}));

  // A refused source is not prepared; an unknown id asks nothing of the SDK.
  sdk_.journal.clear();
  sdk_.player(1)->setDataSourceResult = 11000001;
  mgr_.ipc_setLoaderSource(id, u"m3", u"/nowhere/dl.mp4", 10, true);
  mgr_.ipc_setLoaderSource(99, u"m4", u"/nowhere/dl.mp4", 10, true);
  EXPECT_EQ(sdk_.journal.lines(), (Lines{"P1 SetDataSource \"\""}));
}

// The SDK's loader may call its listener after the manager has moved on to
// another source or destroyed the player: the listener lives until the
// loader is gone (ASan reports a use after free otherwise).
TEST_F(LoaderSourceTest, ACallbackLivesAsLongAsItsLoader) {
  const int32_t id = created();
  const int32_t other = created();
  sdk_.player(1)->dataSourceHook = [this](IRkMediaAsset* asset) { held_.keep(asset); };
  mgr_.ipc_setLoaderSource(id, u"m2", u"/nowhere/a.mp4", 100, false);
  mgr_.ipc_setLoaderSource(id, u"m3", u"/nowhere/b.mp4", 200, false);
  EXPECT_EQ(mgr_.retiredLoaderCallbacks(), 1u);  // m2's loader is still held
  EXPECT_EQ(held_.listener(0)->GetFileSize(1, 0), 100);
  mgr_.ipc_setDataSource(id, u"m4", u"/nowhere/c.mp4", false);
  mgr_.ipc_destroyPlayerCore(id);
  EXPECT_EQ(mgr_.retiredLoaderCallbacks(), 2u);
  EXPECT_EQ(held_.listener(0)->OnStartRequest(7, 0, 1, 2), 107);
  EXPECT_EQ(held_.listener(1)->GetFileSize(1, 0), 200);
  EXPECT_EQ(events_.notices->lines, (Lines{"PushStartRequestMsg m2 1 2"}));

  // Once the SDK lets go too, the next change of source frees them.
  held_.releaseAll();
  mgr_.ipc_setDataSource(other, u"m5", u"/nowhere/d.mp4", false);
  EXPECT_EQ(mgr_.retiredLoaderCallbacks(), 0u);
}

TEST_F(LoaderSourceTest, ALoaderNobodyElseHoldsGoesAtOnce) {
  const int32_t id = created();
  for (int round = 0; round < 3; ++round) mgr_.ipc_setLoaderSource(id, u"m2", u"/nowhere/a.mp4", 100, false);
  EXPECT_EQ(mgr_.retiredLoaderCallbacks(), 0u);
  mgr_.ipc_destroyPlayerCore(id);
  EXPECT_EQ(mgr_.retiredLoaderCallbacks(), 0u);
}

}  // namespace
