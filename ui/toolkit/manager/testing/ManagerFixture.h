// The fixture of the window manager's tests: a private runtime folder (window
// sockets and records), the window stand-in on a manual clock, and helpers
// that drive the host window through injected input.
#pragma once

#include <gtest/gtest.h>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Injection.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowGeometry.h"
#include "support/testing/ManualClock.h"
#include "ui/toolkit/manager/testing/ManagerHost.h"
#include "ui/toolkit/manager/testing/TestControls.h"

namespace UiLib::testing {

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::window::setClock(&clock_); }
  void TearDown() override { platform::window::setClock(nullptr); }

  // Runs the thread's messages until none is left.
  static void pump() { ASSERT_TRUE(platform::window::pumpUntilIdle()); }
  // Moves the clock by `ms`, then runs what fell due.
  void advance(int ms) {
    clock_.advance(int64_t{ms} * 1000);
    pump();
  }

  // Injected input at client points of the host window.
  static POINT screen(const ManagerHost& host, POINT client) {
    POINT p = client;
    platform::window::ClientToScreen(host.window(), &p);
    return p;
  }
  static void move(const ManagerHost& host, POINT client) {
    const POINT p = screen(host, client);
    platform::window::injectMouseMove(p.x, p.y);
    pump();
  }
  static void press(const ManagerHost& host, POINT client, platform::window::MouseButton button, bool down) {
    const POINT p = screen(host, client);
    platform::window::injectMouseButton(button, down, p.x, p.y);
    pump();
  }
  static void click(const ManagerHost& host, POINT client,
                    platform::window::MouseButton button = platform::window::MouseButton::Left) {
    press(host, client, button, true);
    press(host, client, button, false);
  }

  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  vantel::testing::ManualClock clock_;
};

}  // namespace UiLib::testing
