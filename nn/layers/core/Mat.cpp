/*
 * Manages tensor storage as one block holding the elements followed by an atomic reference
 * counter, and builds copies, reshapes and views on top of it. The create overloads and
 * create_like go through create_shape, which drops the old storage before it sizes and allocates
 * the new. Copies and storage-sharing reshapes raise the counter, while the channel and row views
 * leave refcount null and so keep nothing alive. Failure shows as a tensor without data rather
 * than an error code, so callers test is_empty before they copy into a new tensor.
 */
#include "nn/layers/core/Mat.h"

#include <cstring>

#include "nn/layers/core/AlignedHeap.h"
#include "nn/layers/core/Float16.h"

namespace vorn {

namespace {

// Returns the value from before the change, so release sees 1 when it drops the last reference.
// Acquire-release order makes the other owners' writes visible to the thread that frees the block.
int atomic_add(int* counter, int delta) { return __atomic_fetch_add(counter, delta, __ATOMIC_ACQ_REL); }

bool mul(size_t a, size_t b, size_t* out) { return !__builtin_mul_overflow(a, b, out); }

// Elements from one channel's start to the next, or false when the shape
// cannot be stored (negative extent, zero element size, overflow).
bool channel_step_for(int ndims, int w, int h, int d, size_t elem_bytes, size_t* step) {
  if (w < 0 || h < 0 || d < 0 || elem_bytes == 0) return false;
  size_t elements = 0;
  if (!mul(static_cast<size_t>(w), static_cast<size_t>(h), &elements)) return false;
  if (ndims == 4 && !mul(elements, static_cast<size_t>(d), &elements)) return false;
  // One and two dimensions get no padding, so their elements stay contiguous and reshapes between
  // them can share storage.
  if (ndims <= 2) {
    *step = elements;
    return true;
  }
  size_t bytes = 0;
  // Leaves room for the rounding below. For example, a 3 x 3 plane of 4-byte elements takes 36
  // bytes, rounded up to 48, which gives a step of 12 elements.
  if (!mul(elements, elem_bytes, &bytes) || bytes > SIZE_MAX - 15) return false;
  *step = ((bytes + 15) & ~static_cast<size_t>(15)) / elem_bytes;
  return true;
}

// Repeats the rounding of channel_step_for without its checks, so it relies on a nonzero
// elem_bytes and a size that fits.
size_t padded_step(size_t elements, size_t elem_bytes) {
  return ((elements * elem_bytes + 15) & ~static_cast<size_t>(15)) / elem_bytes;
}

// Counts elements without channel padding; a packed element counts once, whatever its pack_count.
int64_t element_count(const Mat& m) {
  return static_cast<int64_t>(m.w) * m.h * m.d * m.c;
}

}  // namespace

Mat::Mat()
    : data(nullptr), refcount(nullptr), elem_bytes(0), pack_count(0), allocator(nullptr), ndims(0), w(0),
      h(0), d(0), c(0), channel_step(0) {}

Mat::Mat(int w_, size_t elem_bytes_, Allocator* allocator_) : Mat() { create(w_, elem_bytes_, allocator_); }

Mat::Mat(int w_, int h_, size_t elem_bytes_, Allocator* allocator_) : Mat() {
  create(w_, h_, elem_bytes_, allocator_);
}

Mat::Mat(int w_, int h_, int c_, size_t elem_bytes_, Allocator* allocator_) : Mat() {
  create(w_, h_, c_, elem_bytes_, allocator_);
}

Mat::Mat(int w_, int h_, size_t elem_bytes_, int pack_count_, Allocator* allocator_) : Mat() {
  create(w_, h_, elem_bytes_, pack_count_, allocator_);
}

// With refcount left null, release merely forgets the pointer, and copies of this tensor do not
// own the memory either.
Mat::Mat(int w_, void* data_, size_t elem_bytes_, Allocator* allocator_) : Mat() {
  data = data_;
  elem_bytes = elem_bytes_;
  pack_count = 1;
  allocator = allocator_;
  ndims = 1;
  w = w_;
  h = d = c = 1;
  channel_step = static_cast<size_t>(w_);
}

Mat::Mat(const Mat& o)
    : data(o.data), refcount(o.refcount), elem_bytes(o.elem_bytes), pack_count(o.pack_count),
      allocator(o.allocator), ndims(o.ndims), w(o.w), h(o.h), d(o.d), c(o.c), channel_step(o.channel_step) {
  if (refcount) atomic_add(refcount, 1);
}

Mat& Mat::operator=(const Mat& o) {
  if (this == &o) return *this;
  // Raise the source's count first: when both share the storage and are its
  // only owners, releasing this one must not free it.
  if (o.refcount) atomic_add(o.refcount, 1);
  release();
  data = o.data;
  refcount = o.refcount;
  elem_bytes = o.elem_bytes;
  pack_count = o.pack_count;
  allocator = o.allocator;
  ndims = o.ndims;
  w = o.w;
  h = o.h;
  d = o.d;
  c = o.c;
  channel_step = o.channel_step;
  return *this;
}

Mat::~Mat() { release(); }

void Mat::release() {
  // The block must go back to the allocator it came from, so operator= and create_shape call
  // release before they overwrite the allocator field.
  if (refcount && atomic_add(refcount, -1) == 1) {
    if (allocator)
      allocator->free_block(data);
    else
      aligned_heap_free(data);
  }
  // The fields are cleared for non-owners too. A second release then finds a null refcount and
  // frees nothing, so the destructor can follow an explicit call.
  data = nullptr;
  refcount = nullptr;
  elem_bytes = 0;
  pack_count = 0;
  ndims = 0;
  w = h = d = c = 0;
  channel_step = 0;
}

void Mat::create_shape(int ndims_, int w_, int h_, int d_, int c_, size_t elem_bytes_, int pack_count_,
                       Allocator* allocator_) {
  // On a full match the old values stay in place; nothing is zeroed.
  if (ndims == ndims_ && w == w_ && h == h_ && d == d_ && c == c_ && elem_bytes == elem_bytes_ &&
      pack_count == pack_count_ && allocator == allocator_)
    return;
  release();
  ndims = ndims_;
  w = w_;
  h = h_;
  d = d_;
  c = c_;
  elem_bytes = elem_bytes_;
  pack_count = pack_count_;
  allocator = allocator_;

  size_t step = 0;
  size_t elements = 0;
  size_t bytes = 0;
  // The shape fields are already set here, so a failure from this point on leaves a tensor that
  // has extents but null data.
  if (c_ < 0 || !channel_step_for(ndims_, w_, h_, d_, elem_bytes_, &step)) return;  // no storage
  channel_step = step;
  if (!mul(static_cast<size_t>(c_), step, &elements) || elements == 0) return;
  // Leaves room for up to 3 bytes of rounding and the counter. For example, a row of 5 elements of
  // 2 bytes takes 10 bytes, so the counter sits at offset 12, aligned for an int, and the block is
  // 16 bytes.
  if (!mul(elements, elem_bytes_, &bytes) || bytes > SIZE_MAX - 8) return;
  // One block: the elements rounded up to 4 bytes, then the counter.
  const size_t counter_offset = (bytes + 3) & ~static_cast<size_t>(3);
  const size_t total = counter_offset + sizeof(int);
  void* block = allocator_ ? allocator_->alloc_block(total) : aligned_heap_alloc(total);
  if (block == nullptr) return;
  data = block;
  refcount = reinterpret_cast<int*>(static_cast<unsigned char*>(block) + counter_offset);
  *refcount = 1;
}

void Mat::create(int w_, size_t eb, Allocator* a) { create_shape(1, w_, 1, 1, 1, eb, 1, a); }
void Mat::create(int w_, int h_, size_t eb, Allocator* a) { create_shape(2, w_, h_, 1, 1, eb, 1, a); }
void Mat::create(int w_, int h_, int c_, size_t eb, Allocator* a) { create_shape(3, w_, h_, 1, c_, eb, 1, a); }
void Mat::create(int w_, int h_, int d_, int c_, size_t eb, Allocator* a) {
  create_shape(4, w_, h_, d_, c_, eb, 1, a);
}
void Mat::create(int w_, size_t eb, int p, Allocator* a) { create_shape(1, w_, 1, 1, 1, eb, p, a); }
void Mat::create(int w_, int h_, size_t eb, int p, Allocator* a) { create_shape(2, w_, h_, 1, 1, eb, p, a); }
void Mat::create(int w_, int h_, int c_, size_t eb, int p, Allocator* a) {
  create_shape(3, w_, h_, 1, c_, eb, p, a);
}
void Mat::create(int w_, int h_, int d_, int c_, size_t eb, int p, Allocator* a) {
  create_shape(4, w_, h_, d_, c_, eb, p, a);
}

void Mat::create_like(const Mat& o, Allocator* a) {
  // A source without dimensions, such as a released tensor, leaves this tensor unchanged.
  if (o.ndims < 1 || o.ndims > 4) return;
  const int h_ = o.ndims >= 2 ? o.h : 1;
  const int d_ = o.ndims == 4 ? o.d : 1;
  const int c_ = o.ndims >= 3 ? o.c : 1;
  create_shape(o.ndims, o.w, h_, d_, c_, o.elem_bytes, o.pack_count, a);
}

Mat Mat::clone(Allocator* a) const {
  Mat m;
  if (is_empty()) return m;
  m.create_like(*this, a);
  if (m.is_empty()) return m;
  // Equal steps mean equal layouts, so one copy covers all channels and their padding. They differ
  // when the source is an unpadded view, such as channel_view of a four-dimensional tensor: 3 x 3
  // floats have step 9 there and 12 in the clone, so only the real elements of each channel are
  // copied.
  if (m.channel_step == channel_step) {
    std::memcpy(m.data, data, static_cast<size_t>(c) * channel_step * elem_bytes);
  } else {
    const size_t channel_bytes = static_cast<size_t>(w) * h * d * elem_bytes;
    for (int q = 0; q < c; ++q) std::memcpy(m.channel_data(q), channel_data(q), channel_bytes);
  }
  return m;
}

namespace {

// A view of `src`'s storage with a new shape (one more reference).
Mat shared_view(const Mat& src, int ndims, int w, int h, int d, int c, size_t step) {
  // The copy takes the reference, if src holds one. The caller must already have checked that the
  // new shape covers the same elements.
  Mat m(src);
  m.ndims = ndims;
  m.w = w;
  m.h = h;
  m.d = d;
  m.c = c;
  m.channel_step = step;
  return m;
}

}  // namespace

Mat Mat::reshape(int w_, Allocator* a) const {
  if (static_cast<int64_t>(w_) != element_count(*this)) return Mat();
  // Channels can be shared as one run only when no gap lies between them. With floats, 2 x 2
  // planes have step 4 and are shared, while 3 x 3 planes have step 12 for 9 elements and are
  // copied tightly together.
  if (ndims <= 2 || static_cast<size_t>(w) * h * d == channel_step)
    return shared_view(*this, 1, w_, 1, 1, 1, static_cast<size_t>(w_));
  Mat m;
  m.create(w_, elem_bytes, pack_count, a);
  if (m.is_empty()) return m;
  const size_t channel_bytes = static_cast<size_t>(w) * h * d * elem_bytes;
  unsigned char* out = static_cast<unsigned char*>(m.data);
  for (int q = 0; q < c; ++q) std::memcpy(out + q * channel_bytes, channel_data(q), channel_bytes);
  return m;
}

Mat Mat::reshape(int w_, int h_, Allocator* a) const {
  // The product is taken in 64 bits so that large extents cannot wrap around and match by
  // accident.
  if (static_cast<int64_t>(w_) * h_ != element_count(*this)) return Mat();
  if (ndims <= 2 || static_cast<size_t>(w) * h * d == channel_step)
    return shared_view(*this, 2, w_, h_, 1, 1, static_cast<size_t>(w_) * h_);
  // The channels have gaps, so the one-dimensional reshape packs them into a new tensor. Nobody
  // else refers to it yet, so its shape fields can be rewritten directly.
  Mat flat = reshape(w_ * h_, a);
  if (flat.is_empty()) return flat;
  flat.ndims = 2;
  flat.w = w_;
  flat.h = h_;
  flat.channel_step = static_cast<size_t>(w_) * h_;
  return flat;
}

namespace {

// Reshape to three or four dimensions (per-channel count `plane`).
Mat reshape_channels(const Mat& src, int ndims, int w, int h, int d, int c, Allocator* a) {
  const size_t plane = static_cast<size_t>(w) * h * d;
  if (static_cast<int64_t>(plane) * c != element_count(src)) return Mat();
  const size_t step = padded_step(plane, src.elem_bytes);
  if (src.ndims >= 3) {
    // With the same channel count, each channel also keeps its element count and nothing has to
    // move. This relies on src having the padded step that create gives.
    if (c == src.c) return shared_view(src, ndims, w, h, d, c, step);
    // A new channel count moves the channel boundaries, so the data is made contiguous first. The
    // flat tensor has one dimension, so the recursive call takes the path below and goes no
    // deeper.
    Mat flat = src.reshape(static_cast<int>(plane * c), a);
    if (flat.is_empty()) return flat;
    return reshape_channels(flat, ndims, w, h, d, c, a);
  }
  // Contiguous data can be shared only if the new channels need no padding. For example, 24 floats
  // as 3 channels of 8 are shared, but as 4 channels of 6 they need a step of 8 and are copied
  // channel by channel.
  if (step == plane) return shared_view(src, ndims, w, h, d, c, step);
  Mat m;
  if (ndims == 3)
    m.create(w, h, c, src.elem_bytes, src.pack_count, a);
  else
    m.create(w, h, d, c, src.elem_bytes, src.pack_count, a);
  if (m.is_empty()) return m;
  const size_t channel_bytes = plane * src.elem_bytes;
  const unsigned char* in = static_cast<const unsigned char*>(src.data);
  for (int q = 0; q < c; ++q) std::memcpy(m.channel_data(q), in + q * channel_bytes, channel_bytes);
  return m;
}

}  // namespace

Mat Mat::reshape(int w_, int h_, int c_, Allocator* a) const {
  return reshape_channels(*this, 3, w_, h_, 1, c_, a);
}

Mat Mat::reshape(int w_, int h_, int d_, int c_, Allocator* a) const {
  return reshape_channels(*this, 4, w_, h_, d_, c_, a);
}

// Drops the outermost dimension: a three-dimensional tensor gives one w x h plane with c = 1, and
// a four-dimensional one gives its depth slices as channels. The index q is not checked.
Mat Mat::channel_view(int q) const {
  Mat m;
  m.data = channel_data(q);
  m.elem_bytes = elem_bytes;
  m.pack_count = pack_count;
  m.allocator = allocator;
  m.ndims = ndims - 1;
  m.w = w;
  m.h = h;
  m.d = 1;
  m.c = d;
  // Depth slices of a four-dimensional channel lie back to back.
  m.channel_step = ndims == 4 ? static_cast<size_t>(w) * h : padded_step(static_cast<size_t>(w) * h, elem_bytes);
  return m;
}

Mat Mat::rows_view(int y, int rows) const {
  Mat m;
  // Rows of a two-dimensional tensor have no gaps, so row y starts y * w elements in. The caller
  // keeps y + rows within h.
  m.data = static_cast<unsigned char*>(data) + static_cast<size_t>(y) * w * elem_bytes;
  m.elem_bytes = elem_bytes;
  m.pack_count = pack_count;
  m.allocator = allocator;
  m.ndims = 2;
  m.w = w;
  m.h = rows;
  m.d = 1;
  m.c = 1;
  m.channel_step = static_cast<size_t>(rows) * w;
  return m;
}

// The caller keeps first + count within c. The step is computed anew with the padding rule, so the
// source's channels must be padded in the same way.
Mat Mat::channels_view(int first, int count) const {
  Mat m;
  m.data = channel_data(first);
  m.elem_bytes = elem_bytes;
  m.pack_count = pack_count;
  m.allocator = allocator;
  m.ndims = ndims;
  m.w = w;
  m.h = h;
  m.d = d;
  m.c = count;
  m.channel_step = padded_step(static_cast<size_t>(w) * h * d, elem_bytes);
  return m;
}

// A zero or negative n gets no storage from create, so the result is empty and halves is not read.
Mat Mat::from_half_array(const uint16_t* halves, int n) {
  Mat m;
  m.create(n, static_cast<size_t>(4), nullptr);
  if (m.is_empty()) return m;
  float* out = static_cast<float*>(m.data);
  for (int i = 0; i < n; ++i) out[i] = float_from_half(halves[i]);
  return m;
}

}  // namespace vorn
