#include "tools/messenger/FrameReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "support/UniqueFd.h"
#include "tools/messenger/MessengerServer.h"

namespace messenger {

namespace fm = platform::filemapping;

std::unique_ptr<FrameReader> FrameReader::create(uint32_t window, const std::string& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  const std::string name = "Lorvax_ShareMemory_" + std::to_string(static_cast<int32_t>(window));
  std::unique_ptr<fm::FileMapping> mapping;
  if (const int error = fm::FileMapping::create(name, kMappingBytes, mapping); error != 0) {
    say("messenger: cannot create the mapping " + name + ": error " + std::to_string(error));
    return nullptr;
  }
  fm::MappedView view = mapping->map(false, 0, kMappingBytes);
  if (!view) {
    say("messenger: cannot map " + name);
    return nullptr;
  }
  std::unique_ptr<FrameReader> reader(new FrameReader(std::move(mapping), std::move(view), directory, name));
  if (!reader->m_frames) {
    say("messenger: cannot write " + directory + "/frames.bgr");
    return nullptr;
  }
  return reader;
}

FrameReader::FrameReader(std::unique_ptr<fm::FileMapping> mapping, fm::MappedView view, std::string directory,
                         std::string name)
    : m_mapping(std::move(mapping)),
      m_view(std::move(view)),
      m_directory(std::move(directory)),
      m_frames(m_directory + "/frames.bgr", std::ios::binary | std::ios::trunc),
      m_name(std::move(name)) {}

void FrameReader::onNotice(uint32_t code, int64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  say("notice " + std::to_string(code) + " " + std::to_string(value));
  if (code == 0) m_width = value;
  if (code == 1) m_height = value;
  if (code == kPixelBytesNotice) sayWhenTooLarge();
  if (code != 4) return;
  // The host's word is checked like any outside input: a frame that would
  // lie outside the mapping is reported, not read.
  const std::optional<int64_t> bytes = frameBytes();
  // Bytes of the object still backed: the stand-in may have cut it.
  const auto usable = static_cast<int64_t>(std::min(kMappingBytes, m_size));
  if (!bytes || *bytes == 0 || value < 0 || *bytes > usable || value > usable - *bytes) {
    say("frame outside the mapping: offset " + std::to_string(value));
    return;
  }
  const int64_t stride = *bytes / m_height;
  const char* base = static_cast<const char*>(m_view.data()) + value;
  for (int64_t row = 0; row < m_height; ++row) m_frames.write(base + row * stride, 3 * m_width);
  m_frames.flush();
  ++m_framesRead;
}

void FrameReader::sayWhenTooLarge() {
  // The pixel bytes close the announcement of a size. The host drops every
  // frame that does not fit its mapping and says so only in its log: the
  // user of the demo learns it here, once per size.
  const std::optional<int64_t> bytes = frameBytes();
  const auto usable = static_cast<int64_t>(std::min(kMappingBytes, m_size));
  if (bytes && *bytes <= usable) return;
  if (m_width == m_tooLargeWidth && m_height == m_tooLargeHeight) return;
  m_tooLargeWidth = m_width;
  m_tooLargeHeight = m_height;
  say("messenger: frames of " + std::to_string(m_width) + "x" + std::to_string(m_height) + " take " +
      (bytes ? std::to_string(*bytes) : "far more") + " bytes, more than the frame mapping's " +
      std::to_string(usable) + ": the player host drops them (3 bytes a pixel, rows padded to 4 bytes)");
}

std::optional<int64_t> FrameReader::frameBytes() const {
  if (m_width <= 0 || m_height <= 0) return 0;
  // The host's numbers are bounded before any arithmetic on them: a side of
  // more pixels than the mapping has bytes never fits it, and within that
  // bound the product stays far inside 64 bits.
  constexpr auto kLongestSide = static_cast<int64_t>(kMappingBytes);
  if (m_width > kLongestSide || m_height > kLongestSide) return std::nullopt;
  return ((3 * m_width + 3) & ~int64_t{3}) * m_height;
}

bool FrameReader::resize(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string object;
  if (fm::FileMapping::objectName(m_name, object) != 0) return false;
  support::UniqueFd fd(::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (!fd || bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) {
    say("messenger: cannot set the frame mapping to " + std::to_string(bytes) + " bytes");
    return false;
  }
  m_size = bytes;
  say("messenger: frame mapping now " + std::to_string(bytes) + " bytes");
  return true;
}

uint64_t FrameReader::framesRead() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_framesRead;
}

}  // namespace messenger
