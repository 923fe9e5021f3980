#include "platform/debugout/DebugOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/TextConv.h"
#include "support/UniqueFd.h"

namespace platform::debugout {

namespace {

// Writes all of `text` with as few writes as the kernel allows: one for a
// regular file opened for appending and for a pipe up to its atomic size.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere else to report it
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void emit(std::string_view text) {
  if (text.empty()) return;
  // The variable is read on every call so that a test (or a user) can aim
  // the output at a file at any time; a file that cannot be opened falls
  // back to standard error rather than losing the line.
  const char* path = std::getenv(kDebugLogVariable);
  if (path && *path) {
    support::UniqueFd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd) {
      writeAll(fd.get(), text);
      return;
    }
  }
  writeAll(STDERR_FILENO, text);
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text) emit(text);
}

void OutputDebugStringW(const char16_t* text) {
  if (!text) return;
  emit(support::utf16ToUtf8(std::u16string_view(text, support::u16len(text))));
}

}  // namespace platform::debugout
