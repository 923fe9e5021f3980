/*
 * Gives a tensor new extents while keeping its scalars in order, either in plain order or, with
 * channel_last 1, in the order where the channel index runs fastest. Both paths first turn the
 * parameters into a Target, in which 0 takes the input's extent and -1 is inferred, and refuse it
 * unless it holds exactly the input's scalars. Where the outermost extent is unchanged the output
 * can share the input's data. Otherwise the plain mode goes through Mat::reshape or a flattened
 * copy, and the channel-last mode goes through temporary tensors. The packed path counts in
 * scalars and picks the output's pack size anew.
 */
#include "nn/layers/movement/Reshape.h"

#include <cstring>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/FlattenTensor.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

// Marks a parameter as absent. It has to differ from 0 and -1, which have meanings of their own as
// extents.
constexpr int kReshapeNotGiven = -233;

// The resolved target: extents W, H, D, C (1 where the target has none).
struct Target {
  int dims = 0;
  long long w = 1, h = 1, d = 1, c = 1;
};

// Refuses a zero divisor and drops any remainder; a target that does not divide evenly is caught
// later by the product test.
bool divide(long long a, long long b, long long& out) {
  if (b == 0) return false;
  out = a / b;
  return true;
}

// Infers the -1 extents one after the other from `total`, in the fixed
// order, then checks that the target holds exactly `total` scalars.
bool infer_and_check(Target& t, long long total) {
  bool ok = true;
  switch (t.dims) {
    case 1:
      if (t.w == -1) t.w = total;
      break;
    case 2:
      if (t.w == -1) ok = ok && divide(total, t.h, t.w);
      if (ok && t.h == -1) ok = divide(total, t.w, t.h);
      break;
    case 3:
      // With total 24, c 2 and h 3, w becomes 24 / 2 / 3 = 4. A total of 25 gives the same 4, but
      // the product 24 then differs from 25 and the target is refused.
      if (t.w == -1) ok = ok && t.c != 0 && divide(total / t.c, t.h, t.w);
      if (ok && t.h == -1) ok = t.c != 0 && divide(total / t.c, t.w, t.h);
      if (ok && t.c == -1) ok = t.h != 0 && divide(total / t.h, t.w, t.c);
      break;
    case 4:
      if (t.w == -1) ok = ok && t.c != 0 && t.d != 0 && divide(total / t.c / t.d, t.h, t.w);
      if (ok && t.h == -1) ok = t.c != 0 && t.d != 0 && divide(total / t.c / t.d, t.w, t.h);
      if (ok && t.d == -1) ok = t.c != 0 && t.h != 0 && divide(total / t.c / t.h, t.w, t.d);
      if (ok && t.c == -1) ok = t.d != 0 && t.h != 0 && divide(total / t.d / t.h, t.w, t.c);
      break;
    default:
      return false;
  }
  // Also catches targets with two unknowns: for two dimensions and total 12, w becomes 12 / -1 =
  // -12 and h 12 / -12 = -1, so neither is usable.
  if (!ok || t.w <= 0 || t.h <= 0 || t.d <= 0 || t.c <= 0) return false;
  if (t.w > 0x7fffffff || t.h > 0x7fffffff || t.d > 0x7fffffff || t.c > 0x7fffffff) return false;
  // Four extents below 2^31 can overflow 64 bits: multiply with a check.
  long long product = 0;
  if (__builtin_mul_overflow(t.w, t.h, &product) || __builtin_mul_overflow(product, t.d, &product) ||
      __builtin_mul_overflow(product, t.c, &product))
    return false;
  return product == total;
}

// A shape refusal names its reason: the bare -100 it returns would otherwise
// read as an allocation failure.
int target_refused(const Target& t, long long total) {
  diagnostic("Reshape target %lld x %lld x %lld x %lld (%d dimensions) does not hold the input's %lld elements", t.w,
             t.h, t.d, t.c, t.dims, total);
  return kEmptyTensor;
}

int reshape_view(const Mat& in, const Target& t, Allocator* allocator, Mat& out) {
  // The casts lose nothing, because infer_and_check has held each extent to 0x7fffffff.
  const int w = static_cast<int>(t.w), h = static_cast<int>(t.h), d = static_cast<int>(t.d), c = static_cast<int>(t.c);
  switch (t.dims) {
    case 1:
      out = in.reshape(w, allocator);
      break;
    case 2:
      out = in.reshape(w, h, allocator);
      break;
    case 3:
      out = in.reshape(w, h, c, allocator);
      break;
    default:
      out = in.reshape(w, h, d, c, allocator);
      break;
  }
  return out.is_empty() ? kEmptyTensor : 0;
}

// Address of the 4-byte scalar `index` of channel q.
inline unsigned char* at(const Mat& m, int q, size_t index) { return m.channel_data(q) + index * 4; }

int reshape_reference(const Reshape& layer, const Mat& bottom, Mat& top, const RunOptions& opt) {
  if (layer.target_ndims == 0 || bottom.ndims < 1 || bottom.ndims > 4) return kEmptyTensor;
  const long long total = static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c;
  Target t;
  t.dims = layer.target_ndims;
  // A 0 takes the extent of the same axis before anything is inferred, so 0 and -1 can be
  // combined. From 6 x 4 x 2, the target w 12, h -1, c 0 gives c 2 and h 48 / 2 / 12 = 2.
  t.w = layer.target_w == 0 ? bottom.w : layer.target_w;
  if (t.dims >= 2) t.h = layer.target_h == 0 ? bottom.h : layer.target_h;
  if (t.dims == 4) t.d = layer.target_d == 0 ? bottom.d : layer.target_d;
  if (t.dims >= 3) t.c = layer.target_c == 0 ? bottom.c : layer.target_c;
  if (!infer_and_check(t, total)) return target_refused(t, total);

  // Equal totals and an equal height imply an equal width, so the shape is already the wanted one,
  // in channel-last mode too.
  if ((t.dims == 1 && bottom.ndims == 1) || (t.dims == 2 && bottom.ndims == 2 && t.h == bottom.h)) {
    top = bottom;
    return 0;
  }
  // With the channel count unchanged, each channel keeps its scalars in the same sequence in both
  // modes. Only the extents are rewritten; the data is shared and channel_step stays valid because
  // the scalars per channel are the same.
  if ((t.dims == 3 && bottom.ndims == 3 && t.c == bottom.c) || (t.dims == 4 && bottom.ndims == 4 && t.c == bottom.c)) {
    top = bottom;
    top.w = static_cast<int>(t.w);
    top.h = static_cast<int>(t.h);
    if (t.dims == 4) top.d = static_cast<int>(t.d);
    return 0;
  }
  if (layer.channel_last != 1) return reshape_view(bottom, t, opt.tensor_allocator, top);

  if (bottom.elem_bytes != 4) {
    diagnostic("Reshape in channel-last mode takes 4-byte scalars");
    return kFailed;
  }
  // a. The input with the channel index fastest.
  Mat tl;
  const int w = bottom.w, h = bottom.h, d = bottom.d, c = bottom.c;
  if (bottom.ndims == 1) {
    tl = bottom;
  } else if (bottom.ndims == 2) {
    tl.create(h, w, 4u, opt.scratch_allocator);
    if (tl.is_empty()) return kEmptyTensor;
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < h; ++j) std::memcpy(at(tl, 0, static_cast<size_t>(i) * h + j), at(bottom, 0, static_cast<size_t>(j) * w + i), 4);
  } else if (bottom.ndims == 3) {
    // Row i of every input channel goes into channel i of tl, with the c values of one pixel side
    // by side. Channels [1, 2] and [3, 4] of a 2 x 1 image become 1, 3, 2, 4, so a 1-D target
    // reads 1, 3, 2, 4 where plain mode would give 1, 2, 3, 4.
    tl.create(c, w, h, 4u, opt.scratch_allocator);
    if (tl.is_empty()) return kEmptyTensor;
    auto rows = [&](int i) {
      for (int j = 0; j < w; ++j)
        for (int k = 0; k < c; ++k) std::memcpy(at(tl, i, static_cast<size_t>(j) * c + k), at(bottom, k, static_cast<size_t>(i) * w + j), 4);
    };
    parallel_run(h, opt.thread_count, rows);
  } else {
    tl.create(c, w, h, d, 4u, opt.scratch_allocator);
    if (tl.is_empty()) return kEmptyTensor;
    auto slices = [&](int i) {
      for (int j = 0; j < h; ++j)
        for (int k = 0; k < w; ++k)
          for (int l = 0; l < c; ++l)
            std::memcpy(at(tl, i, (static_cast<size_t>(j) * w + k) * c + l),
                        at(bottom, l, (static_cast<size_t>(i) * h + j) * w + k), 4);
    };
    parallel_run(d, opt.thread_count, slices);
  }
  // b. Reshaped in the target's channel-last form, then put back.
  const int W = static_cast<int>(t.w), H = static_cast<int>(t.h), D = static_cast<int>(t.d), C = static_cast<int>(t.c);
  if (t.dims == 1) {
    // This is already the final result, so it uses the tensor allocator; q below is an
    // intermediate and uses scratch memory.
    top = tl.reshape(W, opt.tensor_allocator);
    return top.is_empty() ? kEmptyTensor : 0;
  }
  Mat q;
  if (t.dims == 2)
    q = tl.reshape(H, W, opt.scratch_allocator);
  else if (t.dims == 3)
    q = tl.reshape(C, W, H, opt.scratch_allocator);
  else
    q = tl.reshape(C, W, H, D, opt.scratch_allocator);
  if (q.is_empty()) return kEmptyTensor;
  Mat result;
  if (t.dims == 2) {
    result.create(W, H, 4u, opt.tensor_allocator);
    if (result.is_empty()) return kEmptyTensor;
    for (int r = 0; r < H; ++r)
      for (int j = 0; j < W; ++j) std::memcpy(at(result, 0, static_cast<size_t>(r) * W + j), at(q, 0, static_cast<size_t>(j) * H + r), 4);
  } else if (t.dims == 3) {
    result.create(W, H, C, 4u, opt.tensor_allocator);
    if (result.is_empty()) return kEmptyTensor;
    // Undoes the interleaving with the new extents: in channel f of q, the scalar for column g and
    // channel i lies at g * C + i.
    auto channel = [&](int i) {
      for (int f = 0; f < H; ++f)
        for (int g = 0; g < W; ++g) std::memcpy(at(result, i, static_cast<size_t>(f) * W + g), at(q, f, static_cast<size_t>(g) * C + i), 4);
    };
    parallel_run(C, opt.thread_count, channel);
  } else {
    result.create(W, H, D, C, 4u, opt.tensor_allocator);
    if (result.is_empty()) return kEmptyTensor;
    auto channel = [&](int i) {
      for (int j = 0; j < D; ++j)
        for (int f = 0; f < H; ++f)
          for (int g = 0; g < W; ++g)
            std::memcpy(at(result, i, (static_cast<size_t>(j) * H + f) * W + g),
                        at(q, j, (static_cast<size_t>(f) * W + g) * C + i), 4);
    };
    parallel_run(C, opt.thread_count, channel);
  }
  top = result;
  return 0;
}

// Handles packed inputs and chooses the pack size of the output. The early tests also refuse a
// pack count below 1, since p is used as a factor and compared with the output's pack size below.
int reshape_packed(const Reshape& layer, const Mat& bottom, Mat& top, const RunOptions& opt, int max_pack) {
  if (layer.target_ndims == 0 || bottom.ndims < 1 || bottom.ndims > 4 || bottom.pack_count < 1) return kEmptyTensor;
  RunOptions local = opt;
  local.tensor_allocator = opt.scratch_allocator;

  if (layer.channel_last == 1) {
    // Channel-last order interleaves single channels, so the data is unpacked, reshaped by the
    // reference code and packed again. The first two results live in scratch memory through local;
    // only the last repack uses opt.
    Mat unpacked;
    repack_tensor(bottom, unpacked, 1, local);
    if (unpacked.is_empty()) return kEmptyTensor;
    Mat v;
    const int status = reshape_reference(layer, unpacked, v, local);
    if (status != 0) return status;
    const int out_pack = choose_out_pack(outer_extent(v), max_pack, opt);
    repack_tensor(v, top, out_pack, opt);
    return top.is_empty() ? kEmptyTensor : 0;
  }

  const int p = bottom.pack_count;
  const size_t s = scalar_bytes(bottom);
  const long long total = static_cast<long long>(bottom.w) * bottom.h * bottom.d * bottom.c * p;
  Target t;
  t.dims = layer.target_ndims;
  // Extents copied from the input are counted in scalars, so the packed axis is multiplied by p: a
  // 2-D input of 3 rows in packs of 4 gives a target height of 12.
  t.w = layer.target_w == 0 ? static_cast<long long>(bottom.w) * (bottom.ndims == 1 ? p : 1) : layer.target_w;
  if (t.dims >= 2)
    t.h = layer.target_h == 0 ? static_cast<long long>(bottom.h) * (bottom.ndims == 2 ? p : 1) : layer.target_h;
  if (t.dims == 4) t.d = layer.target_d == 0 ? bottom.d : layer.target_d;
  if (t.dims >= 3)
    t.c = layer.target_c == 0 ? static_cast<long long>(bottom.c) * (bottom.ndims >= 3 ? p : 1) : layer.target_c;
  if (!infer_and_check(t, total)) return target_refused(t, total);

  if (t.dims == 1) {
    flatten_tensor(bottom, top, opt);
    return top.is_empty() ? kEmptyTensor : 0;
  }
  const int W = static_cast<int>(t.w), H = static_cast<int>(t.h), D = static_cast<int>(t.d), C = static_cast<int>(t.c);
  if (t.dims == 2) {
    const int out_pack = choose_out_pack(H, max_pack, opt);
    // Sharing the input needs the same pack size as well as the same height, because the layout in
    // memory depends on both.
    if (bottom.ndims == 2 && H == static_cast<long long>(bottom.h) * p && out_pack == p) {
      top = bottom;
      return 0;
    }
    // A flattened tensor already has the layout of an unpacked 2-D one, so only its description is
    // rewritten. It is flattened with opt, not local, because this memory becomes the output.
    if (out_pack == 1) {
      Mat flat;
      flatten_tensor(bottom, flat, opt);
      if (flat.is_empty()) return kEmptyTensor;
      top = flat;
      top.ndims = 2;
      top.w = W;
      top.h = H;
      top.pack_count = 1;
      top.channel_step = static_cast<size_t>(W) * H;
      top.elem_bytes = s;
      return 0;
    }
    Mat flat;
    flatten_tensor(bottom, flat, local);
    if (flat.is_empty()) return kEmptyTensor;
    Mat result;
    result.create(W, H / out_pack, s * out_pack, out_pack, opt.tensor_allocator);
    if (result.is_empty()) return kEmptyTensor;
    const unsigned char* f = static_cast<const unsigned char*>(flat.data);
    // Gathers out_pack consecutive rows into one packed row, with scalars of the same column side
    // by side. With packs of 4 and W 6, i 1, j 2, k 3 reads flat scalar (4 + 3) * 6 + 2 = 44 and
    // writes scalar 2 * 4 + 3 = 11 of packed row 1.
    auto row = [&](int i) {
      unsigned char* out = static_cast<unsigned char*>(result.data) + static_cast<size_t>(i) * W * result.elem_bytes;
      for (int j = 0; j < W; ++j)
        for (int k = 0; k < out_pack; ++k)
          std::memcpy(out + (static_cast<size_t>(j) * out_pack + k) * s,
                      f + ((static_cast<size_t>(out_pack) * i + k) * W + j) * s, s);
    };
    parallel_run(result.h, opt.thread_count, row);
    top = result;
    return 0;
  }

  const int out_pack = choose_out_pack(C, max_pack, opt);
  // Same channels in the same packs: the data stays where it is and only the inner extents change,
  // whose product is equal because the totals are.
  if (bottom.ndims == t.dims && static_cast<long long>(bottom.c) * p == C && out_pack == p) {
    top = bottom;
    top.w = W;
    top.h = H;
    if (t.dims == 4) top.d = D;
    return 0;
  }
  Mat flat;
  flatten_tensor(bottom, flat, local);
  if (flat.is_empty()) return kEmptyTensor;
  Mat result;
  if (t.dims == 3)
    result.create(W, H, C / out_pack, s * out_pack, out_pack, opt.tensor_allocator);
  else
    result.create(W, H, D, C / out_pack, s * out_pack, out_pack, opt.tensor_allocator);
  if (result.is_empty()) return kEmptyTensor;
  // Scalars in one output channel, which is also the distance between neighbouring channels in the
  // flat copy.
  const size_t size = static_cast<size_t>(W) * H * (t.dims == 4 ? D : 1);
  const unsigned char* f = static_cast<const unsigned char*>(flat.data);
  // Interleaves out_pack channels into one group; with out_pack 1 it is a plain copy. With packs
  // of 4 and size 6, g 1, k 2, j 5 reads flat scalar (4 + 2) * 6 + 5 = 41 into lane 2 of element
  // 5.
  auto group = [&](int g) {
    unsigned char* out = result.channel_data(g);
    for (size_t j = 0; j < size; ++j)
      for (int k = 0; k < out_pack; ++k)
        std::memcpy(out + (j * out_pack + k) * s, f + ((static_cast<size_t>(out_pack) * g + k) * size + j) * s, s);
  };
  parallel_run(result.c, opt.thread_count, group);
  top = result;
  return 0;
}

}  // namespace

Reshape::Reshape()
    : target_w(kReshapeNotGiven),
      target_h(kReshapeNotGiven),
      target_d(kReshapeNotGiven),
      target_c(kReshapeNotGiven),
      channel_last(0),
      target_ndims(0) {
  single_io = true;
}

int Reshape::load_param(const ParamDict& pd) {
  target_w = pd.get_int(0, kReshapeNotGiven);
  target_h = pd.get_int(1, kReshapeNotGiven);
  target_d = pd.get_int(11, kReshapeNotGiven);
  target_c = pd.get_int(2, kReshapeNotGiven);
  channel_last = pd.get_int(3, 0);
  target_ndims = 4;
  // The tests run from the innermost requirement outwards and later ones override earlier ones, so
  // the first absent extent among w, h, c, d decides. With w, h and d given but no c, the target
  // has 2 dimensions and d is ignored. Without w it is 0, which both forward paths refuse.
  if (target_d == kReshapeNotGiven) target_ndims = 3;
  if (target_c == kReshapeNotGiven) target_ndims = 2;
  if (target_h == kReshapeNotGiven) target_ndims = 1;
  if (target_w == kReshapeNotGiven) target_ndims = 0;
  return 0;
}

int Reshape::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return reshape_reference(*this, bottom, top, opt);
}

// Passes the widest pack of the CPU level as the upper limit for choosing the output's pack size.
template <CpuLevel L>
int LayerForm<Reshape, L>::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  return reshape_packed(*this, bottom, top, opt, widest_pack(L));
}

VORN_DEFINE_LAYER_CLASSES(Reshape, cpu_forms);

}  // namespace vorn
