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

// The parse result is dereferenced unchecked during static initialisation, so the text must be a
// valid UUID. BareAnchor puts the same bytes into its hand-made request.
const rpc::InterfaceId kIface{*rpc::Uuid::parse("56537f52-09a7-4961-b122-a39ef14568b9"), 1, 0};

// A null result makes the smallest reply, a 13-byte frame without text, and leaves callers nothing
// to free.
char* emptyRoutine(const unsigned char*, int32_t) { return nullptr; }
const rpc::ServerInterface kServer{kIface, emptyRoutine};

// A writable array, because mkdtemp replaces the X's in place.
char g_dir[] = "/tmp/vrt-bench-XXXXXX";
// The benchmark library may run a function several times while it looks for an iteration count, so
// each run overwrites its line here and main prints what is left at the end.
std::string g_roundTrip, g_concurrent, g_bare, g_inTurns;  // summary of the last run of each
// Kept as numbers for the ratio in main; 0 means that benchmark was not run.
double g_roundTripMedian = 0, g_roundTripP99 = 0, g_bareMedian = 0, g_bareP99 = 0;

// Starts the server on the first call and returns the same binding afterwards. The order matters:
// the folder and its environment variable must exist before the endpoint is made in it, and the
// server must listen before a call is timed. Any failure aborts, since no figure would mean
// anything without the server.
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

// Returns the sample at the truncated rank p * (size - 1): 200 samples at 0.99 give 197.01, so
// index 197 in sorted order. nth_element reorders v without sorting it fully; a second call on the
// same vector is still right, but the order of arrival is lost.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void BM_EmptyCallRoundTrip(benchmark::State& state) {
  const rpc::Binding& b = binding();
  std::vector<double> us;
  // Room for 200000 samples up front avoids most regrowth. push_back also runs after the clock is
  // read, so its cost stays out of the sample.
  us.reserve(200000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    char* r = rpc::clientCall(b, kIface, 0, nullptr, 0);
    auto t1 = std::chrono::steady_clock::now();
    // Keeps the compiler from treating the result as unused.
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
// Real time, because much of a round trip is spent waiting for the server's threads, which the
// caller's CPU time would not show.
BENCHMARK(BM_EmptyCallRoundTrip)->MinTime(2.0)->UseRealTime();

// A stream socket may deliver a frame in pieces, so this loops until n bytes are in. End of stream
// before that gives false.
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
    // The thread has no stop flag: it ends when accept4 fails, which ~BareAnchor brings about by
    // shutting the listening socket down.
    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    unsigned char head[4];
    if (readAll(c, head, 4)) {
      uint32_t length;
      std::memcpy(&length, head, 4);
      std::vector<unsigned char> rest(length);
      if (readAll(c, rest.data(), length)) {
        // 4 bytes of length and 9 of status, flag and m; the initialiser zeroes all but the first.
        const unsigned char reply[13] = {9, 0, 0, 0};  // length 9, status 0, null result
        (void)!::write(c, reply, sizeof reply);
      }
    }
    ::close(c);
  }
}

// The anchor: its server thread on a socket beside the endpoint, and the
// request frame of an empty call (length, interface, versions, procedure, n = 0).
class BareAnchor {
 public:
  BareAnchor() {
    // Must come first, as g_dir holds only the mkdtemp template until then.
    binding();  // the same runtime folder
    path_ = std::string(g_dir) + "/bare.sock";
    addr_.sun_family = AF_UNIX;
    std::memcpy(addr_.sun_path, path_.c_str(), path_.size() + 1);
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path_.c_str());
    // Once listen succeeds, connections queue in the backlog, so exchange() may connect before the
    // thread reaches its first accept.
    if (lfd_ < 0 || ::bind(lfd_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) != 0 || ::listen(lfd_, 128) != 0)
      std::abort();
    server_ = std::thread(bareServer, lfd_);
    // 16 + 2 + 2 + 4 + 4 = 28 bytes follow the length word, which makes the 32 of request_. The
    // value fits the low byte of the little-endian word.
    request_[0] = 28;
    std::memcpy(request_ + 4, kIface.uuid.bytes.data(), 16);
    // Low byte of the major version, behind 4 bytes of length and 16 of UUID. Minor, procedure and
    // n stay 0 from the initialiser.
    request_[20] = 1;
  }
  ~BareAnchor() {
    ::shutdown(lfd_, SHUT_RDWR);
    ::close(lfd_);
    // Needed before server_ is destroyed, because destroying a joinable std::thread terminates the
    // program.
    server_.join();
    ::unlink(path_.c_str());
  }

  // One whole call: socket, connect, request, reply and close all fall within the time the callers
  // measure. A failed connect or a short reply aborts, so it never becomes a sample.
  void exchange() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0) std::abort();
    (void)!::write(fd, request_, sizeof request_);
    unsigned char reply[13];
    if (!readAll(fd, reply, sizeof reply)) std::abort();
    ::close(fd);
  }

 private:
  std::string path_;
  sockaddr_un addr_{};
  int lfd_ = -1;
  std::thread server_;
  unsigned char request_[32] = {};
};

double microsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BareConnectPerCall(benchmark::State& state) {
  BareAnchor anchor;
  std::vector<double> us;
  us.reserve(200000);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    anchor.exchange();
    us.push_back(microsSince(t0));
  }
  // Stored in the globals as well, for the comparison main prints.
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

// The empty call and the anchor in turns, a block of each at a time, so that
// both meet the same load of a shared machine: the two runs above, one after
// the other, can meet different loads.
void BM_EmptyCallBesideBareExchange(benchmark::State& state) {
  const rpc::Binding& b = binding();
  BareAnchor anchor;
  // One iteration adds 100 samples to each vector, so the iteration count reported is of block
  // pairs, not calls: 50 iterations make 5000 samples a side.
  constexpr int kBlock = 100;
  std::vector<double> ours, bare;
  ours.reserve(200000);
  bare.reserve(200000);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      char* r = rpc::clientCall(b, kIface, 0, nullptr, 0);
      benchmark::DoNotOptimize(r);
      ours.push_back(microsSince(t0));
    }
    for (int i = 0; i < kBlock; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      anchor.exchange();
      bare.push_back(microsSince(t0));
    }
  }
  const double oursMedian = percentile(ours, 0.5), oursP99 = percentile(ours, 0.99);
  const double bareMedian = percentile(bare, 0.5), bareP99 = percentile(bare, 0.99);
  // Ratios of the two percentiles, not percentiles of paired ratios; the samples are not matched
  // one to one.
  state.counters["median_x"] = oursMedian / bareMedian;
  state.counters["p99_x"] = oursP99 / bareP99;
  char line[300];
  std::snprintf(line, sizeof line,
                "in turns, %zu calls each: empty call median %.1f us, p99 %.1f us; bare exchange median %.1f us, "
                "p99 %.1f us; median %.2fx (limit 1.2x), p99 %.2fx (limit 2x)",
                ours.size(), oursMedian, oursP99, bareMedian, bareP99, oursMedian / bareMedian, oursP99 / bareP99);
  g_inTurns = line;
}
BENCHMARK(BM_EmptyCallBesideBareExchange)->MinTime(4.0)->UseRealTime();

// Starts ten fresh threads each round, so the round's time includes creating and joining them.
// Every call ends in one of three counts: completed, refused as too busy, or failed with another
// RPC status.
void BM_TenConcurrentCallers(benchmark::State& state) {
  const rpc::Binding& b = binding();
  constexpr int kThreads = 10, kCalls = 1000;
  long refused = 0, failed = 0, done = 0;
  for (auto _ : state) {
    // Shared by the round's threads through reference captures, which is valid because all are
    // joined before these go out of scope.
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
    // The counts are final only after the joins, so the totals are added up below this.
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
// A fixed 3 rounds rather than a minimum time, giving 3 x 10 x 1000 = 30000 calls in all.
BENCHMARK(BM_TenConcurrentCallers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark left out by a command-line filter has an empty summary and is passed over.
  if (!g_roundTrip.empty()) std::printf("%s\n", g_roundTrip.c_str());
  if (!g_concurrent.empty()) std::printf("%s\n", g_concurrent.c_str());
  if (!g_bare.empty()) std::printf("%s\n", g_bare.c_str());
  // Both runs are needed for a ratio, and the check also keeps the median's divisor from being 0.
  if (g_bareMedian > 0 && g_roundTripMedian > 0)
    std::printf("empty call against the bare exchange: median %.2fx (limit 1.2x), p99 %.2fx (limit 2x)\n",
                g_roundTripMedian / g_bareMedian, g_roundTripP99 / g_bareP99);
  if (!g_inTurns.empty()) std::printf("%s\n", g_inTurns.c_str());
  // sizeof counts the NUL, so this index is the template's last character.
  if (g_dir[sizeof g_dir - 2] != 'X') {
    // The server stops before the folder holding its sockets is removed.
    rpc::mgmtStopServerListening(nullptr);
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, so the exit code stays 0.
    std::filesystem::remove_all(g_dir, ec);
  }
  return 0;
}
