/*
 * Carries frames through a named shared-memory buffer. The public write and read methods only
 * choose a block format; writeBlock and readBlock do the mapping, size checks and packing for both
 * kinds. The size a write reports must reach the reader, which passes it to the matching read.
 */
#include "media/multiprocess/RkFrameTransferBuffer.h"

#include <unistd.h>

#include <cstdint>

#include "media/multiprocess/RkAudioFrameBlock.h"
#include "media/multiprocess/RkFrameBinary.h"
#include "media/multiprocess/RkMultiProcessErrors.h"
#include "platform/filemapping/MappedView.h"

namespace {

constexpr char16_t kTransferPrefix[] = u"RK_SHARED_MEMORY_";

std::u16string decimal(uint64_t value) {
  // Remainders come lowest digit first, so each goes to the front: 407 yields 7, 0, 4. The body
  // runs once even for zero, giving "0".
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Packs straight into the mapping: one copy, no block of its own.
template <class Block>
int32_t writeBlock(RkSharedMemoryBuffer& buffer, const RkFrame* frame, uint32_t& blockSize) {
  blockSize = 0;
  const uint64_t size = Block::PackedSize(frame);
  // A size of 0 means the packer refused the frame. The upper bound protects the narrowing below,
  // where 4294967296 would become 0.
  if (size == 0 || size > UINT32_MAX) return kRkErrorSharedMemoryArgument;
  platform::filemapping::MappedView view;
  const int32_t result = buffer.MapForWrite(view, static_cast<int64_t>(size));
  if (result != 0) return result;
  Block::PackInto(frame, static_cast<unsigned char*>(view.data()));
  blockSize = static_cast<uint32_t>(size);
  return 0;
}

template <class Build>
RkFrame* readBlock(RkSharedMemoryBuffer& buffer, int64_t blockSize, Build build) {
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (blockSize <= 0) return nullptr;
  platform::filemapping::MappedView view;
  if (buffer.MapForRead(view, blockSize) != 0 || !view) return nullptr;
  // The view is local, so the built frame must not point into it.
  return build(view.data(), static_cast<size_t>(blockSize));
}

}  // namespace

std::u16string RkFrameTransferBuffer::Number(const void* owner) {
  return decimal(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner)));
}

const void* RkFrameTransferBuffer::ProcessScopedOwner(const void* object) {
  const auto process = static_cast<uintptr_t>(::getpid());
  // The result is only a number to print, never to dereference: process 0x1234 and object 0x5000
  // give 0x12340000005000.
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(object) ^ (process << 40));
}

std::u16string RkFrameTransferBuffer::Name(Purpose purpose, const void* owner) {
  const char16_t* word = purpose == Purpose::kVideoFrame   ? u"VideoFrame_"
                         : purpose == Purpose::kAudioFrame ? u"AideoFrame_"
                                                           : u"GetSnapshot_";
  return kTransferPrefix + std::u16string(word) + Number(owner);
}

std::u16string RkFrameTransferBuffer::LayerPictureName(uint32_t layer, const void* owner) {
  // Layer 3 with owner address 4096 ends in "UpdateData_34096".
  return kTransferPrefix + std::u16string(u"UpdateData_") + decimal(layer) + Number(owner);
}

int32_t RkFrameTransferBuffer::WritePicture(const RkFrame* frame, uint32_t& blockSize) {
  return writeBlock<RkFrameBinary>(buffer_, frame, blockSize);
}

int32_t RkFrameTransferBuffer::WriteAudio(const RkFrame* frame, uint32_t& blockSize) {
  return writeBlock<RkAudioFrameBlock>(buffer_, frame, blockSize);
}

RkFrame* RkFrameTransferBuffer::ReadPicture(int64_t blockSize) {
  return readBlock(buffer_, blockSize, RkFrameBinary::Unpack);
}

// This class does not record which kind it wrote, so the caller must pair this with WriteAudio.
RkFrame* RkFrameTransferBuffer::ReadAudio(int64_t blockSize) {
  return readBlock(buffer_, blockSize, RkAudioFrameBlock::Read);
}
