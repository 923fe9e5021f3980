// writeProcessLog against a plain fprintf logger of the same lines and against
// an asynchronous file logger of the field (spdlog, plain text, its default
// queue of 8,192 lines that blocks when full), and the bytes the process log
// puts on disk against the text of its records.
//
// Message bodies are about 100 bytes, drawn from 50 fixed templates (one
// number varies). The process log is opened once, encrypted with a fresh
// server key, as the host opens it; at the end it is closed, read back and
// measured.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/LogCore.h"
#include "base/log/testing/LogTestSupport.h"
#include "base/processlog/ProcessLog.h"
#include "support/testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> makeTemplates() {
  static const char* const kWords[] = {
      "player",  "state",   "changed", "buffer",  "decoder", "render",   "frame",  "audio",   "video",  "seek",
      "request", "prepare", "surface", "timeout", "network", "position", "stream", "track",   "queue",  "packet",
      "size",    "codec",   "opened",  "closed",  "ready",   "paused",   "start",  "stopped", "volume", "speed"};
  std::vector<std::string> templates;
  unsigned seed = 12345;
  for (int i = 0; i < 50; ++i) {
    char t[128];
    int n = std::snprintf(t, sizeof t, "op%d:", i);
    while (n < 90) {
      seed = seed * 1103515245u + 12345u;
      n += std::snprintf(t + n, sizeof t - static_cast<size_t>(n), " %s", kWords[(seed >> 16) % 30]);
    }
    // About 100 bytes once the number is in.
    std::snprintf(t + 90, sizeof t - 90, " value=%%d");
    templates.emplace_back(t);
  }
  return templates;
}

const std::vector<std::string>& templates() {
  static const std::vector<std::string> t = makeTemplates();
  return t;
}

std::atomic<uint64_t> g_lines{0};

void BM_WriteProcessLog(benchmark::State& state) {
  const auto& t = templates();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    writeProcessLog(2, __FILE__, __LINE__, "BM_WriteProcessLog", "Bench", t[i % 50].c_str(),
                    LogArg::fromInt32(static_cast<int32_t>(i)));
    ++i;
  }
  g_lines += state.iterations();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteProcessLog)->Threads(1)->Threads(4)->UseRealTime();

// The baseline: the same record text straight to a file, flushed every 20 lines.
FILE* g_plain = nullptr;
std::atomic<int> g_plainCounter{0};

void BM_FprintfBaseline(benchmark::State& state) {
  const auto& t = templates();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  const long pid = getpid();
  const long tid = gettid();
  for (auto _ : state) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t secs = now.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    char body[256];
    std::snprintf(body, sizeof body, t[i % 50].c_str(), static_cast<int>(i));
    std::fprintf(g_plain,
                 "[I][%d-%02d-%02d +%.1f %02d:%02d:%02d.%.3d][%ld, %ld][Bench][ProcessLogBench.cpp, "
                 "BM_WriteProcessLog, 61][(%d-%d-%d:%d:%02d:%02d:%03d %05ld)-i/Bench:%s\n",
                 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday, 8.0, local.tm_hour, local.tm_min,
                 local.tm_sec, ms, pid, tid, 1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, ms, tid, body);
    if (++g_plainCounter % 20 == 0) std::fflush(g_plain);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfBaseline)->Threads(1)->Threads(4)->UseRealTime();

// The same lines through spdlog's asynchronous logger into a plain file. Its
// templates take the number the way fmt does.
std::shared_ptr<spdlog::logger> g_spdlog;

std::vector<std::string> fmtTemplates() {
  std::vector<std::string> out;
  for (std::string t : templates()) {
    t.replace(t.find("%d"), 2, "{}");
    out.push_back(std::move(t));
  }
  return out;
}

void BM_SpdlogAsync(benchmark::State& state) {
  static const std::vector<std::string> t = fmtTemplates();
  uint64_t i = static_cast<uint64_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    g_spdlog->info(fmt::runtime(t[i % 50]), static_cast<int>(i));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogAsync)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const vantel::testing::TempDir scratch("processlog-bench.");
  const std::string dir = scratch.path();
  logtest::ServerKey server = logtest::makeServerKey();
  setenv("VANTEL_HLOG_PUBKEY", server.publicHex.c_str(), 1);
  openProcessLog("bench", dir);
  g_plain = std::fopen((dir + "/baseline.log").c_str(), "w");
  spdlog::init_thread_pool(8192, 1);
  g_spdlog = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", dir + "/spdlog.log", true);
  g_spdlog->set_pattern(
      "[%L][%Y-%m-%d %z %H:%M:%S.%e][%P, %t][Bench][ProcessLogBench.cpp, BM_WriteProcessLog, 61](%Y-%m-%d:%H:%M:%S:%e "
      "%t)-%l/Bench:%v");

  benchmark::RunSpecifiedBenchmarks();

  closeProcessLog();
  std::fclose(g_plain);
  g_spdlog->flush();
  g_spdlog.reset();
  spdlog::shutdown();
  uint64_t onDisk = 0, text = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".hlog") continue;
    const auto bytes = logtest::readFile(e.path().string());
    onDisk += bytes.size();
    std::vector<logtest::Frame> frames;
    if (!logtest::parseFrames(bytes, frames)) std::fprintf(stderr, "unreadable frames in %s\n", e.path().c_str());
    for (const auto& f : frames) text += logtest::decodeFrame(f, &server).size();
  }
  if (g_lines > 0 && text > 0) {
    std::printf("process log: %llu lines, record text %llu bytes, on disk %llu bytes: %.3f of the text (%.1f : 1)\n",
                static_cast<unsigned long long>(g_lines.load()), static_cast<unsigned long long>(text),
                static_cast<unsigned long long>(onDisk), static_cast<double>(onDisk) / static_cast<double>(text),
                static_cast<double>(text) / static_cast<double>(onDisk));
  }
  logtest::freeServerKey(server);
  std::error_code ec;
  fs::remove_all(dir, ec);
  benchmark::Shutdown();
  return 0;
}
