// The engine's memory: blocks of up to 640 bytes come from 14 size classes cut
// out of 16384-byte chunks, larger ones from the heap. Every block gets a
// memory id (0, 1, 2, ... in allocation order, never handed out twice) and a
// reference count, and can be found again by its id. JavaScript sees these
// blocks through ArrayBuffers, so the class sizes, the chunk size, the heap
// limit and the id numbering are part of what scripts observe.
//
// Every operation takes the allocator's mutex, `find` included: holders such
// as ArrayBuffer deleters may retain and release from other threads. A block
// goes back to its class's free list (or to the heap) only when its last
// reference is released, and it is then zero-filled again before its next
// owner gets it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "addons/scene/common/MemoryBlock.h"

namespace tarvo::engine {

inline constexpr uint32_t kMemoryBlockSizeTypesCount = 14;
// The block size of each class, by class index.
inline constexpr std::array<uint32_t, kMemoryBlockSizeTypesCount> kMemoryBlockSizes = {
    16, 32, 64, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640};
// Blocks larger than this come from the heap.
inline constexpr uint32_t kMaxClassBlockSize = 640;
// Each class refills from a chunk of this many bytes, cut into whole blocks.
inline constexpr uint32_t kMemoryChunkSize = 16384;

// The index of the smallest class whose blocks hold `size` bytes (1 to 640);
// kMemoryBlockSizeTypesCount for a size no class serves.
uint32_t memoryClassOf(uint32_t size);

class MemoryAllocator {
 public:
  MemoryAllocator();
  // Frees every chunk and every heap block still live: a holder must not
  // outlive the allocator.
  ~MemoryAllocator();
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // A zero-filled block of `size` bytes with one reference and the next
  // memory id. Size 0, or no memory to be had, gives the all-zero block and
  // uses no id.
  MemoryBlock allocate(uint32_t size);
  // Adds a reference to the live block that starts at `data`; false when no
  // live block starts there.
  bool retain(const void* data);
  // Drops one reference to the block that starts at `block.data` and frees
  // the block with its last one. The block is found by its address alone, so
  // a descriptor that views part of a block from its start (memory id 0)
  // releases that block, and the block's own id is forgotten with it. An
  // unknown address is ignored.
  void release(const MemoryBlock& block);
  // The live block with that memory id, or the all-zero block.
  MemoryBlock find(uint32_t memoryId) const;
  // Frees every chunk and empties the free lists. The class blocks that were
  // still live go with their chunks, so their entries are forgotten too (a
  // later release of them is ignored); heap blocks stay as they are.
  void reset();

  // How many chunks the classes hold now.
  size_t chunkCount() const;
  // How many blocks are live now (each counted once, whatever its references).
  size_t liveBlockCount() const;

 private:
  struct LiveBlock {
    uint32_t storedSize = 0;  // the class's block size, or the asked size of a heap block
    uint32_t references = 0;
    uint32_t memoryId = 0;
  };
  struct Chunk {
    uint32_t blockSize = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };

  uint8_t* takeClassBlock(uint32_t classIndex);
  void pushFree(uint32_t classIndex, uint8_t* block);

  mutable std::mutex mutex_;
  std::vector<Chunk> chunks_;
  std::array<uint8_t*, kMemoryBlockSizeTypesCount> freeLists_{};
  std::map<const void*, LiveBlock> byAddress_;
  std::map<uint32_t, MemoryBlock> byId_;
  uint32_t nextMemoryId_ = 0;
};

}  // namespace tarvo::engine
