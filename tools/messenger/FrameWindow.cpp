/*
 * Makes a window whose WM_USER messages feed a FrameReader, and publishes its id and reader for
 * the rest of the program. withFrameWindow puts the id into script tokens, and resizeFrameMapping
 * reaches the reader; both find nothing to act on once the FrameWindow is destroyed.
 */
#include "tools/messenger/FrameWindow.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/window/Window.h"
#include "platform/window/WindowMessages.h"
#include "tools/messenger/MessengerServer.h"

namespace messenger {

namespace pw = platform::window;

namespace {

constexpr std::string_view kWindowWord = "WINDOW";
std::atomic<uint32_t> g_frameWindow{0};
std::mutex g_readerMutex;
std::shared_ptr<FrameReader> g_frameReader;

}  // namespace

std::unique_ptr<FrameWindow> FrameWindow::create(const std::string& size, const std::string& directory) {
  int width = 0, height = 0;
  char extra = 0;
  // The trailing %c detects leftovers: "640x480" converts 2 items, while "640x480p" converts 3 and
  // is refused.
  if (std::sscanf(size.c_str(), "%dx%d%c", &width, &height, &extra) != 2) {
    say("messenger: bad window size " + size);
    return nullptr;
  }
  pw::WindowId id = 0;
  try {
    id = pw::createWindow(width, height, "VantelFrameWindow", "frames");
  } catch (const pw::WindowError& e) {
    say(std::string("messenger: cannot make the frame window: ") + e.what());
    return nullptr;
  }
  // The mapping exists before the host is asked for a player.
  std::shared_ptr<FrameReader> reader = FrameReader::create(id, directory);
  // No FrameWindow owns the id yet, so it has to be destroyed by hand here.
  if (!reader) {
    pw::destroyWindow(id);
    return nullptr;
  }
  std::unique_ptr<FrameWindow> window(new FrameWindow(id, reader));
  // The handler keeps its own shared reference, so the reader lives at least as long as the
  // handler that calls it.
  pw::setWindowProc(id, [notices = reader](pw::WindowId, const pw::WindowMessage& message) -> int64_t {
    if (message.message == pw::WM_USER) notices->onNotice(static_cast<uint32_t>(message.wParam), message.lParam);
    return 0;
  });
  g_frameWindow = id;
  {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_frameReader = reader;
  }
  say("messenger: frame window " + std::to_string(id));
  return window;
}

FrameWindow::FrameWindow(uint32_t id, std::shared_ptr<FrameReader> reader) : m_id(id), m_reader(std::move(reader)) {}

// The globals are cleared first, so new lookups no longer find this window. The count is read
// last, after the message thread has ended, and m_reader still holds the reader then.
FrameWindow::~FrameWindow() {
  g_frameWindow = 0;
  {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_frameReader.reset();
  }
  // Ends the window's message thread before the reader it calls goes.
  pw::destroyWindow(m_id);
  say("messenger: frames read " + std::to_string(m_reader->framesRead()));
}

// The pointer is copied under the lock and used outside it: the copy keeps the reader alive even
// if the window is destroyed during the resize. Returns false when there is no window.
bool resizeFrameMapping(uint64_t bytes) {
  std::shared_ptr<FrameReader> reader;
  {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    reader = g_frameReader;
  }
  return reader && reader->resize(bytes);
}

// With window 42, "h:WINDOW" becomes "h:42"; only a token that matches in full is replaced.
// Without a window the tokens come back unchanged, and parseSteps would then refuse the word as a
// number, so this has to run before parsing.
std::vector<std::string> withFrameWindow(const std::vector<std::string>& tokens) {
  std::vector<std::string> out = tokens;
  const uint32_t window = g_frameWindow;
  for (auto& token : out)
    if (window != 0 && token.size() == 2 + kWindowWord.size() && (token[0] == 'h' || token[0] == 'i') &&
        token[1] == ':' && std::string_view(token).substr(2) == kWindowWord)
      token = token.substr(0, 2) + std::to_string(window);
  return out;
}

}  // namespace messenger
