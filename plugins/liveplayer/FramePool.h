// The video renderer's picture copies: at most ten per instance. A frame is
// in use from acquire to release; the library's threads acquire, the main
// thread releases once it has drawn. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "plugins/liveplayer/VideoFrameBuffer.h"

namespace liveplayer {

class FramePool {
 public:
  static constexpr size_t kLimit = 10;

  // The free frame with the lowest address, or a new one while fewer than
  // ten exist; null when all ten are in use (the picture is dropped).
  VideoFrameBuffer* acquire();
  // Back into the free set; a frame this pool did not make is ignored.
  void release(VideoFrameBuffer* frame);
  size_t made() const;
  size_t inUse() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<VideoFrameBuffer>> all_;
  std::set<VideoFrameBuffer*> free_;
};

}  // namespace liveplayer
