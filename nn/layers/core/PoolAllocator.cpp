#include "nn/layers/core/PoolAllocator.h"

#include <list>
#include <mutex>
#include <utility>

#include "nn/layers/core/AlignedHeap.h"
#include "nn/layers/core/Diagnostics.h"

namespace vorn {

namespace {
using Chunk = std::pair<size_t, void*>;  // size first allocated, block
}

// Two locks, one per list, never held together: a chunk in transit between
// the lists is briefly in neither.
struct PoolAllocatorState {
  std::mutex free_lock;
  std::mutex lent_lock;
  unsigned int size_compare_ratio = 192;  // in 1/256 units
  std::list<Chunk> free_chunks;           // oldest returned first
  std::list<Chunk> lent_chunks;           // in lending order
};

PoolAllocator::PoolAllocator() : state_(new PoolAllocatorState) {}

PoolAllocator::~PoolAllocator() {
  {
    std::lock_guard<std::mutex> lock(state_->free_lock);
    for (const Chunk& chunk : state_->free_chunks) aligned_heap_free(chunk.second);
    state_->free_chunks.clear();
  }
  if (!state_->lent_chunks.empty()) {
    // Tensors still point into these blocks: report them and leave them be.
    diagnostic("FATAL ERROR! pool allocator destroyed too early");
    for (const Chunk& chunk : state_->lent_chunks) {
      diagnostic("%p still in use", chunk.second);
    }
  }
  delete state_;
}

void PoolAllocator::set_size_compare_ratio(float ratio) {
  if (ratio < 0.f || ratio > 1.f) {
    diagnostic("invalid size compare ratio %f", static_cast<double>(ratio));
    return;
  }
  state_->size_compare_ratio = static_cast<unsigned int>(ratio * 256);
}

void* PoolAllocator::alloc_block(size_t size) {
  {
    std::unique_lock<std::mutex> lock(state_->free_lock);
    for (auto it = state_->free_chunks.begin(); it != state_->free_chunks.end(); ++it) {
      const size_t chunk_size = it->first;
      if (chunk_size < size) continue;
      // chunk_size * ratio / 256 without overflow for any block size.
      const unsigned __int128 scaled =
          static_cast<unsigned __int128>(chunk_size) * state_->size_compare_ratio / 256;
      if (scaled > size) continue;
      Chunk chunk = *it;
      state_->free_chunks.erase(it);
      lock.unlock();
      std::lock_guard<std::mutex> lent(state_->lent_lock);
      state_->lent_chunks.push_back(chunk);
      return chunk.second;
    }
  }
  void* ptr = aligned_heap_alloc(size);
  // A failed allocation lends nothing, so nothing is recorded.
  if (ptr == nullptr) return nullptr;
  std::lock_guard<std::mutex> lent(state_->lent_lock);
  state_->lent_chunks.emplace_back(size, ptr);
  return ptr;
}

void PoolAllocator::free_block(void* ptr) {
  {
    std::unique_lock<std::mutex> lock(state_->lent_lock);
    for (auto it = state_->lent_chunks.begin(); it != state_->lent_chunks.end(); ++it) {
      if (it->second != ptr) continue;
      Chunk chunk = *it;
      state_->lent_chunks.erase(it);
      lock.unlock();
      std::lock_guard<std::mutex> free_guard(state_->free_lock);
      state_->free_chunks.push_back(chunk);
      return;
    }
  }
  // Not ours: it may belong to another pool or be no block at all, so giving
  // it to the heap could corrupt it. Report it and leave it alone.
  diagnostic("FATAL ERROR! pool allocator get wild %p", ptr);
}

}  // namespace vorn
