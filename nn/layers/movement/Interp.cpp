/*
 * Resizes float32 tensors along w and h by nearest, bilinear or bicubic sampling. forward works
 * out a target size and hands it to forward_multi as the w and h of a Mat, so both call forms
 * share one path. For the two smooth types, make_taps computes per axis which source positions
 * feed each output and with what weights; resize_row and resize_plane apply them. Borders are
 * handled while the taps are built, by folding weights onto existing elements.
 */
#include "nn/layers/movement/Interp.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/LayerClasses.h"
#include "nn/layers/core/ParallelFor.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/movement/ShapeHelpers.h"

namespace vorn {

namespace {

constexpr int kNearest = 1;
constexpr int kBilinear = 2;
constexpr int kBicubic = 3;

// The taps of one axis: output position i reads source positions
// offset[i] + first .. offset[i] + first + count - 1 with weights
// weight[i * count ...]. Taps of weight 0 are never read.
struct Taps {
  int count = 0;
  int first = 0;
  std::vector<int> offset;
  std::vector<float> weight;
};

float source_position(int i, int n, int m, bool align) {
  // Without align, element centres are mapped: n 4 to m 8 gives scale 0.5, and output 0 lands on
  // -0.25, before the first source element. With align the end points coincide; an m of 1 would
  // divide by zero and uses position 0.
  double scale = static_cast<double>(n) / static_cast<double>(m);
  if (align) scale = m == 1 ? 0.0 : static_cast<double>(n - 1) / static_cast<double>(m - 1);
  const double fx = align ? i * scale : (i + 0.5) * scale - 0.5;
  return static_cast<float>(fx);
}

Taps bilinear_taps(int n, int m, bool align) {
  Taps t;
  t.count = 2;
  t.first = 0;
  t.offset.resize(static_cast<size_t>(m));
  t.weight.resize(static_cast<size_t>(m) * 2);
  for (int i = 0; i < m; ++i) {
    const float fx = source_position(i, n, m, align);
    // A plain cast would turn -0.25 into 0 and leave a negative fraction, so floor is needed.
    int sx = static_cast<int>(std::floor(fx));
    float f = fx - static_cast<float>(sx);
    if (sx < 0) {
      sx = 0;
      f = 0.f;
    }
    // At or past the last element the pair moves back one and puts its whole weight on element n -
    // 1. For n 1 that gives index -1 weight 0 and element 0 weight 1.
    if (sx >= n - 1) {
      sx = n - 2;
      f = 1.f;
    }
    t.offset[i] = sx;
    t.weight[i * 2] = 1.f - f;
    t.weight[i * 2 + 1] = f;
  }
  return t;
}

Taps bicubic_taps(int n, int m, bool align) {
  Taps t;
  t.count = 4;
  t.first = -1;
  t.offset.resize(static_cast<size_t>(m));
  t.weight.resize(static_cast<size_t>(m) * 4);
  for (int i = 0; i < m; ++i) {
    if (n == 1) {
      // A single source element: every output is that element.
      t.offset[i] = 0;
      t.weight[i * 4] = 0.f;
      t.weight[i * 4 + 1] = 1.f;
      t.weight[i * 4 + 2] = 0.f;
      t.weight[i * 4 + 3] = 0.f;
      continue;
    }
    const float fx = source_position(i, n, m, align);
    int sx = static_cast<int>(std::floor(fx));
    const float f = fx - static_cast<float>(sx);
    const float x0 = f + 1.f;
    const float g = 1.f - f;
    // Cubic convolution weights for distances 1 + f, f, 1 - f and 2 - f, with coefficient -0.75.
    // At f 0.5 they are -0.09375, 0.59375, 0.59375 and -0.09375. c3 is the remainder, so the sum
    // stays 1.
    float c0 = -6.f * x0 - (0.75f * x0 - 3.75f) * x0 * x0 + 3.f;
    float c1 = 1.25f * f * f * f - 2.25f * f * f + 1.f;
    float c2 = 1.25f * g * g * g - 2.25f * g * g + 1.f;
    float c3 = 1.f - c0 - c1 - c2;
    // Taps before the start stand for element 0, so their weights are added onto it and the window
    // moves to begin there. At sx -1 three taps fall on element 0 and c3 on element 1; at sx 0
    // only c0 joins c1.
    if (sx <= -1) {
      sx = 1;
      const float a = 1.f - c3, b = c3;
      c0 = a, c1 = b, c2 = 0.f, c3 = 0.f;
    } else if (sx == 0) {
      sx = 1;
      const float a = c0 + c1, b = c2, c = c3;
      c0 = a, c1 = b, c2 = c, c3 = 0.f;
    }
    // The far end is folded after the start because on a short source both apply. With n 3, sx 0
    // has become 1, which equals n - 2, and is folded again so that the last three taps read
    // elements 0, 1 and 2.
    if (sx == n - 2) {
      sx = n - 3;
      const float b = c0, c = c1, d = c2 + c3;
      c0 = 0.f, c1 = b, c2 = c, c3 = d;
    }
    if (sx >= n - 1) {
      sx = n - 3;
      const float c = c0, d = 1.f - c0;
      c0 = 0.f, c1 = 0.f, c2 = c, c3 = d;
    }
    t.offset[i] = sx;
    t.weight[i * 4] = c0;
    t.weight[i * 4 + 1] = c1;
    t.weight[i * 4 + 2] = c2;
    t.weight[i * 4 + 3] = c3;
  }
  return t;
}

Taps make_taps(int type, int n, int m, bool align) {
  // Only types 2 and 3 come here: forward_multi deals with 0 and 1 first and load_param refuses
  // the rest.
  return type == kBilinear ? bilinear_taps(n, m, align) : bicubic_taps(n, m, align);
}

// A tap of weight 0 is never read; one of non-zero weight outside the source
// cannot happen after the folding, but is kept inside for safety.
int clamp_index(int k, int n) { return k < 0 ? 0 : (k >= n ? n - 1 : k); }

void resize_row(const float* src, int n, float* dst, int m, const Taps& t) {
  for (int i = 0; i < m; ++i) {
    float sum = 0.f;
    bool first = true;
    for (int k = 0; k < t.count; ++k) {
      const float w = t.weight[i * t.count + k];
      if (w == 0.f) continue;
      const float term = w * src[clamp_index(t.offset[i] + t.first + k, n)];
      sum = first ? term : sum + term;
      first = false;
    }
    dst[i] = sum;
  }
}

// Resizes one plane separably: each needed source row is resized along x
// once (a few are kept), output rows blend them.
void resize_plane(const float* src, int w, int h, float* dst, int ow, int oh, const Taps& tx, const Taps& ty) {
  const int kept = ty.count;
  std::vector<float> rows(static_cast<size_t>(kept) * ow);
  std::vector<int> row_of(static_cast<size_t>(kept), -1);
  auto resized = [&](int r) -> const float* {
    // Row r lives in slot r modulo the tap count, so the consecutive rows of one output row do not
    // evict each other. With 4 taps, rows 3 to 6 fill slots 3, 0, 1, 2; moving on to rows 4 to 7
    // resizes only row 7, into slot 3.
    const int slot = ((r % kept) + kept) % kept;
    float* buffer = rows.data() + static_cast<size_t>(slot) * ow;
    if (row_of[slot] != r) {
      resize_row(src + static_cast<size_t>(r) * w, w, buffer, ow, tx);
      row_of[slot] = r;
    }
    return buffer;
  };
  for (int dy = 0; dy < oh; ++dy) {
    float* out = dst + static_cast<size_t>(dy) * ow;
    bool first = true;
    for (int k = 0; k < kept; ++k) {
      const float b = ty.weight[dy * kept + k];
      if (b == 0.f) continue;
      const float* row = resized(clamp_index(ty.offset[dy] + ty.first + k, h));
      for (int x = 0; x < ow; ++x) out[x] = first ? b * row[x] : out[x] + b * row[x];
      first = false;
    }
    if (first) std::memset(out, 0, static_cast<size_t>(ow) * sizeof(float));
  }
}

}  // namespace

Interp::Interp()
    : resize_type(0), width_scale(1.f), height_scale(1.f), output_width(0), output_height(0), dynamic_target(0),
      align_corners(0) {
  single_io = true;
}

int Interp::load_param(const ParamDict& pd) {
  resize_type = pd.get_int(0, 0);
  height_scale = pd.get_float(1, 1.f);
  width_scale = pd.get_float(2, 1.f);
  output_height = pd.get_int(3, 0);
  output_width = pd.get_int(4, 0);
  dynamic_target = pd.get_int(5, 0);
  align_corners = pd.get_int(6, 0);
  // Type 0 is let through, since 1-D inputs and unchanged sizes need no sampling.
  if (resize_type < 0 || resize_type > 3) {
    diagnostic("unsupported resize type %d", resize_type);
    return kFailed;
  }
  if (dynamic_target == 1) single_io = false;
  return 0;
}

int Interp::forward(const Mat& bottom, Mat& top, const RunOptions& opt) const {
  int outw = output_width;
  int outh = output_height;
  // If either given size is 0, both are replaced by scaled ones, cut towards zero: w 5 at scale
  // 1.5 gives 7. A 1-D input counts as 1 x 1.
  if (outw == 0 || outh == 0) {
    const int w = bottom.ndims == 1 ? 1 : bottom.w;
    const int h = bottom.ndims == 1 ? 1 : bottom.h;
    outw = static_cast<int>(static_cast<float>(w) * width_scale);
    outh = static_cast<int>(static_cast<float>(h) * height_scale);
  }
  Mat size;
  size.w = outw;
  size.h = outh;
  std::vector<Mat> bottoms = {bottom, size};
  std::vector<Mat> tops(1);
  const int result = forward_multi(bottoms, tops, opt);
  top = tops[0];
  return result;
}

int Interp::forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops, const RunOptions& opt) const {
  if (bottoms.size() < 2 || tops.empty() || (dynamic_target == 1 && bottoms[1].is_empty())) {
    diagnostic("Interp needs a second input that gives the output size");
    return kFailed;
  }
  const Mat& in = bottoms[0];
  Mat& out = tops[0];
  const int outw = bottoms[1].w;
  const int outh = bottoms[1].h;
  if (in.elem_bytes != 4 || in.pack_count != 1 || in.ndims < 1 || in.ndims > 4) {
    diagnostic("Interp resizes unpacked float32 tensors");
    return kFailed;
  }
  if (outw <= 0 || outh <= 0) return kEmptyTensor;
  // Each scalar of a 1-D input becomes a constant channel, whatever the resize type. The fill runs
  // over channel_step and so covers the padding too.
  if (in.ndims == 1) {
    out.create(outw, outh, in.w, 4u, opt.tensor_allocator);
    if (out.is_empty()) return kEmptyTensor;
    auto channel = [&](int q) {
      const float v = static_cast<const float*>(in.data)[q];
      float* p = reinterpret_cast<float*>(out.channel_data(q));
      for (size_t i = 0; i < out.channel_step; ++i) p[i] = v;
    };
    parallel_run(in.w, opt.thread_count, channel);
    return 0;
  }
  const int w = in.w;
  const int h = in.h;
  const bool two_d = in.ndims == 2;
  // 2-D inputs are resized along w only, so outh is ignored for them beyond having to be positive.
  if (outw == w && (two_d || outh == h)) {
    out = in;
    return 0;
  }
  if (resize_type == 0) {
    diagnostic("Interp resize_type 0 cannot resize");
    return kFailed;
  }
  const int oh = two_d ? h : outh;
  if (two_d)
    out.create(outw, h, 4u, opt.tensor_allocator);
  else
    out.create(outw, outh, in.c, 4u, opt.tensor_allocator);
  if (out.is_empty()) return kEmptyTensor;

  if (resize_type == kNearest) {
    const float ws = static_cast<float>(w) / static_cast<float>(outw);
    const float hs = static_cast<float>(h) / static_cast<float>(oh);
    std::vector<int> xs(static_cast<size_t>(outw)), ys(static_cast<size_t>(oh));
    for (int x = 0; x < outw; ++x) {
      // Cuts x * w / outw down to an index and ignores align_corners: 4 to 8 gives 0, 0, 1, 1, 2,
      // 2, 3, 3. The cap below keeps float rounding from reaching index w.
      const int sx = static_cast<int>(static_cast<float>(x) * ws);
      xs[x] = sx < w - 1 ? sx : w - 1;
    }
    for (int y = 0; y < oh; ++y) {
      const int sy = two_d ? y : static_cast<int>(static_cast<float>(y) * hs);
      ys[y] = sy < h - 1 ? sy : h - 1;
    }
    auto channel = [&](int q) {
      const float* src = reinterpret_cast<const float*>(two_d ? static_cast<unsigned char*>(in.data) : in.channel_data(q));
      float* dst = reinterpret_cast<float*>(two_d ? static_cast<unsigned char*>(out.data) : out.channel_data(q));
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < outw; ++x) dst[static_cast<size_t>(y) * outw + x] = src[static_cast<size_t>(ys[y]) * w + xs[x]];
    };
    parallel_run(two_d ? 1 : in.c, opt.thread_count, channel);
    return 0;
  }

  // Built once and only read afterwards, so the rows or channels running in parallel can share
  // them.
  const Taps tx = make_taps(resize_type, w, outw, align_corners != 0);
  if (two_d) {
    auto row = [&](int y) {
      resize_row(static_cast<const float*>(in.data) + static_cast<size_t>(y) * w, w,
                 static_cast<float*>(out.data) + static_cast<size_t>(y) * outw, outw, tx);
    };
    parallel_run(h, opt.thread_count, row);
    return 0;
  }
  const Taps ty = make_taps(resize_type, h, outh, align_corners != 0);
  auto channel = [&](int q) {
    resize_plane(reinterpret_cast<const float*>(in.channel_data(q)), w, h, reinterpret_cast<float*>(out.channel_data(q)),
                 outw, outh, tx, ty);
  };
  parallel_run(in.c, opt.thread_count, channel);
  return 0;
}

VORN_DEFINE_LAYER_CLASSES(Interp, generic);

}  // namespace vorn
