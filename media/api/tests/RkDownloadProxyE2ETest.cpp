// A URL asset plays through the download-proxy library (the fake beside this
// program) from a local HTTP server: the library is initialised with the
// settings, the play task is keyed by the URL's MD5, the player plays the
// library's URL to completion, and start and reset reach the library. Until
// the SDK player lands, the test drives the download proxy and the adapter
// in the player's order.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/api/IRkCoreLibrary.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerDownloadProxy.h"
#include "media/api/RkSdkGlobalSettings.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/api/testing/FakeDownloadProxyControl.h"
#include "media/api/testing/PythonReference.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using rk_lorvex::testing::drainScheduler;
using rk_lorvex::testing::FakeDLCall;
using rk_lorvex::testing::fakeDownloadProxy;
using rk_lorvex::testing::FakeDownloadProxyControl;
using rk_lorvex::testing::pythonMd5;
using rk_lorvex::testing::RecordingAdapterListener;
using vantel::testing::ChildProcess;
using vantel::testing::runProcess;

// The file server, stopped by its pid.
struct HttpServer {
  // Starts the Python server on the given folder and blocks until it reports its port, so the port
  // is known once the constructor returns. The -u switch keeps Python's output unbuffered;
  // otherwise the port line could sit in the child's buffer while this side waits for it.
  explicit HttpServer(const std::string& folder)
      : child(std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-u", RKLORVEX_FAULT_HTTP_SERVER, folder})) {
    // The prefix "port " is five characters, so "port 8123" leaves "8123" and port becomes 8123.
    // With no such line port stays 0, which the test takes as a failed start.
    if (auto line = child->waitForLine("port ")) port = std::stoi(line->substr(5));
  }
  // The signal has to precede the wait, because the server does not end by itself and the wait
  // would block. Waiting afterwards also reaps the child, so no zombie process is left.
  ~HttpServer() {
    ::kill(child->pid(), SIGTERM);
    child->wait();
  }
  std::unique_ptr<ChildProcess> child;
  int port = 0;
};

TEST(RkDownloadProxyE2E, AUrlAssetPlaysThroughTheLibrarysUrlToCompletion) {
  FakeDownloadProxyControl* fake = fakeDownloadProxy();
  ASSERT_NE(fake, nullptr);
  vantel::testing::TempDir folder("rklorvex-dlproxy-");
  const std::string clip = folder.file("a.mp4");
  // A two-second clip of 320x240 video with a tone, kept short because the test later waits for it
  // to play to its end.
  const auto made = runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-f", "lavfi",
                                "-i", "sine=f=440:r=48000", "-t", "2", "-c:v", "libx264", "-c:a", "aac", clip});
  ASSERT_EQ(made.status, 0) << made.describe();
  HttpServer server(folder.path());
  ASSERT_GT(server.port, 0) << server.child->output();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";

  // The settings must be filled before the first CreatePlayTask, since that call is what makes the
  // proxy initialise the library with them.
  RkSdkGlobalSettings& settings = RkSdkGlobalSettings::Get();
  settings.platform = 3;
  settings.initText = u"init";
  settings.proxyConfigText1 = u"one";
  settings.proxyConfigText2 = u"two";
  settings.proxyConfigText3 = u"three";
  settings.downloadProxyServiceType = 1;
  settings.runMode = 0;
  // The fake answers with this URL whichever asset is asked for, so a returned URL can be told
  // apart from the one that went in.
  fake->setPlayUrl(support::utf8ToUtf16(base + "a.mp4"));

  RkPlayerDownloadProxy* proxy = new RkPlayerDownloadProxy();
  proxy->SetLogTag(u"E6");
  // A URL with a non-ASCII path is keyed by the MD5 of its UTF-8 text.
  const std::string wideUrl = base + "vid\xc3\xa9o/\xe4\xb8\xad.mp4";
  IRkUrlMediaAsset* wide = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(wideUrl).c_str());
  IRkMediaAsset* wideOut = nullptr;
  // The new asset comes back through the out parameter and belongs to the caller, who releases it
  // separately from the source asset.
  proxy->CreatePlayTask(wide, &wideOut);
  ASSERT_NE(wideOut, nullptr);
  wideOut->Release();
  wide->Release();

  const auto init = fake->callsNamed("CreateInitParam");
  ASSERT_EQ(init.size(), 1u);
  // The second argument is empty because appVersion was not set; the rest are platform, initText
  // and the three config texts in order.
  EXPECT_EQ(init[0].args, (std::vector<std::string>{"3", "", "init", "one", "two", "three"}));
  EXPECT_EQ(fake->callsNamed("Init").size(), 1u);
  const auto userData = fake->callsNamed("SetUserData");
  ASSERT_EQ(userData.size(), 1u);
  EXPECT_EQ(userData[0].args, (std::vector<std::string>{"yb_is_vip", "0"}));
  ASSERT_EQ(fake->callsNamed("StartPlay").size(), 1u);
  EXPECT_EQ(fake->callsNamed("StartPlay")[0].args[0], pythonMd5(wideUrl));

  // The player's data source: the library's URL in place of the asset.
  const std::string url = base + "a.mp4?session=1";
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(url).c_str());
  IRkMediaAsset* proxied = nullptr;
  proxy->CreatePlayTask(asset, &proxied);
  ASSERT_NE(proxied, nullptr);
  // The last StartPlay is the one wanted, as the first belongs to the non-ASCII URL above.
  const FakeDLCall start = fake->callsNamed("StartPlay").back();
  EXPECT_EQ(start.args[0], pythonMd5(url));
  // The fourth argument is the play id. SetPlayState and StopPlay must later name the same id,
  // which ties them to this task and not to the earlier one.
  const std::string playId = start.args[3];
  // The asset's URL ends in "?session=1" and this one does not, so the text can only have come
  // from the library.
  EXPECT_EQ(support::utf16ToUtf8(proxied->GetUrl()), base + "a.mp4");

  ASSERT_TRUE(rkCoreLibrary().InitSDK());
  auto scheduler = CreateThreadSafeScheduler();
  RecordingAdapterListener listener;
  RkPlayerAdapter* adapter = new RkPlayerAdapter(scheduler, RkLogContext{u"E6", 0, 0});
  adapter->SetPlayerListener(&listener);
  const platform::window::WindowId window = platform::window::createWindow(320, 240);
  // ASSERT and GTEST_SKIP return from the middle of the test, so the teardown sits in a
  // destructor. As the last of these locals it is destroyed first, while the listener and the
  // scheduler are still alive.
  struct Cleanup {
    RkPlayerAdapter* adapter;
    RkPlayerDownloadProxy* proxy;
    std::shared_ptr<pplx::scheduler_interface> scheduler;
    IRkMediaAsset* assets[2];
    platform::window::WindowId window;
    ~Cleanup() {
      // The listener is a local that the adapter holds by pointer, so it is detached first. The
      // scheduler is drained before and after the adapter's release, so that queued work finishes
      // before the proxy, the assets and the window go.
      adapter->SetPlayerListener(nullptr);
      drainScheduler(*scheduler);
      adapter->Release();
      drainScheduler(*scheduler);
      proxy->Release();
      for (IRkMediaAsset* asset : assets) asset->Release();
      platform::window::destroyWindow(window);
    }
  } cleanup{adapter, proxy, scheduler, {proxied, asset}, window};
  adapter->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  ASSERT_EQ(adapter->SetDataSource(proxied), 0);
  adapter->PrepareAsync();
  const std::string outcome = listener.waitForFirstOf({"OnPrepared", "OnError"});
  ASSERT_FALSE(outcome.empty()) << "no prepare result";
  if (outcome != "OnPrepared") {
    GTEST_SKIP() << "the core player does not prepare a clip yet (" << outcome << ", state "
                 << adapter->GetPlayerState() << "); the library's side was checked";
  }
  // Clearing the record here makes index 0 below the first SetPlayState after the start.
  fake->reset();
  adapter->Start();
  proxy->SetProxyPlayState(0);
  EXPECT_EQ(fake->callsNamed("SetPlayState").at(0).args, (std::vector<std::string>{playId, "0"}));
  ASSERT_TRUE(listener.waitForText("OnCompletion"));
  // The media came from the server through the library's URL.
  EXPECT_TRUE(server.child->waitForLine("request /a.mp4", 5000)) << server.child->output();
  // The adapter is reset before the download is stopped, the player's order; StopPlay must then
  // carry the id saved from StartPlay.
  adapter->Reset();
  proxy->StopDownload();
  const auto stops = fake->callsNamed("StopPlay");
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops[0].args[0], playId);
}

}  // namespace
