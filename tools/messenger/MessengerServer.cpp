/*
 * Answers the messenger's RPC requests and lets other threads wait for what has arrived. A request
 * reaches routine, which splits off the operation name, handles "hi" and "onConnect" itself and
 * passes other names to serveHostCall; replies go back as Base64 text. Arrivals are kept under
 * g_mu, and g_cv wakes waitOnConnect and waitForReceived. Printing has its own locks, one for held
 * lines and one for the output. The options are read by the handlers, so startServer stores them
 * before it listens.
 */
#include "tools/messenger/MessengerServer.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TextConv.h"
#include "platform/rpc/RpcServer.h"
#include "tools/messenger/CallScript.h"
#include "tools/messenger/HostCalls.h"
#include "tools/messenger/WireCodec.h"

namespace messenger {
namespace {

namespace pr = platform::rpc;

// Guards g_hiCount, g_onConnect and g_received; the last two are what the waiters on g_cv test.
std::mutex g_mu;
std::condition_variable g_cv;
ServerOptions g_options;
int g_hiCount = 0;
std::optional<std::pair<std::string, std::string>> g_onConnect;
std::vector<std::string> g_received;  // the printed text of every host call served

std::mutex g_holdMu;
bool g_holdOver = false;               // the awaited line is out: nothing more is held
std::vector<std::string> g_heldLines;  // in the order served

// The caller must hold g_holdMu. Since say takes g_sayMutex inside it, the lock order is g_holdMu
// first.
void sayHeldLines() {
  for (const std::string& line : g_heldLines) say(line);
  g_heldLines.clear();
  g_holdOver = true;
}

// Prints a served call's line, or holds it back (ServerOptions::hold).
void sayServed(const std::string& text, const std::string& line) {
  // Kept through the printing, so that no other served call's line slips between the awaited line
  // and the held ones.
  std::lock_guard<std::mutex> lock(g_holdMu);
  const bool holding = !g_holdOver && !g_options.hold.empty() && !g_options.holdUntil.empty();
  if (holding && text.rfind(g_options.hold, 0) == 0) {
    g_heldLines.push_back(line);
    return;
  }
  say(line);
  if (holding && text.rfind(g_options.holdUntil, 0) == 0) sayHeldLines();
}

char* mallocText(const std::string& s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

uint32_t callerPid() {
  pr::CallAttributes a;
  a.flags = pr::kQueryClientPid;
  return pr::serverInqCallAttributes(nullptr, a) == pr::kOk ? a.clientPid : 0;
}

char* routine(const unsigned char* data, int32_t len) {
  const std::string request(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
  const std::string from = " from pid " + std::to_string(callerPid());
  auto name = requestName(request);
  if (!name) {
    say("unreadable request" + from);
    return nullptr;  // no reply text: the caller sees a failed call
  }
  const std::string args = request.substr(name->second);
  if (name->first == "hi") {
    int n;
    bool stall;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      n = ++g_hiCount;
      // With stallHiAfter 2, calls 1 and 2 are answered at once and call 3 onward waits; 0 stalls
      // every call, a negative value none.
      stall = g_options.stallHiAfter >= 0 && n > g_options.stallHiAfter;
    }
    // The reply is made before a stall: the process may be ending when it is over.
    char* reply = mallocText(base64Encode(okReply(stringValue(g_options.greeting))));
    say("hi #" + std::to_string(n) + from + (stall ? ", answering in " + std::to_string(g_options.stallMs) + " ms" : ""));
    // Slept without g_mu, so other requests and the waiters can go on meanwhile.
    if (stall) std::this_thread::sleep_for(std::chrono::milliseconds(g_options.stallMs));
    return reply;
  }
  if (name->first == "onConnect") {
    auto pair = twoStrings(args);
    if (!pair) {
      say("unreadable onConnect" + from);
      return nullptr;
    }
    say("onConnect " + pair->first + " " + pair->second + from);
    {
      std::lock_guard<std::mutex> lock(g_mu);
      // A later onConnect replaces the earlier pair.
      g_onConnect = pair;
    }
    g_cv.notify_all();
    return mallocText(base64Encode(okReply(voidValue())));
  }
  ServedHostCall served;
  switch (serveHostCall(name->first, args, served)) {
    case HostCallKind::Served: {
      {
        std::lock_guard<std::mutex> lock(g_mu);
        // Recorded even if its line is then held back, so waitForReceived can succeed before the
        // line is printed.
        g_received.push_back(served.text);
      }
      sayServed(served.text, "received " + served.text + from);
      g_cv.notify_all();
      return mallocText(base64Encode(okReply(served.replyValue)));
    }
    case HostCallKind::Unreadable:
      say("unreadable " + printable(name->first) + from);
      // Unlike the null return for an unreadable request, this is a full reply, whose code 1 and
      // text tell the caller what failed.
      return mallocText(base64Encode(failedReply(1, "arguments unreadable: " + name->first)));
    case HostCallKind::NotAHostCall: break;
  }
  say("request " + printable(name->first) + from);
  return mallocText(base64Encode(failedReply(1, "function not bind: " + name->first)));
}

const pr::ServerInterface kMessengerInterface{
    {pr::uuidOf("8d1bcfd5-881d-41ff-b3b2-f03007a72396"), 1, 0}, routine};

std::mutex g_sayMutex;

}  // namespace

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_sayMutex);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool startServer(const ServerOptions& options) {
  g_options = options;
  const std::string endpoint = "vantel_" + std::to_string(::getpid());
  pr::Status s = pr::serverUseProtseqEp(u"ncalrpc", 10, support::utf8ToUtf16(endpoint));
  if (s == pr::kOk) s = pr::serverRegisterIfEx(&kMessengerInterface, nullptr, nullptr, 0, 0, nullptr);
  if (s == pr::kOk) s = pr::serverListen(1, 0, true);
  if (s != pr::kOk) {
    say("messenger: cannot serve " + endpoint + ": status " + std::to_string(s));
    return false;
  }
  say("messenger: serving " + endpoint);
  return true;
}

void stopServer() {
  pr::mgmtStopServerListening(nullptr);
  pr::serverUnregisterIf(nullptr, nullptr, false);
  std::lock_guard<std::mutex> lock(g_holdMu);
  // This also sets g_holdOver, so a call that reaches sayServed later prints its line directly.
  sayHeldLines();
}

// Matches anywhere in the text, whereas hold and holdUntil match only its start. Entries are never
// removed, so a call received before the wait began satisfies it at once.
bool waitForReceived(const std::string& text, int ms) {
  std::unique_lock<std::mutex> lock(g_mu);
  return g_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    for (const std::string& r : g_received)
      if (r.find(text) != std::string::npos) return true;
    return false;
  });
}

std::optional<std::pair<std::string, std::string>> waitOnConnect(int ms) {
  std::unique_lock<std::mutex> lock(g_mu);
  // The result can be ignored: after a timeout g_onConnect is simply still empty. It is not
  // cleared on return, so a later wait gets the pair at once.
  g_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_onConnect.has_value(); });
  return g_onConnect;
}

}  // namespace messenger
