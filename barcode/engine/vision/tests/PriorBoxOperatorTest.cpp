// The prior-box operator against a Python writer of its blob and a numpy
// replay of both box generators, its parameter checks, and model bytes that
// must fail the load rather than the process.
#include "barcode/engine/vision/PriorBoxOperator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/engine/testing/HexBytes.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/OutputStream.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/testing/MemoryInputStream.h"
#include "support/testing/RunProcess.h"

namespace drav::dnn {
namespace {

using logging::LogLevel;

// One line of the script's output, decoded: the saved operator, the sizes to run it at and the
// floats it should give.
struct ReferenceCase {
    std::string name;
    // Held as a string so that tests can cut it with substr and compare it whole, zero bytes
    // included.
    std::string blob;  // bytes
    int32_t featureH = 0, featureW = 0, imageH = 0, imageW = 0;
    // Both rows of the {1, 2, n} output, one after the other: 2 * priors * featureH * featureW * 4
    // values.
    std::vector<float> expected;
};

// The script runs once for the whole suite.
const std::vector<ReferenceCase>& referenceCases() {
    // A function-local static is initialised on first use, by one thread only. The lambda returns
    // a value, so a failed script is reported with EXPECT here; ASSERT would need a void function.
    static const std::vector<ReferenceCase> cases = [] {
        const vantel::testing::ProcessResult run = vantel::testing::runProcess(
            {"/usr/bin/python3", std::string(OVRIN_VISION_TEST_SCRIPTS) + "/prior_box_reference.py"});
        EXPECT_EQ(run.status, 0) << run.describe();
        std::vector<ReferenceCase> cases;
        std::istringstream lines(run.out);
        std::string blobHex, outHex;
        // Reused from line to line: each turn overwrites its fields before push_back copies it.
        ReferenceCase c;
        // Extraction splits on white space and the loop ends at the first line that lacks a field,
        // so names and hex strings must be single, non-empty words.
        while (lines >> c.name >> blobHex >> c.featureH >> c.featureW >> c.imageH >> c.imageW >> outHex) {
            const std::vector<uint8_t> blob = ovrin::testing::bytesFromHex(blobHex);
            c.blob.assign(blob.begin(), blob.end());
            const std::vector<uint8_t> out = ovrin::testing::bytesFromHex(outHex);
            c.expected.resize(out.size() / sizeof(float));
            // Copying bytes keeps the exact bit patterns, which the bitwise comparison depends on,
            // and takes the script to write floats in the host's byte order.
            std::memcpy(c.expected.data(), out.data(), c.expected.size() * sizeof(float));
            cases.push_back(c);
        }
        return cases;
    }();
    return cases;
}

class StringOutputStream : public SequentialOutputStream {
public:
    // Appends by count, not up to a terminator, so zero bytes inside a blob survive. It never
    // fails, so a false from SaveBin cannot come from the sink.
    bool Write(const void* buffer, size_t count) override {
        bytes.append(static_cast<const char*>(buffer), count);
        return true;
    }
    std::string bytes;
};

// The stream is gone on return while the callers go on using op, so op must not depend on it after
// LoadBin.
bool loadFrom(OpPriorBox& op, const std::string& bytes) {
    testing::MemoryInputStream stream(bytes);
    return op.LoadBin(stream);
}

// Saving what was loaded must give the script's bytes again, which pins field order and widths
// together. The field checks at the end catch two fields swapped alike in load and save, which a
// round trip alone would let through.
TEST(PriorBoxOperatorTest, BlobRoundTripsThePythonWriter) {
    const std::vector<ReferenceCase>& cases = referenceCases();
    // With an empty list the loop below would check nothing; later tests also take cases 0 and 1
    // by index.
    ASSERT_EQ(cases.size(), 3u);
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpPriorBox op;
        ASSERT_TRUE(loadFrom(op, c.blob));
        StringOutputStream saved;
        ASSERT_TRUE(op.SaveBin(saved));
        EXPECT_EQ(saved.bytes, c.blob);
    }
    // The first case field by field: device kind comes before layout kind.
    OpPriorBox op;
    ASSERT_TRUE(loadFrom(op, cases[0].blob));
    const OpPriorBox::Params& p = op.GetParams();
    EXPECT_EQ(p.inLayout.deviceKind, DeviceKind::CPU);
    EXPECT_EQ(p.inLayout.layoutKind, TensorLayoutKind::NHWC);
    EXPECT_EQ(p.minSizes, std::vector<float>{30.0f});
    EXPECT_EQ(p.maxSizes, std::vector<float>{60.0f});
    EXPECT_EQ(p.aspectRatios, (std::vector<float>{2.0f, 0.5f}));
    EXPECT_EQ(p.variances, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
    EXPECT_EQ(p.offset, 0.5f);
    // One min size times the ratios 1, 2 and 0.5 is 3, and the max size adds one, giving 4. The
    // ratio 1 counts here although the params list only 2 and 0.5.
    EXPECT_EQ(op.NumPriors(), 4);
    std::string name;
    op.GetName(name);
    EXPECT_EQ(name, "PriorBox");
    EXPECT_EQ(op.GetTypeID(), 65279);
}

TEST(PriorBoxOperatorTest, ComputeMatchesTheNumpyReplayBitForBit) {
    for (const ReferenceCase& c : referenceCases()) {
        SCOPED_TRACE(c.name);
        OpPriorBox op;
        ASSERT_TRUE(loadFrom(op, c.blob));
        // Values in one output row: four coordinates for each prior of each feature cell.
        const int32_t n = op.NumPriors() * c.featureH * c.featureW * 4;
        // The expected floats cover both rows, hence 2 * n; the comparison loop relies on this to
        // stay inside the output.
        ASSERT_EQ(static_cast<size_t>(2 * n), c.expected.size());
        CpuBufferTensor out;
        ASSERT_TRUE(out.Allocate(GetCpuDevice(), TensorShape{1, 2, n}, StorageDataKind::Fp32, {0, 0, 0}, 64));
        ASSERT_TRUE(op.Compute(out, c.featureH, c.featureW, c.imageH, c.imageW));
        // Read as one flat run, so the second row has to start right after the n-th value of the
        // first.
        const auto* got = reinterpret_cast<const float*>(out.Data());
        size_t mismatches = 0;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            // memcmp tells 0.0 from -0.0 and accepts equal NaN bits, unlike ==. The counter moves
            // only on a mismatch, because && stops before it otherwise, and only the first five
            // are printed while the total is checked after the loop.
            if (std::memcmp(&got[k], &c.expected[k], sizeof(float)) != 0 && mismatches++ < 5)
                ADD_FAILURE() << "value " << k << ": " << got[k] << " against " << c.expected[k];
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// Checks the geometry by arithmetic instead of by the script: 300 pixels over 10 cells is a step
// of 30, and offset 0.5 puts the first centre at 15.
TEST(PriorBoxOperatorTest, CentresFollowTheDerivedSteps) {
    // 10x10 on 300x300 at offset 0.5: the first square's centre is 15 + 30 k.
    const ReferenceCase c = referenceCases().at(0);
    OpPriorBox op;
    ASSERT_TRUE(loadFrom(op, c.blob));
    const int32_t n = op.NumPriors() * 100 * 4;
    CpuBufferTensor out;
    ASSERT_TRUE(out.Allocate(GetCpuDevice(), TensorShape{1, 2, n}, StorageDataKind::Fp32, {0, 0, 0}, 64));
    ASSERT_TRUE(op.Compute(out, 10, 10, 300, 300));
    const auto* v = reinterpret_cast<const float*>(out.Data());
    for (int32_t cell = 0; cell < 100; ++cell) {
        // Cells follow one another with the column running fastest, each holding NumPriors() boxes
        // of four floats; this is the cell's first box.
        const float* box = v + cell * op.NumPriors() * 4;
        // Coordinates are fractions of the image, so the centre in pixels is (min + max) / 2 *
        // 300, or the sum times 150. Cell 23 is column 3 of row 2: x is 15 + 90 = 105 and y is 15
        // + 60 = 75.
        EXPECT_NEAR((box[0] + box[2]) * 150.0f, 15.0f + 30.0f * static_cast<float>(cell % 10), 1e-3f);
        EXPECT_NEAR((box[1] + box[3]) * 150.0f, 15.0f + 30.0f * static_cast<float>(cell / 10), 1e-3f);
    }
    // Unclipped: the first cell's 60-pixel square reaches below 0.
    EXPECT_LT(v[4], 0.0f);
}

// Each row gives raw parameters and either the derived lists or the one error expected. The error
// pointer decides which branch a row takes.
TEST(PriorBoxOperatorTest, SetParamsDerivesAndRefuses) {
    struct Row {
        const char* what;
        std::vector<float> minSizes, maxSizes, ratios, variances;
        uint32_t flip, generator;
        std::vector<float> derivedRatios;  // empty: refused
        std::vector<float> derivedVariances;
        const char* error;
    };
    // The derived ratios start with 1 and take each given ratio, then its inverse if flip is set,
    // skipping those already there: {2, 0.5} with flip gives {1, 2, 0.5}. No variances at all
    // become {0.1}, and a single one is kept as it is.
    const std::vector<Row> rows = {
        {"flip of 2 already gives 0.5", {30}, {}, {2, 0.5f}, {}, 1, 0, {1, 2, 0.5f}, {0.1f}, nullptr},
        {"ratio 1 is implicit", {30}, {}, {1}, {}, 1, 0, {1}, {0.1f}, nullptr},
        {"no flip", {30}, {}, {2, 3}, {0.5f}, 0, 1, {1, 2, 3}, {0.5f}, nullptr},
        {"three variances",
         {30},
         {},
         {},
         {0.1f, 0.1f, 0.2f},
         1,
         0,
         {},
         {},
         "Illegal parameter: MUST provide 4 variances"},
        {"zero variance", {30}, {}, {}, {0.0f}, 1, 0, {}, {}, "Illegal parameter: Variance MUST > 0"},
        {"min equals max", {30}, {30}, {}, {}, 1, 0, {}, {}, "Illegal parameter: Max size MUST > min size"},
        {"no min size", {}, {}, {}, {}, 1, 0, {}, {}, "Illegal parameter: Require min size"},
        {"min size 0", {0}, {}, {}, {}, 1, 0, {}, {}, "Illegal parameter: Min size MUST > 0"},
        {"max count", {30, 40}, {50}, {}, {}, 1, 0, {}, {}, "Illegal parameter: Require same number of max/min sizes"},
        {"generator 2",
         {30},
         {},
         {},
         {},
         1,
         2,
         {},
         {},
         "Illegal parameter: generatorKind MUST in [0, GeneratorKindCount)"},
        {"ratio 0", {30}, {}, {0}, {}, 1, 0, {}, {}, "Illegal parameter: Aspect ratio MUST > 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpPriorBox::Params p;
        p.minSizes = row.minSizes;
        p.maxSizes = row.maxSizes;
        p.aspectRatios = row.ratios;
        p.variances = row.variances;
        p.flip = row.flip;
        p.generatorKind = row.generator;
        OpPriorBox op;
        // Made anew for each row just before SetParams, so the captured lines belong to this call
        // alone.
        testing::ScopedLogCapture log;
        const bool ok = op.SetParams(p);
        if (row.error != nullptr) {
            EXPECT_FALSE(ok);
            // Comparing the whole list also demands that a refusal logs one error and no more.
            EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{row.error});
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(op.AspectRatios(), row.derivedRatios);
        EXPECT_EQ(op.Variances(), row.derivedVariances);
        // Each min size is paired with each derived ratio, and each max size adds one more box:
        // the first row gives 1 * 3 + 0 = 3.
        EXPECT_EQ(op.NumPriors(),
                  static_cast<int32_t>(row.minSizes.size() * row.derivedRatios.size() + row.maxSizes.size()));
    }
    OpPriorBox::Params bad;
    bad.minSizes = {30};
    // A cast is the only way to get a value outside the enum. The min size is valid, so the layout
    // is the sole ground for refusal.
    bad.inLayout.layoutKind = static_cast<TensorLayoutKind>(20);
    testing::ScopedLogCapture log;
    EXPECT_FALSE(OpPriorBox().SetParams(bad));
    EXPECT_EQ(
        log.texts(LogLevel::Error),
        std::vector<std::string>{"Illegal parameter: Input physical layoutKind MUST in [0, TensorLayoutKindCount)"});
}

TEST(PriorBoxOperatorTest, CutOrInflatedBlobsFailTheLoad) {
    const std::string blob = referenceCases().at(1).blob;
    testing::ScopedLogCapture log;
    // Tries each proper prefix, from no bytes to one short of the whole. The full blob is left out
    // because it loads, so no trailing field may be optional.
    for (size_t size = 0; size < blob.size(); ++size) {
        // A fresh operator for each cut, so nothing read by an earlier attempt can carry over.
        OpPriorBox op;
        EXPECT_FALSE(loadFrom(op, blob.substr(0, size))) << size << " bytes";
    }
    // A min-size count of 2^30 on a short file is refused before anything is sized by it.
    std::string inflated = blob;
    const uint32_t huge = 1u << 30;
    // The min-size count sits at byte 8. Sizing a float array by 2^30 would ask for 4 GiB, so the
    // load has to fail before that.
    std::memcpy(inflated.data() + 8, &huge, sizeof huge);
    OpPriorBox op;
    EXPECT_FALSE(loadFrom(op, inflated));
}

// One min size and no ratios make one prior a cell, so a 2 x 2 feature map needs 2 * 2 * 1 * 4 =
// 16 values a row, which is what the tensor is given.
TEST(PriorBoxOperatorTest, ComputeRefusesBadSizesAndOutputs) {
    OpPriorBox op;
    OpPriorBox::Params p;
    p.minSizes = {30};
    ASSERT_TRUE(op.SetParams(p));
    testing::ScopedLogCapture log;
    CpuBufferTensor out;
    ASSERT_TRUE(out.Allocate(GetCpuDevice(), TensorShape{1, 2, 16}, StorageDataKind::Fp32, {0, 0, 0}, 64));
    EXPECT_FALSE(op.Compute(out, 0, 2, 100, 100));
    EXPECT_FALSE(op.Compute(out, 2, -1, 100, 100));
    EXPECT_FALSE(op.Compute(out, 2, 3, 100, 100));  // wants 24 values a row
    // The accepted call shows that the tensor itself is fine and that the refusals before it left
    // the operator usable.
    EXPECT_TRUE(op.Compute(out, 2, 2, 100, 100));
    CpuBufferTensor half;
    // Same shape as the accepted tensor, so the data kind is the only thing that differs.
    ASSERT_TRUE(half.Allocate(GetCpuDevice(), TensorShape{1, 2, 16}, StorageDataKind::Fp16, {0, 0, 0}, 64));
    EXPECT_FALSE(op.Compute(half, 2, 2, 100, 100));
}

// The same operator is asked under different layouts, which reach it through the node and not
// through its params.
TEST(PriorBoxOperatorTest, ShapesFollowTheInputLayout) {
    OpPriorBox op;
    OpPriorBox::Params p;
    p.minSizes = {30, 60};
    p.maxSizes = {60, 90};
    ASSERT_TRUE(op.SetParams(p));  // 2 * 1 + 2 = 4 priors a cell
    struct Row {
        TensorLayoutKind layout;
        TensorShape input;
        int32_t values;  // -1: refused
    };
    // Height and width are 5 and 7 in each accepted row, wherever the layout puts them, giving 5 *
    // 7 * 4 * 4 = 560. The depth of 2 under NCDHW does not multiply the count. The last row has a
    // known layout but too few dimensions.
    const std::vector<Row> rows = {
        {TensorLayoutKind::NHWC, {1, 5, 7, 16}, 5 * 7 * 4 * 4},
        {TensorLayoutKind::NCHW, {1, 16, 5, 7}, 5 * 7 * 4 * 4},
        {TensorLayoutKind::NCDHW, {1, 16, 2, 5, 7}, 5 * 7 * 4 * 4},
        {TensorLayoutKind::NCS, {1, 16, 5, 7}, -1},
        {TensorLayoutKind::NoLayout, {1, 16, 5, 7}, -1},
        {static_cast<TensorLayoutKind>(25), {1, 16, 5, 7}, -1},
        {TensorLayoutKind::NHWC, {1, 5}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.layout));
        // Operand 0 is the feature map, 1 the image and 2 the output, matching the indices in the
        // node below. The calculator writes its result back into this vector.
        std::vector<DnnRWOperand> operands(3);
        operands[0].tensorParams.logicShape = row.input;
        operands[0].tensorParams.dataKind = StorageDataKind::Fp32;
        operands[1].tensorParams.logicShape = {1, 300, 300, 3};
        DnnOpCounters counters;
        DnnShapeCalculator calculator(operands, nullptr, counters, false);
        DnnOperator node;
        node.inputs = {0, 1};
        node.outputs = {2};
        node.inLayouts = {DnnPhyscLayout{row.layout, DeviceKind::CPU, StorageDataKind::Fp32}};
        testing::ScopedLogCapture log;
        const bool ok = op.CalcShapes(node, calculator);
        if (row.values < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(log.texts(LogLevel::Error).size(), 1u);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(operands[2].tensorParams.logicShape, (TensorShape{1, 2, row.values}));
        // Nothing above set operand 2's data kind, so it has to come from CalcShapes.
        EXPECT_EQ(operands[2].tensorParams.dataKind, StorageDataKind::Fp32);
    }
    std::vector<DnnRWOperand> operands(3);
    DnnOpCounters counters;
    DnnShapeCalculator calculator(operands, nullptr, counters, false);
    DnnOperator node;
    // One input only. Neither layouts nor shapes are filled in, so the count has to be checked
    // before either is looked at.
    node.inputs = {0};
    node.outputs = {2};
    testing::ScopedLogCapture log;
    EXPECT_FALSE(op.CalcShapes(node, calculator));
    EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{"PriorBox op #inputs != 2"});
}

// A new operator reports NCHW for its input; setting layouts must then change the params.
TEST(PriorBoxOperatorTest, LayoutsReportedAndMoved) {
    OpPriorBox op;
    DnnPhyscLayouts layouts;
    DnnPhyscLayout hash;
    op.GetPhyscLayouts(layouts, hash);
    // Only one input layout is reported, although a node of this operator has two inputs.
    ASSERT_EQ(layouts.inLayouts.size(), 1u);
    EXPECT_EQ(layouts.inLayouts[0].layoutKind, TensorLayoutKind::NCHW);
    EXPECT_EQ(layouts.outLayouts, std::vector<DnnPhyscLayout>{DnnPhyscLayout{}});
    EXPECT_EQ(hash.layoutKind, TensorLayoutKind::NCHW);
    DnnPhyscLayouts nhwc;
    nhwc.inLayouts = {DnnPhyscLayout{TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32}};
    // The input layouts are valid here, so the refusal is due to the second argument; the next
    // call passes the same layouts with a valid one.
    EXPECT_FALSE(op.SetPhyscLayouts(nhwc, DnnPhyscLayout{static_cast<TensorLayoutKind>(20), {}, {}}));
    EXPECT_TRUE(
        op.SetPhyscLayouts(nhwc, DnnPhyscLayout{TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32}));
    EXPECT_EQ(op.GetParams().inLayout, nhwc.inLayouts[0]);
}

// Compile on a kernel that has been given no operator must return false and not reach for one.
TEST(PriorBoxOperatorTest, KernelRefusesAnOperatorOfOtherCounts) {
    CpuNHWCf::KerPriorBox kernel;
    testing::ScopedLogCapture log;
    EXPECT_FALSE(kernel.Compile({}, {}));  // not bound
}

}  // namespace
}  // namespace drav::dnn
