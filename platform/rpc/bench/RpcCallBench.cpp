// Round trips through the local RPC transport: one caller, and ten at once.
// Prints the median and 99th percentile of single calls, and the refusals seen
// by concurrent callers.
//
// The anchor is a bare exchange of the same frames over a Unix socket, one
// connection per call as the transport's wire has it: a thread that accepts,
// reads the request frame, writes the empty reply frame and closes. What the
// transport adds above it is our own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
std::string g_roundTrip, g_concurrent, g_bare;  // summary of the last run of each
double g_roundTripMedian = 0, g_roundTripP99 = 0, g_bareMedian = 0, g_bareP99 = 0;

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
  g_roundTripMedian = median;
  g_roundTripP99 = p99;
}
BENCHMARK(BM_EmptyCallRoundTrip)->MinTime(2.0)->UseRealTime();

bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<unsigned char*>(p);
  while (n > 0) {
    ssize_t got = ::read(fd, b, n);
    if (got <= 0) return false;
    b += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The anchor's server: one blocking accept, read and write per call.
void bareServer(int listenFd) {
  for (;;) {
    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    unsigned char head[4];
    if (readAll(c, head, 4)) {
      uint32_t length;
      std::memcpy(&length, head, 4);
      std::vector<unsigned char> rest(length);
      if (readAll(c, rest.data(), length)) {
        const unsigned char reply[13] = {9, 0, 0, 0};  // length 9, status 0, null result
        (void)!::write(c, reply, sizeof reply);
      }
    }
    ::close(c);
  }
}

void BM_BareConnectPerCall(benchmark::State& state) {
  binding();  // the same runtime folder
  const std::string path = std::string(g_dir) + "/bare.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, 128) != 0)
    std::abort();
  std::thread server(bareServer, lfd);
  // The request frame of an empty call: length, interface, versions, procedure, n = 0.
  unsigned char request[32] = {28};
  std::memcpy(request + 4, kIface.uuid.bytes.data(), 16);
  request[20] = 1;
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    (void)!::write(fd, request, sizeof request);
    unsigned char reply[13];
    if (!readAll(fd, reply, sizeof reply)) std::abort();
    ::close(fd);
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  ::shutdown(lfd, SHUT_RDWR);
  ::close(lfd);
  server.join();
  ::unlink(path.c_str());
  g_bareMedian = percentile(us, 0.5);
  g_bareP99 = percentile(us, 0.99);
  state.counters["median_us"] = g_bareMedian;
  state.counters["p99_us"] = g_bareP99;
  char line[200];
  std::snprintf(line, sizeof line, "bare connect-per-call exchange: %zu calls, median %.1f us, p99 %.1f us", us.size(),
                g_bareMedian, g_bareP99);
  g_bare = line;
}
BENCHMARK(BM_BareConnectPerCall)->MinTime(2.0)->UseRealTime();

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
  if (!g_bare.empty()) std::printf("%s\n", g_bare.c_str());
  if (g_bareMedian > 0 && g_roundTripMedian > 0)
    std::printf("empty call against the bare exchange: median %.2fx (limit 1.2x), p99 %.2fx (limit 2x)\n",
                g_roundTripMedian / g_bareMedian, g_roundTripP99 / g_bareP99);
  if (g_dir[sizeof g_dir - 2] != 'X') {
    rpc::mgmtStopServerListening(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  }
  return 0;
}
