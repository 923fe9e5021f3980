// One named shared-memory block that crosses between the host and a child:
// the writer's side copies each block to the start of the mapping, the
// reader's side maps it read-only. The name and the size of a block travel in
// the message that announces it; the users choose the names.
//
// The writer owns the object. It is made at the size of the first block and
// kept while blocks fit; a larger block makes a fresh object of that size
// under the same name (a peer still holding the old one keeps it until it
// opens the name again). The reader never creates: it opens the name, and
// opens it again when the object it has is smaller than the announced block
// or is no longer the one under the name. Blocks of 4 GiB or more are refused.
//
// Copies share one mapping; the object's name goes when the writer's last
// copy is dropped. One thread at a time uses a buffer; nothing locks between
// the processes: a block stays intact until the writer's next write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/filemapping/MappedView.h"

namespace platform::filemapping {
class FileMapping;
}  // namespace platform::filemapping

class RkSharedMemoryBuffer {
 public:
  enum mode : int32_t { MODE_UNSET = 0, MODE_WRITER = 1, MODE_READER = 2 };

  RkSharedMemoryBuffer() = default;
  RkSharedMemoryBuffer(std::u16string name, mode bufferMode) : name_(std::move(name)), mode_(bufferMode) {}

  // Makes sure a mapping of at least `size` bytes exists (the writer creates,
  // the reader opens). 0, kRkErrorSharedMemoryArgument (mode unset, a size of
  // 0 or less, or 4 GiB or more) or kRkErrorSharedMemoryCreate.
  int32_t ReCreate(int64_t size);
  // Writer only: copies `length` bytes to the start of the mapping. 0,
  // kRkErrorSharedMemoryArgument, kRkErrorSharedMemoryCreate or
  // kRkErrorSharedMemoryMapView.
  int32_t WriteData(const void* data, int64_t length);
  // Writer only: makes sure the mapping holds `size` bytes (as WriteData
  // does) and maps them writable into `view`, for a caller that fills the
  // block in place. The result of ReCreate, or kRkErrorSharedMemoryMapView.
  int32_t MapForWrite(platform::filemapping::MappedView& view, int64_t size);
  // Reader only: maps the first `size` bytes read-only into `view`. The
  // result is that of ReCreate; a view that cannot be had (the object is
  // smaller, say) is reported only by an empty `view`.
  int32_t MapForRead(platform::filemapping::MappedView& view, int64_t size);

  const std::u16string& Name() const { return name_; }
  mode Mode() const { return mode_; }
  // The size of the mapping held now (0 when none).
  int64_t CurrentSize() const { return currentSize_; }

 private:
  std::shared_ptr<platform::filemapping::FileMapping> mapping_;
  int64_t currentSize_ = 0;
  std::u16string name_;
  mode mode_ = MODE_UNSET;
};
