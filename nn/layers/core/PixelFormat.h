// Layouts of 8-bit interleaved images. A conversion code is
// source | (target << 16); a code without upper bits names one layout and
// asks for no conversion.
#pragma once

namespace vorn {

struct PixelFormat {
  enum : int { Rgb = 1, Bgr = 2, Gray = 3, Rgba = 4, Bgra = 5 };
};

// Fixed-point bilinear resizes of 1-, 3- and 4-byte pixels (at least 2 x 2
// source pixels, a target of at least 1 x 1).
void resize_bilinear_gray(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                          int h, int stride);
void resize_bilinear_rgb(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                         int h, int stride);
void resize_bilinear_rgba(const unsigned char* src, int src_w, int src_h, int src_stride, unsigned char* dst, int w,
                          int h, int stride);

}  // namespace vorn
