// The detector's prior boxes: the NN framework has no operator for them, so
// the engine brings its own custom operator (parameters, its bytes in the
// model file, the output shape) and the CPU kernel that fills the boxes
// from the feature map's and the image's sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::dnn {

class OpPriorBox : public DnnCustomOperator<0xFEFF> {
public:
    struct Params {
        DnnPhyscLayout inLayout{TensorLayoutKind::NCHW, DeviceKind::Any, StorageDataKind::Any};
        std::vector<float> minSizes;
        std::vector<float> maxSizes;  // empty, or one per min size
        std::vector<float> aspectRatios;
        uint32_t flip = 1;
        uint32_t clip = 0;
        std::vector<float> variances;  // none, one or four
        uint32_t imgH = 0;             // 0: the network input's size
        uint32_t imgW = 0;
        float stepH = 0.0f;  // 0: image size / feature size
        float stepW = 0.0f;
        float offset = 0.0f;
        uint32_t generatorKind = 0;  // 0: [xmin ymin xmax ymax]; 1: [ymin xmin ymax xmax]
    };

    // Checks the record (one ERROR line and false at the first fault), takes
    // it and derives the ratio list, the variances and the priors per cell.
    bool SetParams(const Params& params);
    const Params& GetParams() const { return mParams; }
    const std::vector<float>& AspectRatios() const { return mAspectRatios; }
    const std::vector<float>& Variances() const { return mVariances; }
    int32_t NumPriors() const { return mNumPriors; }

    void GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const override;
    bool SetPhyscLayouts(const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash) override;
    void GetName(std::string& name) const override { name = "PriorBox"; }
    // The fourteen items, little-endian; a short read or a count larger than
    // the bytes left fails.
    bool LoadBin(SequentialInputStream& stream) override;
    bool SaveBin(SequentialOutputStream& stream) const override;
    bool CalcShapes(const DnnOperator& op, DnnShapeCalculator& calculator) override;

    // Fills `output` ({1, 2, priors * 4}, fp32): boxes in row 0, variances in
    // row 1. False for a feature size below 1 or another output shape or kind.
    bool Compute(CpuBufferTensor& output, int32_t in0H, int32_t in0W, int32_t in1H, int32_t in1W) const;

private:
    void AppendBoxes(std::vector<float>& boxes, float cx, float cy, float imgW, float imgH) const;

    Params mParams;
    std::vector<float> mAspectRatios;
    std::vector<float> mVariances;
    int32_t mNumPriors = 0;
};

namespace CpuNHWCf {

// The PriorBox kernel for fp32 NHWC data on the CPU.
class KerPriorBox : public DnnKernelBase {
public:
    // False (one ERROR line) unless bound to an operator of 2 inputs and 1 output.
    bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
    bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace CpuNHWCf

}  // namespace drav::dnn
