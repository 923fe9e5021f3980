/*
 * Simulates a download by copying a source file into a target one step per poll. setDownloadGrowth
 * opens both files and sets the step, setPollStall makes the next polls slow, and growDownload
 * does the copying and returns the total so far. They share one Growth object, guarded by its
 * mutex.
 */
#include "tools/messenger/DownloadGrowth.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/messenger/MessengerServer.h"

namespace messenger {

namespace {

struct Growth {
  std::mutex mutex;
  std::ifstream source;
  std::ofstream target;
  std::string targetName;
  bool targetFailed = false;
  int64_t step = 0;
  int64_t written = 0;
  int stallMs = 0;
  int stalledPolls = 0;
};

// Built on first use; C++ makes that initialization safe when several threads arrive together.
Growth& growth() {
  static Growth g;
  return g;
}

}  // namespace

bool setDownloadGrowth(const std::string& source, const std::string& target, int64_t step) {
  // Emptying the target would destroy the source the download copies.
  struct stat from {
  }, into{};
  // Device and inode together identify a file, so links and different spellings of one path are
  // caught. A target that does not exist yet fails stat and passes.
  if (::stat(source.c_str(), &from) == 0 && ::stat(target.c_str(), &into) == 0 && from.st_dev == into.st_dev &&
      from.st_ino == into.st_ino) {
    std::cout << "messenger: cannot grow " << target << " from itself" << std::endl;
    return false;
  }
  Growth& g = growth();
  std::lock_guard lock(g.mutex);
  g.targetName = target;
  g.source.open(source, std::ios::binary);
  g.target.open(target, std::ios::binary | std::ios::trunc);
  // A step of 0 or less becomes 1, so the buffer size in growDownload is never zero or negative.
  g.step = std::max<int64_t>(step, 1);
  g.written = 0;
  if (g.source && g.target) return true;
  std::cout << "messenger: cannot grow " << target << " from " << source << std::endl;
  return false;
}

void setPollStall(int ms, int polls) {
  Growth& g = growth();
  std::lock_guard lock(g.mutex);
  g.stallMs = ms;
  g.stalledPolls = polls;
}

int32_t growDownload() {
  Growth& g = growth();
  int stall = 0;
  {
    std::lock_guard lock(g.mutex);
    if (g.stalledPolls > 0) {
      --g.stalledPolls;
      stall = g.stallMs;
    }
  }
  // The stall is counted under the lock but slept outside it, so other callers are not held up
  // meanwhile.
  if (stall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall));
  std::lock_guard lock(g.mutex);
  if (!g.source.is_open() || !g.target.is_open()) return 0;
  // Once a write failed the answer stays at the bytes the target holds: the
  // host reads them from the file.
  if (g.targetFailed) return static_cast<int32_t>(std::min<int64_t>(g.written, INT32_MAX));
  std::vector<char> bytes(static_cast<size_t>(g.step));
  g.source.read(bytes.data(), g.step);
  // The last read may be short. With a step of 4 and a 10-byte source the answers are 4, 8, 10,
  // and then 10 again.
  const std::streamsize got = g.source.gcount();
  if (got > 0) {
    g.target.write(bytes.data(), got);
    // Flushed before the total is raised, so the answer does not count bytes still sitting in the
    // stream's buffer, and a failed write shows in the stream state tested next.
    g.target.flush();
    if (g.target) {
      g.written += got;
    } else {
      g.targetFailed = true;
      say("messenger: cannot write " + g.targetName + "; the download stays at " + std::to_string(g.written) +
          " bytes");
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(g.written, INT32_MAX));
}

}  // namespace messenger
