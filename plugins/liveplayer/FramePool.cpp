/*
 * Lends picture buffers from a set of free ones and makes another only when that set is empty,
 * with every method under the same mutex.
 */
#include "plugins/liveplayer/FramePool.h"

#include <algorithm>

namespace liveplayer {

VideoFrameBuffer* FramePool::acquire() {
  std::lock_guard lock(mutex_);
  if (!free_.empty()) {
    VideoFrameBuffer* frame = *free_.begin();
    free_.erase(free_.begin());
    return frame;
  }
  if (all_.size() >= kLimit) return nullptr;
  all_.push_back(std::make_unique<VideoFrameBuffer>());
  return all_.back().get();
}

void FramePool::release(VideoFrameBuffer* frame) {
  std::lock_guard lock(mutex_);
  // Pointers are compared, not followed, so null matches nothing; releasing an already free frame
  // changes nothing.
  const bool ours = std::any_of(all_.begin(), all_.end(), [&](const auto& made) { return made.get() == frame; });
  if (ours) free_.insert(frame);
}

size_t FramePool::made() const {
  std::lock_guard lock(mutex_);
  return all_.size();
}

size_t FramePool::inUse() const {
  std::lock_guard lock(mutex_);
  return all_.size() - free_.size();
}

}  // namespace liveplayer
