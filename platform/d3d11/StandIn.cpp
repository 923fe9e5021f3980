// The machine the stand-in pretends to be, injected failures and the records
// that swap chains leave for tests.
#include "platform/d3d11/StandIn.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/d3d11/Objects.h"

namespace platform::d3d11 {
namespace {

// State shared by the whole process. The mutex guards everything but anyFailure, which is atomic
// so that it can be read without locking. The std::less<> comparator lets failures be searched by
// string_view without building a string.
struct Controls {
  std::mutex mutex;
  MachineConfig machine = defaultMachine();
  std::map<std::string, std::pair<HRESULT, int>, std::less<>> failures;
  std::atomic<bool> anyFailure{false};
  std::map<HWND, PresentRecord> records;
};

// Built on first use, with initialisation the language makes thread-safe, so it does not depend on
// the order in which globals are constructed.
Controls& controls() {
  static Controls c;
  return c;
}

}  // namespace

MachineConfig defaultMachine() { return MachineConfig{}; }

void setMachine(MachineConfig machine) {
  std::lock_guard lock(controls().mutex);
  controls().machine = std::move(machine);
}

void resetMachine() { setMachine(defaultMachine()); }

// The two formats with the display bit are the ones swap chains accept. NV12 and P010 can be
// decoder output but are not blendable, the float formats serve vertex data only, and any other
// format gets 0.
UINT defaultFormatSupport(DXGI_FORMAT format) {
  constexpr UINT kColour = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE |
                           D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
                           D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
  switch (format) {
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R16G16_UNORM: return kColour;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM: return kColour | D3D11_FORMAT_SUPPORT_DISPLAY;
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_P010:
      return D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
             D3D11_FORMAT_SUPPORT_CPU_LOCKABLE | D3D11_FORMAT_SUPPORT_DECODER_OUTPUT;
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32_FLOAT: return D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
    default: return 0;
  }
}

// A second injection for the same call replaces the first rather than adding to its count.
void injectFailure(std::string_view call, HRESULT hr, int times) {
  std::lock_guard lock(controls().mutex);
  controls().failures[std::string(call)] = {hr, times};
  controls().anyFailure = true;
}

void clearInjectedFailures() {
  std::lock_guard lock(controls().mutex);
  controls().failures.clear();
  controls().anyFailure = false;
}

HRESULT takeInjectedFailure(std::string_view call) {
  // Spares calls the lock while nothing is injected. Relaxed order is enough because the flag is
  // only a hint and the map is read under the mutex.
  if (!controls().anyFailure.load(std::memory_order_relaxed)) return S_OK;
  std::lock_guard lock(controls().mutex);
  auto it = controls().failures.find(call);
  if (it == controls().failures.end()) return S_OK;
  const HRESULT hr = it->second.first;
  // The result was copied out first because erasing invalidates the iterator. With times = 2 the
  // first call leaves 1, the second reaches 0 and removes the entry, and the third gets S_OK.
  if (--it->second.second <= 0) controls().failures.erase(it);
  if (controls().failures.empty()) controls().anyFailure = false;
  return hr;
}

// Gives a copy, so the caller can read it after the lock is released while later presents change
// the record.
std::optional<PresentRecord> presentRecord(HWND window) {
  std::lock_guard lock(controls().mutex);
  auto it = controls().records.find(window);
  if (it == controls().records.end()) return std::nullopt;
  return it->second;
}

void clearPresentRecords() {
  std::lock_guard lock(controls().mutex);
  controls().records.clear();
}

namespace detail {

// Returned by value, so a later setMachine does not alter a list already handed out.
std::vector<AdapterConfig> machineAdapters() {
  std::lock_guard lock(controls().mutex);
  return controls().machine.adapters;
}

bool machineHasFactory2() {
  std::lock_guard lock(controls().mutex);
  return controls().machine.factory2;
}

// An adapter's entry replaces the default mask outright, so an entry of 0 turns a format off.
UINT DeviceCore::formatSupport(DXGI_FORMAT format) const {
  auto it = adapter.formatSupport.find(format);
  return it != adapter.formatSupport.end() ? it->second : defaultFormatSupport(format);
}

// Creates the window's record if there is none, otherwise keeps its present count and last buffer,
// so these carry over a resize or a new chain on the same window.
void recordSwapChain(HWND window, UINT bufferCount, DXGI_FORMAT format, UINT width, UINT height) {
  std::lock_guard lock(controls().mutex);
  PresentRecord& r = controls().records[window];
  r.bufferCount = bufferCount;
  r.format = format;
  r.width = width;
  r.height = height;
}

void recordColorSpace(HWND window, DXGI_COLOR_SPACE_TYPE colorSpace) {
  std::lock_guard lock(controls().mutex);
  controls().records[window].colorSpace = colorSpace;
}

void recordMetadata(HWND window, DXGI_HDR_METADATA_TYPE type, const uint8_t* bytes, size_t size) {
  std::lock_guard lock(controls().mutex);
  PresentRecord& r = controls().records[window];
  r.metadataType = type;
  // Replaces the earlier bytes; a null pointer with size 0 is an empty range and clears them.
  r.metadata.assign(bytes, bytes + size);
}

// Present calls this only after the window took the pixels, so failed presents are not counted. An
// empty vector, passed for B8G8R8A8, also drops the rows kept from an earlier format.
void recordPresent(HWND window, DXGI_FORMAT format, UINT width, UINT height, std::vector<uint8_t> pixels) {
  std::lock_guard lock(controls().mutex);
  PresentRecord& r = controls().records[window];
  ++r.presents;
  r.format = format;
  r.width = width;
  r.height = height;
  r.lastBuffer = std::move(pixels);
}

}  // namespace detail
}  // namespace platform::d3d11
