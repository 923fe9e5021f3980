/*
 * Reads the small text records that describe windows and decides whether a recorded window still
 * exists. A file name gives the id, a bounded read gives the class, title and owner pid, and the
 * record then counts only if that process lives and the socket named by the id is there.
 * windowStands chains these steps for one id, and failures come back as false rather than as
 * exceptions.
 */
#include "platform/window/WindowInfoFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/process/ProcessTable.h"
#include "platform/runtime/RuntimeDir.h"
#include "support/UniqueFd.h"

namespace platform::window {
namespace {

constexpr std::string_view kInfoSuffix = ".info";
// A class name and a title are short; a file beyond this is no record.
constexpr size_t kMaxInfoSize = 64 * 1024;

// The value of the first whole line "<key>=<value>\n"; false when there is none.
bool lineValue(std::string_view text, std::string_view key, std::string* value) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // a line still being written
    const std::string_view line = text.substr(start, end - start);
    // The '=' must follow the key at once, so "classes=x" does not match "class". An empty value
    // is accepted: "title=" has 6 characters against the key's 5.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      *value = std::string(line.substr(key.size() + 1));
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool parseDecimal(std::string_view text, uint64_t max, uint64_t* value) {
  // Refusing a leading zero gives each number one spelling, so "7.info" names window 7 and
  // "07.info" names none.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Parsing must use up the whole text: "12a" stops at the 'a' and is refused.
  if (error != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  *value = parsed;
  return true;
}

}  // namespace

WindowId windowIdOfInfoName(std::string_view fileName) {
  if (fileName.size() <= kInfoSuffix.size() || !fileName.ends_with(kInfoSuffix)) return 0;
  uint64_t id = 0;
  if (!parseDecimal(fileName.substr(0, fileName.size() - kInfoSuffix.size()), UINT32_MAX, &id)) return 0;
  return static_cast<WindowId>(id);
}

bool readWindowInfo(const std::string& path, WindowInfo* info) {
  // O_NOFOLLOW makes the open fail when the record's name is a symbolic link.
  support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxInfoSize) return false;
  }
  // Fields are collected in a local record, so the caller's info stays unchanged on failure.
  WindowInfo read;
  std::string pid;
  uint64_t pidValue = 0;
  if (!lineValue(text, "class", &read.className) || !lineValue(text, "title", &read.title) ||
      !lineValue(text, "pid", &pid) || !parseDecimal(pid, INT64_MAX, &pidValue))
    return false;
  read.pid = static_cast<int64_t>(pidValue);
  *info = std::move(read);
  return true;
}

bool windowRecordStands(const std::string& windowsDir, WindowId id, const WindowInfo& info) {
  if (!process::isProcessAlive(info.pid)) return false;
  struct stat st {};
  const std::string socket = windowsDir + "/" + std::to_string(id);
  return ::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool windowStands(WindowId id) {
  if (id == 0) return false;
  std::string dir;
  try {
    dir = runtime::kindDir("windows");
  } catch (const runtime::RuntimeError&) {
    return false;
  }
  WindowInfo info;
  return readWindowInfo(dir + "/" + std::to_string(id) + std::string(kInfoSuffix), &info) &&
         windowRecordStands(dir, id, info);
}

}  // namespace platform::window
