#include "tools/messenger/DownloadGrowth.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace messenger {

namespace {

struct Growth {
  std::mutex mutex;
  std::ifstream source;
  std::ofstream target;
  int64_t step = 0;
  int64_t written = 0;
  int stallMs = 0;
  int stalledPolls = 0;
};

Growth& growth() {
  static Growth g;
  return g;
}

}  // namespace

bool setDownloadGrowth(const std::string& source, const std::string& target, int64_t step) {
  Growth& g = growth();
  std::lock_guard lock(g.mutex);
  g.source.open(source, std::ios::binary);
  g.target.open(target, std::ios::binary | std::ios::trunc);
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
  if (stall > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stall));
  std::lock_guard lock(g.mutex);
  if (!g.source.is_open() || !g.target.is_open()) return 0;
  std::vector<char> bytes(static_cast<size_t>(g.step));
  g.source.read(bytes.data(), g.step);
  const std::streamsize got = g.source.gcount();
  if (got > 0) {
    g.target.write(bytes.data(), got);
    g.target.flush();
    g.written += got;
  }
  return static_cast<int32_t>(std::min<int64_t>(g.written, INT32_MAX));
}

}  // namespace messenger
