// The operations as RPC threads call them when the UI loop cannot answer:
// none exists yet (the failure value at once, a posting one dropped and
// logged), or it exists but does not run the task in time (the failure value
// after the call time-out, and the late task harms nobody).
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apps/browserhost/IpcManager.h"
#include "apps/browserhost/testing/HostLogReader.h"
#include "base/processlog/ProcessLog.h"
#include "support/testing/AsyncCall.h"
#include "support/testing/ManualClock.h"
#include "support/testing/TempDir.h"

namespace {

using browserhost::IpcManager;
using browserhost::testing::HostLogReader;

constexpr int64_t kMsUs = 1000;

TEST(WaitingOperationTest, WithoutAUiLoopTheFailureValueComesAtOnce) {
  vantel::testing::TempDir tmp;
  HostLogReader log(tmp.path());
  ASSERT_TRUE(openProcessLog("corvane", tmp.file("log")));
  vantel::testing::ManualClock clock;
  IpcManager ipc(clock);

  EXPECT_FALSE(ipc.ipc_loadUrl(5, u"https://example.org/"));
  EXPECT_FALSE(ipc.ipc_createVdBridge(false, "", 5));
  EXPECT_EQ(ipc.ipc_getBrowserHwnd(5), 0u);
  EXPECT_EQ(ipc.ipc_invoke(5, u"a", u"b"), u"");
  ipc.ipc_goBack(7);
  EXPECT_EQ(clock.sleeps(), 0) << "nothing waited";

  closeProcessLog();
  const std::string text = log.read(tmp.file("log"));
  EXPECT_NE(text.find("ipc_loadUrl instanceId=5: the UI loop is not running, failure answered."), std::string::npos)
      << text;
  EXPECT_NE(text.find("ipc_goBack instanceId=7 dropped: the UI loop is not running."), std::string::npos) << text;
}

TEST(WaitingOperationTest, ALoopThatDoesNotRunTheTaskIsWaitedForAtMostTheCallTimeOut) {
  vantel::testing::ManualClock clock;
  IpcManager ipc(clock);
  ipc.createUiLoop();  // made, not running: the task waits in its queue

  auto answer = vantel::testing::asyncCall([&] { return ipc.ipc_executeJavaScript(5, u"x=1"); });
  clock.waitForSleepers(1);
  ASSERT_EQ(clock.waits().size(), 1u);
  EXPECT_EQ(clock.waits()[0].deadlineUs, 3000 * kMsUs) << "the default call time-out";
  clock.advance(2999 * kMsUs);
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock.advance(1 * kMsUs);
  EXPECT_FALSE(answer.get());

  // The loop runs the late task after the handler is gone: it writes what the
  // two share, never the handler's frame (the sanitizer build would see it).
  std::thread ui([&] { ipc.runUiLoop(); });
  std::promise<void> ran;
  ASSERT_TRUE(ipc.PostTaskToUIThread([&] { ran.set_value(); }));
  ran.get_future().wait();
  ipc.quitUiLoop();
  ui.join();
  EXPECT_FALSE(ipc.PostTaskToUIThread([] {})) << "refused once the loop has ended";
}

TEST(WaitingOperationTest, ARunningLoopAnswersFromTheBrowserManager) {
  IpcManager ipc;
  ipc.createUiLoop();
  std::thread ui([&] { ipc.runUiLoop(); });
  // Without an engine every instance is unknown: the failure values, from the UI thread.
  EXPECT_EQ(ipc.ipc_getBrowserHwnd(9), 0u);
  EXPECT_FALSE(ipc.ipc_loadUrlWithHeaders(9, u"u", u"h"));
  EXPECT_FALSE(ipc.ipc_createBrowserEx(1, u"u", 9, {}, ""));
  EXPECT_FALSE(ipc.ipc_createBrowser(1, true, 2));
  ipc.quitUiLoop();
  ui.join();
}

}  // namespace
