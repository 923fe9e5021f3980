/*
 * Enlarges a grey picture with a network on one of two back ends and hands back grey bytes with
 * the size the net gave. The entry point picks the path by back-end number. Each path feeds the
 * picture in, runs the net and checks the shape of the result before sizing a byte buffer from it.
 * The caller's three results are written only after the last check, so a failure prints its line,
 * returns a negative code and leaves them as they were.
 */
#include "barcode/engine/vision/SuperResolution.h"

#include <cstdint>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/PixelFormat.h"

namespace {

constexpr float kDoublingInputScale = 1.0f / 255.0f;
constexpr float kOutputScale = 255.0f;
// The Drav net's output is turned to grey from three channels.
constexpr int kDravOutputChannels = 3;
// An output past this many pixels is not a doubling of a small crop.
constexpr int64_t kMaxOutputPixels = int64_t{1} << 28;

#define OVRIN_SR_ERROR(text) \
    bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:" text, __FILE__, __func__, __LINE__)

// The product is taken in 64 bits so that it cannot overflow. A size that passes has at most 2^28
// pixels, which is why callers may then multiply the two sides as plain int.
bool usableSize(int width, int height) {
    return width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= kMaxOutputPixels;
}

int vornDouble(OvrinNet& net, const unsigned char* grey, int width, int height, bcode::ArrayRef<unsigned char>& out,
               int& outWidth, int& outHeight) {
    // The low half of the format is the grey source, the high half the three-channel layout
    // wanted, hence three means and scales below.
    vorn::Mat in =
        vorn::Mat::from_pixel_image(grey, vorn::PixelFormat::Gray | (vorn::PixelFormat::Rgb << 16), width, height);
    const float means[3] = {0, 0, 0};
    const float scales[3] = {kDoublingInputScale, kDoublingInputScale, kDoublingInputScale};
    if (!in.is_empty()) in.subtract_mean_and_scale(means, scales);
    // The order of the tests matters: an empty input never reaches the net, and the size is looked
    // at only once the result is known to be one unpacked channel of floats.
    vorn::Mat fc;
    // The grey picture comes back as one channel.
    if (in.is_empty() || net.ForwardVorn(in, fc, "data", "fc", 1) != 0 || fc.is_empty() || fc.c != 1 ||
        fc.elem_bytes != sizeof(float) || fc.pack_count != 1 || !usableSize(fc.w, fc.h)) {
        OVRIN_SR_ERROR("super_resolution_net_.ForwardVorn err");
        return -2;
    }
    // Undoes the 1/255 of the input side: an output of 0.5 becomes 127.5 before it is turned into
    // a byte.
    const float scale[1] = {kOutputScale};
    fc.subtract_mean_and_scale(nullptr, scale);
    out = bcode::ArrayRef<unsigned char>(fc.w * fc.h);
    fc.to_pixel_image(out.data(), vorn::PixelFormat::Gray);
    outWidth = fc.w;
    outHeight = fc.h;
    return 0;
}

int dravDouble(OvrinNet& net, const unsigned char* grey, int width, int height, bcode::ArrayRef<unsigned char>& out,
               int& outWidth, int& outHeight) {
    if (net.PreProcessSR(grey, width, height) != 0) {
        OVRIN_SR_ERROR("super_resolution_net_.PreProcessSR err");
        return -2;
    }
    const float* data = nullptr;
    int h2 = 0, w2 = 0, channels = 0;
    if (net.ForwardDravSR(data, h2, w2, channels) != 0) {
        OVRIN_SR_ERROR("super_resolution_net_.ForwardDravSR err");
        return -3;
    }
    bcode::ArrayRef<unsigned char> doubled;
    // A wrong channel count or size leaves the buffer empty, so the next test returns -4 without
    // calling PostProcessSR.
    if (channels == kDravOutputChannels && usableSize(w2, h2)) doubled = bcode::ArrayRef<unsigned char>(w2 * h2);
    if (doubled.empty() || net.PostProcessSR(data, h2, w2, doubled.data()) != 0) {
        OVRIN_SR_ERROR("super_resolution_net_.PostProcessSR err");
        return -4;
    }
    out = doubled;
    outWidth = w2;
    outHeight = h2;
    return 0;
}

}  // namespace

int RunSuperResolution(OvrinNet& net, int backend, const unsigned char* grey, int width, int height,
                       bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight) {
    if (backend == OvrinNet::BackendVorn) return vornDouble(net, grey, width, height, out, outWidth, outHeight);
    if (backend == OvrinNet::BackendDrav) return dravDouble(net, grey, width, height, out, outWidth, outHeight);
    return 0;
}

#undef OVRIN_SR_ERROR
