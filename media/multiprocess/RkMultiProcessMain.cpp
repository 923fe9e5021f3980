#include "media/multiprocess/RkMultiProcessMain.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "media/multiprocess/IRkProcessService.h"
#include "media/multiprocess/RkProcessService.h"
#include "support/UniqueFd.h"

namespace {

// Writes the text and one zero byte to standard error, as the host's exit
// watcher reads it into its process-exit line; nothing when there is none.
void reportOnStandardError(const std::string& text) {
  std::string bytes = text;
  bytes.push_back('\0');
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

extern "C" int RkMutilProcessMain(int, char16_t**) {
  // The service's pipes need nothing set up here; what is checked is that
  // this process may open sockets at all.
  support::UniqueFd probe(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!probe) {
    char text[64];
    std::snprintf(text, sizeof text, "WSASocket failed: err = %d", errno);
    reportOnStandardError(text);
    return kRkErrorSocketsUnavailable;
  }
  probe.reset();
  // Run gives 1 after the host ended the conversation, else the channel's
  // set-up error or -1; only the normal end is success.
  const int result = IRkProcessService::GetInstance()->Run();
  if (result == kRkErrorHostNeverConnected) reportOnStandardError("the host never opened the way back: child ends");
  return result == 1 ? 0 : (result != 0 ? result : 11000001);
}
