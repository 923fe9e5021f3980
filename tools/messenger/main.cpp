// The messenger's side of the sub-process RPC, for tests and the demo.
//
//   messenger_standin [--child=PATH] [--process_name=player] [--rpc_timeout=3000]
//                     [--hlog_path=DIR] [--hlog_prefix=PREFIX] [--greeting=hello]
//                     [--stall_hi_after=K --stall_ms=M] [--stdin] [--] [STEPS...]
//                     [--grow_from=CLIP --grow_into=FILE [--stall_polls=N --stall_poll_ms=M]]
//                     [--hold=TEXT --hold_until=TEXT]
//       Serves the messenger's interface at "vantel_<pid>", starts the child
//       (default: subproc_demo beside this program) with the host switches, waits
//       for its "onConnect", runs the steps (see CallScript.h; a few example calls
//       when none are given), then the lines of standard input with --stdin, then
//       stops serving and waits for the child to notice and end.
//       With --grow_from and --grow_into, FILE starts empty and every
//       "ipc_PollingData" appends the next 64 KiB of CLIP to it; the first N
//       polls are answered only after M ms. FILE may not be CLIP itself; a
//       step that cannot be written stops the download there.
//       With --hold and --hold_until, the lines of the host calls whose text
//       starts with the first TEXT wait until a call starting with the second
//       TEXT was printed (the calls are answered at once): two events met in
//       the order that the host's threads give them now and then.
//
//       With --frames=DIR the stand-in first makes a window (--frame_window_size=
//       WxH, default 320x240) and its frame mapping for the host's frame channel
//       (FrameReader.h): the frames read go to DIR/frames.bgr, and the step
//       arguments h:WINDOW and i:WINDOW stand for the window's id.
//
//   messenger_standin --call_endpoint=ENDPOINT [--stdin] [--] STEPS...
//       Calls a host's endpoint directly, as a process that is not its parent.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "support/BoundedLine.h"
#include "support/TextConv.h"
#include "platform/rpc/RpcClient.h"
#include "tools/messenger/CallScript.h"
#include "tools/messenger/FrameWindow.h"
#include "tools/messenger/DownloadGrowth.h"
#include "tools/messenger/MessengerServer.h"

extern char** environ;

namespace {

using namespace messenger;
namespace pr = platform::rpc;

constexpr pr::InterfaceId kHostInterface{pr::uuidOf("56537f52-09a7-4961-b122-a39ef14568b9"), 1, 0};
constexpr int kGuardMs = 30000;
// No step can carry more than the transport takes (64 MiB), written as hex.
constexpr size_t kLongestStepLine = 128u * 1024u * 1024u;

const std::vector<std::string> kExampleSteps = {"@echo=string", "s:hello%20from%20the%20messenger", "@hi=string",
                                                "@nosuch", "@exitprocess"};

class Child {
 public:
  bool start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return ::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) == 0;
  }
  pid_t pid() const { return pid_; }
  bool running() {
    if (status_ || pid_ <= 0) return false;
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
    return !status_;
  }
  std::optional<int> wait(int guardMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status_;
  }
  void kill() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
      status_ = st;
    }
  }
  static std::string describe(int st) {
    if (WIFSIGNALED(st)) return "signal=" + std::to_string(WTERMSIG(st));
    int code = WEXITSTATUS(st);
    std::string s = "status=" + std::to_string(code);
    if (code == 3) s += " (parent lost)";
    if (code == 255) s += " (start-up failed)";
    return s;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

void runStep(const Step& step, const pr::Binding& binding, Child* child) {
  switch (step.kind) {
    case Step::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(step.ms)); return;
    case Step::Await:
      if (!waitForReceived(step.name, kGuardMs)) say("never received " + step.name);
      return;
    case Step::Truncate:
      if (!resizeFrameMapping(step.bytes)) say("no frame mapping to cut");
      return;
    case Step::WaitExit:
      if (!child) return say("no child");
      if (auto st = child->wait(kGuardMs)) return say("child exited " + Child::describe(*st));
      return say("child still running");
    case Step::Call:
    case Step::Raw: {
      const std::string what = step.kind == Step::Raw ? std::string("raw") : "call " + step.name;
      try {
        char* r =
            pr::clientCall(binding, kHostInterface, 0, reinterpret_cast<const unsigned char*>(step.request.data()),
                           static_cast<int32_t>(step.request.size()));
        if (!r) return say(what + " -> no reply text");
        std::string text(r);
        std::free(r);
        say(what + " -> " + describeReply(text, step.kind == Step::Raw ? "raw" : step.result));
      } catch (const pr::RpcException& e) {
        say(what + " -> transport status " + std::to_string(e.status()));
      }
      return;
    }
  }
}

bool runTokens(const std::vector<std::string>& tokens, const pr::Binding& binding, Child* child) {
  std::string error;
  auto steps = parseSteps(withFrameWindow(tokens), error);
  if (!steps) {
    say("bad step: " + error);
    return false;
  }
  for (const auto& s : *steps) runStep(s, binding, child);
  return true;
}

void runStdin(const pr::Binding& binding, Child* child) {
  std::string line;
  for (;;) {
    const support::LineRead read = support::readBoundedLine(stdin, line, kLongestStepLine);
    if (read == support::LineRead::kEnd) break;
    if (read == support::LineRead::kTooLong) {
      // An endless line (a device such as /dev/zero) is read past, never held.
      say("bad step: a line of more than " + std::to_string(kLongestStepLine) + " bytes");
      support::skipLine(stdin);
      continue;
    }
    runTokens(splitLine(line), binding, child);
  }
}

std::optional<pr::Binding> bindTo(const std::string& endpoint) {
  std::u16string sb;
  pr::Binding b;
  pr::stringBindingCompose(u"", u"ncalrpc", u"", support::utf8ToUtf16(endpoint), u"", sb);
  pr::Status s = pr::bindingFromStringBinding(sb, b);
  if (s != pr::kOk) {
    say("cannot bind to " + endpoint + ": status " + std::to_string(s));
    return std::nullopt;
  }
  return b;
}

std::string switchOr(const base::CommandLine& cl, const char* name, const std::string& fallback) {
  return cl.HasSwitch(name) ? cl.GetSwitchValue(name) : fallback;
}

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "messenger_standin",
      "usage: messenger_standin [--child=PATH] [--process_name=player] [--rpc_timeout=3000]\n"
      "                         [--hlog_path=DIR] [--hlog_prefix=PREFIX] [--greeting=hello]\n"
      "                         [--stall_hi_after=K --stall_ms=M] [--stdin] [--] [STEPS...]\n"
      "                         [--grow_from=CLIP --grow_into=FILE [--stall_polls=N --stall_poll_ms=M]]\n"
      "                         [--hold=TEXT --hold_until=TEXT] [--frames=DIR [--frame_window_size=WxH]]\n"
      "       messenger_standin --call_endpoint=ENDPOINT [--stdin] [--] STEPS...\n"
      "Serves the messenger's interface, starts the child host (subproc_demo beside this program by\n"
      "default), runs the steps and then the lines of standard input (--stdin), and waits for the child\n"
      "to end; with --call_endpoint it calls a host's endpoint directly. Exit 0; 1 when the server, the\n"
      "child or a file fails; 2 for a bad argument or step.\n");
  return usage;
}

// The stand-in's own switches whose values are whole numbers: 0 when they
// are, else the status the refusal ends with. (--rpc_timeout goes to the
// child as given: the child judges it.)
int refuseBadNumbers(const base::CommandLine& cl) {
  for (const char* name : {"stall_hi_after", "stall_ms", "stall_polls", "stall_poll_ms"}) {
    if (!cl.HasSwitch(name)) continue;
    const std::string value = cl.GetSwitchValue(name);
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
      return program().refuse(base::ProgramUsage::spelled(cl, name), "a whole number is needed");
  }
  return 0;
}

}  // namespace

// One poll's worth of the pretended download.
constexpr int64_t kDownloadStep = 64 * 1024;

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& cl = *base::CommandLine::ForCurrentProcess();
  if (const int status = program().refuseUnknownSwitches(
          cl, {"child", "process_name", "rpc_timeout", "hlog_path", "hlog_prefix", "greeting", "stall_hi_after",
               "stall_ms", "stdin", "grow_from", "grow_into", "stall_polls", "stall_poll_ms", "hold", "hold_until",
               "frames", "frame_window_size", "call_endpoint"}))
    return status;
  if (const int status = refuseBadNumbers(cl)) return status;
  const bool useStdin = cl.HasSwitch("stdin");

  if (cl.HasSwitch("call_endpoint")) {
    auto binding = bindTo(cl.GetSwitchValue("call_endpoint"));
    if (!binding) return 1;
    if (!runTokens(cl.GetArgs(), *binding, nullptr)) return 2;
    if (useStdin) runStdin(*binding, nullptr);
    return 0;
  }

  ServerOptions options;
  options.greeting = switchOr(cl, "greeting", "hello");
  options.stallHiAfter = std::atoi(switchOr(cl, "stall_hi_after", "-1").c_str());
  options.stallMs = std::atoi(switchOr(cl, "stall_ms", "0").c_str());
  options.hold = switchOr(cl, "hold", "");
  options.holdUntil = switchOr(cl, "hold_until", "");
  std::string error;
  if (!parseSteps(cl.GetArgs(), error)) {
    say("bad step: " + error);
    return 2;
  }
  std::unique_ptr<FrameWindow> frameWindow;
  if (cl.HasSwitch("frames")) {
    frameWindow = FrameWindow::create(switchOr(cl, "frame_window_size", "320x240"), cl.GetSwitchValue("frames"));
    if (!frameWindow) return 1;
  }
  if (cl.HasSwitch("grow_from") &&
      !setDownloadGrowth(cl.GetSwitchValue("grow_from"), switchOr(cl, "grow_into", ""), kDownloadStep))
    return 1;
  setPollStall(std::atoi(switchOr(cl, "stall_poll_ms", "0").c_str()),
               std::atoi(switchOr(cl, "stall_polls", "0").c_str()));
  if (!startServer(options)) return 1;

  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string childPath = switchOr(cl, "child", (self.parent_path() / "subproc_demo").string());
  const std::vector<std::string> childArgv = {
      childPath,
      "--vantel_pid=" + std::to_string(::getpid()),
      "--process_name=" + switchOr(cl, "process_name", "player"),
      "--rpc_timeout=" + switchOr(cl, "rpc_timeout", "3000"),
      "--hlog_path=" + switchOr(cl, "hlog_path", ""),
      "--hlog_prefix=" + switchOr(cl, "hlog_prefix", "player"),
  };
  Child child;
  if (!child.start(childArgv)) {
    say("messenger: cannot start " + childPath);
    stopServer();
    return 1;
  }
  say("messenger: started child pid=" + std::to_string(child.pid()));

  std::optional<std::pair<std::string, std::string>> connected;
  for (int waited = 0; !connected && waited < kGuardMs && child.running(); waited += 50) connected = waitOnConnect(50);
  if (!connected) {
    if (auto st = child.wait(0)) {
      say("child exited before connecting " + Child::describe(*st));
    } else {
      say("messenger: no onConnect from the child");
      child.kill();
    }
    stopServer();
    return 1;
  }

  auto binding = bindTo(connected->second);
  if (binding) {
    runTokens(cl.GetArgs().empty() && !useStdin ? kExampleSteps : cl.GetArgs(), *binding, &child);
    if (useStdin) runStdin(*binding, &child);
  }

  // Going away is how the messenger ends a host: the host notices and ends itself.
  say("messenger: stopping");
  stopServer();
  if (auto st = child.wait(kGuardMs)) {
    say("child exited " + Child::describe(*st));
  } else {
    say("child did not end; killing it");
    child.kill();
    return 1;
  }
  return 0;
}
