// The transport against an independent peer in another process, written in
// Python from the wire description only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcServer.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"

namespace rpc = platform::rpc;
using vantel::testing::ChildProcess;

namespace {

const char* peerScript() { return VANTEL_RPC_PEER_SCRIPT; }

// The tests below repeat this UUID as text, in the request line they expect and in the client's
// arguments, so all must change together.
const rpc::InterfaceId kPeerIface{*rpc::Uuid::parse("8d1bcfd5-881d-41ff-b3b2-f03007a72396"), 1, 0};

// Turns each outcome into text so that a table can hold it: the reply, "<null>" for a null reply,
// which differs from an empty one, or "status N" for an exception. The reply is the caller's to
// free.
std::string callPeer(const rpc::Binding& b, const std::string& body) {
  try {
    char* r = rpc::clientCall(b, kPeerIface, 0, reinterpret_cast<const unsigned char*>(body.data()),
                              static_cast<int32_t>(body.size()));
    if (!r) return "<null>";
    std::string s(r);
    std::free(r);
    return s;
  } catch (const rpc::RpcException& e) {
    return "status " + std::to_string(e.status());
  }
}

TEST(RpcPeerProcessTest, OurClientAgainstAnIndependentServer) {
  platform::runtime::testing::TempRuntimeDir rt;
  rpc::Binding b;
  ASSERT_EQ(rpc::bindingFromStringBinding(u"ncalrpc:[vantel_77]", b), rpc::kOk);
  struct Case {
    // The request line ends with the body in hex: 7374723a is "str:" and 68656c6c6f is "hello". An
    // empty requestLine means the peer must still print a line, but its content is not compared.
    std::string body, expected, requestLine;
  } cases[] = {
      {"str:hello", "hello", "request 8d1bcfd5-881d-41ff-b3b2-f03007a72396 1 0 0 7374723a68656c6c6f"},
      {"null", "<null>", ""},
      {"status:1717", "status 1717", ""},
      {"status:5", "status 5", ""},
      {"cut", "status 1726", ""},
      {"bad", "status 1726", ""},
  };
  // The peer is told the number of cases, so the loop makes exactly one call for each, and the
  // wait after it expects the peer to end by itself.
  ChildProcess peer({"/usr/bin/python3", peerScript(), "server", "vantel_77", std::to_string(std::size(cases))});
  // Calling before the peer listens could fail with 1722, so its first line is awaited.
  ASSERT_EQ(peer.readLine(), "listening");
  for (const auto& c : cases) {
    EXPECT_EQ(callPeer(b, c.body), c.expected) << c.body;
    auto line = peer.readLine();
    ASSERT_TRUE(line);
    if (!c.requestLine.empty()) {
      EXPECT_EQ(*line, c.requestLine);
    }
  }
  ASSERT_TRUE(peer.wait());
  EXPECT_EQ(callPeer(b, "str:x"), "status 1722") << "the peer is gone";
}

// Atomic because the server's threads write it while the test's thread reads it.
std::atomic<uint32_t> g_callerPid{0};

// Security callback: stores the caller's process id and returns 0 to let the call through.
int32_t recordCaller(const rpc::ServerInterface*, void* ctx) {
  rpc::CallAttributes a;
  a.flags = rpc::kQueryClientPid;
  rpc::serverInqCallAttributes(ctx, a);
  g_callerPid = a.clientPid;
  return a.clientPid == 1 ? 87 : 0;  // never true: every caller is accepted
}

char* upper(const unsigned char* data, int32_t len) {
  // One byte more for the NUL. With len 0 this still returns an empty string and not null, which
  // the second case below relies on.
  auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  for (int32_t i = 0; i < len; ++i) out[i] = static_cast<char>(std::toupper(data[i]));
  out[len] = '\0';
  return out;
}

TEST(RpcPeerProcessTest, AnIndependentClientAgainstOurServer) {
  platform::runtime::testing::TempRuntimeDir rt;
  static const rpc::ServerInterface server{kPeerIface, upper};
  ASSERT_EQ(rpc::serverUseProtseqEp(u"ncalrpc", 10, u"peer_ep"), rpc::kOk);
  ASSERT_EQ(rpc::serverRegisterIfEx(&server, nullptr, nullptr, rpc::kIfAllowCallbacksWithNoAuth, 0, recordCaller),
            rpc::kOk);
  ASSERT_EQ(rpc::serverListen(1, 0, true), rpc::kOk);

  struct Case {
    // Bodies and replies are in hex. Status words are little-endian: b5060000 is 0x6b5, 1717 for
    // an unknown interface or major version, and d1060000 is 0x6d1, 1745 for a procedure other
    // than 0.
    std::string uuid, major, procnum, body, reply;
  } cases[] = {
      // "ok" -> "OK": length 11, status 0, flag 1, m 2, "OK"
      {"8d1bcfd5-881d-41ff-b3b2-f03007a72396", "1", "0", "6f6b", "0b0000000000000001020000004f4b"},
      // "" -> "": an empty string is not a null result
      {"8d1bcfd5-881d-41ff-b3b2-f03007a72396", "1", "0", "", "09000000000000000100000000"},
      {"00000000-881d-41ff-b3b2-f03007a72396", "1", "0", "6f6b", "09000000b50600000000000000"},
      {"8d1bcfd5-881d-41ff-b3b2-f03007a72396", "2", "0", "6f6b", "09000000b50600000000000000"},
      {"8d1bcfd5-881d-41ff-b3b2-f03007a72396", "1", "3", "6f6b", "09000000d10600000000000000"},
  };
  for (const auto& c : cases) {
    // Cleared so that the id from an earlier case cannot satisfy this one.
    g_callerPid = 0;
    ChildProcess peer(
        {"/usr/bin/python3", peerScript(), "client", "peer_ep", c.uuid, c.major, "0", c.procnum, c.body});
    EXPECT_EQ(peer.readLine(), c.reply) << c.uuid << " v" << c.major << " proc " << c.procnum;
    ASSERT_TRUE(peer.wait());
    // Hex digits 8 to 15 are the status, behind the 4-byte length. The caller's id is checked only
    // for calls that succeeded.
    if (c.reply.substr(8, 8) == "00000000") {
      EXPECT_EQ(g_callerPid.load(), static_cast<uint32_t>(peer.pid())) << "caller pid from the socket";
    }
  }
  // The server's state belongs to the process, not to this test, so listening and registration are
  // both undone.
  EXPECT_EQ(rpc::mgmtStopServerListening(nullptr), rpc::kOk);
  EXPECT_EQ(rpc::serverUnregisterIf(nullptr, nullptr, false), rpc::kOk);
}

}  // namespace
