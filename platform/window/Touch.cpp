/*
 * Marks windows as touch windows and hands out stored frames of touch inputs. The mark and its
 * flags sit in the shared window state under that state's mutex, while the frames sit in a
 * separate map with a mutex of its own. storeTouchInputs files a frame under a new handle,
 * GetTouchInputInfo copies from it as often as asked, and the frame stays until
 * CloseTouchInputHandle erases it.
 */
#include "platform/window/Touch.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window/ClassWindowState.h"

namespace platform::window {
namespace {

struct TouchInputs {
  std::mutex mutex;
  std::map<uintptr_t, std::vector<TOUCHINPUT>> byHandle;
  // Starts at 1 so that a null handle names no frame.
  uintptr_t next = 1;
};

TouchInputs& inputs() {
  static TouchInputs* t = new TouchInputs;
  return *t;
}

}  // namespace

namespace detail {

HTOUCHINPUT storeTouchInputs(std::vector<TOUCHINPUT> frame) {
  TouchInputs& t = inputs();
  std::lock_guard lock(t.mutex);
  const uintptr_t handle = t.next++;
  t.byHandle.emplace(handle, std::move(frame));
  return reinterpret_cast<HTOUCHINPUT>(handle);
}

}  // namespace detail

bool RegisterTouchWindow(HWND window, UINT flags) {
  detail::State& s = detail::state();
  std::lock_guard lock(s.mutex);
  detail::ClassWindow* w = detail::find(s, window);
  if (!w) return false;
  w->touch = true;
  // Registering again is no error; it replaces the flags.
  w->touchFlags = flags;
  return true;
}

bool UnregisterTouchWindow(HWND window) {
  detail::State& s = detail::state();
  std::lock_guard lock(s.mutex);
  detail::ClassWindow* w = detail::find(s, window);
  // A window that is not registered gives false, so a second call in a row fails.
  if (!w || !w->touch) return false;
  w->touch = false;
  return true;
}

bool IsTouchWindow(HWND window, UINT* flags) {
  detail::State& s = detail::state();
  std::lock_guard lock(s.mutex);
  detail::ClassWindow* w = detail::find(s, window);
  if (!w || !w->touch) return false;
  if (flags) *flags = w->touchFlags;
  return true;
}

bool GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* out, int size) {
  // The size must match exactly, since the copy below writes whole TOUCHINPUT elements into the
  // caller's array.
  if (!out || size != static_cast<int>(sizeof(TOUCHINPUT))) return false;
  TouchInputs& t = inputs();
  std::lock_guard lock(t.mutex);
  auto it = t.byHandle.find(reinterpret_cast<uintptr_t>(input));
  if (it == t.byHandle.end()) return false;
  // Asking for more than the frame holds still succeeds: a count of 10 on a frame of 2 writes 2
  // elements and leaves the other 8 untouched.
  const size_t n = std::min<size_t>(count, it->second.size());
  std::copy_n(it->second.begin(), n, out);
  return true;
}

bool CloseTouchInputHandle(HTOUCHINPUT input) {
  TouchInputs& t = inputs();
  std::lock_guard lock(t.mutex);
  return t.byHandle.erase(reinterpret_cast<uintptr_t>(input)) > 0;
}

}  // namespace platform::window
