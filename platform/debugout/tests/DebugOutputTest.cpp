/*
 * Checks where debugger text ends up by aiming the environment variable or standard error at
 * temporary files and reading them back. Both helper classes change process-wide state in their
 * constructors and put it back in their destructors, so the enclosing scope decides which target a
 * call sees. Each test reads its file only once the writing calls have returned and any threads
 * are joined.
 */
#include "platform/debugout/DebugOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/testing/TempDir.h"

namespace dbg = platform::debugout;

namespace {

// A null value unsets the variable, while "" leaves it set but empty; the tests need both cases.
class DebugLogVariable {
 public:
  explicit DebugLogVariable(const char* value) {
    // The old value is copied because the pointer from getenv may not survive the setenv or
    // unsetenv below.
    if (const char* old = std::getenv(dbg::kDebugLogVariable)) saved_ = old, had_ = true;
    if (value) {
      ::setenv(dbg::kDebugLogVariable, value, 1);
    } else {
      ::unsetenv(dbg::kDebugLogVariable);
    }
  }
  ~DebugLogVariable() {
    if (had_) {
      ::setenv(dbg::kDebugLogVariable, saved_.c_str(), 1);
    } else {
      ::unsetenv(dbg::kDebugLogVariable);
    }
  }

 private:
  std::string saved_;
  // Tells an unset variable from one set to "", since saved_ is empty in both cases.
  bool had_ = false;
};

// Sends standard error to a file for as long as it lives.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) {
    // The duplicate keeps the original standard error open while dup2 replaces the descriptor, so
    // the destructor can put it back.
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

std::string readDebugFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(DebugOutputTest, NamedFileReceivesBothFormsVerbatimInCallOrder) {
  vantel::testing::TempDir dir;
  const std::string path = dir.file("debug.txt");
  DebugLogVariable variable(path.c_str());
  dbg::OutputDebugStringA("first line\n");
  dbg::OutputDebugStringA("no line feed");
  dbg::OutputDebugStringA(nullptr);
  // U+1F600 is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not two
  // three-byte ones.
  dbg::OutputDebugStringW(u"wide \u00e9 \U0001F600\n");
  dbg::OutputDebugStringW(nullptr);
  EXPECT_EQ(readDebugFile(path),
            "first line\nno line feed"
            "wide \xC3\xA9 \xF0\x9F\x98\x80\n");
}

TEST(DebugOutputTest, WithoutTheVariableOrWithAnUnusableFileTheTextGoesToStandardError) {
  vantel::testing::TempDir dir;
  const std::string captured = dir.file("stderr.txt");
  {
    // One capture spans all three cases, so their lines gather in call order in a single file.
    CapturedStderr capture(captured);
    {
      DebugLogVariable variable(nullptr);
      dbg::OutputDebugStringA("to stderr\n");
    }
    {
      DebugLogVariable variable("");
      dbg::OutputDebugStringA("empty variable\n");
    }
    {
      // A folder cannot be opened for appending: the line is not lost.
      DebugLogVariable variable(dir.path().c_str());
      dbg::OutputDebugStringW(u"folder named\n");
    }
  }
  EXPECT_EQ(readDebugFile(captured), "to stderr\nempty variable\nfolder named\n");
}

TEST(DebugOutputTest, LinesFromManyThreadsArriveWhole) {
  vantel::testing::TempDir dir;
  const std::string path = dir.file("debug.txt");
  // Set before the threads start and restored after they are joined, because changing the
  // environment while emit calls getenv would be a race.
  DebugLogVariable variable(path.c_str());
  constexpr int kThreads = 4;
  constexpr int kLines = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Long lines (up to ~12 KiB, above a pipe's atomic size) make a split
        // write show as a torn line.
        const std::string body(static_cast<size_t>(1 + (i * 97 + t * 31) % 12000), static_cast<char>('a' + t));
        // For t = 1 and i = 2 the line is "1:2:" and 226 times 'b', as 1 + (194 + 31) % 12000 =
        // 226.
        const std::string line = std::to_string(t) + ":" + std::to_string(i) + ":" + body + "\n";
        dbg::OutputDebugStringA(line.c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream in(readDebugFile(path));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find(':');
    // With no colon at all, a is npos and a + 1 wraps to 0, so b is npos too and the assertion
    // below catches both cases.
    const size_t b = line.find(':', a + 1);
    ASSERT_NE(b, std::string::npos) << line.substr(0, 40);
    const int t = std::stoi(line.substr(0, a));
    const int i = std::stoi(line.substr(a + 1, b - a - 1));
    const std::string body = line.substr(b + 1);
    ASSERT_EQ(body, std::string(static_cast<size_t>(1 + (i * 97 + t * 31) % 12000), static_cast<char>('a' + t)))
        << "line " << t << ":" << i << " is torn";
    seen.insert(line.substr(0, b));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}
