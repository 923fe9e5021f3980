/*
 * Routes a message by who owns its target window: one made by CreateWindowExW gets it through
 * SendMessageW or PostMessageW, one of this process through its WindowMessageServer, and one of
 * another process as an encoded frame over a MessageOutbox. Posting and sending try these three
 * routes in that order. The outboxes are the state kept here, one per target window behind one
 * mutex, and posted and sent frames for a window go through the same one.
 */
#include "platform/window/WindowMessages.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/window/ClassWindowState.h"
#include "platform/window/LocalWindows.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/MessageFrame.h"
#include "platform/window/MessageOutbox.h"
#include "platform/window/WindowMessageServer.h"

namespace platform::window {
namespace {

// One connection per target window for the whole process.
struct Outboxes {
  std::mutex mutex;
  std::map<WindowId, std::shared_ptr<MessageOutbox>> byWindow;

  // The live outbox for the window, connecting when there is none (or the
  // last one lost its connection); null when the window cannot be reached.
  std::shared_ptr<MessageOutbox> get(WindowId id) {
    // Declared before the lock, so it is destroyed after the mutex is released: if this is the
    // last reference, the dead outbox is torn down without the map being locked.
    std::shared_ptr<MessageOutbox> stale;
    std::lock_guard lock(mutex);
    auto it = byWindow.find(id);
    if (it != byWindow.end()) {
      if (it->second->alive()) return it->second;
      stale = std::move(it->second);
      byWindow.erase(it);
    }
    // Connecting under the mutex keeps two threads from opening two connections to the same
    // window. A failure is not stored, so the next call tries again.
    std::shared_ptr<MessageOutbox> fresh = MessageOutbox::connect(id);
    if (fresh) byWindow.emplace(id, fresh);
    return fresh;
  }
};

Outboxes& outboxes() {
  static Outboxes o;
  return o;
}

WindowMessage plainMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowMessage m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return m;
}

// Windows made by CreateWindowExW take their messages on their owner thread.
int64_t sendToClassWindow(WindowId id, const WindowMessage& message) {
  if (message.message != WM_COPYDATA)
    return SendMessageW(id, message.message, static_cast<WPARAM>(message.wParam), static_cast<LPARAM>(message.lParam));
  // Only sendCopyData leads here. SendMessageW returns once the message is handled, so the
  // structure can live on this stack and point straight into the bytes of `message`.
  COPYDATASTRUCT data;
  data.dwData = message.copyDataTag;
  data.cbData = static_cast<DWORD>(message.copyData.size());
  data.lpData = message.copyData.data();
  return SendMessageW(id, WM_COPYDATA, static_cast<WPARAM>(message.wParam), reinterpret_cast<LPARAM>(&data));
}

bool deliverSent(WindowId id, WindowMessage message, int64_t* result) {
  if (id == 0 || id == kDesktopWindow) return false;
  if (detail::isClassWindow(id)) {  // its owner thread handles it
    *result = sendToClassWindow(id, message);
    return true;
  }
  if (auto local = localMessageServer(id)) {
    *result = local->send(std::move(message));
    return true;
  }
  std::shared_ptr<MessageOutbox> outbox = outboxes().get(id);
  return outbox && outbox->send(encodeMessageFrame(FrameKind::Send, message), result);
}

}  // namespace

bool setWindowProc(WindowId id, WindowProc proc) {
  std::shared_ptr<WindowMessageServer> local = localMessageServer(id);
  if (!local) return false;
  local->setProc(std::move(proc));
  return true;
}

bool PostMessage(WindowId id, uint32_t message, uint64_t wParam, int64_t lParam) {
  // A posted WM_COPYDATA would carry a pointer that means nothing to the owner.
  if (id == 0 || id == kDesktopWindow || message == WM_COPYDATA) return false;
  if (detail::isClassWindow(id))
    return PostMessageW(id, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  if (auto local = localMessageServer(id)) return local->post(plainMessage(message, wParam, lParam));
  std::shared_ptr<MessageOutbox> outbox = outboxes().get(id);
  return outbox && outbox->post(encodeMessageFrame(FrameKind::Post, plainMessage(message, wParam, lParam)));
}

int64_t SendMessage(WindowId id, uint32_t message, uint64_t wParam, int64_t lParam) {
  // Refused with 0, which a caller cannot tell from a procedure that answered 0; sendCopyData
  // reports the two apart.
  if (message == WM_COPYDATA) return 0;
  int64_t result = 0;
  return deliverSent(id, plainMessage(message, wParam, lParam), &result) ? result : 0;
}

bool sendCopyData(WindowId id, uint64_t wParam, uint64_t tag, const std::string& data, int64_t* result) {
  // The size limit is checked before a route is chosen, so it holds for windows of this process
  // too.
  if (!result || data.size() > kMaxFrameRest - 64) return false;
  WindowMessage m;
  m.message = WM_COPYDATA;
  m.wParam = wParam;
  m.copyDataTag = tag;
  m.copyData = data;
  return deliverSent(id, std::move(m), result);
}

}  // namespace platform::window
