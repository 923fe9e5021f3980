/*
 * Generates a detector's prior boxes: a fixed set of boxes for each cell of a feature map, then
 * one variance for each box coordinate. SetParams, called directly or by LoadBin, checks the
 * parameters and derives the ratio list, the variances and the number of priors per cell.
 * CalcShapes sizes the output from that number and the feature map. At run time the kernel's
 * Execute passes the input sizes to Compute, which fills the output through AppendBoxes. The
 * result depends on the inputs' sizes and not on their contents.
 */
#include "barcode/engine/vision/PriorBoxOperator.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "nn/framework/runtime/InputStream.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/OutputStream.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::dnn {

namespace {

// Kinds 0 and 1, which differ in coordinate order and box order in AppendBoxes.
constexpr uint32_t GeneratorKindCount = 2;
// Ratios closer than this are one ratio.
constexpr float RatioTolerance = 1e-6f;

bool readU32(SequentialInputStream& stream, uint32_t& value) {
    unsigned char bytes[4];
    size_t read = 0;
    if (!stream.Read(bytes, sizeof bytes, read) || read != sizeof bytes) return false;
    // Lowest byte first whatever the host's byte order: the bytes 44, 1, 0, 0 give 44 + 256 = 300.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

bool readFloat(SequentialInputStream& stream, float& value) {
    uint32_t bits = 0;
    if (!readU32(stream, bits)) return false;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// A count, then that many floats; a count the stream cannot hold fails
// before anything is sized by it.
bool readVector(SequentialInputStream& stream, std::vector<float>& values) {
    uint32_t count = 0;
    if (!readU32(stream, count)) return false;
    // The product is taken in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass.
    if (static_cast<uint64_t>(count) * sizeof(float) > stream.BytesLeft()) return false;
    values.resize(count);
    for (float& v : values) {
        if (!readFloat(stream, v)) return false;
    }
    return true;
}

bool writeU32(SequentialOutputStream& stream, uint32_t value) {
    // The byte order readU32 expects, lowest first.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return stream.Write(bytes, sizeof bytes);
}

bool writeFloat(SequentialOutputStream& stream, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return writeU32(stream, bits);
}

bool writeVector(SequentialOutputStream& stream, const std::vector<float>& values) {
    // An empty list is written as the count 0 alone, and readVector gives it back as empty.
    if (!writeU32(stream, static_cast<uint32_t>(values.size()))) return false;
    for (float v : values) {
        if (!writeFloat(stream, v)) return false;
    }
    return true;
}

bool fails(const char* text) {
    DRAV_LOG(Error) << text;
    return false;
}

// Where H and W sit in the logical shape of a layout's family; false for a
// layout without both.
bool heightWidthPositions(TensorLayoutKind kind, int32_t& hPos, int32_t& wPos) {
    switch (kind) {
        case TensorLayoutKind::NCHW:
        case TensorLayoutKind::NHxWCc4:
        case TensorLayoutKind::HNxWCc4:
        case TensorLayoutKind::HCxWNc4:
        case TensorLayoutKind::NTHW4:
        case TensorLayoutKind::NCHWcB:
            hPos = 2;
            wPos = 3;
            return true;
        case TensorLayoutKind::NHWC:
        case TensorLayoutKind::NHWCc4:
            hPos = 1;
            wPos = 2;
            return true;
        // The depth axis stands before H, so both positions are one higher than in NCHW.
        case TensorLayoutKind::NCDHW:
            hPos = 3;
            wPos = 4;
            return true;
        case TensorLayoutKind::NDHWC:
            hPos = 2;
            wPos = 3;
            return true;
        default:
            return false;
    }
}

bool isNotOne(float ratio) {
    return static_cast<double>(std::fabs(ratio - 1.0f)) >= static_cast<double>(RatioTolerance);
}

// sqrt(a * b) with the product in float and the root in double.
float geometricMean(float a, float b) { return static_cast<float>(std::sqrt(static_cast<double>(a * b))); }

}  // namespace

// The checks work on locals and the members change only at the end, so a refused set leaves the
// earlier parameters in force.
bool OpPriorBox::SetParams(const Params& params) {
    if (static_cast<uint32_t>(params.inLayout.layoutKind) >= static_cast<uint32_t>(TensorLayoutKindCount))
        return fails("Illegal parameter: Input physical layoutKind MUST in [0, TensorLayoutKindCount)");
    if (params.minSizes.empty()) return fails("Illegal parameter: Require min size");
    // Max sizes are optional, but when given they pair with the min sizes by index.
    if (!params.maxSizes.empty() && params.maxSizes.size() != params.minSizes.size())
        return fails("Illegal parameter: Require same number of max/min sizes");
    for (size_t i = 0; i < params.minSizes.size(); ++i) {
        // Written so that a NaN size is refused too.
        if (!(params.minSizes[i] > 0.0f)) return fails("Illegal parameter: Min size MUST > 0");
        if (!params.maxSizes.empty() && !(params.maxSizes[i] > params.minSizes[i]))
            return fails("Illegal parameter: Max size MUST > min size");
    }
    // The list starts with 1, which stands for the square box of each min size. Ratios {2, 3} with
    // flip become {1, 2, 0.5, 3, 0.333}.
    std::vector<float> ratios{1.0f};
    for (float r : params.aspectRatios) {
        bool known = false;
        for (float e : ratios) {
            // A NaN matches nothing here and so reaches the test below, which refuses it.
            if (std::fabs(r - e) < RatioTolerance) {
                known = true;
                break;
            }
        }
        if (known) continue;
        // A ratio must be a positive finite number for its square root and its flip.
        if (!(r > 0.0f) || !std::isfinite(r)) return fails("Illegal parameter: Aspect ratio MUST > 0");
        ratios.push_back(r);
        // With flip, an input of {2, 0.5} adds both values at the 2, and the 0.5 is then skipped
        // as known.
        if (params.flip != 0) ratios.push_back(1.0f / r);
    }
    std::vector<float> variances = params.variances;
    // The default goes into the local list only, so mParams and SaveBin keep the empty list as it
    // was given.
    if (variances.empty()) variances.push_back(0.1f);
    if (variances.size() != 1 && variances.size() != 4) return fails("Illegal parameter: MUST provide 4 variances");
    for (float v : variances) {
        if (!(v > 0.0f)) return fails("Illegal parameter: Variance MUST > 0");
    }
    if (params.generatorKind >= GeneratorKindCount)
        return fails("Illegal parameter: generatorKind MUST in [0, GeneratorKindCount)");
    // One box per min size and ratio, plus one per max size: one min size, five ratios and one max
    // size give 1 x 5 + 1 = 6. AppendBoxes must add exactly this many per cell.
    const uint64_t priors = params.minSizes.size() * ratios.size() + params.maxSizes.size();
    if (priors > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return fails("Illegal parameter: too many priors");
    // A caller may pass mParams itself; there is nothing to copy then.
    if (&params != &mParams) mParams = params;
    mAspectRatios = std::move(ratios);
    mVariances = std::move(variances);
    mNumPriors = static_cast<int32_t>(priors);
    return true;
}

void OpPriorBox::GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const {
    layouts.inLayouts.assign(1, mParams.inLayout);
    layouts.outLayouts.assign(1, DnnPhyscLayout{});
    hash.layoutKind = mParams.inLayout.layoutKind;
    hash.dataKind = mParams.inLayout.dataKind;
}

bool OpPriorBox::SetPhyscLayouts(const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash) {
    if (static_cast<uint32_t>(hash.layoutKind) >= static_cast<uint32_t>(TensorLayoutKindCount)) return false;
    if (layouts.inLayouts.empty()) return false;
    // Just the layout is replaced: the derived ratios, variances and prior count do not depend on
    // it.
    mParams.inLayout = layouts.inLayouts.front();
    return true;
}

bool OpPriorBox::LoadBin(SequentialInputStream& stream) {
    Params p;
    uint32_t deviceKind = 0;
    uint32_t layoutKind = 0;
    // The stream has no field names, so this order must match SaveBin exactly; a field moved on
    // one side alone would be read as another. The first failed read stops the chain.
    const bool read = readU32(stream, deviceKind) && readU32(stream, layoutKind) && readVector(stream, p.minSizes) &&
                      readVector(stream, p.maxSizes) && readVector(stream, p.aspectRatios) && readU32(stream, p.flip) &&
                      readU32(stream, p.clip) && readVector(stream, p.variances) && readU32(stream, p.imgH) &&
                      readU32(stream, p.imgW) && readFloat(stream, p.stepH) && readFloat(stream, p.stepW) &&
                      readFloat(stream, p.offset) && readU32(stream, p.generatorKind);
    if (!read) return fails("PriorBox op parameters cut short");
    // Of the layout only these two kinds are stored; its other fields keep their defaults.
    p.inLayout.deviceKind = static_cast<DeviceKind>(deviceKind);
    p.inLayout.layoutKind = static_cast<TensorLayoutKind>(layoutKind);
    // Going through SetParams gives stored values the same checks and rebuilds the derived
    // members.
    return SetParams(p);
}

bool OpPriorBox::SaveBin(SequentialOutputStream& stream) const {
    // Saves the parameters as given, not the derived lists, so loading does not expand the ratios
    // a second time.
    const Params& p = mParams;
    return writeU32(stream, static_cast<uint32_t>(p.inLayout.deviceKind)) &&
           writeU32(stream, static_cast<uint32_t>(p.inLayout.layoutKind)) && writeVector(stream, p.minSizes) &&
           writeVector(stream, p.maxSizes) && writeVector(stream, p.aspectRatios) && writeU32(stream, p.flip) &&
           writeU32(stream, p.clip) && writeVector(stream, p.variances) && writeU32(stream, p.imgH) &&
           writeU32(stream, p.imgW) && writeFloat(stream, p.stepH) && writeFloat(stream, p.stepW) &&
           writeFloat(stream, p.offset) && writeU32(stream, p.generatorKind);
}

bool OpPriorBox::CalcShapes(const DnnOperator& op, DnnShapeCalculator& calculator) {
    if (mNumPriors <= 0) return fails("PriorBox op no prior");
    if (op.inputs.size() != 2) return fails("PriorBox op #inputs != 2");
    if (op.outputs.size() != 1) return fails("PriorBox op #outputs != 1");
    if (op.inLayouts.empty()) return fails("PriorBox op illegal input layout");
    const TensorLayoutKind kind = op.inLayouts.front().layoutKind;
    // A model file can carry any number here: refuse it rather than index a table by it.
    if (static_cast<uint32_t>(kind) >= static_cast<uint32_t>(TensorLayoutKindCount))
        return fails("PriorBox op illegal input layout");
    int32_t hPos = 0;
    int32_t wPos = 0;
    if (!heightWidthPositions(kind, hPos, wPos)) return fails("PriorBox op illegal input layout");
    if (!calculator.IsRWOperandIndexValid(op.inputs[0]) || !calculator.IsRWOperandIndexValid(op.outputs[0]))
        return fails("PriorBox op operand out of range");
    const DnnTensorParams& in = calculator.Operand(op.inputs[0]).tensorParams;
    // wPos is the larger of the two positions in each layout, so this covers hPos as well.
    if (in.logicShape.Dim() <= wPos) return fails("PriorBox op input rank too small");
    const int64_t h = in.logicShape[hPos];
    const int64_t w = in.logicShape[wPos];
    int32_t count = -1;  // unknown until the feature size is
    if (h > 0 && w > 0) {
        // Four coordinates per box: a 19 x 19 map with 6 priors gives 19 x 19 x 6 x 4 = 8664.
        const int64_t n = h * w * mNumPriors * 4;
        if (n > std::numeric_limits<int32_t>::max()) return fails("PriorBox op output too large");
        count = static_cast<int32_t>(n);
    }
    DnnTensorParams& out = calculator.Operand(op.outputs[0]).tensorParams;
    out.dataKind = in.dataKind;
    // Two rows of `count` floats, the boxes and then their variances. Compute demands this same
    // shape, so the two must change together.
    out.logicShape = TensorShape{1, 2, count};
    return true;
}

// Adds the boxes of one cell around the centre (cx, cy), given in image pixels. The order of the
// boxes is part of the result: a consumer pairs box k with the net's k-th regression and score.
void OpPriorBox::AppendBoxes(std::vector<float>& b, float cx, float cy, float imgW, float imgH) const {
    const Params& p = mParams;
    auto xyBox = [&](float hw, float hh) {
        // Corners as fractions of the image, x first: cx 150 with half width 30 in an image 300
        // wide gives 0.4 and 0.6.
        b.insert(b.end(), {(cx - hw) / imgW, (cy - hh) / imgH, (cx + hw) / imgW, (cy + hh) / imgH});
    };
    auto yxBox = [&](float hw, float hh) {
        // The same corners with y before x, so whoever decodes the boxes must know the generator
        // kind.
        b.insert(b.end(), {(cy - hh) / imgH, (cx - hw) / imgW, (cy + hh) / imgH, (cx + hw) / imgW});
    };
    for (size_t k = 0; k < p.minSizes.size(); ++k) {
        const float s = p.minSizes[k];
        if (p.generatorKind == 0) {
            const float half = s * 0.5f;
            xyBox(half, half);
            if (!p.maxSizes.empty()) {
                // The extra square lies between the two sizes: min 60 and max 111 give a side of
                // sqrt(6660), about 81.6, and a half side of 40.8.
                const float m = geometricMean(s, p.maxSizes[k]) * 0.5f;
                xyBox(m, m);
            }
            for (float a : mAspectRatios) {
                // The leading 1 of the list is the square box already added above; adding it again
                // would break the count per cell.
                if (!isNotOne(a)) continue;
                // Keeps the area at s x s while changing the form: s = 60 and a = 4 give a box 120
                // wide and 30 high, so halves of 60 and 15.
                xyBox(s * std::sqrt(a) * 0.5f, s / std::sqrt(a) * 0.5f);
            }
        } else {
            // The trained model expects its 60-pixel group at half the size.
            const float half = static_cast<int64_t>(s) == 60 ? s * 0.25f : s * 0.5f;
            // The cast drops the fraction, so sizes from 60 to just below 61 take the quarter: 60
            // gives a half side of 15, where 64 gives 32.
            yxBox(half, half);
            for (float a : mAspectRatios) {
                if (!isNotOne(a)) continue;
                yxBox(s * std::sqrt(a) * 0.5f, s / std::sqrt(a) * 0.5f);
            }
            // In this kind the max-size box comes after the ratio boxes; in kind 0 it comes before
            // them.
            if (!p.maxSizes.empty()) {
                const float m = geometricMean(s, p.maxSizes[k]) * 0.5f;
                yxBox(m, m);
            }
        }
    }
}

bool OpPriorBox::Compute(CpuBufferTensor& output, int32_t in0H, int32_t in0W, int32_t in1H, int32_t in1W) const {
    if (in0H < 1 || in0W < 1) return fails("PriorBox op feature size below 1");
    // The first factor is widened so that the product is formed in 64 bits; it is the count
    // CalcShapes put into the output shape.
    const int64_t n64 = static_cast<int64_t>(mNumPriors) * in0H * in0W * 4;
    if (n64 > std::numeric_limits<int32_t>::max() || n64 < 1) return fails("Illegal out shape");
    const auto n = static_cast<int32_t>(n64);
    if (!output.HasShape(TensorShape{1, 2, n})) return fails("Illegal out shape");
    // The values are written through one flat float pointer, which needs packed 32-bit floats.
    if (output.mDataKind != StorageDataKind::Fp32 || output.Data() == nullptr || !output.IsFullyPacked()) return false;
    const Params& p = mParams;
    uint32_t imgH = p.imgH;
    uint32_t imgW = p.imgW;
    // If either configured side is 0, both come from the second input; a single configured side is
    // not used.
    if (imgH == 0 || imgW == 0) {
        if (in1H < 1 || in1W < 1) return fails("PriorBox op image size below 1");
        imgH = static_cast<uint32_t>(in1H);
        imgW = static_cast<uint32_t>(in1W);
    }
    const auto fImgH = static_cast<float>(imgH);
    const auto fImgW = static_cast<float>(imgW);
    float stepH = p.stepH;
    float stepW = p.stepW;
    // The steps also go in pairs: one zero replaces both by image size over feature size, for
    // example 300 / 19, about 15.8 pixels per cell.
    if (stepH == 0.0f || stepW == 0.0f) {
        stepH = fImgH / static_cast<float>(in0H);
        stepW = fImgW / static_cast<float>(in0W);
    }
    std::vector<float> boxes;
    boxes.reserve(static_cast<size_t>(n));
    // Cells go row by row, so prior p of cell (i, j) starts at float ((i x in0W + j) x mNumPriors
    // + p) x 4.
    for (int32_t i = 0; i < in0H; ++i) {
        for (int32_t j = 0; j < in0W; ++j) {
            const float cy = (static_cast<float>(i) + p.offset) * stepH;
            // With an offset of 0.5 the centre lies in the middle of the cell: column 2 at step 16
            // gives 2.5 x 16 = 40.
            const float cx = (static_cast<float>(j) + p.offset) * stepW;
            AppendBoxes(boxes, cx, cy, fImgW, fImgH);
        }
    }
    // Confirms that AppendBoxes added mNumPriors boxes per cell before the loop below reads n
    // values.
    if (boxes.size() != static_cast<size_t>(n)) return false;
    auto* out = reinterpret_cast<float*>(output.Data());
    for (int32_t k = 0; k < n; ++k) {
        float v = boxes[static_cast<size_t>(k)];
        // Boxes at the border can reach outside the image: with clip, -0.02 becomes 0 and 1.05
        // becomes 1.
        if (p.clip != 0) v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        out[k] = v;
    }
    // The second row of the {1, 2, n} output starts right after the n box values.
    float* var = out + n;
    if (mVariances.size() == 1) {
        for (int32_t k = 0; k < n; ++k) var[k] = mVariances[0];
    } else if (mVariances.size() == 4) {
        // The four variances repeat for each box in its coordinate order: k = 6 takes index 2, the
        // third coordinate of the second box.
        for (int32_t k = 0; k < n; ++k) var[k] = mVariances[static_cast<size_t>(k % 4)];
    } else {
        return false;
    }
    return true;
}

namespace CpuNHWCf {

bool KerPriorBox::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
    // A model file decides these counts: a wrong one fails the compilation.
    if (mpOperator == nullptr || mpOperator->inputs.size() != 2 || mpOperator->outputs.size() != 1)
        return fails("PriorBox kernel needs an operator of 2 inputs and 1 output");
    // Nothing is prepared here: Execute takes the sizes from the tensors on each run.
    return true;
}

bool KerPriorBox::Execute(DnnWorkspace& workspace) {
    // Tested again because the lines below index both lists directly.
    if (mpOperator == nullptr || mpOperator->inputs.size() != 2 || mpOperator->outputs.size() != 1) return false;
    const CpuBufferTensor& in0 = workspace.GetRWTensor(mpOperator->inputs[0]);
    const CpuBufferTensor& in1 = workspace.GetRWTensor(mpOperator->inputs[1]);
    if (in0.mShape.Dim() != 4 || in1.mShape.Dim() != 4) return false;
    // The cast gives null for an absent or different custom operator, and the type ID has to agree
    // as well.
    const auto* op = dynamic_cast<const OpPriorBox*>(mpOperator->customOp.get());
    if (op == nullptr || op->GetTypeID() != mpOperator->params.custom.customOpTypeID) {
        ReportExecuteError("not a PriorBox operator");
        return false;
    }
    CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
    // Indexes 1 and 2 are H and W in NHWC. The first input supplies the feature size and the
    // second the image size.
    return op->Compute(out, in0.mShape[1], in0.mShape[2], in1.mShape[1], in1.mShape[2]);
}

}  // namespace CpuNHWCf

}  // namespace drav::dnn
