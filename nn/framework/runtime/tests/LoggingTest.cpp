#include "nn/framework/runtime/Logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::logging {
namespace {

// How Write cuts a text into tagged lines.
TEST(LoggingTest, WriteCutsTextIntoTaggedLines) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::string a999(999, 'a');
  const std::string b999(999, 'b');
  const std::string c502(502, 'c');
  const Case cases[] = {
      {"two words, two breaks", "alpha\n\nbeta", "[WARNING] alpha\n[WARNING] \n[WARNING] beta\n"},
      {"a trailing break", "alpha\n", "[WARNING] alpha\n"},
      {"2500 characters", a999 + b999 + c502,
       "[WARNING] " + a999 + "\n[WARNING] " + b999 + "\n[WARNING] " + c502 + "\n"},
      {"a break right after 999", a999 + "\nx", "[WARNING] " + a999 + "\n[WARNING] x\n"},
      {"a lone break", "\n", "[WARNING] \n"},
      {"empty text", "", ""},
  };
  for (const Case& k : cases) {
    std::ostringstream out;
    StdStreamLogger logger(LogLevel::Warning, &out, nullptr);
    logger.Write(k.text.c_str(), false);
    EXPECT_EQ(out.str(), k.expected) << k.what;
  }
  std::ostringstream out;
  StdStreamLogger(LogLevel::Warning, &out, nullptr).Write(nullptr, true);
  EXPECT_EQ(out.str(), "");
}

TEST(LoggingTest, LevelTagsAndColours) {
  const char* tags[] = {"[VERBOSE]", "[INFO   ]", "[WARNING]", "[ERROR  ]", "[FATAL  ]"};
  const char* colours[] = {"\x1b[97m", "\x1b[96m", "\x1b[93m", "\x1b[91m", "\x1b[91m"};
  for (int i = 0; i < LogLevelCount; ++i) {
    const auto level = static_cast<LogLevel>(i);
    EXPECT_EQ(std::string(LevelTag(level)), tags[i]);
    std::ostringstream out;
    std::ostringstream colour;
    StdStreamLogger(level, &out, &colour).Write("x", true);
    EXPECT_EQ(out.str(), std::string(tags[i]) + " x\n");
    EXPECT_EQ(colour.str(), std::string(colours[i]) + "\x1b[39m") << i;
  }
  // An empty text still sets and restores the colour.
  std::ostringstream out;
  std::ostringstream colour;
  StdStreamLogger(LogLevel::Info, &out, &colour).Write("", true);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(colour.str(), "\x1b[96m\x1b[39m");
}

// Swaps a standard stream's buffer for a string for as long as it lives.
class StreamTap {
 public:
  explicit StreamTap(std::ostream& stream) : mStream(stream), mSaved(stream.rdbuf(mBuffer.rdbuf())) {}
  ~StreamTap() { mStream.rdbuf(mSaved); }
  std::string text() const { return mBuffer.str(); }

 private:
  std::ostream& mStream;
  std::ostringstream mBuffer;
  std::streambuf* mSaved;
};

// The default loggers: a one-word info message is exactly one tagged line
// on standard output; errors go to standard error. Colour only on a terminal.
TEST(LoggingTest, DefaultLoggersWriteTheStandardStreams) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const auto coloured = [terminal](const std::string& colour, const std::string& line) {
    return terminal ? colour + line + "\x1b[39m" : line;
  };
  {
    StreamTap out(std::cout);
    DRAV_LOG(Info) << "word";
    EXPECT_EQ(out.text(), coloured("\x1b[96m", "[INFO   ] word\n"));
  }
  {
    StreamTap out(std::cout);
    StreamTap err(std::cerr);
    DRAV_LOG(Error) << "count " << 3 << ' ' << 2.5 << " at once";
    EXPECT_EQ(err.text(), "[ERROR  ] count 3 2.5 at once\n");
    EXPECT_EQ(out.text(), coloured("\x1b[91m", ""));
  }
  {
    StreamTap out(std::cout);
    LogMessage(GetLogger(LogLevel::Verbose), "model.cpp", 12) << "loaded";
    LogMessage(nullptr, nullptr, 0) << "nowhere";
    EXPECT_EQ(out.text(), coloured("\x1b[97m", "[VERBOSE] loaded at model.cpp (12)\n"));
  }
  EXPECT_EQ(GetLogger(LogLevel::Fatal), &GetDefaultLoggers(LogLevel::Fatal));
  EXPECT_EQ(GetDefaultLoggers(LogLevel::Warning).Level(), LogLevel::Warning);
}

// Each thread has its own table: replacing an entry on one thread leaves
// the others' loggers alone.
TEST(LoggingTest, LoggerTablesArePerThread) {
  testing::ScopedLogCapture capture;
  DRAV_LOG(Warning) << "first\nsecond";
  Logger* otherThreads = nullptr;
  Logger* otherDefault = nullptr;
  std::thread([&] {
    otherThreads = GetLogger(LogLevel::Warning);
    otherDefault = &GetDefaultLoggers(LogLevel::Warning);
  }).join();
  EXPECT_EQ(otherThreads, otherDefault);
  EXPECT_NE(GetLogger(LogLevel::Warning), &GetDefaultLoggers(LogLevel::Warning));
  EXPECT_EQ(capture.texts(LogLevel::Warning), (std::vector<std::string>{"first", "second"}));
}

// A program whose results go to standard output sends the progress lines to
// standard error when shown and drops them otherwise; errors keep their way.
// On a thread of its own, whose table ends with it.
TEST(LoggingTest, ProgressLinesGoToStandardErrorOrNowhere) {
  std::thread([] {
    for (const bool shown : {true, false}) {
      SCOPED_TRACE(shown ? "shown" : "dropped");
      StreamTap out(std::cout);
      StreamTap err(std::cerr);
      RouteProgressLinesToStderr(shown);
      DRAV_LOG(Verbose) << "step";
      DRAV_LOG(Info) << "loaded";
      DRAV_LOG(Warning) << "slow";
      DRAV_LOG(Error) << "bad";
      const std::string progress = shown ? "[VERBOSE] step\n[INFO   ] loaded\n[WARNING] slow\n" : "";
      EXPECT_EQ(err.text(), progress + "[ERROR  ] bad\n");
      EXPECT_EQ(out.text().find("loaded"), std::string::npos);
    }
  }).join();
}

}  // namespace
}  // namespace drav::logging
