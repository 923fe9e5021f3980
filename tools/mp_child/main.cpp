// mp_child: the player child program of the multi-process library's tests and
// of sdk_play's run mode 1. The process manager starts it with its command
// line; it sets the media libraries up, sends its log lines to the host and
// runs the library's child entry, exiting with its result (0 after the host
// ended the conversation).
//
// With MP_CHILD_CRASH set it does nothing of that: it writes the variable's
// text to standard error in two writes, as a crashing player host writes its
// call stack, and exits 3. The second write waits until the reader has taken
// the first out of the pipe, so the host meets the text in two reads.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "LogForwarder.h"
#include "media/common/RkLog.h"
#include "media/core/player/RkCoreExports.h"
#include "media/multiprocess/RkMultiProcessMain.h"
#include "support/TextConv.h"

namespace {

constexpr int kCrashExitStatus = 3;

void writeAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Waits (at most about two seconds) until standard error, when it is a pipe,
// holds no unread bytes.
void waitUntilRead() {
  const timespec step{0, 5 * 1000 * 1000};
  for (int i = 0; i < 400; ++i) {
    int unread = 0;
    if (::ioctl(STDERR_FILENO, FIONREAD, &unread) != 0 || unread == 0) return;
    ::nanosleep(&step, nullptr);
  }
}

int reportCrash(std::string_view text) {
  // Split after the first line (the "CallStack:" marker of a real report),
  // else in the middle.
  size_t split = text.find('\n');
  split = split == std::string_view::npos ? text.size() / 2 : split + 1;
  writeAll(text.substr(0, split));
  waitUntilRead();
  writeAll(text.substr(split));
  return kCrashExitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* crash = std::getenv("MP_CHILD_CRASH")) return reportCrash(crash);

  InitSDK();
  int result = 0;
  {
    LogForwarder forwarder;
    RkLog::GetInstance().SetLogCallback(&forwarder);
    std::vector<std::u16string> wide;
    for (int i = 0; i < argc; ++i) wide.push_back(support::utf8ToUtf16(argv[i]));
    std::vector<char16_t*> args;
    for (std::u16string& arg : wide) args.push_back(arg.data());
    args.push_back(nullptr);
    result = RkMutilProcessMain(argc, args.data());
    RkLog::GetInstance().SetLogCallback(nullptr);
  }
  // An exit status keeps only the low byte: a failure whose low byte is 0
  // still ends nonzero.
  if (result == 0) return 0;
  return (result & 0xff) != 0 ? (result & 0xff) : 1;
}
