// Round trips through the local RPC transport: one caller, and ten at once.
// Prints the median and 99th percentile of single calls, and the refusals seen
// by concurrent callers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"

namespace rpc = platform::rpc;

namespace {

const rpc::InterfaceId kIface{*rpc::Uuid::parse("56537f52-09a7-4961-b122-a39ef14568b9"), 1, 0};

char* emptyRoutine(const unsigned char*, int32_t) { return nullptr; }
const rpc::ServerInterface kServer{kIface, emptyRoutine};

char g_dir[] = "/tmp/vrt-bench-XXXXXX";
std::string g_roundTrip, g_concurrent;  // summary of the last run of each

rpc::Binding& binding() {
  static rpc::Binding b = [] {
    if (!::mkdtemp(g_dir)) std::abort();
    const char* dir = g_dir;
    ::setenv("VANTEL_RUNTIME_DIR", dir, 1);
    if (rpc::serverUseProtseqEp(u"ncalrpc", 10, u"bench_ep") != rpc::kOk ||
        rpc::serverRegisterIfEx(&kServer, nullptr, nullptr, rpc::kIfAllowCallbacksWithNoAuth, 0, nullptr) !=
            rpc::kOk ||
        rpc::serverListen(1, rpc::kDefaultMaxCalls, true) != rpc::kOk)
      std::abort();
    rpc::Binding out;
    if (rpc::bindingFromStringBinding(u"ncalrpc:[bench_ep]", out) != rpc::kOk) std::abort();
    return out;
  }();
  return b;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void BM_EmptyCallRoundTrip(benchmark::State& state) {
  const rpc::Binding& b = binding();
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    char* r = rpc::clientCall(b, kIface, 0, nullptr, 0);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  double median = percentile(us, 0.5);
  double p99 = percentile(us, 0.99);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  char line[200];
  std::snprintf(line, sizeof line,
                "empty call round trip: %zu calls, median %.1f us, p99 %.1f us (limits 100 us, 1000 us): %s",
                us.size(), median, p99, median <= 100 && p99 <= 1000 ? "ok" : "OVER");
  g_roundTrip = line;
}
BENCHMARK(BM_EmptyCallRoundTrip)->MinTime(2.0)->UseRealTime();

void BM_TenConcurrentCallers(benchmark::State& state) {
  const rpc::Binding& b = binding();
  constexpr int kThreads = 10, kCalls = 1000;
  long refused = 0, failed = 0, done = 0;
  for (auto _ : state) {
    std::atomic<long> r{0}, f{0}, d{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          try {
            rpc::clientCall(b, kIface, 0, nullptr, 0);
            ++d;
          } catch (const rpc::RpcException& e) {
            (e.status() == rpc::kServerTooBusy ? r : f)++;
          }
        }
      });
    for (auto& th : threads) th.join();
    refused += r;
    failed += f;
    done += d;
  }
  state.counters["calls"] = static_cast<double>(done);
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["failed"] = static_cast<double>(failed);
  char line[200];
  std::snprintf(line, sizeof line, "10 callers x 1000 calls, %d rounds: %ld completed, %ld refused, %ld failed: %s",
                static_cast<int>(state.iterations()), done, refused, failed,
                refused == 0 && failed == 0 ? "ok" : "REFUSALS");
  g_concurrent = line;
}
BENCHMARK(BM_TenConcurrentCallers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_roundTrip.empty()) std::printf("%s\n", g_roundTrip.c_str());
  if (!g_concurrent.empty()) std::printf("%s\n", g_concurrent.c_str());
  if (g_dir[sizeof g_dir - 2] != 'X') {
    rpc::mgmtStopServerListening(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  }
  return 0;
}
