/*
 * Creates this process's windows and routes drawing, geometry and message-server lookups to them.
 * A window begins as a shared-memory surface whose name claims its id, gains an info record and a
 * message server, and only then enters the registry. The other calls find it there by id and work
 * under the registry's one mutex, so a window cannot vanish halfway through a present or a read.
 * The desktop window has no registry entry and is answered from constants. Only IsWindow looks
 * beyond the registry, at surfaces of other processes.
 */
#include "platform/window/Window.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "platform/runtime/RuntimeDir.h"
#include "platform/window/LocalWindows.h"
#include "platform/window/WindowMessageServer.h"
#include "platform/window/WindowSurface.h"

namespace platform::window {
namespace {

constexpr int32_t kMaxSide = 16384;

struct WindowState {
  WindowSurface surface;
  std::string infoPath;
  int32_t left = 0;  // position on the desktop
  int32_t top = 0;
  // Shared, because localMessageServer hands it out: a caller still using the server keeps it
  // alive after destroyWindow has dropped the window.
  std::shared_ptr<WindowMessageServer> messages;
};

struct Registry {
  std::mutex mutex;
  std::map<WindowId, std::unique_ptr<WindowState>> windows;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool validSize(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

// The user id keeps the names of different users apart, and any process of the same user can work
// out the name from the window id alone.
std::string surfaceName(WindowId id) {
  return "/vantel." + std::to_string(::getuid()) + ".surface." + std::to_string(id);
}

WindowId createWindow(int32_t width, int32_t height, std::string_view className, std::string_view title) {
  if (!validSize(width, height))
    throw WindowError("window size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
  auto state = std::make_unique<WindowState>();
  std::random_device seed;
  std::mt19937 random(seed());
  WindowId id = 0;
  // The surface name is the claim on the id: whoever creates it exclusively owns it.
  for (int attempt = 0; attempt < 64 && id == 0; ++attempt) {
    // Below 2^31: the handle reads the same as a signed 32-bit number (mapping
    // names the callers make from it) and as the unsigned id (socket path).
    const WindowId candidate = static_cast<WindowId>(random()) & 0x7fffffffu;
    // 0 is the loop's sign that no id was found yet, and the desktop id is reserved. A skipped
    // candidate still uses up one of the 64 attempts.
    if (candidate <= 1 || candidate == kDesktopWindow) continue;  // 1 is HWND_BOTTOM
    // A failure with EEXIST means that another window holds this id, so the next candidate is
    // tried; any other error would repeat and ends the creation. errno has to be read before
    // another call can change it.
    if (state->surface.create(surfaceName(candidate), static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
      id = candidate;
    } else if (errno != EEXIST) {
      throw WindowError("cannot create the window surface: " + std::string(std::strerror(errno)));
    } else {
      // The next attempt starts from a fresh surface object, not the one whose creation failed.
      state = std::make_unique<WindowState>();
    }
  }
  if (id == 0) throw WindowError("no free window id");
  // Who owns the window, for tools that look windows up by class or title.
  try {
    state->infoPath = runtime::filePath("windows", std::to_string(id) + ".info");
    std::ofstream info(state->infoPath, std::ios::trunc);
    info << "class=" << className << "\ntitle=" << title << "\npid=" << ::getpid() << "\n";
  } catch (const runtime::RuntimeError&) {
    state->infoPath.clear();  // drawing does not need the record
  }
  // Other processes reach the window through its socket; without one (an
  // unusable runtime folder) only this process can send it messages.
  std::string socketPath;
  try {
    socketPath = runtime::socketPath("windows", std::to_string(id));
  } catch (const runtime::RuntimeError&) {
  }
  // The server is in place before the window is registered, so whoever finds the window in the
  // registry finds its server too. An empty path stands for a window without a socket.
  state->messages = std::make_shared<WindowMessageServer>(id, socketPath);
  std::lock_guard lock(registry().mutex);
  registry().windows.emplace(id, std::move(state));
  return id;
}

bool destroyWindow(WindowId id) {
  std::unique_ptr<WindowState> state;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().windows.find(id);
    if (it == registry().windows.end()) return false;
    // Ownership moves out under the lock, but the surface and the server reference are released
    // after it ends; their teardown thus does not run with the registry mutex held.
    state = std::move(it->second);
    registry().windows.erase(it);
  }
  if (!state->infoPath.empty()) std::remove(state->infoPath.c_str());
  return true;
}

// Null for an unknown id and for a window of another process, which has no entry in this registry.
std::shared_ptr<WindowMessageServer> localMessageServer(WindowId id) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  return it == registry().windows.end() ? nullptr : it->second->messages;
}

// True says that the window was found; the lock stays held for the copy, so a resize cannot change
// the surface meanwhile.
bool readSurfacePixels(WindowId id, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out, int32_t stride) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  it->second->surface.read(x, y, width, height, out, stride);
  return true;
}

WindowId GetDesktopWindow() { return kDesktopWindow; }

bool IsWindow(WindowId id) {
  if (id == 0) return false;
  // The desktop window has neither a registry entry nor a surface, so both lookups below would
  // miss it.
  if (id == kDesktopWindow) return true;
  {
    std::lock_guard lock(registry().mutex);
    if (registry().windows.count(id)) return true;
  }
  // Opened without O_CREAT, so asking about an unknown id does not create its surface.
  const int fd = ::shm_open(surfaceName(id).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Answers for the desktop and this process's windows only; a window of another process gives false
// here even where IsWindow gives true.
bool GetClientRect(WindowId id, Rect* rect) {
  if (!rect) return false;
  if (id == kDesktopWindow) {
    *rect = Rect{0, 0, kDesktopWidth, kDesktopHeight};
    return true;
  }
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  *rect = Rect{0, 0, static_cast<int32_t>(it->second->surface.width()), static_cast<int32_t>(it->second->surface.height())};
  return true;
}

bool GetWindowRect(WindowId id, Rect* rect) {
  if (!rect) return false;
  if (id == kDesktopWindow) {
    *rect = Rect{0, 0, kDesktopWidth, kDesktopHeight};
    return true;
  }
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  // The size comes from the surface and the position from moveWindow: a 640x480 window moved to
  // (100, 50) gives {100, 50, 740, 530}.
  const WindowState& state = *it->second;
  *rect = Rect{state.left, state.top, state.left + static_cast<int32_t>(state.surface.width()),
               state.top + static_cast<int32_t>(state.surface.height())};
  return true;
}

// Only the stored position changes; the surface is not touched.
bool moveWindow(WindowId id, int32_t left, int32_t top) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  it->second->left = left;
  it->second->top = top;
  return true;
}

bool resizeWindow(WindowId id, int32_t width, int32_t height) {
  if (!validSize(width, height)) return false;
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  return it->second->surface.resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

bool presentToWindow(WindowId id, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
  // BGRA takes four bytes a pixel, so a picture 100 wide needs a stride of at least 400. This also
  // refuses the negative strides of bottom-up pictures.
  if (!pixels || width < 1 || height < 1 || stride < width * 4) return false;
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  it->second->surface.present(pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              static_cast<uint32_t>(stride));
  return true;
}

bool presentToWindowWith(WindowId id, int32_t width, int32_t height,
                         const std::function<void(uint8_t* pixels, size_t stride)>& write) {
  // The picture's own size must be within the window limits here, while presentToWindow sets no
  // upper limit.
  if (!validSize(width, height) || !write) return false;
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  // The registry mutex is not recursive, so a write callback that called back into these functions
  // would block on its own thread.
  it->second->surface.presentWith(static_cast<uint32_t>(width), static_cast<uint32_t>(height), write);
  return true;
}

bool blitToWindow(WindowId id, int32_t x, int32_t y, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride) {
  if (!pixels || width < 1 || height < 1 || stride < width * 4) return false;
  std::lock_guard lock(registry().mutex);
  auto it = registry().windows.find(id);
  if (it == registry().windows.end()) return false;
  // The position is passed on unchecked and may be negative; the surface does the clipping.
  it->second->surface.blit(x, y, pixels, width, height, stride);
  return true;
}

}  // namespace platform::window
