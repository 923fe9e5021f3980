// Diagnostics never reach standard output; they reach the installed sink as
// single lines, and nowhere once the sink is removed.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/testing/DiagnosticCapture.h"

namespace bcode {
namespace {

TEST(BcodeDiagnostics, NothingIsPrintedWithoutASink) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    diagnostic("lost %d\n", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BcodeDiagnostics, SinkReceivesFormattedLinesWithoutTrailingLineFeed) {
    testing::DiagnosticCapture capture;
    diagnostic("value %d, text %s\n", 42, "abc");
    diagnostic("no line feed");
    diagnostic("%s", std::string(5000, 'x').c_str());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "value 42, text abc");
    EXPECT_EQ(lines[1], "no line feed");
    EXPECT_EQ(lines[2].size(), 5000u);
}

TEST(BcodeDiagnostics, ReplacingTheSinkWhileOthersWriteIsSafe) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                diagnostic("line %d", i);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        testing::DiagnosticCapture capture;
    }
    for (auto& writer : writers) {
        writer.join();
    }
    setDiagnosticSink(nullptr);
}

}  // namespace
}  // namespace bcode
