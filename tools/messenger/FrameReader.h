// The messenger's side of the player host's frame channel: the window's
// mapping "Lorvax_ShareMemory_<window>" (made before the player, 13,824,000
// bytes) and what the window does with the host's WM_USER notices. Codes 2,
// 0, 1, 3 announce rotation, width, height and pixel bytes; code 4 says where
// a frame was just written, and the reader copies it out at once, rows
// (3 x width + 3) & ~3 bytes apart, packed into "frames.bgr" (one frame after
// the other, 3 x width bytes a row); code 5 carries a time. Every notice is
// printed: "notice CODE VALUE", and a size whose frames cannot fit the
// mapping (the host drops them) is said in words.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/filemapping/FileMapping.h"

namespace messenger {

class FrameReader {
 public:
  static constexpr uint64_t kMappingBytes = 13'824'000;
  // The notice that closes the announcement of a size: width x height x 3.
  static constexpr uint32_t kPixelBytesNotice = 3;

  // Makes the mapping of `window` and writes the frames into `directory`
  // (made when missing). Null after printing why, when that fails.
  static std::unique_ptr<FrameReader> create(uint32_t window, const std::string& directory);

  // One notice of the window; any thread, in the order posted.
  void onNotice(uint32_t code, int64_t value);

  uint64_t framesRead() const;

  // Sets the mapping object's size, under the lock the reads take, so the
  // reader never touches a page the cut took away.
  bool resize(uint64_t bytes);

 private:
  FrameReader(std::unique_ptr<platform::filemapping::FileMapping> mapping, platform::filemapping::MappedView view,
              std::string directory, std::string name);
  // Says once per announced size when its frames cannot fit the mapping.
  // Under m_mutex.
  void sayWhenTooLarge();
  // The bytes a frame of the announced size takes in the mapping, rows
  // padded; 0 while no size is announced (a side of 0 or less), none for a
  // side too long for any mapping. Under m_mutex.
  std::optional<int64_t> frameBytes() const;

  std::unique_ptr<platform::filemapping::FileMapping> m_mapping;
  platform::filemapping::MappedView m_view;
  std::string m_directory;
  mutable std::mutex m_mutex;
  std::ofstream m_frames;
  int64_t m_width = 0;
  int64_t m_height = 0;
  uint64_t m_framesRead = 0;
  std::string m_name;
  uint64_t m_size = kMappingBytes;
  // The last size said to be too large for the mapping.
  int64_t m_tooLargeWidth = 0;
  int64_t m_tooLargeHeight = 0;
};

}  // namespace messenger
