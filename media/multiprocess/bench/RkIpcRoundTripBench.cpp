// A synchronous call over the pipe channel (request and echoed reply, each
// with a payload of the given size) beside the bare transport it runs on: a
// stream-socket ping-pong of the same bytes between two threads. The
// difference is the channel's own cost: its threads, the task pool that runs
// the request, the pending table.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkRefPtr.h"

namespace {

// A private runtime folder for the benchmark's pipes.
class BenchRuntimeDir {
 public:
  BenchRuntimeDir() {
    char pattern[] = "/tmp/vrt-bench-XXXXXX";
    // mkdtemp replaces the Xs in place, which is why the pattern is a writable array and not a
    // literal.
    path_ = ::mkdtemp(pattern);
    ::setenv("VANTEL_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~BenchRuntimeDir() { std::filesystem::remove_all(path_); }

 private:
  std::string path_;
};

// Serves as listener for both ends: the server's instance answers the requests, and the client's
// is there to take its callbacks.
class Echo : public IRkIpcListener {
 public:
  RkIpcMessage OnRequest(const RkIpcMessage& request) override {
    // Copying the request keeps its id and payload, the two things the timed loop compares.
    RkIpcMessage reply = request;
    reply.kind = RK_IPC_MESSAGE_REPLY;
    return reply;
  }
  void OnConnected(const RkIpcMessage&) override {
    connected_ = true;
    connected_.notify_all();
  }
  void OnError(int) override {}
  // Returns at once if the flag is already true, so a connection made before the wait is not
  // missed.
  void WaitConnected() { connected_.wait(false); }

 private:
  std::atomic<bool> connected_{false};
};

void BM_ChannelRoundTrip(benchmark::State& state) {
  // Declared first and so destroyed last: the folder outlives both channels, and the listeners
  // below outlive them too.
  BenchRuntimeDir rt;
  const std::string base = "\\\\.\\Pipe\\Bench";
  Echo serverListener, clientListener;
  auto server = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(base, true));
  server->SetListener(&serverListener);
  auto client = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(base, false));
  client->SetListener(&clientListener);
  // The order matters: the server's end is set up before the client connects to it, and the first
  // failure skips the rest.
  if (server->Init() != 0 || client->Init() != 0 || client->ConnectServer() != 0) {
    state.SkipWithError("no channel");
    return;
  }
  serverListener.WaitConnected();
  RkIpcMessage request;
  request.kind = RK_IPC_MESSAGE_REQUEST;
  request.category = RK_IPC_CATEGORY_PLAYER_CALL;
  request.command = 1;
  request.payload.assign(static_cast<size_t>(state.range(0)), 'p');
  request.length = static_cast<uint32_t>(request.payload.size());
  for (auto _ : state) {
    // A fresh id each round lets the check below tell this round's reply from any other.
    request.id = nextIpcMessageId();
    RkIpcMessage reply = client->SendMessageSync(request);
    if (reply.id != request.id || reply.payload.size() != request.payload.size()) {
      state.SkipWithError("no reply");
      break;
    }
  }
  // Counts both directions with a 32-byte header each: for a 65536-byte payload, 2 * 65568 =
  // 131136 bytes a round.
  state.SetBytesProcessed(state.iterations() * 2 * (32 + state.range(0)));
  client->SetListener(nullptr);
  server->SetListener(nullptr);
}
// Real time is used because much of the work runs on other threads, which this thread's CPU time
// would leave out.
BENCHMARK(BM_ChannelRoundTrip)->Arg(0)->Arg(64 * 1024)->UseRealTime();

// One side's half of a round trip. The two ends must pass opposite values of sendFirst: if both
// read first, both would block for good.
bool exchange(int fd, std::vector<char>& buffer, bool sendFirst) {
  auto readAll = [&] {
    size_t got = 0;
    // A stream keeps no message boundaries, so one recv may return only part of the block; 0 means
    // the peer has closed.
    while (got < buffer.size()) {
      const ssize_t n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  auto writeAll = [&] {
    size_t sent = 0;
    while (sent < buffer.size()) {
      // With MSG_NOSIGNAL a closed peer gives an error return instead of a SIGPIPE that would end
      // the process.
      const ssize_t n = ::send(fd, buffer.data() + sent, buffer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  return sendFirst ? writeAll() && readAll() : readAll() && writeAll();
}

void BM_SocketPingPong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const size_t size = 32 + static_cast<size_t>(state.range(0));  // a header and the payload
  std::thread echo([fd = fds[1], size] {
    std::vector<char> buffer(size);
    while (exchange(fd, buffer, false)) {
    }
  });
  std::vector<char> buffer(size, 'p');
  for (auto _ : state) {
    if (!exchange(fds[0], buffer, true)) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(size));
  ::shutdown(fds[0], SHUT_RDWR);
  // The shutdown above makes the thread's recv return 0, which ends its loop; without it this join
  // would hang. The descriptors are closed only afterwards, as the thread uses one of them until
  // then.
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_SocketPingPong)->Arg(0)->Arg(64 * 1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
