// The model's records: their defaults, validity checks, quantization
// comparisons and the read-only operands' tensor views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav {
namespace {

using logging::LogLevel;
using S = std::vector<std::string>;

// Copies the bytes into a block of their own, so the vector may die. Copies of the returned blob
// share that block.
MemBlob bytesBlob(std::vector<uint8_t> bytes) {
  MemBlob blob;
  EXPECT_TRUE(blob.Allocate(static_cast<uint32_t>(bytes.size()), 64));
  std::memcpy(blob.Data(), bytes.data(), bytes.size());
  return blob;
}

// Sized at 4 bytes per float, so the 24 values used for the tensor views take 96 bytes.
MemBlob floatBlob(const std::vector<float>& values) {
  MemBlob blob;
  EXPECT_TRUE(blob.Allocate(static_cast<uint32_t>(values.size() * 4), 64));
  std::memcpy(blob.Data(), values.data(), values.size() * 4);
  return blob;
}

TEST(ModelDataTest, Defaults) {
  const DnnModel model;
  EXPECT_EQ(model.magic, 0x56415244u);
  // Compares the bytes as they lie in memory. The number starts with 'D' only when the low byte
  // 0x44 comes first, so this holds on little-endian hosts.
  EXPECT_EQ(std::memcmp(&model.magic, "DRAV", 4), 0);
  EXPECT_EQ(model.version, 26u);
  EXPECT_TRUE(model.operators.empty() && model.tuningTablesForOcl.empty());
  EXPECT_EQ(model.opCounters, DnnOpCounters());

  const DnnOperator op;
  // Not a valid kind, so a default operator fails CheckCommon until its kind is set.
  EXPECT_EQ(op.kind, -1);
  EXPECT_EQ(op.physcLayoutsHash, DnnPhyscLayout());
  EXPECT_EQ(op.shapeCalcMode, 0u);
  EXPECT_FALSE(op.mCanReleaseWeightsData);
  EXPECT_EQ(op.customOp, nullptr);
  const DnnOperatorParams zero;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&op.params);
  // Looks at each byte and not at named fields, so padding or a member without an initializer
  // would show up too.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(op.params), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::memcmp(&zero, &op.params, sizeof(zero)), 0);

  const DnnRWOperand rw;
  // The same -1 that GetProducingOperator returns for an operand nothing writes.
  EXPECT_EQ(rw.producer, -1);
  EXPECT_EQ(rw.channelBlockSize, 0);
  EXPECT_EQ(rw.physcLayout, DnnPhyscLayout());
  EXPECT_EQ(rw.tensorParams.dataKind, StorageDataKind::Any);
  EXPECT_EQ(rw.tensorParams.logicShape.mSize, 0);

  EXPECT_STREQ(GetOperatorKindName(0), "Activation");
  EXPECT_STREQ(GetOperatorKindName(61), "SpaceToDepth");
  // Kinds run from 0 to 61, so 62 is the first value past the end. The lookup must check both ends
  // before it picks a name.
  EXPECT_STREQ(GetOperatorKindName(62), "Invalid");
  EXPECT_STREQ(GetOperatorKindName(-1), "Invalid");
}

// The fields are checked in the order layout, device, data, and the first bad one ends the check.
// With all three out of range, just the layoutKind line appears.
TEST(ModelDataTest, LayoutChecks) {
  struct Case {
    uint32_t layout, device, data;
    S errors;
  };
  const Case cases[] = {
      {20, 0, 0, {"Illegal parameter: layoutKind MUST in [0, TensorLayoutKindCount)"}},
      {0, 9, 0, {"Illegal parameter: deviceKind MUST in [0, DeviceKindCount)"}},
      {0, 0, 13, {"Illegal parameter: dataKind MUST in [0, StorageDataKindCount)"}},
      {0xFFFFFFFF, 9, 13, {"Illegal parameter: layoutKind MUST in [0, TensorLayoutKindCount)"}},
      {19, 8, 12, {}},
      {0, 0, 0, {}},
  };
  for (const Case& k : cases) {
    testing::ScopedLogCapture capture;
    // The casts let the test build values past the last enumerator, as a model read from raw
    // numbers could hold. 19, 8 and 12 are the last valid ones.
    const DnnPhyscLayout layout{static_cast<TensorLayoutKind>(k.layout), static_cast<DeviceKind>(k.device),
                                static_cast<StorageDataKind>(k.data)};
    EXPECT_EQ(DnnPhyscLayout::IsValid(layout), k.errors.empty()) << k.layout << " " << k.device << " " << k.data;
    EXPECT_EQ(capture.texts(LogLevel::Error), k.errors);
  }
  testing::ScopedLogCapture capture;
  // The first entry is valid and the other two are bad, so a single error proves that the check
  // does not go on after the second entry.
  const std::vector<DnnPhyscLayout> list = {
      {}, {TensorLayoutKind::NCHW, static_cast<DeviceKind>(9), {}}, {static_cast<TensorLayoutKind>(20), {}, {}}};
  EXPECT_FALSE(CheckPhyscLayoutVector(list));
  EXPECT_EQ(capture.texts(LogLevel::Error).size(), 1u) << "stops at the first";
}

// A scale takes 4 bytes and a zero point 1 byte, so a count of 3 needs 12 and 3 bytes. The blobs
// may be longer than the count needs but not shorter.
TEST(ModelDataTest, QuantizationChecks) {
  struct Case {
    const char* what;
    uint32_t bitDepth;
    int32_t axis;
    int32_t count;
    uint32_t scaleBytes, zeroPointBytes;
    bool ok;
    S errors;
  };
  // With bit depth 9 and axis 8 both wrong, only the bit depth is reported. A negative count is
  // refused without a log line, so a caller cannot count on finding a message for each failure.
  const Case cases[] = {
      {"axis -8", 8, -8, 1, 4, 1, true, {}},
      {"axis 7", 8, 7, 1, 4, 1, true, {}},
      {"axis -9", 8, -9, 1, 4, 1, false, {"Illegal parameter: Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)"}},
      {"axis 8", 8, 8, 1, 4, 1, false, {"Illegal parameter: Quantize axis MUST in [-MaxTensorDim, MaxTensorDim)"}},
      {"bit depth 9 before the axis", 9, 8, 1, 4, 1, false, {"Illegal parameter: Quantize bitDepth MUST in [0, 8]"}},
      {"count 0, whatever the blobs", 0, 0, 0, 0, 0, true, {}},
      {"negative count: no message", 8, 0, -1, 4, 1, false, {}},
      {"short scales", 8, 0, 3, 8, 3, false, {"Illegal parameter: Quantize scales bad size"}},
      {"short zero points", 8, 0, 3, 12, 2, false, {"Illegal parameter: Quantize zeroPoints bad size"}},
      {"longer blobs", 8, 0, 2, 12, 5, true, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DnnQuantParams quant;
    quant.bitDepth = k.bitDepth;
    quant.axis = k.axis;
    quant.numScaleAndZeroPoints = k.count;
    // Zero leaves the blob unallocated, which is acceptable when the count is 0.
    if (k.scaleBytes > 0) {
      ASSERT_TRUE(quant.scales.Allocate(k.scaleBytes, 64));
    }
    if (k.zeroPointBytes > 0) {
      ASSERT_TRUE(quant.zeroPoints.Allocate(k.zeroPointBytes, 64));
    }
    testing::ScopedLogCapture capture;
    EXPECT_EQ(DnnQuantParams::IsValid(quant), k.ok);
    EXPECT_EQ(capture.texts(LogLevel::Error), k.errors);
  }
}

TEST(ModelDataTest, TensorParamChecks) {
  testing::ScopedLogCapture capture;
  DnnTensorParams params;
  params.dataKind = static_cast<StorageDataKind>(13);
  // Kind and rank are both wrong now, yet only the kind is reported. Once the kind is repaired,
  // the second call gets as far as the rank.
  params.logicShape.mSize = 9;
  EXPECT_FALSE(DnnTensorParams::IsValid(params));
  params.dataKind = StorageDataKind::Fp64;
  EXPECT_FALSE(DnnTensorParams::IsValid(params));
  // A dimension of 0 is valid here although it counts as unknown below, so passing IsValid does
  // not mean that the shape is fully known.
  params.logicShape = TensorShape{1, 0, 3};
  EXPECT_TRUE(DnnTensorParams::IsValid(params));
  EXPECT_EQ(capture.texts(LogLevel::Error), (S{"Illegal parameter: dataKind MUST in [0, StorageDataKindCount)",
                                               "Illegal parameter: Tensor dimension MUST in [0, MaxTensorDim]"}));
  EXPECT_TRUE(params.HasUnknownDim()) << "a dim of 0";
  params.logicShape = TensorShape{2, -1};
  EXPECT_TRUE(params.HasUnknownDim());
  params.logicShape = TensorShape{2, 3};
  EXPECT_FALSE(params.HasUnknownDim());
  params.logicShape = TensorShape();
  EXPECT_FALSE(params.HasUnknownDim()) << "rank 0";

  // Copies share the scale and zero-point blocks.
  params.quant.scales = floatBlob({1.0f});
  const DnnTensorParams copy = params;
  EXPECT_EQ(copy.quant.scales.Data(), params.quant.scales.Data());
  // One reference belongs to params and one to the copy; the temporary blob that floatBlob
  // returned no longer holds any.
  EXPECT_EQ(params.quant.scales.mem.RefCount(), 2u);
}

TEST(ModelDataTest, QuantizationComparisons) {
  // Takes the count from the scales alone, so a test can pass fewer or more zero points than
  // scales. An empty list leaves its blob without data.
  const auto quant = [](std::vector<float> scales, std::vector<uint8_t> zeroPoints, int32_t axis = 0,
                        uint32_t bits = 8) {
    DnnQuantParams q;
    q.numScaleAndZeroPoints = static_cast<int32_t>(scales.size());
    q.axis = axis;
    q.bitDepth = bits;
    if (!scales.empty()) q.scales = floatBlob(scales);
    if (!zeroPoints.empty()) q.zeroPoints = bytesBlob(zeroPoints);
    return q;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(DnnQuantParams::IsSame(quant({0.5f, 2}, {1, 2}, 0, 8), quant({0.5f, 2}, {1, 2}, 3, 4)))
      << "axis and bit depth are not compared";
  EXPECT_FALSE(DnnQuantParams::IsSame(quant({0.5f, 2}, {1, 2}), quant({0.5f, 2}, {1, 3})));
  EXPECT_FALSE(DnnQuantParams::IsSame(quant({0.5f, 2}, {1, 2}), quant({0.5f}, {1})));
  // Scales are compared as floats and not as bytes: identical NaN bits differ, while -0.0 and 0.0
  // are equal. Parameters holding a NaN are therefore not even the same as themselves.
  EXPECT_FALSE(DnnQuantParams::IsSame(quant({nan}, {0}), quant({nan}, {0}))) << "NaN equals nothing";
  EXPECT_TRUE(DnnQuantParams::IsSame(quant({-0.0f}, {0}), quant({0.0f}, {0})));
  EXPECT_TRUE(DnnQuantParams::IsSame(quant({}, {}), quant({}, {})));
  DnnQuantParams shortScales = quant({1.0f}, {0});
  // A count of 2 needs 8 bytes of scales but the blob has 4. The comparison must refuse this
  // instead of reading past the block.
  shortScales.numScaleAndZeroPoints = 2;
  EXPECT_FALSE(DnnQuantParams::IsSame(shortScales, shortScales));
  DnnQuantParams negative;
  negative.numScaleAndZeroPoints = -1;
  EXPECT_FALSE(DnnQuantParams::IsSame(negative, negative));

  // Without a zero-point blob the zero points count as 0, so the parameters are symmetric.
  EXPECT_TRUE(DnnQuantParams::IsSymmetric(quant({1.0f, 1.0f}, {})));
  // Only as many zero points as the count says are looked at: the 7 lies after the first two and
  // does not matter.
  EXPECT_TRUE(DnnQuantParams::IsSymmetric(quant({1.0f, 1.0f}, {0, 0, 7})));
  EXPECT_FALSE(DnnQuantParams::IsSymmetric(quant({1.0f, 1.0f}, {0, 1})));
  DnnQuantParams q = quant({1.0f}, {3});
  q.Reset();
  EXPECT_EQ(q.numScaleAndZeroPoints, 0);
  EXPECT_EQ(q.scales.Data(), nullptr);
  EXPECT_EQ(q.zeroPoints.Data(), nullptr);
}

// The order is kind, then outputs, then shapeCalcMode. Kind 62 with no outputs and mode 5 reports
// just the kind; 61 with the same faults gets past that and reports the outputs.
TEST(ModelDataTest, OperatorCommonCheck) {
  struct Case {
    int32_t kind;
    size_t outputs;
    uint32_t mode;
    S errors;
  };
  const Case cases[] = {
      {-1, 1, 0, {"Illegal parameter: kind MUST in [0, OperatorKindCount)"}},
      {62, 0, 5, {"Illegal parameter: kind MUST in [0, OperatorKindCount)"}},
      {61, 0, 5, {"Illegal parameter: Number of operator outputs should >= 1"}},
      {0, 1, 3, {"Illegal parameter: shapeCalcMode MUST in [0, ShapeCalculationModeCount)"}},
      {0, 2, 2, {}},
  };
  for (const Case& k : cases) {
    DnnOperator op;
    op.kind = k.kind;
    // The outputs refer to no model. This check sees their number and not whether the indices are
    // in range.
    op.outputs.assign(k.outputs, 0);
    op.shapeCalcMode = k.mode;
    testing::ScopedLogCapture capture;
    EXPECT_EQ(DnnOperator::CheckCommon(op), k.errors.empty()) << k.kind;
    EXPECT_EQ(capture.texts(LogLevel::Error), k.errors);
  }
}

// The size in bytes is divided by the element size: 32 bytes are 8 elements of Fp32 or 16 of Fp16.
// It must divide evenly, so 30 bytes of Fp32 are refused, as is a negative size or a kind without
// a fixed element size.
TEST(ModelDataTest, ChannelBlockBytes) {
  struct Case {
    StorageDataKind kind;
    int32_t bytes;
    bool ok;
    int32_t block;
  };
  const Case cases[] = {
      {StorageDataKind::Fp32, 32, true, 8},
      {StorageDataKind::Fp16, 32, true, 16},
      {StorageDataKind::S8, 0, true, 0},
      {StorageDataKind::Fp32, 30, false, 5},
      {StorageDataKind::Fp32, -4, false, 5},
      {StorageDataKind::AnyFloat, 32, false, 5},
      {static_cast<StorageDataKind>(13), 32, false, 5},
  };
  for (const Case& k : cases) {
    DnnRWOperand operand;
    operand.tensorParams.dataKind = k.kind;
    // A value that no successful case yields, so a failed call that still wrote the field would be
    // noticed.
    operand.channelBlockSize = 5;
    EXPECT_EQ(operand.SetChannelBlockBytes(k.bytes), k.ok) << k.bytes;
    EXPECT_EQ(operand.channelBlockSize, k.block);
  }
}

TEST(ModelDataTest, TensorViews) {
  DnnROOperand weight;
  weight.tensorParams.dataKind = StorageDataKind::Fp32;
  weight.tensorParams.logicShape = TensorShape{2, 3, 4};
  CpuBufferTensor view;
  EXPECT_FALSE(weight.GetTensorView(view, false)) << "no data";
  weight.data = floatBlob(std::vector<float>(24, 1.0f));
  ASSERT_TRUE(weight.GetTensorView(view, false));
  EXPECT_TRUE(view.HasShape(TensorShape{2, 3, 4}));
  // Strides count elements, not bytes: the last is 1, then 4, then 3 * 4 = 12.
  EXPECT_EQ(view.mStrides[0], 12);
  EXPECT_EQ(view.mStrides[1], 4);
  EXPECT_EQ(view.mStrides[2], 1);
  EXPECT_EQ(view.Data(), weight.data.Data());
  // The view holds a reference of its own, so the data outlives the operand for as long as the
  // view exists.
  EXPECT_EQ(weight.data.mem.RefCount(), 2u) << "the view shares the block";

  struct Case {
    const char* what;
    void (*edit)(DnnROOperand&);
    // Passed as the second argument of GetTensorView; true allows a view of a quantized operand,
    // which is refused otherwise.
    bool raw;
    bool ok;
  };
  // The weight has 96 bytes. Raising the first dimension to 3 asks for 3 * 3 * 4 = 36 floats, or
  // 144 bytes, and fails. A dimension of 0 needs no data and passes, while a negative one is
  // refused.
  const Case cases[] = {
      {"quantized", [](DnnROOperand& o) { o.tensorParams.isQuantized = 1; }, false, false},
      {"quantized, raw", [](DnnROOperand& o) { o.tensorParams.isQuantized = 1; }, true, true},
      {"a dim of 0", [](DnnROOperand& o) { o.tensorParams.logicShape[1] = 0; }, false, true},
      {"a negative dim", [](DnnROOperand& o) { o.tensorParams.logicShape[1] = -3; }, false, false},
      {"rank 9", [](DnnROOperand& o) { o.tensorParams.logicShape.mSize = 9; }, false, false},
      {"data shorter than the shape", [](DnnROOperand& o) { o.tensorParams.logicShape[0] = 3; }, false, false},
      {"strides past 32 bits",
       [](DnnROOperand& o) {
         // The first stride would be 65536 * 65536 = 2^32, which does not fit in 32 bits.
         o.tensorParams.logicShape = TensorShape{2, 65536, 65536};
       },
       false, false},
      {"a view into its block",
       [](DnnROOperand& o) {
         // Bytes 32 to 96 of the block hold exactly 16 floats. The length is measured against the
         // blob's size, and the view starts at the blob's offset, not at the start of the block.
         o.data.offset = 32;
         o.data.size = 64;
         o.tensorParams.logicShape = TensorShape{16};
       },
       false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh copy for each case, so the edits to shape and offset do not pile up; the float block
    // itself is shared.
    DnnROOperand operand = weight;
    k.edit(operand);
    CpuBufferTensor tensor;
    EXPECT_EQ(operand.GetTensorView(tensor, k.raw), k.ok);
    if (k.ok) {
      EXPECT_EQ(tensor.Data(), operand.data.Data());
    }
  }

  // And back: an allocated tensor of rank 1..8 gives its kind, shape and storage.
  DnnROOperand target;
  CpuBufferTensor empty;
  // Has a shape but was never allocated, so the missing storage is the reason for the refusal.
  empty.mShape = TensorShape{4};
  EXPECT_FALSE(target.AssignFromTensor(empty)) << "no storage";
  CpuBufferTensor tensor;
  ASSERT_TRUE(tensor.Allocate(GetCpuDevice(), TensorShape{3, 2}, StorageDataKind::S16, {0, 0, 0}, 64));
  ASSERT_TRUE(target.AssignFromTensor(tensor));
  EXPECT_EQ(target.tensorParams.dataKind, StorageDataKind::S16);
  EXPECT_EQ(target.tensorParams.logicShape, (TensorShape{3, 2}));
  // The operand takes over a reference to the tensor's storage and copies no elements.
  EXPECT_EQ(target.data.Data(), tensor.Data());
  CpuBufferTensor scalar;
  ASSERT_TRUE(scalar.Allocate(GetCpuDevice(), TensorShape{1}, StorageDataKind::S8, {0, 0, 0}, 64));
  // The rank is removed after a valid allocation, so storage is present and rank 0 alone makes the
  // call fail.
  scalar.mShape = TensorShape();
  EXPECT_FALSE(target.AssignFromTensor(scalar)) << "rank 0";
}

}  // namespace
}  // namespace drav
