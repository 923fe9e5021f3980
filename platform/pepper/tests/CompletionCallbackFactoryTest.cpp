/*
 * Drives callbacks through a fake browser's main-thread queue to check when they still reach the
 * object that made them. Target wraps a factory and logs the calls it gets; the tests queue
 * callbacks with CallOnMainThread and run them with runPending, whose return value also counts
 * callbacks that no longer reach Target. The last test checks which interface tables the fake
 * browser hands out.
 */
#include "platform/pepper/CompletionCallbackFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pepper/Core.h"
#include "platform/pepper/testing/TestBrowser.h"

namespace ppt = platform::pepper::testing;

namespace {

class Target {
 public:
  explicit Target(std::vector<std::string>& calls) : calls_(calls), factory_(this) {}
  pp::CompletionCallback make(const std::string& tag) { return factory_.NewCallback(&Target::called, tag); }
  void cancel() { factory_.CancelAll(); }

 private:
  void called(int32_t result, std::string tag) { calls_.push_back(tag + " " + std::to_string(result)); }

  std::vector<std::string>& calls_;
  // Goes away with Target, which is what turns callbacks still queued into no-ops.
  pp::CompletionCallbackFactory<Target> factory_;
};

pp::Core browserCore(ppt::TestBrowser& browser) {
  return pp::Core(static_cast<const PPB_Core_1_0*>(browser.getInterface(PPB_CORE_INTERFACE_1_0)));
}

}  // namespace

TEST(CompletionCallbackFactoryTest, CallbacksRunTheMethodUntilCancelledOrTheObjectIsGone) {
  ppt::TestBrowser browser;
  const pp::Core core = browserCore(browser);
  std::vector<std::string> calls;
  auto target = std::make_unique<Target>(calls);
  core.CallOnMainThread(0, target->make("a"), 5);
  core.CallOnMainThread(0, target->make("cancelled"));
  // Just "a" runs, so "cancelled" is still queued when cancel() is called.
  EXPECT_EQ(browser.runPending(1), 1u);
  target->cancel();
  core.CallOnMainThread(0, target->make("after cancel"));
  core.CallOnMainThread(0, target->make("after delete"));
  // Counts "cancelled" too, although its method is not called; "after cancel" shows that the
  // factory still works after CancelAll.
  EXPECT_EQ(browser.runPending(2), 2u);
  target.reset();
  EXPECT_EQ(browser.runPending(), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"a 5", "after cancel 0"}));
}

TEST(CompletionCallbackFactoryTest, CallbacksMadeOnManyThreadsAroundTheObjectsEndAreSafe) {
  ppt::TestBrowser browser;
  const pp::Core core = browserCore(browser);
  std::vector<std::string> calls;
  auto target = std::make_unique<Target>(calls);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) core.CallOnMainThread(0, target->make(std::to_string(t)));
    });
  }
  go = true;
  // The threads use target, so they must end before it is reset.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(browser.pending(), 800u);
  browser.runPending(100);
  target.reset();
  // 4 x 200 = 800 were queued and 100 ran with target alive; the other 700 run without adding to
  // calls.
  EXPECT_EQ(browser.runPending(), 700u);
  EXPECT_EQ(calls.size(), 100u);
}

TEST(CompletionCallbackFactoryTest, HeldQueueRunsNothingAndUnrunCallbacksAreAbortedAtTheEnd) {
  std::vector<std::string> calls;
  // Outlives the browser, whose destruction runs the leftover callback with -3 (PP_ERROR_ABORTED)
  // and so still calls into target.
  Target target(calls);
  {
    ppt::TestBrowser browser;
    const pp::Core core = browserCore(browser);
    EXPECT_TRUE(core.IsMainThread());
    std::thread([&] { EXPECT_FALSE(core.IsMainThread()); }).join();
    browser.hold();
    core.CallOnMainThread(0, target.make("held"));
    EXPECT_EQ(browser.runPending(), 0u);
    browser.unhold();
    EXPECT_EQ(browser.runPending(), 1u);
    core.CallOnMainThread(0, target.make("never run"));
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"held 0", "never run -3"}));
}

TEST(TestBrowserTest, OffersItsTablesAndTheCallersOwnUnlessWithheld) {
  ppt::TestBrowser browser;
  static const PPB_Instance_1_0 kOwnInstance = {nullptr, nullptr};
  for (const char* name :
       {PPB_CORE_INTERFACE_1_0, PPB_MESSAGING_INTERFACE_1_0, PPB_MESSAGING_INTERFACE_1_2, PPB_CONSOLE_INTERFACE_1_0,
        PPB_VAR_INTERFACE_1_2, PPB_VAR_DICTIONARY_INTERFACE_1_0, PPB_VIEW_INTERFACE_1_0, PPB_INSTANCE_INTERFACE_1_0}) {
    EXPECT_NE(ppt::TestBrowser::getter()(name), nullptr) << name;
  }
  EXPECT_EQ(ppt::TestBrowser::getter()(PPB_GRAPHICS_3D_INTERFACE_1_0), nullptr);
  browser.provide(PPB_INSTANCE_INTERFACE_1_0, &kOwnInstance);
  EXPECT_EQ(ppt::TestBrowser::getter()(PPB_INSTANCE_INTERFACE_1_0), &kOwnInstance);
  // Withholding wins over a table given through provide().
  browser.withhold(PPB_INSTANCE_INTERFACE_1_0);
  EXPECT_EQ(ppt::TestBrowser::getter()(PPB_INSTANCE_INTERFACE_1_0), nullptr);
  EXPECT_EQ(ppt::TestBrowser::getter()(nullptr), nullptr);
}
