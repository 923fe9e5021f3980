#include "addons/scene/common/MemoryAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvo::engine {
namespace {

// The chunk table grows by this many entries at a time.
constexpr size_t kChunkTableStep = 128;

// For each size from 1 to 640, the smallest class that holds it; built once,
// at compile time, so no allocator has to build it first.
constexpr std::array<uint8_t, kMaxClassBlockSize + 1> makeClassTable() {
  std::array<uint8_t, kMaxClassBlockSize + 1> table{};
  uint32_t index = 0;
  for (uint32_t size = 1; size <= kMaxClassBlockSize; ++size) {
    while (kMemoryBlockSizes[index] < size) ++index;
    table[size] = static_cast<uint8_t>(index);
  }
  return table;
}
constexpr std::array<uint8_t, kMaxClassBlockSize + 1> kClassOfSize = makeClassTable();
static_assert(kClassOfSize[16] == 0 && kClassOfSize[17] == 1 && kClassOfSize[kMaxClassBlockSize] == 13);
static_assert(kMemoryBlockSizes[kMemoryBlockSizeTypesCount - 1] == kMaxClassBlockSize);

// A free block keeps the address of the next free block of its class in its
// first bytes (a whole pointer; the smallest class has room for it).
static_assert(sizeof(uint8_t*) <= kMemoryBlockSizes[0]);

uint8_t* nextFree(const uint8_t* block) {
  uint8_t* next = nullptr;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void setNextFree(uint8_t* block, uint8_t* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

uint32_t memoryClassOf(uint32_t size) {
  return size == 0 || size > kMaxClassBlockSize ? kMemoryBlockSizeTypesCount : kClassOfSize[size];
}

MemoryAllocator::MemoryAllocator() { chunks_.reserve(kChunkTableStep); }

MemoryAllocator::~MemoryAllocator() {
  // Chunks free themselves; heap blocks are freed here so that nothing leaks
  // when an engine goes away with blocks still referenced.
  for (const auto& [address, live] : byAddress_) {
    if (live.storedSize > kMaxClassBlockSize) std::free(const_cast<void*>(address));
  }
}

uint8_t* MemoryAllocator::takeClassBlock(uint32_t classIndex) {
  if (freeLists_[classIndex] == nullptr) {
    const uint32_t blockSize = kMemoryBlockSizes[classIndex];
    try {
      if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.capacity() + kChunkTableStep);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kMemoryChunkSize]);
    if (!bytes) return nullptr;
    // Linked in address order, so a fresh chunk hands its blocks out from its start.
    const uint32_t count = kMemoryChunkSize / blockSize;
    uint8_t* first = bytes.get();
    for (uint32_t i = 0; i < count; ++i) {
      setNextFree(first + i * blockSize, i + 1 < count ? first + (i + 1) * blockSize : nullptr);
    }
    chunks_.push_back(Chunk{blockSize, std::move(bytes)});
    freeLists_[classIndex] = first;
  }
  uint8_t* block = freeLists_[classIndex];
  freeLists_[classIndex] = nextFree(block);
  return block;
}

void MemoryAllocator::pushFree(uint32_t classIndex, uint8_t* block) {
  setNextFree(block, freeLists_[classIndex]);
  freeLists_[classIndex] = block;
}

MemoryBlock MemoryAllocator::allocate(uint32_t size) {
  if (size == 0) return {};
  std::lock_guard lock(mutex_);
  uint8_t* data = nullptr;
  uint32_t storedSize = size;
  if (size <= kMaxClassBlockSize) {
    const uint32_t classIndex = memoryClassOf(size);
    data = takeClassBlock(classIndex);
    storedSize = kMemoryBlockSizes[classIndex];
  } else {
    data = static_cast<uint8_t*>(std::malloc(size));
  }
  if (data == nullptr) return {};
  const MemoryBlock block{size, nextMemoryId_, data};
  try {
    byAddress_[data] = LiveBlock{storedSize, 1, block.memoryId};
    byId_[block.memoryId] = block;
  } catch (const std::bad_alloc&) {
    // No room to record it: the block goes back and no id is used.
    byAddress_.erase(data);
    if (storedSize <= kMaxClassBlockSize) {
      pushFree(memoryClassOf(storedSize), data);
    } else {
      std::free(data);
    }
    return {};
  }
  ++nextMemoryId_;
  // Only the asked bytes are cleared, not the rest of a class block.
  std::memset(data, 0, size);
  return block;
}

bool MemoryAllocator::retain(const void* data) {
  std::lock_guard lock(mutex_);
  const auto it = byAddress_.find(data);
  if (it == byAddress_.end()) return false;
  ++it->second.references;
  return true;
}

void MemoryAllocator::release(const MemoryBlock& block) {
  if (block.data == nullptr) return;
  std::lock_guard lock(mutex_);
  const auto it = byAddress_.find(block.data);
  if (it == byAddress_.end()) return;
  if (--it->second.references > 0) return;
  const LiveBlock live = it->second;
  byAddress_.erase(it);
  // The block's own id, which a descriptor that views part of it may not carry.
  const auto byId = byId_.find(live.memoryId);
  if (byId != byId_.end() && byId->second.data == block.data) byId_.erase(byId);
  uint8_t* data = static_cast<uint8_t*>(block.data);
  if (live.storedSize <= kMaxClassBlockSize) {
    pushFree(memoryClassOf(live.storedSize), data);
  } else {
    std::free(data);
  }
}

MemoryBlock MemoryAllocator::find(uint32_t memoryId) const {
  std::lock_guard lock(mutex_);
  const auto it = byId_.find(memoryId);
  return it == byId_.end() ? MemoryBlock{} : it->second;
}

void MemoryAllocator::reset() {
  std::lock_guard lock(mutex_);
  for (auto it = byAddress_.begin(); it != byAddress_.end();) {
    if (it->second.storedSize <= kMaxClassBlockSize) {
      byId_.erase(it->second.memoryId);
      it = byAddress_.erase(it);
    } else {
      ++it;
    }
  }
  chunks_.clear();
  freeLists_.fill(nullptr);
}

size_t MemoryAllocator::chunkCount() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

size_t MemoryAllocator::liveBlockCount() const {
  std::lock_guard lock(mutex_);
  return byAddress_.size();
}

}  // namespace tarvo::engine
