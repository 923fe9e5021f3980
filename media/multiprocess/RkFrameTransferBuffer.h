// A shared-memory buffer in the role of carrying frame blocks between the
// host and a child. The writer packs a frame, writes the block and announces
// only the buffer's name and the block size; the reader maps that many bytes
// and builds a new frame from them. One block of a purpose is in flight at a
// time: the writer sends its message synchronously and writes the next block
// only after the reply, so nothing locks between the processes.
//
// Names are "RK_SHARED_MEMORY_" + a purpose word + unsigned decimal digits:
// the address of the owning object (and, for layer pictures, the layer id
// first). They only need to be unique among the live objects of one host and
// its children; a reader uses the name it received and never builds one. On
// the wire a name is a wide string; the mapping is its UTF-8 form.
#pragma once

#include <cstdint>
#include <string>

#include "media/multiprocess/RkSharedMemoryBuffer.h"

struct RkFrame;

class RkFrameTransferBuffer {
 public:
  enum class Purpose { kVideoFrame, kAudioFrame, kSnapshot };

  // "RK_SHARED_MEMORY_" + "VideoFrame_", "AideoFrame_" (sic: the peer
  // expects this spelling) or "GetSnapshot_" + the owner's number.
  static std::u16string Name(Purpose purpose, const void* owner);
  // "RK_SHARED_MEMORY_UpdateData_" + the layer id + the owner's number, with
  // no separator.
  static std::u16string LayerPictureName(uint32_t layer, const void* owner);
  // The owner's number: its address as an unsigned decimal number.
  static std::u16string Number(const void* owner);
  // What a writer passes as the owner of its names: the object's address with
  // this process's id in the high bits. Shared-memory names are machine-wide,
  // and an address alone repeats in another process (a deterministic
  // allocator hands out the same addresses), whose writer would then write
  // into this one's buffer. Readers use the name they receive, so only
  // uniqueness matters.
  static const void* ProcessScopedOwner(const void* object);

  RkFrameTransferBuffer(std::u16string name, RkSharedMemoryBuffer::mode mode) : buffer_(std::move(name), mode) {}

  // Writer: packs a picture (RkFrameBinary) or an audio frame
  // (RkAudioFrameBlock) and writes it. 0 and the block size, or the write's
  // error; a frame that cannot be packed is kRkErrorSharedMemoryArgument and
  // leaves the mapping untouched.
  int32_t WritePicture(const RkFrame* frame, uint32_t& blockSize);
  int32_t WriteAudio(const RkFrame* frame, uint32_t& blockSize);
  // Reader: maps `blockSize` bytes and builds a new frame (one reference, the
  // caller's); null when the size is not positive, the mapping cannot be
  // mapped or the block makes no frame.
  RkFrame* ReadPicture(int64_t blockSize);
  RkFrame* ReadAudio(int64_t blockSize);

  const std::u16string& Name() const { return buffer_.Name(); }

 private:
  RkSharedMemoryBuffer buffer_;
};
