// End-to-end: lines written through the process log by a separate writer
// program are read back by an independent reader (Python with cryptography
// and zstandard, sharing nothing with the writer).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/log/testing/LogTestSupport.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string writerPath() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return std::string(bin ? bin : ".") + "/hlog_test_writer";
}

std::string readerPath() { return HLOG_READER_SCRIPT; }

// Runs a program and collects its standard output, followed by its standard
// error when `withStderr` (else that error goes on to ours); the exit status
// goes to `status`.
std::string run(const std::vector<std::string>& argv, int* status, bool withStderr = false) {
  const vantel::testing::ProcessResult r = vantel::testing::runProcess(argv);
  if (status) *status = r.status;
  if (withStderr) return r.out + r.err;
  std::cerr << r.err;
  return r.out;
}

// One block of the log file as the reader prints it. key is "-" for a block without a key, and
// lines keeps the order of the file.
struct ReaderFrame {
  int magic = 0;
  int seq = 0, beginHour = 0, endHour = 0;
  std::string key;
  std::vector<std::string> lines;
};

// Turns the reader's text into frames. An "F" line opens a frame and the "L" lines after it belong
// to that frame; whatever fits neither, such as an "L" line before the first "F", goes to errors,
// so a test that expects errors to be empty also proves that the output was understood. An empty
// keyPem runs the reader without a private key.
std::vector<ReaderFrame> readFrames(const std::string& file, const std::string& keyPem, std::string* errors) {
  std::vector<std::string> argv = {kPython, readerPath(), "--frames"};
  if (!keyPem.empty()) {
    argv.push_back("--key");
    argv.push_back(keyPem);
  }
  argv.push_back(file);
  int status = 0;
  std::istringstream out(run(argv, &status));
  std::vector<ReaderFrame> frames;
  std::string line;
  while (std::getline(out, line)) {
    if (line.rfind("F ", 0) == 0) {
      ReaderFrame f;
      std::istringstream fields(line.substr(2));
      long offset, length;
      std::string magic;
      // For "F 0 0c 65534 9 10 812 -" this gives offset 0, magic text "0c", seq 65534, hours 9 and
      // 10, length 812 and key "-". The magic is read as text because it is hexadecimal: the next
      // statement makes it 12, while reading it straight into an int would stop at the c.
      fields >> offset >> magic >> f.seq >> f.beginHour >> f.endHour >> length >> f.key;
      f.magic = std::stoi(magic, nullptr, 16);
      frames.push_back(f);
    } else if (line.rfind("L ", 0) == 0 && !frames.empty()) {
      frames.back().lines.push_back(line.substr(2));
    } else if (errors) {
      *errors += line + "\n";
    }
  }
  if (errors && status != 0) *errors += "reader exit status " + std::to_string(status) + "\n";
  return frames;
}

// The date in the name is not checked and the folder's order is not set, so the folder should hold
// one log file for the prefix. The underscore keeps "player" from matching a longer prefix such as
// "player2". With no match the path is empty.
std::string todaysFile(const std::string& dir, const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".hlog" && e.path().filename().string().rfind(prefix + "_", 0) == 0)
      return e.path().string();
  return {};
}

// Gives each test a fresh secp256k1 key pair: the writer gets the public half as hexadecimal text,
// the reader the PEM file with the private half. Tests set VANTEL_HLOG_PUBKEY in this process for
// the writer to inherit, so TearDown puts back the value found at the start, or unsets it if there
// was none.
class BaseProcessLogReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPem_ = tmp_.path() + "/server.pem";
    int status = -1;
    run({"/usr/bin/openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", keyPem_}, &status);
    ASSERT_EQ(status, 0);
    publicHex_ = run({kPython, readerPath(), "--pubkey", keyPem_}, &status);
    while (!publicHex_.empty() && publicHex_.back() == '\n') publicHex_.pop_back();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(publicHex_.size(), 128u);
    const char* old = std::getenv("VANTEL_HLOG_PUBKEY");
    if (old) oldKey_ = old;
    hadKey_ = old != nullptr;
  }
  void TearDown() override {
    if (hadKey_) setenv("VANTEL_HLOG_PUBKEY", oldKey_.c_str(), 1); else unsetenv("VANTEL_HLOG_PUBKEY");
  }

  vantel::testing::TempDir tmp_;
  std::string keyPem_, publicHex_, oldKey_;
  bool hadKey_ = false;
};

// A stored line of the writer: the record header (a star marks the main
// thread), then the front end's header and text:
// [I][2024-01-02 +8.0 03:04:05.678][pid, tid*][Writer][HlogTestWriter.cpp, writerThread, 47]
// [(2024-1-2:3:04:05:678 0tid)-i/Writer:t<thread> n<index> <letters>
struct StoredLine {
  long pid = 0, tid = 0, frontTid = 0;
  int thread = 0, index = 0;
};

// Parses one line in two scans, because sscanf has no way to say that the star may be missing.
// Returns false for a line not from a writer thread, such as the opening and closing marks; out
// may then be partly filled.
bool parseStoredLine(const std::string& line, StoredLine& out) {
  int year, month, day, hour, minute, second, milli, consumed = 0;
  double zone;
  if (std::sscanf(line.c_str(), "[I][%4d-%2d-%2d +%lf %2d:%2d:%2d.%3d][%ld, %ld%n", &year, &month, &day, &zone,
                  &hour, &minute, &second, &milli, &out.pid, &out.tid, &consumed) != 10 || consumed == 0)
    return false;
  size_t at = static_cast<size_t>(consumed);
  if (at < line.size() && line[at] == '*') ++at;
  static const std::string kMiddle = "][Writer][HlogTestWriter.cpp, writerThread, ";
  if (line.compare(at, kMiddle.size(), kMiddle) != 0) return false;
  at += kMiddle.size();
  int sourceLine;
  char front[32], letters[256];
  consumed = 0;
  // The widths 31 and 255 leave room for the closing NUL in front[32] and letters[256]. %n is
  // reached only after the letters, and consumed is then measured from `at`, not from the line's
  // start.
  if (std::sscanf(line.c_str() + at, "%d][(%31[0-9:-] %ld)-i/Writer:t%d n%d %255[a-z]%n", &sourceLine, front,
                  &out.frontTid, &out.thread, &out.index, letters, &consumed) != 6)
    return false;
  // The scan must end where the line does: a line with anything after its letters, such as a
  // second record run into it, is refused.
  return at + static_cast<size_t>(consumed) == line.size();
}

struct Check {
  int threads, lines;
};

// Every line back exactly once, in order within its thread, with headers
// that agree with each other.
void checkLines(const std::vector<ReaderFrame>& frames, const Check& c) {
  // operator[] starts a new thread at 0, so its first index must be 0. For indexes 0, 1, 3 the 3
  // fails against 2 and the count goes on from 4, so one lost line is reported once; a line that
  // comes twice fails as well.
  std::map<int, int> nextIndex;
  std::map<int, long> tidOfThread;
  long pid = 0;
  for (const auto& f : frames) {
    for (const auto& line : f.lines) {
      // A full block replaces records by this warning: say so plainly.
      EXPECT_EQ(line.find("BUFFER_BLOCK_LENTH*4/5"), std::string::npos) << "records were dropped: " << line;
      StoredLine sl;
      // Marks and other lines not from a writer thread are passed over. A damaged writer line is
      // passed over too, but then shows as a gap or a short count.
      if (!parseStoredLine(line, sl)) continue;
      if (pid == 0) pid = sl.pid;
      EXPECT_EQ(sl.pid, pid);
      EXPECT_EQ(sl.tid, sl.frontTid) << line;  // one thread id in both headers
      const int t = sl.thread;
      const int n = sl.index;
      auto [it, fresh] = tidOfThread.emplace(t, sl.tid);
      if (!fresh) {
        EXPECT_EQ(it->second, sl.tid) << line;
      }
      EXPECT_EQ(n, nextIndex[t]) << "thread " << t;
      nextIndex[t] = n + 1;
    }
  }
  // A thread with no line at all has no entry for the loop below to check, so the number of
  // threads is checked first.
  ASSERT_EQ(static_cast<int>(nextIndex.size()), c.threads);
  for (auto [t, next] : nextIndex) EXPECT_EQ(next, c.lines) << "thread " << t;
}

// Checks that block numbers rise by one. After 65535 comes 1, so 0 is never a valid number: 65534,
// 65535, 1 passes. Frames of other magics, such as the 0x0a marks, are left out of the count and
// do not change previous.
void checkSequences(const std::vector<ReaderFrame>& frames) {
  int previous = -1;
  for (const auto& f : frames) {
    if (f.magic != 0x07 && f.magic != 0x09 && f.magic != 0x0c && f.magic != 0x0d) continue;
    EXPECT_GE(f.seq, 1);
    if (previous != -1) {
      EXPECT_EQ(f.seq, previous == 65535 ? 1 : previous + 1);
    }
    previous = f.seq;
    EXPECT_LE(f.beginHour, 23);
    EXPECT_LE(f.endHour, 23);
  }
}

struct Variant {
  const char* name;
  friend void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }
  const char* compress;  // empty: openProcessLog with the key from the environment
  enum { kServer, kShort, kNone } key;
  int magic;
};

class BaseProcessLogReaderVariantTest : public BaseProcessLogReaderTest, public ::testing::WithParamInterface<Variant> {};

}  // namespace

// Takes 4 x 1250 = 5000 lines through writer and reader. Starting from a last number of 65533
// makes the first three blocks 65534, 65535 and 1, so one run also covers the wrap.
TEST_P(BaseProcessLogReaderVariantTest, EveryLineFromFourThreadsIsRecovered) {
  const Variant v = GetParam();
  const std::string key = v.key == Variant::kServer ? publicHex_
                          : v.key == Variant::kShort ? publicHex_.substr(0, 127)
                                                     : std::string();
  const std::string dir = tmp_.path() + "/logs";
  std::vector<std::string> argv = {writerPath(), "--dir", dir,           "--threads", "4", "--lines",
                                   "1250",       "--seq-last", "65533", "--pace",    "100"};
  if (*v.compress) {
    argv.insert(argv.end(), {"--compress", v.compress, "--key", key});
    unsetenv("VANTEL_HLOG_PUBKEY");
  } else {
    setenv("VANTEL_HLOG_PUBKEY", key.c_str(), 1);
  }
  int status = -1;
  const std::string output = run(argv, &status, true);
  ASSERT_EQ(status, 0) << output;

  std::string errors;
  const std::vector<ReaderFrame> frames = readFrames(todaysFile(dir, "player"), keyPem_, &errors);
  EXPECT_EQ(errors, "");
  ASSERT_GE(frames.size(), 3u);
  std::string firstKey;
  for (const auto& f : frames) {
    EXPECT_EQ(f.magic, v.magic);
    if (firstKey.empty()) firstKey = f.key;
    EXPECT_EQ(f.key, firstKey);  // one key pair per process
  }
  // A key text is present exactly when the block is encrypted. The 127-character key must
  // therefore give plain blocks, not a failed run.
  EXPECT_EQ(firstKey == "-", v.magic == 0x09 || v.magic == 0x0d);
  EXPECT_EQ(frames[0].seq, 65534);
  EXPECT_EQ(frames[1].seq, 65535);
  EXPECT_EQ(frames[2].seq, 1);
  checkSequences(frames);
  checkLines(frames, {4, 1250});
  EXPECT_EQ(frames[0].lines.at(0).rfind("^^^^^^^^^^", 0), 0u);
  EXPECT_EQ(frames.back().lines.back().rfind("$$$$$$$$$$", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BaseProcessLogReaderVariantTest,
    ::testing::Values(Variant{"ZstdEncryptedThroughOpenProcessLog", "", Variant::kServer, 0x0c},
                      Variant{"DeflateEncrypted", "deflate", Variant::kServer, 0x07},
                      Variant{"ZstdWithA127CharacterKey", "zstd", Variant::kShort, 0x0d},
                      Variant{"DeflateWithoutKey", "deflate", Variant::kNone, 0x09}),
    [](const auto& info) { return std::string(info.param.name); });

// Two threads close the log and leave the process at once: the one that finds
// the close under way waits for it, so no line and no closing mark is lost.
TEST_F(BaseProcessLogReaderTest, ClosingOnTwoThreadsThenLeavingKeepsEveryLine) {
  setenv("VANTEL_HLOG_PUBKEY", publicHex_.c_str(), 1);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string dir = tmp_.path() + "/race" + std::to_string(round);
    int status = -1;
    const std::string output =
        run({writerPath(), "--dir", dir, "--threads", "2", "--lines", "200", "--close-race", "2"}, &status, true);
    ASSERT_EQ(status, 0) << output;
    std::string errors;
    const auto frames = readFrames(todaysFile(dir, "player"), keyPem_, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_FALSE(frames.empty());
    checkLines(frames, {2, 200});
    EXPECT_EQ(frames.back().lines.back().rfind("$$$$$$$$$$", 0), 0u);
  }
}

TEST_F(BaseProcessLogReaderTest, AMalformedKeyInTheEnvironmentIsReportedAndTheBuiltInKeyUsed) {
  setenv("VANTEL_HLOG_PUBKEY", publicHex_.substr(0, 127).c_str(), 1);
  const std::string dir = tmp_.path() + "/logs";
  int status = -1;
  const std::string output =
      run({writerPath(), "--dir", dir, "--threads", "4", "--lines", "50", "--pace", "20"}, &status, true);
  ASSERT_EQ(status, 0);
  EXPECT_NE(output.find("VANTEL_HLOG_PUBKEY is not 128 hexadecimal characters"), std::string::npos) << output;
  std::string errors;
  const auto frames = readFrames(todaysFile(dir, "player"), "", &errors);
  ASSERT_FALSE(frames.empty());
  // With no key built in the blocks are plain; a built-in key encrypts them.
  const bool builtInKey = frames[0].key != "-";
  for (const auto& f : frames) EXPECT_EQ(f.magic, builtInKey ? 0x0c : 0x0d);
  // The reader was given no private key, so it cannot open blocks made with a built-in key; their
  // lines and the errors are checked only when the blocks are plain.
  if (!builtInKey) {
    EXPECT_EQ(errors, "");
    checkLines(frames, {4, 50});
  }
}

TEST_F(BaseProcessLogReaderTest, ABlockLeftByAKilledWriterIsRecoveredByTheNextOne) {
  setenv("VANTEL_HLOG_PUBKEY", publicHex_.c_str(), 1);
  const std::string dir = tmp_.path() + "/logs";
  const std::string writer = writerPath();
  // Writes indexes 0 to 19 and then holds five more, 20 to 24, which are still in the cache file
  // at the kill. READY tells the test that they are in place.
  vantel::testing::ChildProcess held({writer, "--dir", dir, "--prefix", "crash", "--lines", "20", "--hold", "5"});
  const pid_t pid = held.pid();
  ASSERT_TRUE(held.waitForLine("READY")) << held.output();
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const auto wstatus = held.wait();
  ASSERT_TRUE(wstatus);
  ASSERT_TRUE(WIFSIGNALED(*wstatus));

  // The killed writer's last lines are still in the cache file.
  const auto cacheBefore = logtest::readFile(dir + "/crash.mmap3");
  ASSERT_EQ(cacheBefore.size(), 153600u);
  EXPECT_EQ(cacheBefore[0], 0x0c);

  int status = -1;
  // With no threads the second writer adds no numbered lines of its own, so the five lines can
  // come only from the cache.
  run({writer, "--dir", dir, "--prefix", "crash", "--threads", "0"}, &status);
  ASSERT_EQ(status, 0);

  std::string errors;
  const auto frames = readFrames(todaysFile(dir, "crash"), keyPem_, &errors);
  EXPECT_EQ(errors, "");
  // frames.size() stands for not found and makes the ASSERT_LT below fail, since size + 2 is not
  // less than size. Begin mark, recovered block and end mark must follow one another at begin,
  // begin + 1 and begin + 2.
  size_t begin = frames.size();
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].magic == 0x0a && frames[i].lines == std::vector<std::string>{"~~~~~ begin of mmap ~~~~~"}) begin = i;
  ASSERT_LT(begin + 2, frames.size());
  const ReaderFrame& recovered = frames[begin + 1];
  EXPECT_EQ(recovered.magic, 0x0c);
  ASSERT_EQ(recovered.lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    StoredLine sl;
    ASSERT_TRUE(parseStoredLine(recovered.lines[i], sl)) << recovered.lines[i];
    EXPECT_EQ(sl.pid, pid);  // written by the killed process
    EXPECT_EQ(sl.index, 20 + i);
  }
  ASSERT_EQ(frames[begin + 2].magic, 0x0a);
  ASSERT_EQ(frames[begin + 2].lines.size(), 1u);
  {
    const std::string& marker = frames[begin + 2].lines[0];
    long markPid = 0, markTid = 0;
    int y, mo, d, h, mi, se, consumed = 0;
    char zone[8];
    // Nine values for ten pointers, as %n does not count; the zone is text of up to five digits
    // and signs, such as +0800. The length check after it refuses anything behind the last
    // bracket.
    EXPECT_EQ(std::sscanf(marker.c_str(), "~~~~~ end of mmap ~~~~~[%ld,%ld][%4d-%2d-%2d %5[0-9+-] %2d:%2d:%2d]%n",
                          &markPid, &markTid, &y, &mo, &d, zone, &h, &mi, &se, &consumed),
              9)
        << marker;
    EXPECT_EQ(static_cast<size_t>(consumed), marker.size()) << marker;
    EXPECT_NE(markPid, pid);  // the mark of the process that recovered the block
  }
  // Before the marker: the killed writer's first 20 lines; after it, the new start lines.
  checkLines(std::vector<ReaderFrame>(frames.begin(), frames.begin() + begin), {1, 20});
  EXPECT_EQ(frames.at(begin + 3).lines.at(0).rfind("^^^^^^^^^^", 0), 0u);

  // The second writer closed normally: its cache is cleared.
  for (uint8_t b : logtest::readFile(dir + "/crash.mmap3")) ASSERT_EQ(b, 0);
}
