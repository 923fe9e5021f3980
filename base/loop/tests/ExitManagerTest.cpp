/*
 * Checks the order in which exit callbacks run, which of two nested managers receives them, and
 * that each runs once. The managers live in inner scopes, so that closing a brace triggers the
 * run.
 */
#include "base/loop/ExitManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::ExitManager;

TEST(ExitManager, CallbacksRunNewestFirstWhenTheManagerEnds) {
  std::vector<std::string> ran;
  EXPECT_FALSE(ExitManager::RegisterCallback([&] { ran.push_back("no manager"); }));
  {
    ExitManager outer;
    EXPECT_TRUE(ExitManager::RegisterCallback([&] { ran.push_back("outer 1"); }));
    {
      ExitManager inner;
      EXPECT_TRUE(ExitManager::RegisterCallback([&] { ran.push_back("inner 1"); }));
      EXPECT_TRUE(ExitManager::RegisterCallback([&] {
        ran.push_back("inner 2");
        // Registered while the manager ends: still runs in this pass.
        ExitManager::RegisterCallback([&] { ran.push_back("late"); });
      }));
    }
    // The inner manager stays current until its callbacks are done, so "late" joins its list
    // behind "inner 1" and, being newest, runs first. "outer 1" still waits for the outer manager.
    EXPECT_EQ(ran, (std::vector<std::string>{"inner 2", "late", "inner 1"}));
    EXPECT_TRUE(ExitManager::RegisterCallback([&] { ran.push_back("outer 2"); }));
    ran.clear();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"outer 2", "outer 1"}));
  EXPECT_FALSE(ExitManager::RegisterCallback([] {}));
}

TEST(ExitManager, ProcessCallbacksNowRunsThemOnce) {
  int count = 0;
  ExitManager manager;
  ExitManager::RegisterCallback([&] { ++count; });
  ExitManager::ProcessCallbacksNow();
  EXPECT_EQ(count, 1);
  ExitManager::ProcessCallbacksNow();
  EXPECT_EQ(count, 1);
}

}  // namespace
