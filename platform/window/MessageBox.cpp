/*
 * Keeps the message box calls in one process-wide list, whose mutex is also held during the write
 * to standard error, so that lines and records come in the same order.
 */
#include "platform/window/MessageBox.h"

#include <cstdio>
#include <mutex>

#include "support/TextConv.h"

namespace platform::window {

namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<MessageBoxCall> calls;
};

// Built on first use, so it is ready even for a box shown while other static objects are still
// being initialised.
Recorded& recorded() {
  static Recorded r;
  return r;
}

std::string quoted(const std::u16string& text) {
  std::string out;
  for (char c : support::utf16ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

int MessageBoxW(WindowId owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  MessageBoxCall call{owner, text ? text : u"", caption ? caption : u"", type};
  const std::string line = "messagebox caption=\"" + quoted(call.caption) + "\" text=\"" + quoted(call.text) + "\"\n";
  Recorded& r = recorded();
  std::lock_guard lock(r.mutex);
  std::fputs(line.c_str(), stderr);
  r.calls.push_back(std::move(call));
  return IDOK;
}

// The list is copied while the lock is held, so the caller's copy does not change when more boxes
// come.
std::vector<MessageBoxCall> recordedMessageBoxes() {
  std::lock_guard lock(recorded().mutex);
  return recorded().calls;
}

void clearRecordedMessageBoxes() {
  std::lock_guard lock(recorded().mutex);
  recorded().calls.clear();
}

}  // namespace platform::window
