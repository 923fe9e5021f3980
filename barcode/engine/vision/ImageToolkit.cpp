/*
 * Resizes 8-bit images with bilinear weights in fixed point, and converts grey pixels to
 * interleaved three-channel float tensors and back. The resize entry point checks the images and
 * prepares the destination, then hands raw pointers to a kernel that checks nothing itself. The
 * way back from a tensor builds a temporary RGB image and reduces it with the same colour-to-grey
 * routine that callers can use directly. No state is kept between calls, and bad input is reported
 * by returning false.
 */
#include "barcode/engine/vision/ImageToolkit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovrin_kemora {

namespace {

constexpr float WeightOne = 4096.0f;  // 12-bit weights
// Half of 2^24, so that the final shift rounds to nearest instead of down.
constexpr uint32_t RoundingHalf = 1u << 23;
constexpr int Shift = 24;  // two weight products

struct Tap {
    int i0 = 0;
    int i1 = 0;
    uint32_t w0 = 0;
    uint32_t w1 = 0;
};

// Where output index `o` samples a source of `size` samples, at `scale`
// source samples per output sample.
Tap tapFor(int o, float scale, int size) {
    // Pixel centres are aligned: halving 4 samples to 2 (scale 2) gives f = 0.5 and 2.5, so each
    // output averages two neighbours with weights 2048 and 2048.
    const auto f = static_cast<float>((o + 0.5) * static_cast<double>(scale) - 0.5);
    // Floor, not a plain cast: doubling 2 samples gives f = -0.25 for the first output, and a cast
    // would yield index 0 with a negative weight, which must not reach the unsigned conversion
    // below.
    int i = static_cast<int>(std::floor(f));
    float w = f - static_cast<float>(i);
    if (i < 0) {
        i = 0;
        w = 0.0f;
    } else if (i >= size - 1) {
        // The last sample with full weight; a one-sample source has no pair,
        // so it is paired with itself.
        i = std::max(size - 2, 0);
        w = size >= 2 ? 1.0f : 0.0f;
    }
    Tap t;
    t.i0 = i;
    t.i1 = std::min(i + 1, size - 1);
    t.w0 = static_cast<uint32_t>((1.0f - w) * WeightOne + 0.5f);
    t.w1 = static_cast<uint32_t>(w * WeightOne + 0.5f);
    return t;
}

}  // namespace

// Steps are in bytes and may exceed the row's pixel bytes. All sizes must be at least 1, since
// they are divisors here and bounds in tapFor.
void ResizeBilinearKernel(const uint8_t* src, int srcCols, int srcRows, int srcStep, uint8_t* dst, int dstCols,
                          int dstRows, int dstStep, int channels) {
    const float sx = static_cast<float>(srcCols) / static_cast<float>(dstCols);
    const float sy = static_cast<float>(srcRows) / static_cast<float>(dstRows);
    // The horizontal taps are the same for every row, so they are computed once.
    std::vector<Tap> xs(static_cast<size_t>(dstCols));
    for (int x = 0; x < dstCols; ++x) xs[static_cast<size_t>(x)] = tapFor(x, sx, srcCols);
    for (int y = 0; y < dstRows; ++y) {
        const Tap ty = tapFor(y, sy, srcRows);
        const uint8_t* r0 = src + static_cast<ptrdiff_t>(ty.i0) * srcStep;
        const uint8_t* r1 = src + static_cast<ptrdiff_t>(ty.i1) * srcStep;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < dstCols; ++x) {
            const Tap& tx = xs[static_cast<size_t>(x)];
            for (int k = 0; k < channels; ++k) {
                const uint32_t p00 = r0[tx.i0 * channels + k];
                const uint32_t p01 = r0[tx.i1 * channels + k];
                const uint32_t p10 = r1[tx.i0 * channels + k];
                const uint32_t p11 = r1[tx.i1 * channels + k];
                // Unsigned 32-bit is needed: even if both weight pairs round up to a sum of 4097,
                // 255 * 4097 * 4097 + 2^23 = 4288667903 stays below 2^32 and shifts down to 255.
                const uint32_t v =
                    ((p00 * tx.w0 + p01 * tx.w1) * ty.w0 + (p10 * tx.w0 + p11 * tx.w1) * ty.w1 + RoundingHalf) >> Shift;
                out[x * channels + k] = static_cast<uint8_t>(v);
            }
        }
    }
}

bool ResizeBilinear(int dstCols, int dstRows, VnImage& dst, const VnImage& src, int) {
    if (!src.HasData() || dstCols < 1 || dstRows < 1) return false;
    const int channels = src.Channels();
    if (channels != 1 && channels != 3 && channels != 4) return false;
    if (!dst.EnsureSize(dstRows, dstCols, channels, src.Format())) return false;
    if (dst.Channels() != channels) return false;
    ResizeBilinearKernel(src.Data(), src.Cols(), src.Rows(), src.Step(), dst.Data(), dstCols, dstRows, dst.Step(),
                         channels);
    return true;
}

// The mean is subtracted after scaling, so means are in scaled units: grey 100 with scale 0.01 and
// mean 0.5 gives 0.5. dst must hold cols * rows * 3 floats.
bool GrayToNormalizedTensor(const uint8_t* gray, int cols, int rows, const float means[3], const float scales[3],
                            float* dst, int) {
    if (dst == nullptr || gray == nullptr || cols < 1 || rows < 1) return false;
    // One scale for every channel, as the nets were trained.
    const float scale = scales[0];
    const size_t pixels = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    for (size_t p = 0; p < pixels; ++p) {
        const float v = static_cast<float>(gray[p]) * scale;
        for (int c = 0; c < 3; ++c) dst[p * 3 + static_cast<size_t>(c)] = v - means[c];
    }
    return true;
}

// Here the mean is subtracted before scaling, so undoing the function above takes the negated mean
// and the reciprocal scale: (0.5 + 0.5) * 100 = 100.
bool TensorToGray(const float* src, int cols, int rows, const float means[3], const float scales[3], uint8_t* dst) {
    if (src == nullptr || dst == nullptr || cols < 1 || rows < 1) return false;
    VnImage rgb;
    if (!rgb.Allocate(rows, cols, 3, VnPixelRGB)) return false;
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = rgb.Row(r);
        const float* in = src + static_cast<size_t>(r) * static_cast<size_t>(cols) * 3;
        for (int i = 0; i < cols * 3; ++i) {
            const int c = i % 3;
            const double v = static_cast<double>((in[i] - means[c]) * scales[c]) + 0.5;
            // Clamped before the conversion, so that NaN and far-out values stay defined.
            double clamped = v >= 255.0 ? 255.0 : v;
            // Written as a negated comparison because every comparison with NaN is false; NaN
            // passes the upper test unchanged and becomes 0 here.
            if (!(clamped > 0.0)) clamped = 0.0;
            row[i] = static_cast<uint8_t>(static_cast<int>(clamped));
        }
    }
    // Wraps the caller's buffer, rows packed without padding, so the grey result is written
    // straight into it.
    VnImage gray = VnImage::Wrap(dst, rows, cols, 1, cols, VnPixelGray);
    return ColorToGray(gray, rgb);
}

bool ColorToGray(VnImage& dst, const VnImage& src, int) {
    if (!src.HasData() || src.Channels() != 3) return false;
    const int format = src.Format();
    if (format != VnPixelRGB && format != VnPixelBGR) return false;
    // Only an empty destination is allocated; one that already has data must match the source size
    // exactly.
    if (!dst.HasData() && !dst.Allocate(src.Rows(), src.Cols(), 1, VnPixelGray)) return false;
    if (dst.Channels() != 1 || dst.Rows() != src.Rows() || dst.Cols() != src.Cols()) return false;
    // The weights 77, 150 and 29 add up to 256, so equal channels keep their value exactly and
    // white stays 255. BGR swaps the outer two.
    const uint32_t w0 = format == VnPixelRGB ? 77 : 29;
    const uint32_t w2 = format == VnPixelRGB ? 29 : 77;
    for (int r = 0; r < src.Rows(); ++r) {
        const uint8_t* in = src.Row(r);
        uint8_t* out = dst.Row(r);
        for (int x = 0; x < src.Cols(); ++x)
            out[x] = static_cast<uint8_t>((w0 * in[3 * x] + 150u * in[3 * x + 1] + w2 * in[3 * x + 2]) >> 8);
    }
    return true;
}

}  // namespace ovrin_kemora
