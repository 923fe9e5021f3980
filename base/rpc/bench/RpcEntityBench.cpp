// A named call through the whole stack: request archive, transport, dispatch,
// Base64 reply, decoding; and the archive and Base64 alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/rpc/Base64.h"
#include "base/rpc/RpcEntity.h"
#include "base/rpc/SubProcessMgrBase.h"

namespace {

namespace pr = platform::rpc;

rpc::RpcEntity* g_server = nullptr;
// mkdtemp replaces the six X in place, so this has to be a writable array; main also reads it to
// tell whether client() ran.
char g_dir[] = "/tmp/vrt-bench-XXXXXX";

char* routine(const unsigned char* d, int32_t n) {
  std::string reply = g_server->dispatch(reinterpret_cast<const char*>(d), static_cast<uint32_t>(n));
  auto* p = static_cast<char*>(std::malloc(reply.size() + 1));
  std::memcpy(p, reply.c_str(), reply.size() + 1);
  return p;
}
const pr::ServerInterface kIf{rpc::kMessengerInterfaceId, routine};

std::string echo(const std::string& s) { return s; }

// Sets up server and client in this one process on the first call and hands out the same client
// afterwards, so the set-up is shared by the call benchmarks. The handlers are bound before
// serverListen, so routine does not meet a null g_server or a half-filled one.
rpc::RpcEntity& client() {
  static rpc::RpcEntity* c = [] {
    if (!::mkdtemp(g_dir)) std::abort();
    ::setenv("VANTEL_RUNTIME_DIR", g_dir, 1);
    g_server = new rpc::RpcEntity;
    g_server->as_server();
    g_server->bind("hi", +[]() -> std::string { return rpc::kGreeting; });
    g_server->bind("echo", &echo);
    if (pr::serverUseProtseqEp(u"ncalrpc", 10, u"vantel_1") != pr::kOk ||
        pr::serverRegisterIfEx(&kIf, nullptr, nullptr, 0, 0, nullptr) != pr::kOk ||
        pr::serverListen(1, 0, true) != pr::kOk ||
        pr::bindingFromStringBinding(u"ncalrpc:[vantel_1]", rpc::g_messengerBinding) != pr::kOk)
      std::abort();
    auto* e = new rpc::RpcEntity;
    e->as_client("bench", rpc::rpcClientCall);
    return e;
  }();
  return *c;
}

void BM_NamedCallHi(benchmark::State& state) {
  rpc::RpcEntity& c = client();
  for (auto _ : state) {
    auto r = c.call<std::string>("hi");
    if (r.errCode != 0) state.SkipWithError("call failed");
  }
}
// Real time, because a call is spent largely waiting for the server's threads, which the CPU time
// of the calling thread leaves out.
BENCHMARK(BM_NamedCallHi)->UseRealTime();

void BM_NamedCallEcho(benchmark::State& state) {
  rpc::RpcEntity& c = client();
  const std::string payload(static_cast<size_t>(state.range(0)), 'p');
  for (auto _ : state) {
    auto r = c.call<std::string>("echo", payload);
    if (r.value.size() != payload.size()) state.SkipWithError("bad echo");
  }
  // Counts the payload once per call although it travels both ways: an argument of 100 adds 100
  // bytes, not 200.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NamedCallEcho)->Arg(100)->Arg(100 * 1024)->UseRealTime();

void BM_Base64RoundTrip(benchmark::State& state) {
  const std::string bytes(static_cast<size_t>(state.range(0)), '\x5a');
  for (auto _ : state) {
    std::string t = rpc::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    benchmark::DoNotOptimize(rpc::base64_decode(t));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(1024 * 1024);

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  // A fixed seed gives the same bytes on each run, which keeps results comparable. It must not be
  // 0, since shifts and XORs would then yield 0 for ever. The first step turns it into 0x2b1f4d63,
  // whose top byte 0x2b becomes the first character.
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = randomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(rpc::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(1024 * 1024);

// Bytes counted are the decoded bytes, as for encoding.
void BM_Base64Decode(benchmark::State& state) {
  const std::string bytes = randomBytes(static_cast<size_t>(state.range(0)));
  // Encoded before the timed loop, so that decoding alone is measured. With padding, 1048576 bytes
  // become 1398104 characters.
  const std::string text = rpc::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(rpc::base64_decode(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(1024 * 1024);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The last character before the NUL. It is still the template's X when client() did not run, for
  // instance under a filter that picks the Base64 benchmarks, and then there is no server to stop
  // and no directory to remove.
  if (g_dir[sizeof g_dir - 2] != 'X') {
    pr::mgmtStopServerListening(nullptr);
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, so leftovers do not turn a
    // finished run into a crash.
    std::filesystem::remove_all(g_dir, ec);
  }
  return 0;
}
