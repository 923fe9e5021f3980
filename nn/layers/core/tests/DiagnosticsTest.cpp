// The library's messages reach the installed sink as single lines, one at a
// time, and standard error when no sink is installed.
#include "nn/layers/core/Diagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nn/layers/testing/DiagnosticCapture.h"

namespace vorn {
namespace {

TEST(DiagnosticsTest, WithoutASinkLinesGoToStandardError) {
  ::testing::internal::CaptureStderr();
  diagnostic("layer %s not exists or registered", "Bogus");
  diagnostic("one line feed at most\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "layer Bogus not exists or registered\none line feed at most\n");
}

TEST(DiagnosticsTest, ACaptureGetsTheLinesAndGivesStandardErrorBack) {
  {
    test::DiagnosticCapture capture;
    ::testing::internal::CaptureStderr();
    diagnostic("value %d", 42);
    diagnostic("%s", std::string(5000, 'x').c_str());
    diagnostic("%s", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "value 42");
    EXPECT_EQ(lines[1].size(), 5000u);
    EXPECT_EQ(lines[2], "");
  }
  ::testing::internal::CaptureStderr();
  diagnostic("back");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back\n");
}

// Writers on four threads while the sink changes hands: a sink runs for one
// line at a time, is never called once its replacement has been installed,
// and sees every line whole.
TEST(DiagnosticsTest, SinksRunOneLineAtATimeAndNeverAfterTheirReplacement) {
  struct Sink {
    std::atomic<int> calls{0};
    std::atomic<int> broken{0};
  };
  constexpr int kSinks = 50;
  std::vector<Sink> sinks(kSinks);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  auto sink_for = [&](int k) {
    return [&, k](std::string_view line) {
      if (running.fetch_add(1) != 0) overlapped = true;
      sinks[k].calls.fetch_add(1);
      if (line.substr(0, 7) != "writer " || line.find('\n') != std::string_view::npos) sinks[k].broken.fetch_add(1);
      running.fetch_sub(1);
    };
  };
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&stop, t] {
      for (int i = 0; !stop; ++i) diagnostic("writer %d line %d", t, i);
    });
  std::vector<int> calls_when_replaced(kSinks);
  set_diagnostic_sink(sink_for(0));
  for (int k = 1; k <= kSinks; ++k) {
    while (sinks[k - 1].calls == 0) std::this_thread::yield();
    if (k < kSinks)
      set_diagnostic_sink(sink_for(k));
    else
      set_diagnostic_sink([](std::string_view) {});
    calls_when_replaced[k - 1] = sinks[k - 1].calls;
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
  set_diagnostic_sink(nullptr);
  EXPECT_FALSE(overlapped);
  for (int k = 0; k < kSinks; ++k) {
    EXPECT_EQ(sinks[k].calls, calls_when_replaced[k]) << "sink " << k << " called after its replacement";
    EXPECT_EQ(sinks[k].broken, 0) << "sink " << k;
  }
}

}  // namespace
}  // namespace vorn
