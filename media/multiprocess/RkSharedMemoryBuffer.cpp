/*
 * Every access goes through ReCreate, which keeps the current mapping or replaces it by name and
 * records its size. MapForWrite and MapForRead then turn that mapping into a view, and WriteData
 * is a copy into the view MapForWrite gives. The mode decides the direction: a writer creates
 * objects and a reader only opens them, so each side's calls refuse the other's mode.
 */
#include "media/multiprocess/RkSharedMemoryBuffer.h"

#include <cstring>
#include <optional>

#include "media/multiprocess/RkMultiProcessErrors.h"
#include "media/multiprocess/RkMultiProcessLog.h"
#include "platform/filemapping/FileMapping.h"
#include "platform/filemapping/FileMappingErrors.h"
#include "support/TextConv.h"

namespace {

constexpr const char* kBufferTag = "RkSharedMemoryBuffer";
// The wire and the mapping sizes are 32-bit: larger blocks are refused rather
// than cut.
constexpr int64_t kMaxBlockSize = int64_t{1} << 32;

// The largest size accepted is 4294967295, the last that fits in 32 bits.
bool validSize(int64_t size) { return size > 0 && size < kMaxBlockSize; }

}  // namespace

int32_t RkSharedMemoryBuffer::ReCreate(int64_t size) {
  if ((mode_ != MODE_WRITER && mode_ != MODE_READER) || !validSize(size)) return kRkErrorSharedMemoryArgument;
  // Size alone does not show a reader that its object is current. If the writer grows from 100 to
  // 200 bytes and then sends 80, a reader still holding the 100-byte object would pass the size
  // test but read old data; stillNamed makes it open the name again.
  if (mapping_ && size <= currentSize_ && (mode_ == MODE_WRITER || mapping_->stillNamed())) return 0;
  // Dropped before the attempt, so a failure leaves no mapping and size 0, and the next call
  // starts afresh.
  mapping_.reset();
  currentSize_ = 0;
  const std::optional<std::string> name = support::utf16ToUtf8Strict(name_);
  std::unique_ptr<platform::filemapping::FileMapping> mapping;
  // Stays in place when the name does not convert, so that case takes the same failure path below.
  int error = platform::filemapping::kErrorInvalidName;
  if (name) {
    error = mode_ == MODE_WRITER
                ? platform::filemapping::FileMapping::create(*name, static_cast<uint64_t>(size), mapping)
                : platform::filemapping::FileMapping::open(*name, false, mapping);
  }
  if (error != 0) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kBufferTag, "create file mapping failed (%d)", error);
    return kRkErrorSharedMemoryCreate;
  }
  // A writer's object has the size it asked for; a reader's has what its
  // writer made, which may still be less than this block.
  currentSize_ = mode_ == MODE_WRITER ? size : static_cast<int64_t>(mapping->size());
  mapping_ = std::move(mapping);
  return 0;
}

int32_t RkSharedMemoryBuffer::WriteData(const void* data, int64_t length) {
  if (data == nullptr) return kRkErrorSharedMemoryArgument;
  platform::filemapping::MappedView view;
  const int32_t result = MapForWrite(view, length);
  // A length of 0 or less has already been refused by MapForWrite, so the cast cannot wrap.
  if (result == 0) std::memcpy(view.data(), data, static_cast<size_t>(length));
  return result;
}

int32_t RkSharedMemoryBuffer::MapForWrite(platform::filemapping::MappedView& view, int64_t size) {
  view = platform::filemapping::MappedView();
  if (size <= 0 || mode_ != MODE_WRITER) return kRkErrorSharedMemoryArgument;
  if (int32_t error = ReCreate(size); error != 0) return error;
  // Maps the whole object, so the view can be longer than the size asked for.
  view = mapping_->map(true, 0, static_cast<uint64_t>(currentSize_));
  if (!view) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kBufferTag, "map view of file failed");
    return kRkErrorSharedMemoryMapView;
  }
  return 0;
}

int32_t RkSharedMemoryBuffer::MapForRead(platform::filemapping::MappedView& view, int64_t size) {
  view = platform::filemapping::MappedView();
  if (size <= 0 || mode_ != MODE_READER) return kRkErrorSharedMemoryArgument;
  if (int32_t error = ReCreate(size); error != 0) return error;
  view = mapping_->map(false, 0, static_cast<uint64_t>(size));
  return 0;
}
