/*
 * Checks the tensor's storage rules by reading its public fields directly: block size and
 * alignment, the owner count kept behind the elements, and the cases in which a copy, view, clone
 * or reshape shares memory. Two helpers carry the shared work: one fills channels with values that
 * tell their position, the other measures where the counter sits. A recording allocator wraps a
 * pool and notes each request and each free, so ownership errors show up as wrong counts. It has
 * to outlive the tensors built on it, so tests declare it first and let those tensors go out of
 * scope, or join their threads, before reading the counts.
 */
#include "nn/layers/core/Mat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "nn/layers/core/PoolAllocator.h"

namespace vorn {
namespace {

// Element i of channel q holds q * 100 + i, so up to 100 elements per channel every value names
// its own place. Only the w * h elements of a channel are written; alignment padding behind them
// keeps whatever the allocation held, so comparisons must stop at w * h.
Mat floats3d(int w, int h, int c) {
  Mat m(w, h, c, static_cast<size_t>(4), nullptr);
  for (int q = 0; q < c; ++q) {
    float* p = reinterpret_cast<float*>(m.channel_data(q));
    for (int i = 0; i < w * h; ++i) p[i] = static_cast<float>(q * 100 + i);
  }
  return m;
}

// Bytes from the first element to the owner counter. This needs a tensor that owns its block: for
// views refcount is null and the difference means nothing.
size_t block_offset(const Mat& m) {
  return static_cast<size_t>(reinterpret_cast<unsigned char*>(m.refcount) - static_cast<unsigned char*>(m.data));
}

// Records every block size asked of it, to see the storage block's size.
class RecordingAllocator : public Allocator {
 public:
  void* alloc_block(size_t size) override {
    sizes.push_back(size);
    return pool.alloc_block(size);
  }
  // Counts first, then hands the block on to the same pool it came from. The counter is a plain
  // int, so with threads it may be read only once they have been joined.
  void free_block(void* ptr) override {
    ++frees;
    pool.free_block(ptr);
  }
  PoolAllocator pool;
  std::vector<size_t> sizes;
  int frees = 0;
};

TEST(MatTest, StorageLayoutTable) {
  // elem_bytes covers a whole packed element, so four float32 lanes give 16, and channel_step
  // counts such elements rather than bytes.
  struct Case {
    const char* what;
    int ndims, w, h, d, c;
    size_t elem_bytes;
    int pack;
    size_t channel_step;
    size_t block;  // bytes asked of the allocator: elements rounded to 4, then the counter
  };
  // Worked through for 3x3x2 float32: 9 elements are 36 bytes, padded to 48, which is a step of
  // 12; two channels make 96 bytes and the counter brings the block to 100. For float16 5x1x3, 10
  // bytes pad to 16, a step of 8, and 3 * 16 + 4 = 52. One- and two-dimensional tensors get no
  // channel padding: 3x5 float32 is 60 + 4 = 64.
  const Case cases[] = {
      {"3x3x2 float32 pads channels to 48 bytes", 3, 3, 3, 1, 2, 4, 1, 12, 100},
      {"int8 w=5 rounds elements up to 8", 1, 5, 1, 1, 1, 1, 1, 5, 12},
      {"2-D float32", 2, 3, 5, 1, 1, 4, 1, 15, 64},
      {"4-D 2x2x3x2 float32", 4, 2, 2, 3, 2, 4, 1, 12, 100},
      {"3-D float16 5x1x3", 3, 5, 1, 1, 3, 2, 1, 8, 52},
      {"3-D packed by 4 float32 (16-byte elements)", 3, 3, 1, 1, 2, 16, 4, 3, 100},
      {"2-D packed by 8", 2, 2, 2, 1, 1, 32, 8, 4, 132},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RecordingAllocator alloc;
    {
      // The inner scope ends the tensor's life before frees is checked, while the allocator it
      // must return its block to is still there.
      Mat m;
      if (k.ndims == 1) m.create(k.w, k.elem_bytes, k.pack, &alloc);
      if (k.ndims == 2) m.create(k.w, k.h, k.elem_bytes, k.pack, &alloc);
      if (k.ndims == 3) m.create(k.w, k.h, k.c, k.elem_bytes, k.pack, &alloc);
      if (k.ndims == 4) m.create(k.w, k.h, k.d, k.c, k.elem_bytes, k.pack, &alloc);
      EXPECT_EQ(m.ndims, k.ndims);
      EXPECT_EQ(m.channel_step, k.channel_step);
      ASSERT_EQ(alloc.sizes.size(), 1u);
      EXPECT_EQ(alloc.sizes[0], k.block);
      // The counter fills the last 4 bytes of the block, which is why the elements are rounded up
      // to a multiple of 4 first.
      EXPECT_EQ(block_offset(m), k.block - 4);
      EXPECT_EQ(*m.refcount, 1);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 16, 0u);
      // The odd step of 5 in the int8 row does not break this check, since that tensor has a
      // single channel that starts at data itself.
      for (int q = 0; q < m.c; ++q) EXPECT_EQ(reinterpret_cast<uintptr_t>(m.channel_data(q)) % 16, 0u);
      EXPECT_FALSE(m.is_empty());
    }
    EXPECT_EQ(alloc.frees, 1);
  }
}

TEST(MatTest, CreateKeepsOrReplacesStorage) {
  PoolAllocator pool;
  Mat a(3, 3, 2, static_cast<size_t>(4), nullptr);
  Mat b = a;
  ASSERT_EQ(*a.refcount, 2);
  b.create(3, 3, 2, static_cast<size_t>(4), nullptr);  // same shape: kept, still shared
  EXPECT_EQ(b.data, a.data);
  EXPECT_EQ(*a.refcount, 2);
  // Shape and element size still match here, so the allocator alone forces the new block. Letting
  // go of the old one takes a's count from 2 back to 1.
  b.create(3, 3, 2, static_cast<size_t>(4), &pool);  // another allocator: new storage
  EXPECT_NE(b.data, a.data);
  EXPECT_EQ(b.allocator, &pool);
  EXPECT_EQ(*a.refcount, 1);
  b.release();
  EXPECT_EQ(b.allocator, &pool);  // release keeps the allocator

  Mat z;
  // A zero extent allocates nothing but still records the shape, so callers have to test
  // is_empty() and cannot infer storage from ndims or h.
  z.create(0, 3, static_cast<size_t>(4), nullptr);
  EXPECT_EQ(z.data, nullptr);
  EXPECT_EQ(z.ndims, 2);
  EXPECT_EQ(z.h, 3);
  EXPECT_TRUE(z.is_empty());
}

TEST(MatTest, ShapesWithoutStorage) {
  struct Case {
    const char* what;
    int w, h, c;
    size_t elem_bytes;
  };
  const int big = std::numeric_limits<int>::max();
  // The overflow row multiplies three extents of nearly 2^31 by 2^40, about 2^133 bytes, far
  // beyond a 64-bit size_t. A wrapped product could pass for a small, valid request.
  const Case cases[] = {
      {"negative width", -1, 4, 1, 4},
      {"negative height", 4, -2, 1, 4},
      {"negative channels", 4, 4, -3, 4},
      {"bytes past size_t", big, big, big, size_t(1) << 40},
      {"zero element size", 4, 4, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Mat m(k.w, k.h, k.c, k.elem_bytes, nullptr);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.refcount, nullptr);
    EXPECT_TRUE(m.is_empty());
    // Cloning has to accept a source with null data and must not try to copy from it.
    Mat copy = m.clone(nullptr);
    EXPECT_TRUE(copy.is_empty());
  }
}

TEST(MatTest, AssignmentKeepsSharedStorage) {
  Mat a(4, static_cast<size_t>(4), nullptr);
  static_cast<float*>(a.data)[0] = 7.f;
  Mat& self = a;
  // a is the sole owner, so an assignment that released the old storage before taking the new
  // reference would free the block it is about to keep.
  a = self;
  EXPECT_EQ(*a.refcount, 1);
  Mat b = a;
  // b and a are the only owners: assigning one to the other must not free it.
  b = a;
  EXPECT_EQ(*a.refcount, 2);
  EXPECT_EQ(static_cast<float*>(b.data)[0], 7.f);
}

TEST(MatTest, OutsideMemoryIsNeverTouched) {
  float outside[4] = {1, 2, 3, 4};
  {
    Mat m(4, outside, 4, nullptr);
    // A null refcount marks memory the tensor does not own. Copies inherit it, so neither
    // release() nor a destructor has anything to count down or free.
    EXPECT_EQ(m.refcount, nullptr);
    Mat copy = m;
    Mat other;
    other = copy;
    copy.release();
    EXPECT_EQ(other.data, outside);
  }
  // Read after all three tensors are gone; an attempt to free this stack array would already have
  // failed by now.
  EXPECT_EQ(outside[3], 4.f);
}

TEST(MatTest, CloneOfChannelViewDropsPadding) {
  Mat m = floats3d(3, 3, 2);
  Mat view = m.channel_view(0);
  EXPECT_EQ(view.ndims, 2);
  // The view is two-dimensional but keeps its parent's padded step of 12. The clone below lays out
  // its own storage, and a 2-D shape needs just 3 * 3 = 9.
  EXPECT_EQ(view.channel_step, 12u);
  EXPECT_EQ(view.refcount, nullptr);
  Mat c = view.clone(nullptr);
  EXPECT_EQ(c.ndims, 2);
  EXPECT_EQ(c.channel_step, 9u);
  EXPECT_EQ(std::memcmp(c.data, m.channel_data(0), 9 * 4), 0);

  Mat whole = m.clone(nullptr);
  EXPECT_NE(whole.data, m.data);
  // Channel 1 is compared from its own start and for 9 floats only, because the three padding
  // floats behind each channel have no defined value.
  EXPECT_EQ(std::memcmp(whole.channel_data(1), m.channel_data(1), 9 * 4), 0);
  EXPECT_TRUE(Mat().clone(nullptr).is_empty());
}

TEST(MatTest, ChannelViews) {
  Mat m4;
  m4.create(2, 2, 3, 2, static_cast<size_t>(4), nullptr);
  // One channel of a 4-D tensor becomes a 3-D view whose channels are the old depth slices. Its
  // step is one slice, 2 * 2 = 4 floats, which is 16 bytes and so already aligned.
  Mat v = m4.channel_view(1);
  EXPECT_EQ(v.ndims, 3);
  EXPECT_EQ(v.c, 3);
  EXPECT_EQ(v.channel_step, 4u);
  EXPECT_EQ(v.data, m4.channel_data(1));

  Mat m = floats3d(3, 3, 4);
  // The arguments are the first channel and the number of channels, not an end index.
  Mat range = m.channels_view(1, 2);
  EXPECT_EQ(range.c, 2);
  EXPECT_EQ(range.channel_step, 12u);
  EXPECT_EQ(range.data, m.channel_data(1));
  EXPECT_EQ(range.refcount, nullptr);
}

TEST(MatTest, ReshapeTable) {
  struct Case {
    const char* what;
    int src_w, src_h, src_c;  // float32 source; src_h 0 means one-dimensional
    int ndims, w, h, c;       // target
    bool shares;
    bool empty;
  };
  // A reshape can share storage when the elements lie in the same places in both layouts. 4x4
  // float32 fills 64 bytes per channel with no gap, so 32 floats in a row are the same memory; 3x3
  // fills 36 of 48, so flattening has to close the gap. 9x1x2 keeps both the channel count and the
  // step of 12, and stays a view despite the padding.
  const Case cases[] = {
      {"padded 3x3x2 to 18 copies", 3, 3, 2, 1, 18, 1, 1, false, false},
      {"unpadded 4x4x2 to 32 shares", 4, 4, 2, 1, 32, 1, 1, true, false},
      {"3x3x2 to 17 is all zero", 3, 3, 2, 1, 17, 1, 1, false, true},
      {"18 floats to 3x3x2 copies into padded channels", 18, 0, 0, 3, 3, 3, 2, false, false},
      {"32 floats to 4x4x2 is a view", 32, 0, 0, 3, 4, 4, 2, true, false},
      {"padded 3x3x2 to 9x2 copies", 3, 3, 2, 2, 9, 2, 1, false, false},
      {"3x3x2 to 9x1x2 keeps channels as a view", 3, 3, 2, 3, 9, 1, 2, true, false},
      {"3x3x2 to 3x2x3 changes channels through a copy", 3, 3, 2, 3, 3, 2, 3, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Mat src;
    if (k.src_h == 0) {
      src.create(k.src_w, static_cast<size_t>(4), nullptr);
      for (int i = 0; i < k.src_w; ++i) static_cast<float*>(src.data)[i] = static_cast<float>(i);
    } else {
      src.create(k.src_w, k.src_h, k.src_c, static_cast<size_t>(4), nullptr);
      for (int q = 0; q < k.src_c; ++q)
        for (int i = 0; i < k.src_w * k.src_h; ++i)
          reinterpret_cast<float*>(src.channel_data(q))[i] = static_cast<float>(q * k.src_w * k.src_h + i);
    }
    Mat r = k.ndims == 1 ? src.reshape(k.w, nullptr)
            : k.ndims == 2 ? src.reshape(k.w, k.h, nullptr)
                           : src.reshape(k.w, k.h, k.c, nullptr);
    // 17 elements cannot hold 18, and the failed reshape clears the shape as well as the data,
    // unlike create() with a zero extent.
    if (k.empty) {
      EXPECT_EQ(r.data, nullptr);
      EXPECT_EQ(r.ndims, 0);
      EXPECT_EQ(r.w, 0);
      continue;
    }
    EXPECT_EQ(r.ndims, k.ndims);
    EXPECT_EQ(r.data == src.data, k.shares);
    if (k.shares) {
      // The reshaped view is a counted owner, so it may outlive src; channel views carry no count
      // and may not.
      EXPECT_EQ(*src.refcount, 2);
    }
    // The values in element order are those of the source, whatever the layout.
    int index = 0;
    for (int q = 0; q < r.c; ++q)
      for (int i = 0; i < r.w * r.h; ++i, ++index)
        ASSERT_EQ(reinterpret_cast<float*>(r.channel_data(q))[i], static_cast<float>(index)) << index;
  }
}

TEST(MatTest, HalfArrayImport) {
  // In IEEE half precision these are 1, -2 and the smallest subnormal, 2^-24. The last one catches
  // a conversion that flushes subnormals to zero.
  const uint16_t halves[3] = {0x3C00, 0xC000, 0x0001};
  Mat m = Mat::from_half_array(halves, 3);
  ASSERT_EQ(m.w, 3);
  EXPECT_EQ(m.elem_bytes, 4u);
  EXPECT_EQ(static_cast<float*>(m.data)[0], 1.f);
  EXPECT_EQ(static_cast<float*>(m.data)[1], -2.f);
  EXPECT_EQ(static_cast<float*>(m.data)[2], 0x1p-24f);
  Mat none = Mat::from_half_array(halves, 0);
  EXPECT_TRUE(none.is_empty());
  EXPECT_EQ(none.ndims, 1);
  EXPECT_EQ(none.w, 0);
}

// Copies made and dropped on eight threads give the storage back once; the
// recording allocator counts the frees, ASan checks the rest.
TEST(MatTest, CopiesDroppedOnEightThreadsFreeOnce) {
  RecordingAllocator alloc;
  for (int round = 0; round < 20; ++round) {
    Mat shared(16, 16, 4, static_cast<size_t>(4), &alloc);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // Each closure gets its own counted copy on the main thread before its worker starts, so the
      // storage has an owner however the threads are scheduled.
      threads.emplace_back([copy = shared]() mutable {
        for (int i = 0; i < 2000; ++i) {
          Mat a = copy;
          Mat b;
          b = a;
          a.release();
        }
      });
    }
    // The main thread lets go while workers may still be running, so the final release can fall on
    // any of the threads.
    shared.release();
    for (std::thread& t : threads) t.join();
    // The allocator lives across rounds, so the total grows by exactly one per round.
    EXPECT_EQ(alloc.frees, round + 1);
  }
}

}  // namespace
}  // namespace vorn
