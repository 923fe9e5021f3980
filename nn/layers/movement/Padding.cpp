/*
 * Surrounds a tensor with constant, edge-replicated or mirrored elements, building the output
 * plane by plane. load_param and then load_model set the options; each forward call that has pads
 * to add checks the output extents, then the reflect limits and the number of per-channel
 * constants, and only then allocates the output. The unpacked and packed paths share pad_plane,
 * which moves whole elements of a size given at run time, so one routine serves both scalars and
 * packs. The packed path keeps its packing only where the pads land on pack borders; otherwise it
 * unpacks into scratch memory and continues on the unpacked path.
 */
#include "nn/layers/movement/Padding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Float16.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/LayerLimits.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/OneOffLayerRun.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

// One element's bytes (up to 8 lanes of 4 bytes).
struct Element {
  unsigned char bytes[32];
  // Bytes in use, and the unit in which fill and pad_plane step. The packed path sets it to a
  // whole pack: 4 lanes of 4 bytes give 16.
  size_t size;
};

void fill(unsigned char* dst, size_t count, const Element& value) {
  // The first copy below writes one element unconditionally, so an empty pad (left 0, say) has to
  // leave here or it would overwrite a source element.
  if (count == 0) return;
  // One element, then what is written so far copied onto what follows it,
  // doubling each time.
  std::memcpy(dst, value.bytes, value.size);
  const size_t total = count * value.size;
  // The min trims the last copy to the end and keeps source and destination apart, as memcpy
  // requires. Five 4-byte elements make 20 bytes: 4 are written first, then 4, 8 and finally 20 -
  // 16 = 4.
  for (size_t done = value.size; done < total; done *= 2) std::memcpy(dst + done, dst, std::min(done, total - done));
}

// Pads one plane of w x h elements into one of dw x dh, with `top` rows and
// `left` columns before the source; the other pads follow from the extents.
// Elements are moved whole, so packed elements keep their lanes.
void pad_plane(const unsigned char* src, int w, int h, unsigned char* dst, int dw, int dh, int top, int left,
               int type, const Element& constant) {
  const size_t e = constant.size;
  const size_t row_bytes = static_cast<size_t>(dw) * e;
  // Output columns [mid_begin, mid_end) come straight from source columns
  // mid_begin - left on; the columns around them are pads.
  const int mid_begin = std::clamp(left, 0, dw);
  // The sum is taken in 64 bits and cut to dw before narrowing to int. With left 2, w 4 and dw 9
  // the middle is columns 2 to 5, leaving two pad columns before it and three after.
  const int mid_end = std::clamp(static_cast<int>(std::min<int64_t>(int64_t{left} + w, dw)), mid_begin, dw);
  const unsigned char* constant_row = nullptr;  // the first whole row of constants, once written
  for (int y = 0; y < dh; ++y) {
    unsigned char* out = dst + static_cast<size_t>(y) * row_bytes;
    int r = y - top;
    if (r < 0 || r >= h) {
      if (type == 0) {
        // Rows made up only of constants are identical, so the first one is filled and the later
        // ones are copied from it.
        if (constant_row) {
          std::memcpy(out, constant_row, row_bytes);
        } else {
          fill(out, static_cast<size_t>(dw), constant);
          constant_row = out;
        }
        continue;
      }
      if (type == 1) r = r < 0 ? 0 : h - 1;
      // Row -1 maps to 1 and row h to h - 2, so the edge row is not repeated. With h 5, r -2 gives
      // 2 and r 6 gives 8 - 6 = 2. The result stays inside the plane only because check_padding
      // has held the pads below h.
      if (type == 2) r = r < 0 ? -r : 2 * h - 2 - r;
    }
    const unsigned char* row = src + static_cast<size_t>(r) * w * e;
    if (mid_begin < mid_end)
      std::memcpy(out + static_cast<size_t>(mid_begin) * e, row + static_cast<size_t>(mid_begin - left) * e,
                  static_cast<size_t>(mid_end - mid_begin) * e);
    // Source rows with constant borders need just the two side strips; either may be empty, which
    // fill accepts.
    if (type == 0) {
      fill(out, static_cast<size_t>(mid_begin), constant);
      fill(out + static_cast<size_t>(mid_end) * e, static_cast<size_t>(dw - mid_end), constant);
      continue;
    }
    // Fills one pad column from the source row rather than from the output, so the order in which
    // columns are written does not matter. Its index rules are those used for rows above, with w
    // in place of h.
    auto edge = [&](int x) {
      int k = x - left;
      if (type == 1) k = k < 0 ? 0 : w - 1;
      if (type == 2) k = k < 0 ? -k : 2 * w - 2 - k;
      std::memcpy(out + static_cast<size_t>(x) * e, row + static_cast<size_t>(k) * e, e);
    };
    for (int x = 0; x < mid_begin; ++x) edge(x);
    for (int x = mid_end; x < dw; ++x) edge(x);
  }
}

// The source index for output index u of an extent n (front/behind planes).
int source_index(int u, int n, int type) {
  if (type == 1) return u < 0 ? 0 : (u >= n ? n - 1 : u);
  if (type == 2) {
    // Folds the index about 0 and then about n - 1. With n 5, u -2 gives a 2, d -2 and result 2; u
    // 6 gives a 6, d 2 and result 2 again; an index already inside comes back unchanged.
    const int a = u < 0 ? -u : u;
    const int d = a - (n - 1);
    return (n - 1) - (d < 0 ? -d : d);
  }
  // Type 0 gets here only with an index inside the extent, because the callers fill the outside
  // planes with the constant instead.
  return u;
}

// Converting a NaN or an out-of-range float to int is undefined in C++, so NaN becomes 0 and large
// values saturate before the cast, which drops the fraction.
int truncated_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The stored pattern of constant v for one unpacked element of width e.
Element scalar_constant(float v, size_t e, bool half_storage) {
  Element out{};
  out.size = e;
  if (e == 1) {
    // Keeps the low 8 bits instead of saturating: 300 is stored as 44 and -1 as 255.
    out.bytes[0] = static_cast<unsigned char>(truncated_int(v) & 0xff);
  } else if (e == 2) {
    uint16_t pattern;
    if (half_storage) {
      pattern = half_from_float(v);
    } else {
      // Without half storage, a 2-byte element holds the upper 16 bits of the float32 pattern: 1.0
      // is 0x3f800000 and is stored as 0x3f80. The lower bits are cut off, not rounded.
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      pattern = static_cast<uint16_t>(bits >> 16);
    }
    std::memcpy(out.bytes, &pattern, 2);
  } else {
    std::memcpy(out.bytes, &v, 4);
  }
  return out;
}

}  // namespace

Padding::Padding()
    : top(0), bottom(0), left(0), right(0), border_type(0), fill_value(0.f), front(0), behind(0),
      channel_fill_count(0) {
  single_io = true;
}

// Refuses negative pads here because the later code relies on it: pad_plane treats top and left as
// counts of rows and columns before the source, and the extent check looks only for sums that are
// too large.
int Padding::load_param(const ParamDict& pd) {
  top = pd.get_int(0, 0);
  bottom = pd.get_int(1, 0);
  left = pd.get_int(2, 0);
  right = pd.get_int(3, 0);
  border_type = pd.get_int(4, 0);
  fill_value = pd.get_float(5, 0.f);
  channel_fill_count = pd.get_int(6, 0);
  front = pd.get_int(7, 0);
  behind = pd.get_int(8, 0);
  if (border_type < 0 || border_type > 2) {
    diagnostic("Padding border_type %d is not 0, 1 or 2", border_type);
    return kFailed;
  }
  if (top < 0 || bottom < 0 || left < 0 || right < 0 || front < 0 || behind < 0 || channel_fill_count < 0) {
    diagnostic("Padding pads and channel_fill_count must not be negative");
    return kFailed;
  }
  return 0;
}

int Padding::load_model(const ModelBin& mb) {
  // Needs load_param to have run, since the count decides whether the model holds any values for
  // this layer; with a count of 0 nothing is read from it.
  if (channel_fill_count == 0) return 0;
  channel_fill_values = mb.load_1d(channel_fill_count, ModelBin::kRawFloat32);
  return channel_fill_values.is_empty() ? kEmptyTensor : 0;
}

namespace {

bool no_padding(const Padding& p) {
  return p.top == 0 && p.bottom == 0 && p.left == 0 && p.right == 0 && p.front == 0 && p.behind == 0;
}

// Reflection must stay inside the input, and per-channel constants must
// cover every channel that uses one. `scalar_channels` is the count the
// values are indexed by (0 when none are).
int check_padding(const Padding& p, const Mat& in, long long outer_scalars, long long scalar_channels) {
  if (p.border_type == 2) {
    const int dims = in.ndims;
    // The comparison is strict because the mirror leaves out the edge element: a width of 5 has 4
    // elements to mirror, so a pad of 4 is accepted and a pad of 5 would read column 5, one past
    // the end.
    bool ok = p.left < in.w && p.right < in.w;
    if (dims >= 2) ok = ok && p.top < in.h && p.bottom < in.h;
    if (dims == 3) ok = ok && p.front < outer_scalars && p.behind < outer_scalars;
    if (dims == 4) ok = ok && p.front < in.d && p.behind < in.d;
    if (!ok) {
      diagnostic("Padding reflect pads must be smaller than the extents they mirror");
      return kFailed;
    }
  }
  // Tested before any channel is filled, since the constants are later read by channel number
  // without a bounds check. More values than channels are accepted.
  if (p.channel_fill_count != 0 && scalar_channels > 0 &&
      (p.channel_fill_values.is_empty() || p.channel_fill_values.w < scalar_channels)) {
    diagnostic("Padding has %d fill values for %lld channels", p.channel_fill_values.w, scalar_channels);
    return kFailed;
  }
  return 0;
}

// The padded extents are summed in 64 bits: pads near INT_MAX would wrap an
// int sum to a small positive extent and give a wrong tensor without a word.
// Only the extents the tensor's dimensions use are checked; packed outer
// extents count scalars, as the unpacked output would.
int check_output_extents(const Padding& p, const Mat& in) {
  const long long pack = in.pack_count > 1 ? in.pack_count : 1;
  const int dims = in.ndims;
  const long long w = dims == 1 ? in.w * pack : in.w;
  const long long h = dims == 2 ? in.h * pack : in.h;
  const long long c = dims == 3 ? in.c * pack : in.c;
  // Axes the tensor does not have stay 0, which passes the range test and counts as a factor of 1
  // in the product further down.
  long long extents[3] = {static_cast<long long>(p.left) + w + p.right, 0, 0};
  if (dims >= 2) extents[1] = static_cast<long long>(p.top) + h + p.bottom;
  if (dims == 3) extents[2] = static_cast<long long>(p.front) + c + p.behind;
  if (dims == 4) extents[2] = static_cast<long long>(p.front) + in.d + p.behind;
  for (long long extent : extents) {
    if (extent > std::numeric_limits<int>::max()) {
      diagnostic("Padding output extent %lld does not fit a tensor extent", extent);
      return kFailed;
    }
  }
  // Pads may not grow a tiny blob into gigabytes of border: the values they
  // add to the whole tensor are held to the bound on padded planes.
  const long long inputs[3] = {w, dims >= 2 ? h : 1, dims == 3 ? c : (dims == 4 ? in.d : 1)};
  // The channels of a 4-D tensor are not padded, so their count enters both products as the same
  // starting factor.
  long long input_values = dims == 4 ? in.c : 1;
  long long padded_values = input_values;
  for (int i = 0; i < 3; ++i) {
    input_values *= inputs[i];
    // A product that overflows is pinned to LLONG_MAX, so it still compares as too large below
    // instead of wrapping to a small or negative number.
    if (__builtin_mul_overflow(padded_values, extents[i] > 0 ? extents[i] : 1, &padded_values)) {
      padded_values = LLONG_MAX;
    }
  }
  // Only the growth is limited, so a large input with thin borders passes. A 1 x 1 plane with pads
  // of 1000 on its four sides counts 2001 * 2001 - 1 = 4004000 added values.
  if (padded_values - input_values > kMaxPaddedPlane) {
    diagnostic("Padding by %d, %d, %d, %d, %d, %d adds %lld values, past the %lld allowed", p.left, p.right, p.top,
               p.bottom, p.front, p.behind, padded_values - input_values, static_cast<long long>(kMaxPaddedPlane));
    return kFailed;
  }
  return 0;
}

const float* fill_values(const Padding& p) { return static_cast<const float*>(p.channel_fill_values.data); }

// Pads an unpacked tensor of one to four dimensions. It also finishes the work for packed inputs
// whose packing cannot be kept, after they have been unpacked.
int padding_reference(const Padding& p, const Mat& in, Mat& out, const RunOptions& opt) {
  // With nothing to add, the input is handed on before any check, so element sizes refused further
  // down still pass here.
  if (no_padding(p)) {
    out = in;
    return 0;
  }
  const int extent_status = check_output_extents(p, in);
  if (extent_status != 0) return extent_status;
  const int dims = in.ndims;
  const size_t e = in.elem_bytes;
  // These int sums cannot wrap, because check_output_extents has already bounded them; keep that
  // call ahead of this line.
  const int ow = p.left + in.w + p.right;
  const int oh = dims >= 2 ? p.top + in.h + p.bottom : 1;
  long long served = 0;
  // Per-channel constants are looked up by output channel, so the front and behind channels need
  // values too: front 1, 3 input channels and behind 1 take 5 values. In a 4-D tensor the channel
  // count is unchanged, and 1-D and 2-D tensors use fill_value alone.
  if (dims == 3) served = static_cast<long long>(p.front) + in.c + p.behind;
  if (dims == 4) served = in.c;
  const int status = check_padding(p, in, in.c, served);
  if (status != 0) return status;
  const bool half_storage = p.accepts_fp16 && opt.enable_fp16_storage;
  if (e != 1 && e != 2 && e != 4) {
    diagnostic("Padding takes 1-, 2- or 4-byte elements, not %d-byte ones", static_cast<int>(e));
    return kFailed;
  }
  const Element constant = scalar_constant(p.fill_value, e, half_storage);
  // Converts the channel's value to the stored element format on each call; q is the output
  // channel, not the source channel it is copied from.
  auto channel_constant = [&](int q) {
    return p.channel_fill_count != 0 ? scalar_constant(fill_values(p)[q], e, half_storage) : constant;
  };
  if (dims == 1) {
    out.create(ow, e, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    pad_plane(static_cast<const unsigned char*>(in.data), in.w, 1, static_cast<unsigned char*>(out.data), ow, 1, 0,
              p.left, p.border_type, constant);
    return 0;
  }
  if (dims == 2) {
    out.create(ow, oh, e, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    pad_plane(static_cast<const unsigned char*>(in.data), in.w, in.h, static_cast<unsigned char*>(out.data), ow, oh,
              p.top, p.left, p.border_type, constant);
    return 0;
  }
  if (dims == 3) {
    const int oc = p.front + in.c + p.behind;
    out.create(ow, oh, oc, e, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    auto channel = [&](int q) {
      const Element v = channel_constant(q);
      const int u = q - p.front;
      // With constant borders, a channel outside the input is nothing but the constant. The other
      // types pick an existing channel by source_index and give it the same row and column pads as
      // an inner one.
      if ((u >= 0 && u < in.c) || p.border_type != 0) {
        pad_plane(in.channel_data(source_index(u, in.c, p.border_type)), in.w, in.h, out.channel_data(q), ow, oh,
                  p.top, p.left, p.border_type, v);
      } else {
        // Fills channel_step elements rather than ow * oh, so that any gap between this channel
        // and the next is written as well.
        fill(out.channel_data(q), out.channel_step, v);
      }
    };
    parallel_run(oc, opt.thread_count, channel);
    return 0;
  }
  if (dims == 4) {
    const int od = p.front + in.d + p.behind;
    out.create(ow, oh, od, in.c, e, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    const size_t in_plane = static_cast<size_t>(in.w) * in.h * e;
    const size_t out_plane = static_cast<size_t>(ow) * oh * e;
    auto channel = [&](int q) {
      const Element v = channel_constant(q);
      for (int z = 0; z < od; ++z) {
        const int u = z - p.front;
        // Depth planes lie back to back inside a channel, so a plane is found by its byte size;
        // only whole channels are spaced by channel_step.
        unsigned char* plane = out.channel_data(q) + z * out_plane;
        if ((u >= 0 && u < in.d) || p.border_type != 0)
          pad_plane(in.channel_data(q) + source_index(u, in.d, p.border_type) * in_plane, in.w, in.h, plane, ow, oh,
                    p.top, p.left, p.border_type, v);
        else
          fill(plane, static_cast<size_t>(ow) * oh, v);
      }
    };
    parallel_run(in.c, opt.thread_count, channel);
    return 0;
  }
  return kEmptyTensor;
}

// The packed forms: max_pack 4 (SSE2) or 8 (AVX, AVX2) for float32.
int padding_packed(const Padding& p, const Mat& in, Mat& out, const RunOptions& opt, int max_pack) {
  if (no_padding(p)) {
    out = in;
    return 0;
  }
  const int extent_status = check_output_extents(p, in);
  if (extent_status != 0) return extent_status;
  const int dims = in.ndims;
  const int pack = in.pack_count;
  // The bits per lane tell 8-bit data from wider data: 8 bytes in a pack of 8 is 8 bits, 16 bytes
  // in a pack of 4 is 32. The test for 0 guards the division.
  const bool eight_bit = pack != 0 && in.elem_bytes * 8 / static_cast<size_t>(pack) == 8;
  if (pack > 1 && dims >= 1 && dims <= 4) {
    // Counts the scalars the packed axis will hold after padding, and in lead those placed before
    // the source: width in 1-D, height in 2-D, channels in 3-D.
    long long scalars = 0;
    int lead = 0;
    if (dims == 1) scalars = static_cast<long long>(in.w) * pack + p.left + p.right, lead = p.left;
    if (dims == 2) scalars = static_cast<long long>(in.h) * pack + p.top + p.bottom, lead = p.top;
    if (dims == 3) scalars = static_cast<long long>(in.c) * pack + p.front + p.behind, lead = p.front;
    int out_pack = 1;
    if (eight_bit)
      out_pack = scalars % 8 == 0 ? 8 : 1;
    else if (in.elem_bytes == static_cast<size_t>(pack) * 4)
      out_pack = choose_out_pack(scalars, max_pack, opt);
    // Packing survives only if the output would choose the same pack size as the input. Packed
    // data that is neither 8-bit nor 4 bytes per lane leaves out_pack at 1 and so takes the
    // unpacking route.
    bool keep = out_pack == pack && (eight_bit ? pack == 8 : (pack == 4 || (pack == 8 && max_pack == 8)));
    // A leading pad that is not a whole number of packs would shift scalars to other lanes, which
    // whole-element copies cannot do. With packs of 4, a lead of 4 moves the source by one
    // element; a lead of 2 has to be unpacked.
    if (dims <= 3) keep = keep && lead % pack == 0;
    // Repeating or mirroring along the packed axis works on single scalars, while pad_plane would
    // repeat or mirror whole packs, so 1-D and 2-D tensors stay packed with constant borders only.
    if (dims <= 2) keep = keep && p.border_type == 0;
    // For the same reason, edge and mirror borders keep 3-D packing only when no channels are
    // added; rows and columns hold whole packs and can be repeated as they are.
    if (dims == 3) keep = keep && (p.border_type == 0 || scalars == static_cast<long long>(in.c) * pack);
    if (dims == 4) keep = keep && p.border_type == 0;
    if (keep) {
      const long long served = dims >= 3 && !eight_bit ? (dims == 3 ? scalars : static_cast<long long>(in.c) * pack) : 0;
      const int status = check_padding(p, in, static_cast<long long>(in.c) * pack, served);
      if (status != 0) return status;
      Element base{};
      base.size = in.elem_bytes;
      const size_t s = in.elem_bytes / static_cast<size_t>(pack);
      // Just 1-byte and 4-byte lanes reach this point, so the half storage flag has no effect on
      // the result.
      const Element lane = scalar_constant(p.fill_value, s, false);
      for (int j = 0; j < pack; ++j) std::memcpy(base.bytes + j * s, lane.bytes, s);
      auto lanes_of = [&](int q) {
        if (eight_bit || p.channel_fill_count == 0) return base;
        Element v{};
        v.size = in.elem_bytes;
        // Output pack q holds channels q * pack to q * pack + pack - 1, each lane with its own
        // constant: pack 1 of 4 takes values 4 to 7.
        for (int j = 0; j < pack; ++j) std::memcpy(v.bytes + j * 4, &fill_values(p)[q * pack + j], 4);
        return v;
      };
      const int ow = p.left + in.w + p.right;
      if (dims == 1) {
        // Extents and leading pads are converted from scalars to packs. A width of 2 packs of 4
        // with 4 scalars on either side is 16 scalars, so 4 elements with the source starting at
        // element 1.
        out.create(static_cast<int>(scalars / pack), in.elem_bytes, pack, opt.tensor_allocator);
        if (out.is_empty()) return kEmptyTensor;
        pad_plane(static_cast<const unsigned char*>(in.data), in.w, 1, static_cast<unsigned char*>(out.data), out.w, 1,
                  0, p.left / pack, 0, base);
        return 0;
      }
      if (dims == 2) {
        out.create(ow, static_cast<int>(scalars / pack), in.elem_bytes, pack, opt.tensor_allocator);
        if (out.is_empty()) return kEmptyTensor;
        pad_plane(static_cast<const unsigned char*>(in.data), in.w, in.h, static_cast<unsigned char*>(out.data), ow,
                  out.h, p.top / pack, p.left, 0, base);
        return 0;
      }
      const int oh = p.top + in.h + p.bottom;
      if (dims == 3) {
        const int oc = static_cast<int>(scalars / pack);
        out.create(ow, oh, oc, in.elem_bytes, pack, opt.tensor_allocator);
        if (out.is_empty()) return kEmptyTensor;
        auto channel = [&](int q) {
          const Element v = lanes_of(q);
          // Front pads are counted in channels and q in packs, so the pad is divided by the pack
          // size; the test on lead made that division exact.
          const int u = q - p.front / pack;
          if (u >= 0 && u < in.c)
            pad_plane(in.channel_data(u), in.w, in.h, out.channel_data(q), ow, oh, p.top, p.left, p.border_type, v);
          else
            fill(out.channel_data(q), out.channel_step, v);
        };
        parallel_run(oc, opt.thread_count, channel);
        return 0;
      }
      const int od = p.front + in.d + p.behind;
      out.create(ow, oh, od, in.c, in.elem_bytes, pack, opt.tensor_allocator);
      if (out.is_empty()) return kEmptyTensor;
      const size_t in_plane = static_cast<size_t>(in.w) * in.h * in.elem_bytes;
      const size_t out_plane = static_cast<size_t>(ow) * oh * in.elem_bytes;
      auto channel = [&](int q) {
        const Element v = lanes_of(q);
        for (int z = 0; z < od; ++z) {
          const int u = z - p.front;
          unsigned char* plane = out.channel_data(q) + z * out_plane;
          if (u >= 0 && u < in.d)
            pad_plane(in.channel_data(q) + u * in_plane, in.w, in.h, plane, ow, oh, p.top, p.left, 0, v);
          else
            fill(plane, static_cast<size_t>(ow) * oh, v);
        }
      };
      parallel_run(in.c, opt.thread_count, channel);
      return 0;
    }
  }
  if (no_padding(p)) {
    out = in;
    return 0;
  }
  Mat source = in;
  if (pack != 1) {
    // The unpacked copy is only an intermediate and goes to scratch memory, while the call below
    // still gets the caller's options, so the output comes from the tensor allocator.
    RunOptions local = opt;
    local.tensor_allocator = opt.scratch_allocator;
    Mat unpacked;
    repack_tensor(in, unpacked, 1, local);
    if (unpacked.is_empty()) return kEmptyTensor;
    source = unpacked;
  }
  return padding_reference(p, source, out, opt);
}

}  // namespace

int Padding::forward(const Mat& bottom_blob, Mat& top_blob, const RunOptions& opt) const {
  return padding_reference(*this, bottom_blob, top_blob, opt);
}

// Differs from the plain forward only in passing the widest pack of the CPU level, which limits
// the pack sizes that padding_packed may keep.
template <CpuLevel L>
int LayerForm<Padding, L>::forward(const Mat& bottom_blob, Mat& top_blob, const RunOptions& opt) const {
  return padding_packed(*this, bottom_blob, top_blob, opt, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Padding, cpu_forms);

// The ids have to match those read in Padding::load_param. Ids 6, 7 and 8 are left at their
// default of 0, so fill_value serves every channel and no planes are added. The run's status is
// not returned, so callers have to test out.
void pad_border(const Mat& in, Mat& out, int top, int bottom, int left, int right, int border_type, float fill_value,
                const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, top);
  pd.set_int(1, bottom);
  pd.set_int(2, left);
  pd.set_int(3, right);
  pd.set_int(4, border_type);
  pd.set_float(5, fill_value);
  run_layer_once(LayerType::Padding, pd, nullptr, in, out, opt);
}

// Same as pad_border with ids 7 and 8 added; front and behind extend the channels of a 3-D tensor
// and the depth of a 4-D one.
void pad_border_3d(const Mat& in, Mat& out, int top, int bottom, int left, int right, int front, int behind,
                   int border_type, float fill_value, const RunOptions& opt) {
  ParamDict pd;
  pd.set_int(0, top);
  pd.set_int(1, bottom);
  pd.set_int(2, left);
  pd.set_int(3, right);
  pd.set_int(4, border_type);
  pd.set_float(5, fill_value);
  pd.set_int(7, front);
  pd.set_int(8, behind);
  run_layer_once(LayerType::Padding, pd, nullptr, in, out, opt);
}

}  // namespace vorn
