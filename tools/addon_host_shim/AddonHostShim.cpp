// The viewer's exports as a test shim: every call becomes one JSON line,
// written with one write() so that lines of several threads never mix.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::string quoted(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// Forwarding mode: with ADDON_SHIM_FORWARD_FD set to an inherited socket,
// each line goes there (in call order, one write each) for a host that calls
// the viewer's real exports; otherwise lines go to the file.
int forwardFd() {
  static const int fd = [] {
    const char* text = std::getenv("ADDON_SHIM_FORWARD_FD");
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 0 && value < 65536) ? static_cast<int>(value) : -1;
  }();
  return fd;
}

void record(const std::string& line) {
  if (const int fd = forwardFd(); fd >= 0) {
    static std::mutex order;
    const std::string text = line + "\n";
    std::lock_guard<std::mutex> guard(order);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
    return;
  }
  const char* path = std::getenv("ADDON_SHIM_LOG");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void LogCallback(const char* tag, const char* text) {
  record("{\"fn\":\"LogCallback\",\"tag\":" + quoted(tag) + ",\"text\":" + quoted(text) + "}");
}

__attribute__((visibility("default"))) void IDKeyReportCallback(const char* tag, int32_t id, int32_t key,
                                                                int32_t value) {
  record("{\"fn\":\"IDKeyReportCallback\",\"tag\":" + quoted(tag) + ",\"id\":" + std::to_string(id) +
         ",\"key\":" + std::to_string(key) + ",\"value\":" + std::to_string(value) + "}");
}

__attribute__((visibility("default"))) void KVReportCallback(const char* tag, int32_t key, const char* text) {
  record("{\"fn\":\"KVReportCallback\",\"tag\":" + quoted(tag) + ",\"key\":" + std::to_string(key) +
         ",\"text\":" + quoted(text) + "}");
}

__attribute__((visibility("default"))) void OpenFileRespCallback(const char* tag, int32_t result, int32_t flag) {
  record("{\"fn\":\"OpenFileRespCallback\",\"tag\":" + quoted(tag) + ",\"result\":" + std::to_string(result) +
         ",\"flag\":" + std::to_string(flag) + "}");
}

}  // extern "C"
