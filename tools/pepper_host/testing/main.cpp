// pepper_host: a runtime for one Pepper plug-in, driven by JSON lines on
// standard input, answering with JSON lines on standard output. The test
// host of the live-stream plug-in. Its 3D contexts are GLES2 contexts on
// Mesa's surfaceless EGL platform, each drawing into a pbuffer: no display
// and no GPU are needed. A swap reads the picture back and completes
// through the main-thread queue ("run").
//
// The commands and events are listed in kUsage (--help prints them).
#include <json/json.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "support/BoundedLine.h"
#include "tools/pepper_host/testing/HostSession.h"
#include "tools/pepper_host/testing/JsonLineOutput.h"

namespace {

constexpr const char* kUsage = R"(usage: pepper_host < COMMANDS
A runtime for one Pepper plug-in: JSON command lines on standard input,
JSON event lines on standard output. It takes no arguments.

Commands ({"cmd": ...}); each ends with {"event":"done","cmd":...}, a line
that is not JSON with {"event":"done","cmd":""}:
  load      {"path":P,"withhold":[interface names]}  loads P and runs PPP_InitializeModule
            -> {"event":"load","result":R}
  interface {"name":N}           -> {"event":"interface","name":N,"present":B} (PPP_GetInterface)
  create    {"instance":H,"attrs":[[name,value],...]}  (null for a null text; H defaults to
            the next free handle) -> {"event":"create","instance":H,"result":B}
  view      {"instance":H,"width":W,"height":H}  a change of view (sides at most 4096)
  message   {"instance":H,"value":V}             V reaches the instance's message handler
  run                           runs the main-thread queue -> {"event":"run","tasks":N,"pending":M}
  hold, release                 while held, "run" runs nothing
  destroy   {"instance":H};  shutdown (PPP_ShutdownModule)
  sdk       {"control":C}       C to the fake live SDK beside the plug-in -> {"event":"sdk","reply":R}
  mapped    {"name":N}          mapped files ending in N -> {"event":"mapped","paths":[...]}
  vars                          -> {"event":"vars","live":N}, runtime variables alive
  tick      {"ms":N}            moves the runtime's time on (it starts at 0 and moves only so)
                                -> {"event":"tick","now":ms}
  picture   {"instance":H}      -> {"event":"picture","contexts":made,"bound":B,"context":R,
                                "width":W,"height":H,"swaps":N} of the context the element shows
  png       {"instance":H,"path":P}  writes the element's last picture, top row first
                                -> {"event":"png","width":W,"height":H,"swaps":N}
  lose      {"instance":H}      loses the element's context and tells the plug-in
                                -> {"event":"lose","told":B}
  quit                          ends the host (so does the end of the input)
What the plug-in does, from any thread:
  {"event":"message","instance":H,"via":"PPB_Messaging;1.2","value":V}
  {"event":"console","instance":H,"level":L,"value":V}
A command that cannot run gives {"event":"error","message":...}.)";

// Far more than any command needs: the largest a test sends is a page value
// of 1 MiB (a text or a nesting the plug-in must refuse). Past it, the host
// stops rather than reading a stream with no line feed (/dev/zero) to its end.
constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

// The status a line past kMaxLineBytes, or standard input that cannot be
// read, ends the host with.
constexpr int kBadInput = 2;
// The status when the answers cannot be written: a driver that gets none
// cannot go on.
constexpr int kCannotAnswer = 3;

std::string usageText() {
  return std::string(kUsage) + "\nA line of more than " + std::to_string(kMaxLineBytes) +
         " bytes gives that error and \"done\" too, and the\nhost ends with " + std::to_string(kBadInput) +
         ": the rest of such a line cannot be told from the next one. It ends\nwith " + std::to_string(kBadInput) +
         " too when standard input cannot be read, with " + std::to_string(kCannotAnswer) +
         " when standard output cannot be\nwritten (it stops at the first answer that fails), otherwise with 0.\n";
}

// Deeper lines are refused as they are read: a page value nests far less,
// and every level costs the reader, the runtime and the writer a stack frame.
constexpr int kMaxNesting = 256;

// A line that is no command is answered as any command is, error then
// "done", so that a driver keeps step with its lines.
void answerError(pepper_host::JsonLineOutput& out, const std::string& message) {
  Json::Value bad(Json::objectValue);
  bad["event"] = "error";
  bad["message"] = message;
  out.write(bad);
  Json::Value done(Json::objectValue);
  done["event"] = "done";
  done["cmd"] = "";
  out.write(done);
}

}  // namespace

int main(int argc, char** argv) {
  const base::ProgramUsage usage("pepper_host", usageText());
  if (base::ProgramUsage::asksForHelp(argc, argv)) return usage.help(kCannotAnswer);
  const base::CommandLine arguments(argc, argv);
  if (const int status = usage.refuseUnknownSwitches(arguments, {})) return status;
  if (!arguments.GetArgs().empty()) {
    return usage.refuse(arguments.GetArgs().front(), "no arguments are taken: commands come on standard input");
  }
  pepper_host::JsonLineOutput out;
  pepper_host::HostSession session(out);
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  for (;;) {
    if (const std::string failure = out.failure(); !failure.empty()) {
      return usage.fail("cannot write the answers: " + failure, kCannotAnswer);
    }
    errno = 0;
    const support::LineRead read = support::readBoundedLine(stdin, line, kMaxLineBytes);
    if (read == support::LineRead::kEnd) {
      // The standard stream is stdio's, which keeps the error apart from the end.
      if (std::ferror(stdin)) {
        return usage.fail(std::string("cannot read the commands: ") + std::strerror(errno), kBadInput);
      }
      break;
    }
    if (read == support::LineRead::kTooLong) {
      const std::string why = "a command line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
      answerError(out, why);
      return usage.fail(why, kBadInput);
    }
    if (line.empty()) continue;
    Json::Value command;
    std::string errors;
    bool parsed = false;
    try {
      parsed = reader->parse(line.data(), line.data() + line.size(), &command, &errors);
    } catch (const Json::Exception&) {
      // The reader throws, rather than answers, past its nesting limit.
      errors = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
    }
    if (!parsed) {
      answerError(out, "not JSON: " + errors);
      continue;
    }
    if (!session.handle(command)) break;
  }
  if (const std::string failure = out.failure(); !failure.empty()) {
    return usage.fail("cannot write the answers: " + failure, kCannotAnswer);
  }
  return 0;
}
