/*
 * Loads one network on either of two back ends and runs it. On the Vorn side ForwardVorn does a
 * whole run from input blob to output blob. On the Drav side the caller goes through
 * pre-processing, run and post-processing in that order, since each step reads what the one before
 * left in the shared inference wrapper. Init and its two variants end in InitWithForm, which
 * leaves at most one of the two back-end members set, and the methods that need a member test it
 * before use.
 */
#include "barcode/engine/vision/OvrinNet.h"

#include <iterator>
#include <vector>

#include "barcode/engine/vision/ImageToolkit.h"
#include "barcode/engine/vision/VnInference.h"
#include "barcode/engine/vision/VnModel.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/layers/core/Extractor.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/Net.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"

namespace {

constexpr float InputScale = 1.0f / 255.0f;
// The detection-output step of the Drav detector: six classes (0 the
// background), its overlap and score thresholds and candidates per class.
constexpr int ClassCount = 6;
constexpr float OverlapThreshold = 0.45f;
constexpr int CandidatesPerClass = 100;
constexpr float ScoreThreshold = 0.2f;

// The detector's outputs: box regressions, prior boxes with variances, class scores.
constexpr size_t DetectorOutputRanks[3] = {2, 3, 2};

}  // namespace

OvrinNet::OvrinNet() = default;
OvrinNet::~OvrinNet() = default;

int OvrinNet::Init(int backend, const std::string& modelPath, const std::string& paramPath) {
    return InitWithForm(backend, modelPath, paramPath, nullptr);
}

int OvrinNet::InitDetector(int backend, const std::string& modelPath, const std::string& paramPath) {
    // PostProcessDet tests the run's shapes against the same table, in the same output order, so
    // the two checks cannot drift apart.
    const Form form{"detector", 1, {std::begin(DetectorOutputRanks), std::end(DetectorOutputRanks)}};
    return InitWithForm(backend, modelPath, paramPath, &form);
}

int OvrinNet::InitSuperResolution(int backend, const std::string& modelPath, const std::string& paramPath) {
    // Rank 0 accepts an output of any rank but still demands exactly one output; ForwardDravSR
    // checks for four dimensions after the run.
    const Form form{"super-resolution net", 1, {0}};
    return InitWithForm(backend, modelPath, paramPath, &form);
}

namespace {

// The model's own declaration of its graph inputs and outputs, before any
// run gives the tensors their shapes.
bool HasForm(const drav::DnnModel& model, size_t inputs, const std::vector<size_t>& outputRanks, std::string& ranks) {
    // A wrong count does not end the function here: the loop still collects the ranks, which the
    // caller prints.
    bool fits = model.inputs.size() == inputs && model.outputs.size() == outputRanks.size();
    for (size_t i = 0; i < model.outputs.size(); ++i) {
        const int32_t operand = model.outputs[i];
        if (operand < 0 || static_cast<size_t>(operand) >= model.readWriteOperands.size()) return false;
        const auto rank =
            static_cast<size_t>(model.readWriteOperands[static_cast<size_t>(operand)].tensorParams.logicShape.Dim());
        // Outputs of ranks 2, 3 and 2 give the text "2, 3, 2".
        ranks += (i == 0 ? "" : ", ") + std::to_string(rank);
        // `fits` is tested first because it holds only while the counts agree, and that keeps
        // outputRanks[i] in range.
        if (fits && outputRanks[i] != 0 && rank != outputRanks[i]) fits = false;
    }
    return fits;
}

}  // namespace

int OvrinNet::InitWithForm(int backend, const std::string& modelPath, const std::string& paramPath, const Form* form) {
    mBackend = backend;
    if (backend != BackendVorn) {
        // Both members are emptied before loading, so after result 1 the run methods fail instead
        // of using the previous model.
        mNet.reset();
        mInference.reset();
        VnModel model;
        if (model.Load(modelPath) != VnModel::LoadOk) return 1;
        std::string ranks;
        if (form != nullptr && !HasForm(model.Model(), form->inputs, form->outputRanks, ranks)) {
            DRAV_LOG(Error) << "The " << form->role << " model has " << model.Model().inputs.size()
                            << " inputs and outputs of ranks (" << ranks << "), not the form it needs";
            return 1;
        }
        mInference = std::make_shared<ovrin_kemora::VnInferenceCPU>();
        return mInference->InitOnce(model, 1) ? 0 : 2;
    }
    mInference.reset();
    mNet = std::make_shared<vorn::Net>();
    int result = mNet->load_param(paramPath.c_str());
    // The weights are read only after the parameters loaded, so the result is that of the first
    // step that failed.
    if (result == 0) result = mNet->load_model(modelPath.c_str());
    return result;
}

int OvrinNet::ForwardVorn(const vorn::Mat& in, vorn::Mat& out, const char* inName, const char* outName, int threads) {
    if (mNet == nullptr) return -1;
    vorn::Extractor ex = mNet->make_extractor();
    ex.set_release_intermediates(true);
    ex.set_thread_count(threads);
    int result = ex.input(inName, in);
    if (result == 0) result = ex.extract(outName, out);
    return result;
}

int OvrinNet::PreProcessDet(const uint8_t* gray, int width, int height, int targetWidth, int targetHeight) {
    if (mInference == nullptr) return -1;
    // Wrap takes rows before columns, and the step equals the width, so `gray` must have no
    // padding between its rows.
    const ovrin_kemora::VnImage source =
        ovrin_kemora::VnImage::Wrap(const_cast<uint8_t*>(gray), height, width, 1, width, ovrin_kemora::VnPixelGray);
    ovrin_kemora::VnImage resized;
    if (!ovrin_kemora::ResizeBilinear(targetWidth, targetHeight, resized, source)) return -1;
    // The fill below writes height x width x 3 floats, so the input gets that shape before its
    // pointer is fetched. A target of 300 x 200 becomes {1, 200, 300, 3}.
    if (!mInference->SetInputShape(0, {1, targetHeight, targetWidth, 3})) return -1;
    const float means[3] = {0, 0, 0};
    const float scales[3] = {InputScale, InputScale, InputScale};
    // The resized image is packed (step = width), as the tensor fill reads it.
    if (!ovrin_kemora::GrayToNormalizedTensor(resized.Data(), targetWidth, targetHeight, means, scales,
                                              mInference->GetInputData(0)))
        return -2;
    return 0;
}

int OvrinNet::ForwardDravDet() { return mInference != nullptr && mInference->Run() ? 0 : -1; }

int OvrinNet::PostProcessDet(vorn::Mat& detections) {
    if (mInference == nullptr) return -1;
    std::vector<int> shapes[3];
    const float* data[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (static_cast<size_t>(i) >= mInference->OutputCount()) return -1;
        // A higher rank passes here; the test protects the indexes [1] and [2] used on these
        // shapes below.
        if (!mInference->GetOutputShape(i, shapes[i]) || shapes[i].size() < DetectorOutputRanks[i]) return -1;
        data[i] = mInference->GetOutputData(i);
        if (data[i] == nullptr) return -1;
    }
    // Views without copies or references: the wrapper keeps the data alive.
    std::vector<vorn::Mat> bottoms;
    bottoms.emplace_back(shapes[0][1], const_cast<float*>(data[0]), sizeof(float), nullptr);
    // The layer takes regressions, scores, priors, while the net gives regressions, priors,
    // scores, so output 2 goes in before output 1.
    bottoms.emplace_back(shapes[2][1], const_cast<float*>(data[2]), sizeof(float), nullptr);
    // The priors have the shape {1, 2, n}: one flat row of 2n floats, viewed as two rows of n, the
    // boxes first and their variances second.
    const vorn::Mat priorRow(shapes[1][2] * shapes[1][1], const_cast<float*>(data[1]), sizeof(float), nullptr);
    bottoms.push_back(priorRow.reshape(shapes[1][2], shapes[1][1], nullptr));
    std::unique_ptr<vorn::Layer> layer(vorn::make_layer_by_name("DetectionOutput"));
    if (layer == nullptr) return -2;
    vorn::ParamDict pd;
    pd.set_int(0, ClassCount);
    pd.set_float(1, OverlapThreshold);
    pd.set_int(2, CandidatesPerClass);
    pd.set_float(4, ScoreThreshold);
    layer->load_param(pd);
    vorn::RunOptions opt;
    opt.release_intermediates = false;
    opt.thread_count = 1;
    std::vector<vorn::Mat> tops(1);
    if (layer->forward_multi(bottoms, tops, opt) != 0) return -2;
    detections = tops[0];
    return 0;
}

int OvrinNet::PreProcessSR(const uint8_t* gray, int width, int height) {
    // There is no resize here: the input takes the crop's own size on each call, and `gray` must
    // be packed because the fill has no step argument.
    if (mInference == nullptr || !mInference->SetInputShape(0, {1, height, width, 3})) return -1;
    const float means[3] = {0, 0, 0};
    const float scales[3] = {InputScale, InputScale, InputScale};
    if (!ovrin_kemora::GrayToNormalizedTensor(gray, width, height, means, scales, mInference->GetInputData(0)))
        return -2;
    return 0;
}

int OvrinNet::ForwardDravSR(const float*& data, int& height, int& width, int& channels) {
    if (mInference == nullptr || !mInference->Run()) return -1;
    std::vector<int> shape;
    if (!mInference->GetOutputShape(0, shape) || shape.size() < 4) return -3;
    // The pointer leads into the wrapper's output and nothing is copied here, so use it before the
    // next run or Init.
    data = mInference->GetOutputData(0);
    if (data == nullptr) return -3;
    height = shape[1];
    width = shape[2];
    channels = shape[3];
    return 0;
}

int OvrinNet::PostProcessSR(const float* data, int height, int width, uint8_t* gray) {
    const float means[3] = {0, 0, 0};
    // Undoes the input scale: 0.5 becomes 127.5 and rounds to 128. The data is read as three
    // channels, so the caller must compare the channel count from ForwardDravSR first.
    const float scales[3] = {255, 255, 255};
    return ovrin_kemora::TensorToGray(data, width, height, means, scales, gray) ? 0 : -1;
}
