/*
 * Resamples float images, or boxes cut from them, on the CPU by nearest sample or bilinear blend.
 * Each Execute first builds one table per axis that maps every output row or column to its source
 * position, and its pixel loops then combine the two tables and address memory through elementAt.
 * Resize2DRef and CropAndResizeRef check the tensors, derive sizes and strides once, and call the
 * given Execute per image or per box. Resizing clamps positions to the image, while cropping marks
 * positions outside it and fills them with the extrapolation bits. Nothing is kept between calls.
 */
#include "nn/framework/cpu/ImplRefCnnResize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace drav::uref {

namespace {

// Element (c, y, x) of an image or box with the family's strides.
template <int Family>
int64_t elementAt(int64_t c, int64_t y, int64_t x, int64_t row, int64_t step) {
  // The last term has no stride factor (x in family 1, c in family 2), which is why both drivers
  // insist on mStrides[3] being 1.
  return Family == 1 ? c * step + y * row + x : y * row + x * step + c;
}

// Source distance per output step. With aligned corners the last output index lands on the last
// input index: in 5, out 3 gives 4 / 2 = 2, hence positions 0, 2, 4. A single output would make
// out - 1 a zero divisor, so it takes the plain ratio.
float axisScale(int32_t in, int32_t out, bool alignCorners) {
  if (alignCorners && out > 1) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
  return static_cast<float>(in) / static_cast<float>(out);
}

// Source index per output index, rounded with aligned corners and floored otherwise. Going from 4
// to 2 unaligned, the scale is 2 and the table is 0, 2; with half pixel centers it is 1, 3 (0.5 *
// 2 and 1.5 * 2).
std::vector<int32_t> nearestTable(int32_t in, int32_t out, bool alignCorners, bool halfPixelCenters) {
  const float scale = axisScale(in, out, alignCorners);
  std::vector<int32_t> table(static_cast<size_t>(out));
  for (int32_t i = 0; i < out; ++i) {
    const float x = (halfPixelCenters ? static_cast<float>(i) + 0.5f : static_cast<float>(i)) * scale;
    // roundf takes halves away from zero.
    const float r = alignCorners ? std::round(x) : std::floor(x);
    // With both flags set a position can pass the end: in 5, out 3 has scale 2, so index 2 gives
    // 2.5 * 2 = 5, which is held at 4.
    int32_t j = std::min(static_cast<int32_t>(r), in - 1);
    if (j < 1 && (halfPixelCenters || j < 0)) j = 0;
    table[static_cast<size_t>(i)] = j;
  }
  return table;
}

// The two source indices an output index blends; frac is the weight of hi. Where lo equals hi, the
// weight makes no difference for finite samples.
struct LinearEntry {
  int32_t lo = 0;
  int32_t hi = 0;
  float frac = 0.0f;
};

std::vector<LinearEntry> bilinearTable(int32_t in, int32_t out, bool alignCorners, bool halfPixelCenters) {
  const float scale = axisScale(in, out, alignCorners);
  std::vector<LinearEntry> table(static_cast<size_t>(out));
  for (int32_t i = 0; i < out; ++i) {
    const float x = halfPixelCenters ? (static_cast<float>(i) + 0.5f) * scale - 0.5f : static_cast<float>(i) * scale;
    const float fl = std::floor(x);
    LinearEntry& e = table[static_cast<size_t>(i)];
    // The fraction is taken before clamping, so a sample just above the
    // first row keeps it in [0, 1).
    e.lo = std::min(std::max(static_cast<int32_t>(fl), 0), in - 1);
    // Using ceil instead of lo + 1 makes a whole position read the same sample twice, so a NaN in
    // the next sample cannot leak in through a zero weight.
    e.hi = std::max(std::min(static_cast<int32_t>(std::ceil(x)), in - 1), 0);
    e.frac = x - fl;
  }
  return table;
}

// Blends a with b (upper row) and p with q (lower row) along x, then the two results along y. For
// 0, 10, 20, 30 with fx 0.5 and fy 0.25, top is 5, bottom is 25 and the result is 10. Reordering
// the arithmetic can change the last bits.
float lerp2(float a, float b, float p, float q, float fx, float fy) {
  const float top = a + (b - a) * fx;
  const float bottom = p + (q - p) * fx;
  return top + (bottom - top) * fy;
}

// Runs before the tables are built: sizes of at least 1 keep in - 1 a valid index and out a
// nonzero divisor. Strides are not looked at here.
bool sizesUsable(const float* src, float* dst, int32_t h, int32_t w, int32_t outH, int32_t outW, int32_t c) {
  return src != nullptr && dst != nullptr && h >= 1 && w >= 1 && outH >= 1 && outW >= 1 && c >= 1;
}

// A crop sample per output index: its coordinate in the image and whether
// it lies outside (NaN counts as outside).
struct CropEntry {
  float v = 0.0f;
  bool outside = false;
};

std::vector<CropEntry> cropTable(int32_t in, int32_t out, float start, float end) {
  std::vector<CropEntry> table(static_cast<size_t>(out));
  const float d = static_cast<float>(in - 1);
  const float step = out >= 2 ? ((end - start) * d) / static_cast<float>(out - 1) : 0.0f;
  for (int32_t i = 0; i < out; ++i) {
    float v = 0.0f;
    if (out >= 2) {
      v = static_cast<float>(i) * step + d * start;
    } else {
      // A single sample sits at the middle of the box, computed in double and narrowed once at the
      // end.
      v = static_cast<float>((static_cast<double>(start) + static_cast<double>(end)) * 0.5 * static_cast<double>(d));
    }
    CropEntry& e = table[static_cast<size_t>(i)];
    // Comparisons with NaN are false, so the negated range test catches it; writing v < 0 || v > d
    // would let NaN through. There is no tolerance: a value rounded just past d is outside.
    e.outside = !(v >= 0.0f && v <= d);
    // Zero stands in for outside values so that the bilinear crop, which converts a row position
    // to an integer before testing the flag, never converts NaN or a huge float.
    e.v = e.outside ? 0.0f : v;
  }
  return table;
}

// Copies the bytes instead of converting the number, so a NaN pattern arrives with its payload
// intact.
void putBits(float* dst, uint32_t bits) { std::memcpy(dst, &bits, sizeof bits); }

}  // namespace

// Looks up one source element per output element. The buffers must not overlap, since a source
// element can be read again after earlier outputs are stored. T does not enter the body; the data
// is float.
template <int Family, class T>
bool ImplRefCnnNearestResize2DT<Family, T>::Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t outH,
                                                    int32_t outW, int32_t c, const ResizeStrides& s, bool alignCorners,
                                                    bool halfPixelCenters) const {
  if (!sizesUsable(src, dst, h, w, outH, outW, c)) return false;
  const std::vector<int32_t> rows = nearestTable(h, outH, alignCorners, halfPixelCenters);
  const std::vector<int32_t> cols = nearestTable(w, outW, alignCorners, halfPixelCenters);
  for (int64_t ch = 0; ch < c; ++ch)
    for (int64_t y = 0; y < outH; ++y)
      for (int64_t x = 0; x < outW; ++x) {
        dst[elementAt<Family>(ch, y, x, s.outRow, s.outStep)] =
            src[elementAt<Family>(ch, rows[static_cast<size_t>(y)], cols[static_cast<size_t>(x)], s.inRow, s.inStep)];
      }
  return true;
}

template <int Family, class T>
bool ImplRefCnnBilinearResize2DT<Family, T>::Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t outH,
                                                     int32_t outW, int32_t c, const ResizeStrides& s, bool alignCorners,
                                                     bool halfPixelCenters) const {
  if (!sizesUsable(src, dst, h, w, outH, outW, c)) return false;
  const std::vector<LinearEntry> rows = bilinearTable(h, outH, alignCorners, halfPixelCenters);
  const std::vector<LinearEntry> cols = bilinearTable(w, outW, alignCorners, halfPixelCenters);
  for (int64_t ch = 0; ch < c; ++ch)
    for (int64_t y = 0; y < outH; ++y) {
      const LinearEntry& r = rows[static_cast<size_t>(y)];
      for (int64_t x = 0; x < outW; ++x) {
        const LinearEntry& k = cols[static_cast<size_t>(x)];
        // Reads the current channel's sample at a source row and column; the table clamps keep
        // both inside the image.
        const auto in = [&](int32_t yy, int32_t xx) { return src[elementAt<Family>(ch, yy, xx, s.inRow, s.inStep)]; };
        dst[elementAt<Family>(ch, y, x, s.outRow, s.outStep)] =
            lerp2(in(r.lo, k.lo), in(r.lo, k.hi), in(r.hi, k.lo), in(r.hi, k.hi), k.frac, r.frac);
      }
    }
  return true;
}

// An output element takes the fill bits if either its row or its column is outside, and otherwise
// the sample nearest to its position.
template <int Family, class T>
bool ImplRefCnnCropAndResizeNearestT<Family, T>::Execute(const float* src, float* dst, int32_t h, int32_t w,
                                                         int32_t cropH, int32_t cropW, int32_t c,
                                                         const ResizeStrides& s, const CropBox& box,
                                                         uint32_t extrapolationBits) const {
  if (!sizesUsable(src, dst, h, w, cropH, cropW, c)) return false;
  const std::vector<CropEntry> rows = cropTable(h, cropH, box.y1, box.y2);
  const std::vector<CropEntry> cols = cropTable(w, cropW, box.x1, box.x2);
  for (int64_t ch = 0; ch < c; ++ch)
    for (int64_t y = 0; y < cropH; ++y) {
      const CropEntry& r = rows[static_cast<size_t>(y)];
      for (int64_t x = 0; x < cropW; ++x) {
        const CropEntry& k = cols[static_cast<size_t>(x)];
        float* out = dst + elementAt<Family>(ch, y, x, s.outRow, s.outStep);
        if (r.outside || k.outside) {
          putBits(out, extrapolationBits);
          continue;
        }
        // Halves round away from zero, so 1.5 becomes 2 and 2.5 becomes 3. As v is at most in - 1,
        // a whole number, rounding cannot leave the image.
        const int32_t yy = static_cast<int32_t>(std::round(r.v));
        const int32_t xx = static_cast<int32_t>(std::round(k.v));
        *out = src[elementAt<Family>(ch, yy, xx, s.inRow, s.inStep)];
      }
    }
  return true;
}

// Unlike the resize, the neighbours need no clamping: an inside position lies in [0, in - 1], so
// its floor and ceil do too.
template <int Family, class T>
bool ImplRefCnnCropAndResizeBilinearT<Family, T>::Execute(const float* src, float* dst, int32_t h, int32_t w,
                                                          int32_t cropH, int32_t cropW, int32_t c,
                                                          const ResizeStrides& s, const CropBox& box,
                                                          uint32_t extrapolationBits) const {
  if (!sizesUsable(src, dst, h, w, cropH, cropW, c)) return false;
  const std::vector<CropEntry> rows = cropTable(h, cropH, box.y1, box.y2);
  const std::vector<CropEntry> cols = cropTable(w, cropW, box.x1, box.x2);
  for (int64_t ch = 0; ch < c; ++ch)
    for (int64_t y = 0; y < cropH; ++y) {
      const CropEntry& r = rows[static_cast<size_t>(y)];
      const float ry = std::floor(r.v);
      // A row position of 2.25 gives ly 2, hy 3 and fy 0.25; a whole position gives ly = hy and
      // weight 0.
      const auto ly = static_cast<int32_t>(ry), hy = static_cast<int32_t>(std::ceil(r.v));
      const float fy = r.v - ry;
      for (int64_t x = 0; x < cropW; ++x) {
        const CropEntry& k = cols[static_cast<size_t>(x)];
        float* out = dst + elementAt<Family>(ch, y, x, s.outRow, s.outStep);
        if (r.outside || k.outside) {
          putBits(out, extrapolationBits);
          continue;
        }
        const float rx = std::floor(k.v);
        const auto lx = static_cast<int32_t>(rx), hx = static_cast<int32_t>(std::ceil(k.v));
        const float fx = k.v - rx;
        const auto in = [&](int32_t yy, int32_t xx) { return src[elementAt<Family>(ch, yy, xx, s.inRow, s.inStep)]; };
        *out = lerp2(in(ly, lx), in(ly, hx), in(hy, lx), in(hy, hx), fx, fy);
      }
    }
  return true;
}

namespace {

// Fp32 is required because the drivers reinterpret the data as float.
bool isImage(const CpuBufferTensor& t) {
  return t.IsAllocated() && t.mShape.Dim() == 4 && t.mDataKind == StorageDataKind::Fp32 && t.IsFullyPacked();
}

// Height, width and channels of a rank-4 tensor, and its strides as the
// routines take them.
template <int Family>
void imageDims(const CpuBufferTensor& t, int32_t& h, int32_t& w, int32_t& c, int64_t& row, int64_t& step) {
  // Family 1 reads the shape as [N, C, H, W], family 2 as [N, H, W, C]. For 3 channels of 4 x 5
  // densely packed, family 1 gets row 5 and step 20, family 2 row 15 and step 3.
  if (Family == 1) {
    c = t.mShape[1], h = t.mShape[2], w = t.mShape[3];
    row = t.mStrides[2], step = t.mStrides[1];
  } else {
    h = t.mShape[1], w = t.mShape[2], c = t.mShape[3];
    row = t.mStrides[1], step = t.mStrides[2];
  }
}

}  // namespace

// The batch axis is handled here by offsetting both pointers; impl sees one image at a time and
// decides between nearest and bilinear.
template <int Family>
bool Resize2DRef(CpuBufferTensor& dst, const CpuBufferTensor& src, bool alignCorners, bool halfPixelCenters,
                 const ImplRefCnnResize2D<Family>& impl) {
  if (!isImage(src) || !isImage(dst)) return false;
  int32_t h = 0, w = 0, c = 0, outH = 0, outW = 0, outC = 0;
  ResizeStrides s;
  imageDims<Family>(src, h, w, c, s.inRow, s.inStep);
  imageDims<Family>(dst, outH, outW, outC, s.outRow, s.outStep);
  if (src.mStrides[3] != 1 || dst.mStrides[3] != 1) return false;
  // The output is walked with the input's batch and channel counts.
  if (dst.mShape[0] != src.mShape[0] || outC != c) return false;
  const auto* in = reinterpret_cast<const float*>(src.Data());
  auto* out = reinterpret_cast<float*>(dst.Data());
  for (int64_t n = 0; n < src.mShape[0]; ++n) {
    // Sizes are the same for every image, so the Execute routines above refuse at the first image
    // or not at all.
    if (!impl.Execute(in + n * src.mStrides[0], out + n * dst.mStrides[0], h, w, outH, outW, c, s, alignCorners,
                      halfPixelCenters)) {
      return false;
    }
  }
  return true;
}

// Output item i belongs to box i, so dst's batch size is the box count, not the image count;
// several boxes may use the same image.
template <int Family>
bool CropAndResizeRef(CpuBufferTensor& dst, const CpuBufferTensor& images, const CpuBufferTensor& boxes,
                      const CpuBufferTensor& boxIndices, int32_t cropH, int32_t cropW, uint32_t extrapolationBits,
                      bool dynamicHW, const ImplRefCnnCropAndResize<Family>& impl) {
  if (!boxes.IsAllocated() || !boxIndices.IsAllocated()) return false;
  if (boxes.mDataKind != StorageDataKind::Fp32 || boxes.mShape.Dim() != 2) return false;
  if (boxIndices.mDataKind != StorageDataKind::S32 || boxIndices.mShape.Dim() != 1) return false;
  if (!boxes.IsFullyPacked() || !boxIndices.IsFullyPacked()) return false;
  const int32_t b = boxes.mShape[0];
  if (boxIndices.mShape[0] != b || boxes.mShape[1] != 4) return false;
  if (!images.IsAllocated() || !dst.IsAllocated() || images.mDataKind != dst.mDataKind) return false;
  if (!images.IsFullyPacked() || !dst.IsFullyPacked() || dst.mShape.Dim() < 4 || dst.mShape[0] != b) return false;
  if (!isImage(images) || !isImage(dst)) return false;
  // Here ch and cw are the crop's height and width as dst has them; c and outC are the channel
  // counts.
  int32_t h = 0, w = 0, c = 0, ch = 0, cw = 0, outC = 0;
  ResizeStrides s;
  imageDims<Family>(images, h, w, c, s.inRow, s.inStep);
  imageDims<Family>(dst, ch, cw, outC, s.outRow, s.outStep);
  if (outC != c) return false;
  // cropH and cropW serve only as a check on dst. With dynamicHW they are ignored and dst's own
  // shape sets the crop size.
  if (!dynamicHW && (ch != cropH || cw != cropW)) return false;
  if (images.mStrides[3] != 1 || dst.mStrides[3] != 1) return false;
  const auto* in = reinterpret_cast<const float*>(images.Data());
  auto* out = reinterpret_cast<float*>(dst.Data());
  const auto* coords = reinterpret_cast<const float*>(boxes.Data());
  const auto* index = reinterpret_cast<const int32_t*>(boxIndices.Data());
  for (int64_t i = 0; i < b; ++i) {
    const int32_t k = index[i];
    // Checked before the index is used to offset the image pointer; a negative value would point
    // ahead of the batch.
    if (k < 0 || k >= images.mShape[0]) return false;
    // Four floats per box, in the field order y1, x1, y2, x2; box 1 starts at coords[4].
    const CropBox box{coords[i * 4], coords[i * 4 + 1], coords[i * 4 + 2], coords[i * 4 + 3]};
    if (!impl.Execute(in + k * images.mStrides[0], out + i * dst.mStrides[0], h, w, ch, cw, c, s, box,
                      extrapolationBits)) {
      return false;
    }
  }
  return true;
}

// The template bodies live in this source file, so other translation units can link only to the
// instantiations listed here. A further family or element type needs its own lines.
template class ImplRefCnnNearestResize2DT<1, float>;
template class ImplRefCnnNearestResize2DT<2, float>;
template class ImplRefCnnBilinearResize2DT<1, float>;
template class ImplRefCnnBilinearResize2DT<2, float>;
template class ImplRefCnnCropAndResizeNearestT<1, float>;
template class ImplRefCnnCropAndResizeNearestT<2, float>;
template class ImplRefCnnCropAndResizeBilinearT<1, float>;
template class ImplRefCnnCropAndResizeBilinearT<2, float>;
template bool Resize2DRef<1>(CpuBufferTensor&, const CpuBufferTensor&, bool, bool, const ImplRefCnnResize2D<1>&);
template bool Resize2DRef<2>(CpuBufferTensor&, const CpuBufferTensor&, bool, bool, const ImplRefCnnResize2D<2>&);
template bool CropAndResizeRef<1>(CpuBufferTensor&, const CpuBufferTensor&, const CpuBufferTensor&,
                                  const CpuBufferTensor&, int32_t, int32_t, uint32_t, bool,
                                  const ImplRefCnnCropAndResize<1>&);
template bool CropAndResizeRef<2>(CpuBufferTensor&, const CpuBufferTensor&, const CpuBufferTensor&,
                                  const CpuBufferTensor&, int32_t, int32_t, uint32_t, bool,
                                  const ImplRefCnnCropAndResize<2>&);

}  // namespace drav::uref
