/*
 * Runs a detector net on one grey picture and turns its rows into packages. Detect gets the
 * detections from VornDetect, builds the packages from them and then hands the list to the context
 * if it asks for it. VornDetect chooses the input size and takes either the single Vorn call or
 * the three Drav steps; both leave their rows in the same matrix, so the parsing after them is
 * shared.
 */
#include "barcode/engine/vision/OvrinNetDetectionPass.h"

#include <utility>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/engine/DetectionPackages.h"
#include "barcode/engine/DetectionRows.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/PixelFormat.h"

namespace {

constexpr float kDetectInputScale = 1.0f / 255.0f;

// `text` must be a string literal, since it is joined to the format string; a macro keeps the
// function and line of the failing place.
#define OVRIN_NET_ERROR(text) \
    bcode::diagnostic("FFLOG_Error---file:%s,function:%s,line:%d,content:" text, __FILE__, __func__, __LINE__)

// The detector's rows as a flat list: one row of six floats per detection;
// an output of another form counts as no rows.
std::vector<VornInfo> detectionsFromMat(const vorn::Mat& rows, int width, int height, const DetectionRowRules& rules) {
    // Wider rows are accepted, and their real width is passed on with the row count.
    if (rows.is_empty() || rows.ndims != 2 || rows.elem_bytes != sizeof(float) || rows.pack_count != 1 ||
        rows.w < kDetectionRowFloats)
        return {};
    return detectionsFromRows(static_cast<const float*>(rows.data), rows.h, rows.w, width, height, rules);
}

}  // namespace

OvrinNetDetectionPass::OvrinNetDetectionPass(std::shared_ptr<OvrinNet> net, int backend)
    : net_(std::move(net)), backend_(backend) {}

int OvrinNetDetectionPass::VornDetect(const unsigned char* grey, int width, int height, std::vector<VornInfo>& hits,
                                      bool filter, const OvrinDetectionContext& context) {
    // Cleared before the first return, so a failure leaves an empty list, which Detect relies on.
    hits.clear();
    if (net_ == nullptr) {
        OVRIN_NET_ERROR("init_ssd_detect_net_ err");
        return -1;
    }
    const DetectorInputSize input = detectorInputSize(width, height, context.video, filter, context.minInputSize);
    if (context.detectorWatch != nullptr) context.detectorWatch->Start();
    vorn::Mat rows;
    int status = 0;
    if (backend_ == OvrinNet::BackendVorn) {
        // Three equal channels of grey / 255 at the input size; the network
        // ends in its own detection step.
        vorn::Mat in;
        // A size below 1 leaves `in` empty, which the test below reports as -2 like a failed
        // resize.
        if (input.width > 0 && input.height > 0) {
            in = vorn::Mat::from_pixel_image_resized(grey, vorn::PixelFormat::Gray | (vorn::PixelFormat::Rgb << 16),
                                                     width, height, input.width, input.height);
        }
        const float means[3] = {0, 0, 0};
        const float scales[3] = {kDetectInputScale, kDetectInputScale, kDetectInputScale};
        if (!in.is_empty()) in.subtract_mean_and_scale(means, scales);
        if (in.is_empty() || net_->ForwardVorn(in, rows, "data", "detection_out", 1) != 0) {
            OVRIN_NET_ERROR("ssd_detect_net_.ForwardVorn err");
            status = -2;
        }
    } else if (backend_ == OvrinNet::BackendDrav) {
        // Only the width is tested here; a height below 1 is refused by the resize inside
        // PreProcessDet.
        if (input.width < 1 || net_->PreProcessDet(grey, width, height, input.width, input.height) != 0) {
            OVRIN_NET_ERROR("ssd_detect_net_.PreProcessDet err");
            status = -2;
        } else if (net_->ForwardDravDet() != 0) {
            OVRIN_NET_ERROR("ssd_detect_net_.ForwardDravDet err");
            status = -3;
        } else if (net_->PostProcessDet(rows) != 0) {
            OVRIN_NET_ERROR("ssd_detect_net_.PostProcessDet err");
            status = -4;
        }
    }
    // The failures above set `status` instead of returning, so the watch is stopped for them too.
    if (context.detectorWatch != nullptr) context.detectorWatch->Stop();
    if (status != 0) return status;

    DetectionRowRules rules;
    rules.dropLowScores = filter && context.video;
    rules.videoScoreThreshold = context.videoScoreThreshold;
    // The picture's own size is passed, not the net's input size, because the detections are in
    // picture pixels. An unknown back end arrives here with empty rows and gives no detections.
    hits = detectionsFromMat(rows, width, height, rules);
    return 0;
}

void OvrinNetDetectionPass::Detect(const unsigned char* grey, int width, int height, bool filter,
                                   const OvrinDetectionContext& context, std::vector<OvrinProcessPackage>& packages) {
    std::vector<VornInfo> hits;
    // A failed run has printed its line and leaves no detections.
    VornDetect(grey, width, height, hits, filter, context);
    DetectionPackageRules rules;
    rules.classMask = context.classMask;
    rules.video = context.video;
    rules.probabilityThreshold = context.probabilityThreshold;
    packagesFromDetections(grey, width, height, hits, rules, packages);
    // Moving the list empties `hits`, so this has to come after the packages are built.
    if (context.detections != nullptr) *context.detections = std::move(hits);
}

#undef OVRIN_NET_ERROR
