/*
 * Collects window placements in a heap batch and applies them in order at the end. The batch has
 * one owner, the caller, until EndDeferWindowPos or a failed DeferWindowPos frees it, so callers
 * must carry on with the returned handle.
 */
#include "platform/window/DeferWindowPos.h"

#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowGeometry.h"

namespace platform::window {

struct DeferredPlacement {
  struct Entry {
    HWND window, insertAfter;
    int x, y, width, height;
    UINT flags;
  };
  std::vector<Entry> entries;
};

HDWP BeginDeferWindowPos(int expected) {
  auto* batch = new DeferredPlacement;
  // A negative count would become a huge size_t, so only positive hints reserve room.
  if (expected > 0) batch->entries.reserve(static_cast<size_t>(expected));
  return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  if (batch == nullptr) return nullptr;
  if (!IsWindow(window)) {
    delete batch;
    return nullptr;
  }
  batch->entries.push_back({window, insertAfter, x, y, width, height, flags});
  return batch;
}

bool EndDeferWindowPos(HDWP batch) {
  if (batch == nullptr) return false;
  bool all = true;
  // SetWindowPos stands left of the && so that it still runs after an earlier placement failed.
  for (const auto& e : batch->entries)
    all = SetWindowPos(e.window, e.insertAfter, e.x, e.y, e.width, e.height, e.flags) && all;
  delete batch;
  return all;
}

}  // namespace platform::window
