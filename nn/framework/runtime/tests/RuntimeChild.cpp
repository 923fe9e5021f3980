// The runtime tests' other process, for what ends or limits a process: a
// failing check (alone, or in two threads at once), an empty task handed to
// the pool, allocations under a memory cap, a dump past a file-size limit,
// hostile model files under a memory cap.
//   drav_runtime_child check
//   drav_runtime_child check-race
//   drav_runtime_child empty-task
//   drav_runtime_child allocate <bytes> <alignment> [address-space cap in MiB]
//   drav_runtime_child dump-fsize <file>
//   drav_runtime_child load-corpus <folder> [address-space cap in MiB]
//     loads (and validates) each .drav file of the folder in name order and
//     prints "<name>\t<0|1>\t<ERROR lines joined by \" | \">" for each
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/NpyWriter.h"
#include "nn/framework/runtime/ThreadPool.h"

namespace {

__attribute__((noinline)) void failingInvariant(int answer) {
  // clang-format off
  std::printf("line %d\n", __LINE__ + 1); std::fflush(stdout);
  DRAV_CHECK(answer == 42);
  // clang-format on
  asm volatile("" ::: "memory");
}

std::atomic<int> gReady{0};

// Both threads fail as soon as both are ready.
__attribute__((noinline)) void failTogetherA(int answer) {
  gReady.fetch_add(1);
  while (gReady.load() < 2) {
  }
  DRAV_CHECK(answer == 1);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void failTogetherB(int answer) {
  gReady.fetch_add(1);
  while (gReady.load() < 2) {
  }
  DRAV_CHECK(answer == 2);
  asm volatile("" ::: "memory");
}

int allocate(uint32_t bytes, uint32_t alignment, long capMiB) {
  if (capMiB > 0) {
    const rlim_t cap = static_cast<rlim_t>(capMiB) << 20;
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  }
  drav::RefCntMem mem;
  const bool memOk = mem.Allocate(bytes, alignment);
  // A block that came must hold every byte asked for.
  if (memOk) {
    mem.Data()[0] = 1;
    mem.Data()[bytes == 0 ? 0 : bytes - 1] = 1;
  }
  std::printf("RefCntMem %d size %u empty %d\n", memOk ? 1 : 0, mem.Size(), mem.Data() == nullptr ? 1 : 0);
  mem.Release();
  drav::MemBlob blob;
  const bool blobOk = blob.Allocate(bytes, alignment);
  std::printf("MemBlob::Allocate %d size %u\n", blobOk ? 1 : 0, blob.size);
  drav::MemBlob small;
  const bool smallOk = small.Allocate(16, alignment);
  const bool reserveOk = small.Reserve(bytes, alignment);
  std::printf("MemBlob::Reserve %d %d size %u\n", smallOk ? 1 : 0, reserveOk ? 1 : 0, small.size);
  return 0;
}

int dumpPastFileSizeLimit(const char* path) {
  // The limit cuts the data after the 80 header bytes; the write fails
  // instead of raising SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{100, 100};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  const float values[6] = {1, 2, 3, 4, 5, 6};
  const int32_t dims[2] = {2, 3};
  return drav::unpy::SaveTensor(values, path, 2, dims, nullptr, drav::StorageDataKind::Fp32) ? 1 : 0;
}

bool capAddressSpace(long capMiB) {
  if (capMiB <= 0) return true;
  const rlim_t cap = static_cast<rlim_t>(capMiB) << 20;
  const rlimit limit{cap, cap};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Keeps the text of the lines written to it.
class LineCollector : public drav::logging::Logger {
 public:
  void Write(const char* text, bool) override {
    if (text != nullptr) mText += text;
  }
  std::string Take() {
    std::string lines;
    size_t start = 0;
    for (size_t end; (end = mText.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!lines.empty()) lines += " | ";
      lines += mText.substr(start, end - start);
    }
    mText.clear();
    return lines;
  }

 private:
  std::string mText;
};

int loadCorpus(const char* folder, long capMiB) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".drav") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (!capAddressSpace(capMiB)) return 2;
  LineCollector errors;
  drav::logging::Logger*& errorLogger = drav::logging::GetLoggerTable(drav::logging::LogLevel::Error);
  drav::logging::Logger* const saved = errorLogger;
  errorLogger = &errors;
  for (const auto& file : files) {
    drav::DnnModel model;
    const bool ok = model.Load(file.c_str(), true);
    std::printf("%s\t%d\t%s\n", file.stem().c_str(), ok ? 1 : 0, errors.Take().c_str());
  }
  errorLogger = saved;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The arguments come from the command line, so that no build folds them
  // into a specialised copy of the failing function (a differently named clone).
  const int notTheAnswer = argc + 39;  // 41 for "check"
  const int zero = argc - 2;
  if (mode == "check") {
    failingInvariant(notTheAnswer);
  } else if (mode == "check-race") {
    std::thread other([zero] { failTogetherB(zero); });
    failTogetherA(zero);
    other.join();
  } else if (mode == "empty-task") {
    drav::ThreadPool pool(1);
    pool.Submit(drav::ThreadPool::Task());
  } else if (mode == "allocate" && argc >= 4) {
    return allocate(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)),
                    static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)), argc > 4 ? std::atol(argv[4]) : 0);
  } else if (mode == "dump-fsize" && argc >= 3) {
    return dumpPastFileSizeLimit(argv[2]);
  } else if (mode == "load-corpus" && argc >= 3) {
    return loadCorpus(argv[2], argc > 3 ? std::atol(argv[3]) : 0);
  }
  std::fprintf(stderr, "usage: drav_runtime_child check|check-race|empty-task|allocate|dump-fsize|load-corpus ...\n");
  return 2;
}
