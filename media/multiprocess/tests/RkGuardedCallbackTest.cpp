// A replaced host callback is never called after its setter returned.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "media/multiprocess/RkGuardedCallback.h"
#include "support/testing/AsyncCall.h"

namespace {

// One thread is held inside a call on the slot while another replaces the pointer, with promises
// and flags fixing the order of events. The second test replaces the pointer from inside the call
// itself, where waiting for the running call to end would never finish.
struct Listener {
  std::atomic<int> calls{0};
};

TEST(RkGuardedCallback, ASetterReturnsOnlyOnceTheOldCallbackHasReturned) {
  RkGuardedCallback<Listener> slot;
  Listener old;
  slot.Set(&old);
  std::promise<void> entered, release;
  std::atomic<bool> callReturned{false};
  auto handler = vantel::testing::asyncCall([&] {
    return slot.Call([&](Listener* l) {
      entered.set_value();
      release.get_future().wait();
      ++l->calls;
      callReturned = true;
    });
  });
  entered.get_future().wait();
  std::atomic<bool> setterReturned{false};
  auto setter = vantel::testing::asyncCall([&] {
    slot.Set(nullptr);
    setterReturned = true;
    // Read after Set has returned, so true here proves that the callback had finished first.
    return callReturned.load();
  });
  while (slot.SettersWaiting() == 0) std::this_thread::yield();
  // The loop above has seen the setter waiting, and the callback cannot end before the release, so
  // this check does not depend on timing.
  EXPECT_FALSE(setterReturned);
  release.set_value();
  EXPECT_TRUE(setter.get()) << "the setter returned while the old callback still ran";
  EXPECT_TRUE(handler.get());
  EXPECT_FALSE(slot.Call([](Listener* l) { ++l->calls; })) << "cleared: no call";
  EXPECT_EQ(old.calls, 1);
}

TEST(RkGuardedCallback, ACallbackMayReplaceItselfFromItsOwnCall) {
  RkGuardedCallback<Listener> slot;
  Listener first, second;
  slot.Set(&first);
  EXPECT_TRUE(slot.Call([&](Listener*) { slot.Set(&second); }));
  EXPECT_TRUE(slot.Call([](Listener* l) { ++l->calls; }));
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(first.calls, 0);
}

}  // namespace
