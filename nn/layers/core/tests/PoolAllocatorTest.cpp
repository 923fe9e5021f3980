/*
 * Checks which freed blocks PoolAllocator lends again, what it reports, and whether it stays
 * consistent under several threads. Reuse is recognised by address: tables of allocations and
 * frees are replayed and each returned pointer is compared with earlier ones. The message checks
 * put each pool in its own scope, so that the text written on destruction can be captured too. The
 * thread test keeps an ownership map beside the pool and compares the two views. Blocks are
 * returned before their pool ends, save where an early destruction is itself under test.
 */
#include "nn/layers/core/PoolAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nn/layers/core/AlignedHeap.h"
#include "nn/layers/testing/DiagnosticCapture.h"

namespace vorn {
namespace {


// Formats with the same %p conversion as the expected message, so the comparison does not depend
// on how the platform spells a pointer. The format must contain exactly one %p.
std::string pointer_text(const char* format, void* p) {
  char buf[128];
  snprintf(buf, sizeof buf, format, p);
  return buf;
}

// One step of a sequence: allocate `size` into slot `slot`, or free the slot.
struct Step {
  enum Kind { alloc, free } kind;
  // Index into the eight-element arrays of the test, so it must stay below 8. Within a case a slot
  // is allocated at most once.
  int slot;
  // Ignored for a free step.
  size_t size;
  int same_as;  // alloc: the slot whose (freed) block must come back, -1 for a new block
};

struct SequenceCase {
  const char* what;
  float ratio;  // < 0: keep the default
  std::vector<Step> steps;
};

TEST(PoolAllocatorTest, ReuseSequences) {
  // A free block of size b serves a request s when s <= b and b * ratio <= s. With the default
  // 0.75 a block of 100 serves 75 to 100, so 80 fits and 70 does not. Ratio 0 drops the lower
  // limit, and ratio 1 accepts equal sizes only.
  const SequenceCase cases[] = {
      {"default ratio reuses 100 for 80", -1, {{Step::alloc, 0, 100, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 80, 0}}},
      {"default ratio refuses 100 for 70", -1, {{Step::alloc, 0, 100, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 70, -1}}},
      {"ratio 0 reuses 1000 for 4", 0.f, {{Step::alloc, 0, 1000, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 4, 0}}},
      {"ratio 1 refuses 1000 for 999", 1.f, {{Step::alloc, 0, 1000, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 999, -1}}},
      {"ratio 1 reuses 1000 for 1000", 1.f, {{Step::alloc, 0, 1000, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 1000, 0}}},
      {"a reused block returns with its first size",
       -1,
       {{Step::alloc, 0, 100, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 80, 0}, {Step::free, 1, 0, 0},
        {Step::alloc, 2, 100, 0}}},
      {"the block freed first is lent first",
       -1,
       {{Step::alloc, 0, 100, -1}, {Step::alloc, 1, 100, -1}, {Step::free, 1, 0, 0}, {Step::free, 0, 0, 0},
        {Step::alloc, 2, 90, 1}, {Step::alloc, 3, 90, 0}}},
      {"a larger request never takes a smaller block", 0.f, {{Step::alloc, 0, 64, -1}, {Step::free, 0, 0, 0}, {Step::alloc, 1, 65, -1}}},
  };
  for (const SequenceCase& k : cases) {
    SCOPED_TRACE(k.what);
    PoolAllocator pool;
    if (k.ratio >= 0) pool.set_size_compare_ratio(k.ratio);
    void* slots[8] = {};
    void* freed[8] = {};
    std::vector<void*> all;
    for (const Step& s : k.steps) {
      if (s.kind == Step::free) {
        pool.free_block(slots[s.slot]);
        // Remembers the address for a later same_as check. The slot keeps its pointer too, which
        // is why the cleanup below has to consult the steps.
        freed[s.slot] = slots[s.slot];
        continue;
      }
      slots[s.slot] = pool.alloc_block(s.size);
      ASSERT_NE(slots[s.slot], nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[s.slot]) % 16, 0u);
      if (s.same_as >= 0) {
        EXPECT_EQ(slots[s.slot], freed[s.same_as]);
      } else {
        // The list includes blocks already freed, so a refused block must not come back under a
        // new request.
        for (void* p : all) EXPECT_NE(slots[s.slot], p);
      }
      all.push_back(slots[s.slot]);
    }
    for (const Step& s : k.steps)
      if (s.kind == Step::alloc && slots[s.slot] != nullptr) {
        bool already = false;
        // A slot with a free step was already returned; freeing its stale pointer again would hand
        // the pool a block that is not lent to this slot.
        for (const Step& f : k.steps) already |= f.kind == Step::free && f.slot == s.slot;
        if (!already) pool.free_block(slots[s.slot]);
      }
  }
}

TEST(PoolAllocatorTest, Messages) {
  test::DiagnosticCapture capture;
  {
    PoolAllocator pool;
    // One value past each end of the accepted range 0 to 1.
    for (float bad : {1.5f, -0.1f}) {
      capture.clear();
      pool.set_size_compare_ratio(bad);
      char expected[64];
      snprintf(expected, sizeof expected, "invalid size compare ratio %f\n", static_cast<double>(bad));
      EXPECT_EQ(capture.take_text(), expected);
    }
    // The ratio stayed at 0.75: a freed 100-byte block still serves 75 but not 74.
    void* a = pool.alloc_block(100);
    pool.free_block(a);
    // The request for 74 comes first while the block is free. After the request for 75 the block
    // would be lent, and a refusal would prove nothing.
    void* b = pool.alloc_block(74);
    EXPECT_NE(b, a);
    void* c = pool.alloc_block(75);
    EXPECT_EQ(c, a);
    pool.free_block(b);
    pool.free_block(c);
  }
  {
    // A pointer the pool never lent: reported and left alone (it may belong
    // to another pool), so the owner can still use and free it.
    PoolAllocator pool;
    PoolAllocator other;
    void* foreign = other.alloc_block(32);
    capture.clear();
    pool.free_block(foreign);
    EXPECT_EQ(capture.take_text(), pointer_text("FATAL ERROR! pool allocator get wild %p", foreign) + "\n");
    // Touches the last of the 32 bytes, which is valid only if the refused free left the block
    // allocated.
    static_cast<char*>(foreign)[31] = 1;
    other.free_block(foreign);
  }
  {
    // Declared outside the inner scope because the blocks outlive the pool that lent them.
    void* first;
    void* second;
    {
      auto pool = std::make_unique<PoolAllocator>();
      first = pool->alloc_block(40);
      second = pool->alloc_block(50);
      capture.clear();
      // Destroys the pool at a chosen point, between clearing the capture and reading it. The
      // report lists the blocks in the order they were lent.
      pool.reset();
      EXPECT_EQ(capture.take_text(), "FATAL ERROR! pool allocator destroyed too early\n" +
                                         pointer_text("%p still in use", first) + "\n" +
                                         pointer_text("%p still in use", second) + "\n");
    }
    // Both stayed allocated; the test owns them now.
    aligned_heap_free(first);
    aligned_heap_free(second);
  }
#if !defined(VANTEL_SANITIZE)  // the sanitizers' heap aborts on such a request
  {
    // A request the heap cannot meet gives null and is not recorded as lent,
    // so destruction has nothing to report.
    capture.clear();
    {
      PoolAllocator pool;
      // Half of SIZE_MAX is more than a heap can give, yet leaves room to add padding without
      // wrapping round to a small size.
      EXPECT_EQ(pool.alloc_block(SIZE_MAX / 2), nullptr);
    }
    EXPECT_EQ(capture.take_text(), "");
  }
#endif
  {
    PoolAllocator pool;
    capture.clear();
    pool.set_size_compare_ratio(0.75f);
    void* a = pool.alloc_block(16);
    pool.free_block(a);
    EXPECT_EQ(capture.take_text(), "");
  }
}

// 8 threads x 10,000 random allocations and frees: an ownership map shows no
// block is ever lent to two holders at once, and destruction reports nothing.
TEST(PoolAllocatorTest, EightThreadsNeverShareABlock) {
  test::DiagnosticCapture capture;
  for (float ratio : {0.f, 0.5f, 0.75f}) {
    SCOPED_TRACE(ratio);
    // Guards both the map and the double_lends counter while the threads run.
    std::mutex owners_lock;
    std::map<void*, int> owners;
    int double_lends = 0;
    capture.clear();
    {
      PoolAllocator pool;
      pool.set_size_compare_ratio(ratio);
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          // Fixed seeds repeat each thread's random numbers from run to run; the interleaving of
          // the threads still varies.
          std::mt19937 rng(1234 + t);
          std::vector<std::pair<void*, size_t>> held;
          for (int i = 0; i < 10000; ++i) {
            if (held.empty() || rng() % 2 == 0) {
              // From 1 to 4096, never 0, so p[size - 1] is a valid byte.
              const size_t size = 1 + rng() % 4096;
              auto* p = static_cast<unsigned char*>(pool.alloc_block(size));
              {
                std::lock_guard<std::mutex> lock(owners_lock);
                // The insertion fails if the address is still registered, which means that two
                // holders have it at once.
                if (!owners.emplace(p, t).second) ++double_lends;
              }
              // Marks both ends with the thread's number; the last byte is checked before the
              // block goes back.
              p[0] = static_cast<unsigned char>(t);
              p[size - 1] = static_cast<unsigned char>(t);
              held.emplace_back(p, size);
            } else {
              const size_t index = rng() % held.size();
              // Copies the pair, since the next line overwrites its place with the last element to
              // remove it without shifting the rest.
              auto [p, size] = held[index];
              held[index] = held.back();
              held.pop_back();
              EXPECT_EQ(static_cast<unsigned char*>(p)[size - 1], t);
              {
                // Must happen before free_block. Once the block is back, another thread may get
                // the same address; a late erase would then make its insertion count as a double
                // lend, or remove the new owner's entry.
                std::lock_guard<std::mutex> lock(owners_lock);
                owners.erase(p);
              }
              pool.free_block(p);
            }
          }
          for (auto [p, size] : held) {
            {
              std::lock_guard<std::mutex> lock(owners_lock);
              owners.erase(p);
            }
            pool.free_block(p);
          }
        });
      }
      // All threads must end before the pool is destroyed and before the counter and the map are
      // read without the lock.
      for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(capture.take_text(), "");
    EXPECT_EQ(double_lends, 0);
    EXPECT_TRUE(owners.empty());
  }
}

}  // namespace
}  // namespace vorn
