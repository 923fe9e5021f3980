// The engine's scale steps: sharing, doubling and down-scaling a package image.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/engine/OvrinDecode.h"
#include "barcode/engine/vision/SuperResolution.h"
#include "nn/layers/core/PixelFormat.h"

// A step that already has an image is left alone, so repeated calls cost nothing. The exact float
// comparisons work because 1, 2, 0.5 and 0.25 have exact binary forms; any other scale returns -1.
int OvrinDecode::ScaleImage(const bcode::ArrayRef<unsigned char>& image, int width, int height, ScaleStep& step) {
    if (!step.image.empty()) return 0;
    if (step.scale == 1.0f) {
        // Scale 1 shares the package image.
        step.image = image;
        step.width = width;
        step.height = height;
        return 0;
    }
    if (step.scale == 2.0f) {
        // Small still crops are doubled by the net; video frames cannot wait
        // for it, and larger crops gain little from it.
        int outWidth = 0, outHeight = 0;
        // The side is the truncated square root of the area: 200 x 100 gives 141, which is below
        // the default limit of 160 and may use the net, while 160 x 160 gives 160 and is
        // interpolated.
        const auto side = static_cast<int64_t>(std::sqrt(static_cast<double>(width) * height));
        if (useAi_ && superResolutionLoaded_ && !video_ && side < tuning_.superResolutionLimit) {
            if (timing_) superResolutionUsed_ = true;
            const int ret = SuperResoutionScale(image, width, height, step.image, outWidth, outHeight);
            step.width = outWidth;
            step.height = outHeight;
            return ret;
        }
        const int ret = UpscaleTwice(image, width, height, step.image, outWidth, outHeight);
        step.width = outWidth;
        step.height = outHeight;
        return ret;
    }
    if (step.scale == 0.5f) return DownscaleBy(image, width, height, step, 2);
    if (step.scale == 0.25f) {
        // A quarter is two halvings, each rounding up: a width of 101 becomes 51, then 26. If the
        // first halving fails, its image stays empty and the second returns -1, so the first
        // status need not be checked.
        ScaleStep half;
        DownscaleBy(image, width, height, half, 2);
        return DownscaleBy(half.image, half.width, half.height, step, 2);
    }
    return -1;
}

int OvrinDecode::SuperResoutionScale(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                                     bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight) {
    if (!superResolutionNet_) {
        bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:init_super_resolution_net_ err", __FILE__,
                          __func__, __LINE__);
        return -1;
    }
    // The product is taken in 64 bits so that large sides cannot overflow and slip past the
    // comparison with the buffer size.
    if (image.empty() || width < 1 || height < 1 || static_cast<int64_t>(width) * height > image.size()) return -2;
    superResolutionWatch_.Start();
    const int ret =
        RunSuperResolution(*superResolutionNet_, nnBackend_, image.data(), width, height, out, outWidth, outHeight);
    superResolutionWatch_.Stop();
    // The watch keeps its first start and stop until cleared, so further runs before a Clear leave
    // this time unchanged.
    if (timing_) superResolutionMs_ = superResolutionWatch_.Elapsed();
    if (ret == 0 && !out.empty()) superResolutionRuns_.push_back({width, height, outWidth, outHeight});
    return ret;
}

int OvrinDecode::UpscaleTwice(const bcode::ArrayRef<unsigned char>& image, int width, int height,
                              bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight) {
    // With sides capped at 16384, the doubled image has at most 32768 x 32768 = 2^30 pixels, which
    // still fits an int. A refusal leaves the output sizes untouched.
    if (image.empty() || width < 1 || height < 1 || width > (1 << 14) || height > (1 << 14)) return -1;
    outWidth = 2 * width;
    outHeight = 2 * height;
    out = bcode::ArrayRef<unsigned char>(outWidth * outHeight);
    if (width >= 2 && height >= 2) {
        vorn::resize_bilinear_gray(image.data(), width, height, width, out.data(), outWidth, outHeight, outWidth);
        return 0;
    }
    // The bilinear resize needs two pixels each way; a one-pixel line is
    // simply repeated.
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) out[y * outWidth + x] = image[(y / 2) * width + x / 2];
    }
    return 0;
}

// Keeps the top-left pixel of each factor x factor block, without averaging. Sizes round up, so a
// width of 5 halves to 3 and reads columns 0, 2 and 4; the last column read always lies inside the
// row.
int OvrinDecode::DownscaleBy(const bcode::ArrayRef<unsigned char>& image, int width, int height, ScaleStep& out,
                             int factor) {
    if (image.empty() || width < 1 || height < 1 || factor < 1) return -1;
    out.width = (width + factor - 1) / factor;
    out.height = (height + factor - 1) / factor;
    out.image = bcode::ArrayRef<unsigned char>(out.width * out.height);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = image.data() + static_cast<size_t>(y) * factor * width;
        unsigned char* target = out.image.data() + static_cast<size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x) target[x] = row[x * factor];
    }
    return 0;
}
