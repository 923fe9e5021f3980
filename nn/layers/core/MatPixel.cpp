/*
 * Converts between interleaved 8-bit pixel rows and planar float tensors, with optional bilinear
 * resizing on the way in. A conversion code is first turned into a small rule (bytes per pixel,
 * channel order, grey weights), and one generic loop then applies that rule to each pixel, so
 * supporting a new conversion means adding a case to the rule and not another loop. Resizing works
 * on bytes in the source layout, and its result goes through the ordinary import. The resizer uses
 * fixed-point integer arithmetic in two passes, horizontal then vertical, and keeps two filtered
 * rows between output rows.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/PixelFormat.h"

namespace vorn {

namespace {

// Zero marks an unknown layout. Callers test for it before they use the result as a stride or an
// element size.
int bytes_per_pixel(int layout) {
  switch (layout) {
    case PixelFormat::Rgb:
    case PixelFormat::Bgr:
      return 3;
    case PixelFormat::Gray:
      return 1;
    case PixelFormat::Rgba:
    case PixelFormat::Bgra:
      return 4;
    default:
      return 0;
  }
}

// Packs the source layout into the low 16 bits and the target into the high 16. A code whose high
// half is zero therefore asks for no conversion, which is what the `c >> 16` tests look for.
constexpr int code(int source, int target) { return source | (target << 16); }

// How one pixel turns into planes: `order` picks the source byte of each
// channel (-1: 255), or the grey weights when `gray` is set.
struct FromRule {
  int source_bytes = 0;
  int channels = 0;
  // The identity order is what a plain layout uses, since from_rule returns for it without
  // touching this array.
  int order[4] = {0, 1, 2, 3};
  bool gray = false;
  unsigned weights[3] = {0, 0, 0};
};

// Fills `r` for an import and returns false when the code has no rule. The result must be checked
// first, because after a failure `r` still holds its defaults of zero bytes and zero channels.
bool from_rule(int c, FromRule& r) {
  const int layout = c & 0xFFFF;
  if ((c >> 16) == 0) {
    if (layout < 1 || layout > 5) return false;
    r.source_bytes = bytes_per_pixel(layout);
    r.channels = r.source_bytes;
    return true;
  }
  // Slots at or past `channels` are never read, so the zeros passed there are mere fillers.
  auto set = [&](int bytes, int channels, int a, int b, int cc, int d) {
    r.source_bytes = bytes;
    r.channels = channels;
    r.order[0] = a, r.order[1] = b, r.order[2] = cc, r.order[3] = d;
  };
  // The weights follow byte order, so BGR sources pass them reversed. They add up to 256, which
  // lets the caller divide by shifting right 8 bits: RGB (10, 20, 30) gives 770 + 3000 + 870 =
  // 4640, and 4640 >> 8 = 18. White stays exactly 255.
  auto gray = [&](int bytes, unsigned w0, unsigned w1, unsigned w2) {
    r.source_bytes = bytes;
    r.channels = 1;
    r.gray = true;
    r.weights[0] = w0, r.weights[1] = w1, r.weights[2] = w2;
  };
  using P = PixelFormat;
  switch (c) {
    case code(P::Bgr, P::Rgb):
    case code(P::Rgb, P::Bgr):
      set(3, 3, 2, 1, 0, 0);
      return true;
    case code(P::Gray, P::Rgb):
    case code(P::Gray, P::Bgr):
      set(1, 3, 0, 0, 0, 0);
      return true;
    case code(P::Rgba, P::Rgb):
    case code(P::Bgra, P::Bgr):
      set(4, 3, 0, 1, 2, 0);
      return true;
    case code(P::Bgra, P::Rgb):
    case code(P::Rgba, P::Bgr):
      set(4, 3, 2, 1, 0, 0);
      return true;
    case code(P::Rgb, P::Gray):
      gray(3, 77, 150, 29);
      return true;
    case code(P::Bgr, P::Gray):
      gray(3, 29, 150, 77);
      return true;
    case code(P::Rgba, P::Gray):
      gray(4, 77, 150, 29);
      return true;
    case code(P::Bgra, P::Gray):
      gray(4, 29, 150, 77);
      return true;
    case code(P::Rgb, P::Rgba):
    case code(P::Bgr, P::Bgra):
      set(3, 4, 0, 1, 2, -1);
      return true;
    case code(P::Bgr, P::Rgba):
    case code(P::Rgb, P::Bgra):
      set(3, 4, 2, 1, 0, -1);
      return true;
    case code(P::Gray, P::Rgba):
    case code(P::Gray, P::Bgra):
      set(1, 4, 0, 0, 0, -1);
      return true;
    case code(P::Bgra, P::Rgba):
    case code(P::Rgba, P::Bgra):
      set(4, 4, 2, 1, 0, 3);
      return true;
    default:
      return false;
  }
}

// Which tensor channel feeds each written byte (-1: 255).
struct ToRule {
  int channels_read = 0;
  int bytes = 0;
  int order[4] = {0, 1, 2, 3};
};

// The export counterpart of from_rule, with its own smaller set of conversions: there is no
// reduction to grey and no dropping of alpha, and such codes return false. Here `order` is indexed
// by the written byte and names the tensor channel, the reverse direction of FromRule.
bool to_rule(int c, ToRule& r) {
  const int layout = c & 0xFFFF;
  if ((c >> 16) == 0) {
    if (layout < 1 || layout > 5) return false;
    r.bytes = bytes_per_pixel(layout);
    r.channels_read = r.bytes;
    return true;
  }
  auto set = [&](int channels, int bytes, int a, int b, int cc, int d) {
    r.channels_read = channels;
    r.bytes = bytes;
    r.order[0] = a, r.order[1] = b, r.order[2] = cc, r.order[3] = d;
  };
  using P = PixelFormat;
  switch (c) {
    case code(P::Bgr, P::Rgb):
    case code(P::Rgb, P::Bgr):
      set(3, 3, 2, 1, 0, 0);
      return true;
    case code(P::Rgb, P::Rgba):
    case code(P::Bgr, P::Bgra):
      set(3, 4, 0, 1, 2, -1);
      return true;
    case code(P::Bgr, P::Rgba):
    case code(P::Rgb, P::Bgra):
      set(3, 4, 2, 1, 0, -1);
      return true;
    case code(P::Gray, P::Rgba):
    case code(P::Gray, P::Bgra):
      set(1, 4, 0, 0, 0, -1);
      return true;
    case code(P::Bgra, P::Rgba):
    case code(P::Rgba, P::Bgra):
      set(4, 4, 2, 1, 0, 3);
      return true;
    default:
      return false;
  }
}

// Clamps to 0..255 and drops the fraction, so 254.9 becomes 254. NaN has to be caught first: it
// fails both comparisons below and would reach the integer cast, which is undefined for it.
unsigned char to_byte(float x) {
  if (std::isnan(x)) return 0;
  if (x <= 0.f) return 0;
  if (x >= 255.f) return 255;
  return static_cast<unsigned char>(static_cast<int>(x));
}

}  // namespace

// `stride` is the distance in bytes between source rows, so rows may carry padding. The tensor
// gets one float plane per channel with values left in 0..255; scaling is a separate step.
Mat Mat::from_pixel_image(const unsigned char* pixels, int c, int w, int h, int stride, Allocator* allocator) {
  FromRule rule;
  if (!from_rule(c, rule)) {
    if ((c >> 16) != 0) diagnostic("unimplemented convert type %d", c);
    return Mat();
  }
  Mat out(w, h, rule.channels, 4u, allocator);
  if (out.is_empty()) return Mat();
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const unsigned char* px = row + static_cast<size_t>(x) * rule.source_bytes;
      // Rows within a plane follow each other without gaps, so one index serves every channel of
      // this pixel.
      const size_t at = static_cast<size_t>(y) * w + x;
      if (rule.gray) {
        const unsigned sum = rule.weights[0] * px[0] + rule.weights[1] * px[1] + rule.weights[2] * px[2];
        reinterpret_cast<float*>(out.channel_data(0))[at] = static_cast<float>(sum >> 8);
        continue;
      }
      for (int k = 0; k < rule.channels; ++k) {
        const float v = rule.order[k] < 0 ? 255.f : static_cast<float>(px[rule.order[k]]);
        reinterpret_cast<float*>(out.channel_data(k))[at] = v;
      }
    }
  }
  if (rule.channels == 4 && rule.order[3] < 0) {
    // The constant alpha plane fills the whole channel, padding included.
    float* alpha = reinterpret_cast<float*>(out.channel_data(3));
    for (size_t i = 0; i < out.channel_step; ++i) alpha[i] = 255.f;
  }
  return out;
}

// For tightly packed rows: the stride is derived from the source half of the code, because the
// source layout decides how wide a row is in memory.
Mat Mat::from_pixel_image(const unsigned char* pixels, int c, int w, int h, Allocator* allocator) {
  const int bytes = bytes_per_pixel(c & 0xFFFF);
  if (bytes == 0) {
    diagnostic("unknown convert type %d", c);
    return Mat();
  }
  return from_pixel_image(pixels, c, w, h, w * bytes, allocator);
}

Mat Mat::from_pixel_image_resized(const unsigned char* pixels, int c, int w, int h, int stride, int target_w,
                                  int target_h, Allocator* allocator) {
  // Equal sizes skip the resampling, and with it the 2x2 minimum demanded below.
  if (w == target_w && h == target_h) return from_pixel_image(pixels, c, w, h, stride, allocator);
  const int layout = c & 0xFFFF;
  const int bytes = bytes_per_pixel(layout);
  if (bytes == 0) {
    diagnostic("unknown convert type %d", c);
    return Mat();
  }
  // The resampler blends each sample with its right and lower neighbour, so a source one pixel
  // wide or high has no valid pair to read.
  if (w < 2 || h < 2 || target_w < 1 || target_h < 1) {
    diagnostic("from_pixel_image_resized needs at least 2x2 source pixels and a 1x1 target, got %dx%d to %dx%d",
      w, h, target_w, target_h);
    return Mat();
  }
  // Holds the resized picture still in the source layout. One element is a whole pixel of `bytes`
  // bytes, which makes the rows tight and matches `dst_stride` below.
  Mat temporary(target_w, target_h, static_cast<size_t>(bytes), bytes, nullptr);
  if (temporary.is_empty()) return Mat();
  unsigned char* dst = static_cast<unsigned char*>(temporary.data);
  const int dst_stride = target_w * bytes;
  if (bytes == 1) resize_bilinear_gray(pixels, w, h, stride, dst, target_w, target_h, dst_stride);
  if (bytes == 3) resize_bilinear_rgb(pixels, w, h, stride, dst, target_w, target_h, dst_stride);
  if (bytes == 4) resize_bilinear_rgba(pixels, w, h, stride, dst, target_w, target_h, dst_stride);
  // The full code `c` is passed on, so the channel conversion happens here, after resizing.
  return from_pixel_image(dst, c, target_w, target_h, dst_stride, allocator);
}

Mat Mat::from_pixel_image_resized(const unsigned char* pixels, int c, int w, int h, int target_w, int target_h,
                                  Allocator* allocator) {
  const int bytes = bytes_per_pixel(c & 0xFFFF);
  if (bytes == 0) {
    diagnostic("unknown convert type %d", c);
    return Mat();
  }
  return from_pixel_image_resized(pixels, c, w, h, w * bytes, target_w, target_h, allocator);
}

void Mat::to_pixel_image(unsigned char* pixels, int c, int stride) const {
  ToRule rule;
  if (!to_rule(c, rule)) {
    if ((c >> 16) != 0) diagnostic("unimplemented convert type %d", c);
    return;
  }
  // `this->c` is the tensor's channel count, while the bare `c` is the conversion code that hides
  // it. The loop below indexes floats directly, hence the demand for 4-byte elements and a pack of
  // one.
  if (is_empty() || elem_bytes != 4 || pack_count != 1 || ndims < 2 || this->c < rule.channels_read) {
    diagnostic("to_pixel_image needs an unpacked float32 tensor of %d channels", rule.channels_read);
    return;
  }
  for (int y = 0; y < h; ++y) {
    unsigned char* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      unsigned char* px = row + static_cast<size_t>(x) * rule.bytes;
      for (int k = 0; k < rule.bytes; ++k)
        px[k] = rule.order[k] < 0 ? 255 : to_byte(reinterpret_cast<const float*>(channel_data(rule.order[k]))[at]);
    }
  }
}

void Mat::to_pixel_image(unsigned char* pixels, int c) const {
  // Unlike on import, the row width depends on the layout being written: the target half if there
  // is one, otherwise the code itself.
  const int target = (c >> 16) != 0 ? (c >> 16) : c;
  const int bytes = bytes_per_pixel(target);
  if (bytes == 0) return;
  to_pixel_image(pixels, c, w * bytes);
}

namespace {

// Rounds to nearest with halves going away from zero, then limits to the range of short. The cast
// truncates, so 1023.6 becomes 1024.1 and then 1024.
short saturate16(float v) {
  const float r = v >= 0.f ? v + 0.5f : v - 0.5f;
  if (r >= 32767.f) return 32767;
  if (r <= -32768.f) return -32768;
  return static_cast<short>(static_cast<int>(r));
}

// For each output position, computes the first of its two source samples and their weights, which
// are scaled so that 2048 means 1. Offsets are multiplied by `n`, giving byte offsets for columns
// and plain indexes for rows. `src` must be at least 2.
void coefficients(int src, int dst, std::vector<int>& offset, std::vector<short>& weights, int n) {
  const double scale = static_cast<double>(src) / static_cast<double>(dst);
  offset.resize(static_cast<size_t>(dst));
  weights.resize(static_cast<size_t>(dst) * 2);
  for (int d = 0; d < dst; ++d) {
    // Aligns pixel centres rather than corners. Going from 4 to 2 samples, d = 0 gives 0.5 * 2 -
    // 0.5 = 0.5, so samples 0 and 1 weigh 1024 each.
    float fx = static_cast<float>((d + 0.5) * scale - 0.5);
    int sx = static_cast<int>(std::floor(fx));
    fx -= static_cast<float>(sx);
    if (sx < 0) {
      sx = 0;
      fx = 0.f;
    }
    // At the far edge the pair is moved back by one and all weight put on its second sample. The
    // last source sample is thus repeated, and the pair at `sx` and `sx + 1` stays inside the
    // source.
    if (sx >= src - 1) {
      sx = src - 2;
      weights[d * 2] = 0;
      weights[d * 2 + 1] = 2048;
    } else {
      weights[d * 2] = saturate16((1.f - fx) * 2048.f);
      weights[d * 2 + 1] = saturate16(fx * 2048.f);
    }
    offset[d] = sx * n;
  }
}

void resize_bilinear(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w, int h,
                     int stride, int n) {
  std::vector<int> xofs, yofs;
  std::vector<short> alpha, beta;
  coefficients(src_w, w, xofs, alpha, n);
  coefficients(src_h, h, yofs, beta, 1);
  const size_t length = static_cast<size_t>(w) * n;
  std::vector<short> rows0(length), rows1(length);
  // Filters one source row into 16-bit values. The shift by 4 makes them fit: the largest, 255 *
  // 2048 = 522240, becomes 32640, below the limit of 32767.
  auto horizontal = [&](int sy, std::vector<short>& buffer) {
    const unsigned char* s = src + static_cast<size_t>(sy) * src_stride;
    for (int dx = 0; dx < w; ++dx) {
      const int a0 = alpha[dx * 2], a1 = alpha[dx * 2 + 1];
      for (int k = 0; k < n; ++k)
        buffer[static_cast<size_t>(dx) * n + k] =
            static_cast<short>((s[xofs[dx] + k] * a0 + s[xofs[dx] + n + k] * a1) >> 4);
    }
  };
  // Must not be -1: a first `sy` of 0 would then look like the next row, and the still unfilled
  // `rows1` would be swapped in.
  int prev = -2;
  for (int dy = 0; dy < h; ++dy) {
    const int sy = yofs[dy];
    if (sy != prev) {
      // Moving down one row, the old lower row becomes the upper one and only one new row is
      // filtered. When `sy` repeats, as in enlarging, both are reused.
      if (sy == prev + 1) {
        rows0.swap(rows1);
        horizontal(sy + 1, rows1);
      } else {
        horizontal(sy, rows0);
        horizontal(sy + 1, rows1);
      }
      prev = sy;
    }
    const int b0 = beta[dy * 2], b1 = beta[dy * 2 + 1];
    unsigned char* out = dst + static_cast<size_t>(dy) * stride;
    // The shifts of 4, 16 and 2 together remove the 22 bits added by the two weights, and the 2
    // rounds the last one. For full white, 32640 * 2048 >> 16 = 1020, and (1020 + 2) >> 2 = 255.
    for (size_t i = 0; i < length; ++i)
      out[i] = static_cast<unsigned char>((((rows0[i] * b0) >> 16) + ((rows1[i] * b1) >> 16) + 2) >> 2);
  }
}

}  // namespace

// These entry points do not check sizes: the source must be at least 2x2 and the target buffer
// must hold `h` rows of `stride` bytes.
void resize_bilinear_gray(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                          int h, int stride) {
  resize_bilinear(src, src_w, src_h, src_stride, dst, w, h, stride, 1);
}

void resize_bilinear_rgb(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                         int h, int stride) {
  resize_bilinear(src, src_w, src_h, src_stride, dst, w, h, stride, 3);
}

void resize_bilinear_rgba(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                          int h, int stride) {
  resize_bilinear(src, src_w, src_h, src_stride, dst, w, h, stride, 4);
}

}  // namespace vorn
