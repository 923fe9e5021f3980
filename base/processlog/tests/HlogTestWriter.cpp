// Test tool: writes numbered lines through the process log from several
// threads, so that an outside reader can check what lands in the files.
//
//   hlog_test_writer --dir D [--prefix P] [--threads N] [--lines N]
//                    [--compress zstd|deflate --key K]   open the appender directly
//                    [--seq-last S]     last block sequence handed out before the run
//                    [--hold N]         then write N more lines, print READY, wait to be killed
//                    [--body-size B]    bytes of text after the line's numbers
//                    [--pace N]         each thread waits for the flush after every N lines
//                    [--close-race N]   then N threads each close the log and leave at once (_exit)
//
// Without --compress the log is opened with openProcessLog (the key then
// comes from $VANTEL_HLOG_PUBKEY or the build setting). Each line's text is
// "t<thread> n<index> <filler>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/log/appender/Appender.h"
#include "base/log/LogCore.h"
#include "base/log/LogCrypt.h"
#include "base/processlog/ProcessLog.h"

namespace {

struct Options {
  std::string dir, prefix, compress, key;
  bool keyGiven = false;
  int threads = 1, lines = 10, hold = -1, bodySize = 40, pace = 0, closeRace = 0;
  long seqLast = -1;
};

std::string filler(int thread, int index, int size) {
  std::string s;
  s.reserve(size);
  for (int i = 0; static_cast<int>(s.size()) < size; ++i) s += static_cast<char>('a' + (thread * 7 + index + i) % 26);
  return s;
}

// The pace gives the flush thread its turn even on a crowded machine: a
// block buffer four-fifths full replaces records by a warning, and the
// reader tests want every line back.
void writeLines(int thread, int from, int count, int bodySize, int pace) {
  for (int i = from; i < from + count; ++i) {
    if (pace > 0 && i > from && (i - from) % pace == 0) appenderDrainForTesting();
    const std::string body = filler(thread, i, bodySize);
    writeProcessLog(2, __FILE__, __LINE__, "writerThread", "Writer", "t%d n%d %s", LogArg::fromInt32(thread),
                    LogArg::fromInt32(i), LogArg::fromString(body.c_str()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--dir") o.dir = v;
    else if (a == "--prefix") o.prefix = v;
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--lines") o.lines = std::atoi(v);
    else if (a == "--compress") o.compress = v;
    else if (a == "--key") { o.key = v; o.keyGiven = true; }
    else if (a == "--seq-last") o.seqLast = std::atol(v);
    else if (a == "--hold") o.hold = std::atoi(v);
    else if (a == "--body-size") o.bodySize = std::atoi(v);
    else if (a == "--pace") o.pace = std::atoi(v);
    else if (a == "--close-race")
      o.closeRace = std::atoi(v);
    else {
      std::fprintf(stderr, "unknown switch %s\n", a.c_str());
      return 2;
    }
  }
  if (o.dir.empty()) {
    std::fprintf(stderr, "--dir is required\n");
    return 2;
  }
  if (o.seqLast >= 0) halden::hlog::LogCrypt::setLastSequenceForTesting(static_cast<uint16_t>(o.seqLast));

  if (o.compress.empty()) {
    openProcessLog(o.prefix, o.dir);
  } else {
    // What openProcessLog does, with the compression and key of the caller's choosing.
    AppenderConfig config;
    config.logDir = o.dir + "/";
    config.namePrefix = o.prefix.empty() ? "player" : o.prefix;
    config.pubKey = o.key;
    config.compressMode = o.compress == "deflate" ? kCompressZlib : kCompressZstd;
    config.compressLevel = 3;
    appenderOpen(config);
    hlogSetLevel(2);
  }

  std::vector<std::thread> workers;
  for (int t = 0; t < o.threads; ++t) workers.emplace_back(writeLines, t, 0, o.lines, o.bodySize, o.pace);
  for (auto& w : workers) w.join();

  if (o.closeRace > 0) {
    // As a host that loses its peer on two threads at once: each closes the
    // log and leaves without exit handlers. Whichever leaves first ends the
    // process, so the log must be complete when either close returns.
    std::vector<std::thread> closers;
    for (int t = 0; t < o.closeRace; ++t)
      closers.emplace_back([] {
        closeProcessLog();
        ::_exit(0);
      });
    for (auto& c : closers) c.join();
  }

  if (o.hold >= 0) {
    // Wait until the flush thread has taken the lines above out of the
    // block, so the lines below are what a crash leaves in the cache file.
    appenderDrainForTesting();
    writeLines(0, o.lines, o.hold, o.bodySize, 0);
    std::printf("READY\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 0;
}
