// Diagnostics never reach standard output; they reach the installed sink as
// single lines, and nowhere once the sink is removed.
#include <atomic>
#include <string>
#include <string_view>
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

// Sinks replaced one after another while three threads write. What must hold:
// once setDiagnosticSink returns, the replaced sink is neither running nor
// called again; every line arrives whole.
TEST(BcodeDiagnostics, AReplacedSinkIsNeverCalledAgainAndLinesArriveWhole) {
    struct Counts {
        std::atomic<int> running{0};
        std::atomic<int> calls{0};
        std::atomic<int> broken{0};  // lines that are not "line <n>"
    };
    constexpr int kSinks = 200;
    std::vector<Counts> counts(kSinks);
    auto sinkFor = [&counts](int index) {
        return [&counts, index](std::string_view line) {
            Counts& c = counts[static_cast<size_t>(index)];
            c.running.fetch_add(1);
            c.calls.fetch_add(1);
            const bool whole = line.substr(0, 5) == "line " && line.size() > 5 &&
                               line.find_first_not_of("0123456789", 5) == std::string_view::npos;
            if (!whole) c.broken.fetch_add(1);
            c.running.fetch_sub(1);
        };
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&stop] {
            for (int i = 0; !stop.load(); ++i) {
                diagnostic("line %d\n", i);
            }
        });
    }
    std::vector<int> callsWhenReplaced(kSinks, 0);
    setDiagnosticSink(sinkFor(0));
    for (int i = 1; i <= kSinks; ++i) {
        // Let the current sink see at least one line before it goes.
        while (counts[static_cast<size_t>(i - 1)].calls.load() == 0) {
            std::this_thread::yield();
        }
        if (i < kSinks) {
            setDiagnosticSink(sinkFor(i));
        } else {
            setDiagnosticSink(nullptr);
        }
        EXPECT_EQ(counts[static_cast<size_t>(i - 1)].running.load(), 0) << "sink " << i - 1;
        callsWhenReplaced[static_cast<size_t>(i - 1)] = counts[static_cast<size_t>(i - 1)].calls.load();
    }
    stop = true;
    for (auto& writer : writers) {
        writer.join();
    }
    for (int i = 0; i < kSinks; ++i) {
        const Counts& c = counts[static_cast<size_t>(i)];
        EXPECT_EQ(c.calls.load(), callsWhenReplaced[static_cast<size_t>(i)]) << "sink " << i << " called after it went";
        EXPECT_EQ(c.broken.load(), 0) << "sink " << i;
    }
}

}  // namespace
}  // namespace bcode
