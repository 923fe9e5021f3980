// The parameter records of the operator kinds, one struct per kind, in the
// union every operator carries; the shared sub-records (activation, filter
// windows, fixed-capacity arrays) and enumerations they use.
//
// Each record lists its fields in file order through Fields(record, f),
// which calls f(label, field) for each and stops at the first false: the
// model reader reads through it and a printer can print through it. The
// in-memory order is free (GroupNorm keeps groupOption2 first).
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

// The largest array a record stores beside the 8 dims of a shape.
inline constexpr uint32_t MaxSerializableArraySize = 32;

// Stored as a plain number in ActivationParams, so the values are part of the file format and must
// not be renumbered. None is 0, which makes the zeroed record of a fresh operator one without an
// activation.
enum class ActivationKind : uint32_t {
  None = 0,
  Abs = 1,
  Clip = 2,
  HardSigmoid = 3,
  HardSwish = 4,
  HSigmoid = 5,
  HSwish = 6,
  LeakyReLU = 7,
  Linear = 8,
  PReLU = 9,
  ReLU = 10,
  ReLUN = 11,
  SELU = 12,
  Sigmoid = 13,
  SoftPlus = 14,
  SoftSign = 15,
  Swish = 16,
  Tanh = 17,
  Threshold = 18,
  ThrReLU = 19,
};
// One past ThrReLU; nothing derives it from the enum, so a new kind has to raise it by hand. The
// other counts below follow the same rule.
inline constexpr uint32_t ActivationKindCount = 20;

// Each enum numbers its names on its own: Max is 5 here, 0 in ElementWiseKind, 1 in PoolingKind
// and 4 in ReduceKind. A value has to be cast to the enum of the record it came from.
enum class BinaryKind : uint32_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Pow = 4,
  Max = 5,
  Min = 6,
  Mean = 7,
  And = 8,
  Or = 9,
  Xor = 10,
  BitShiftLeft = 11,
  BitShiftRight = 12,
  Equal = 13,
  NotEqual = 14,
  Greater = 15,
  GreaterEqual = 16,
  Less = 17,
  LessEqual = 18,
};
inline constexpr uint32_t BinaryKindCount = 19;

enum class ElementWiseKind : uint32_t { Max = 0, Prod = 1, Sum = 2 };
inline constexpr uint32_t ElementWiseKindCount = 3;

// Shared by GlobalPooling and the three windowed pooling records; a zeroed record reads as Avg.
enum class PoolingKind : uint32_t { Avg = 0, Max = 1 };
inline constexpr uint32_t PoolingKindCount = 2;

// A zeroed Reduce record reads as L1, not as Sum, so code that fills a record by hand has to set
// the kind.
enum class ReduceKind : uint32_t {
  L1 = 0,
  L2 = 1,
  LogSum = 2,
  LogSumExp = 3,
  Max = 4,
  Mean = 5,
  Min = 6,
  Prod = 7,
  Sum = 8,
  SumSquare = 9,
};
inline constexpr uint32_t ReduceKindCount = 10;

// Used by both Resize2D and CropAndResize, so a new value reaches the rules of both kinds.
enum class ResizeKind : uint32_t { Nearest = 0, Bilinear = 1 };
inline constexpr uint32_t ResizeKindCount = 2;

// Held in the direction field of the Gru, Lstm and Rnn records; 0 is Forward. The records have
// room for the backward activations whatever the direction is.
enum class RnnDirectionKind : uint32_t { Forward = 0, Backward = 1, Bidirectional = 2 };
inline constexpr uint32_t RnnDirectionKindCount = 3;

// Overlaps ActivationKind in names but not in numbers: Abs is 0 here and 1 there, Tanh 20 here and
// 17 there. Turning one kind into the other needs a mapping, not a cast.
enum class UnaryKind : uint32_t {
  Abs = 0,
  Neg = 1,
  Ceil = 2,
  Floor = 3,
  Reciprocal = 4,
  Sqrt = 5,
  Exp = 6,
  Log = 7,
  Erf = 8,
  Acos = 9,
  Acosh = 10,
  Cos = 11,
  Cosh = 12,
  Asin = 13,
  Asinh = 14,
  Sin = 15,
  Sinh = 16,
  Atan = 17,
  Atanh = 18,
  Tan = 19,
  Tanh = 20,
  Not = 21,
};
inline constexpr uint32_t UnaryKindCount = 22;

enum class DepthToSpaceKind : uint32_t { DCR = 0, CRD = 1 };
inline constexpr uint32_t DepthToSpaceKindCount = 2;

// Pad's boundary modes; 2 and 3 are not accepted.
enum class PadBoundaryMode : uint32_t { Constant = 0, Edge = 1, Reflect = 4 };

// A filter's padding: explicit (the stored paddings) or 'SAME'.
inline constexpr int32_t PaddingExplicit = 0;
inline constexpr int32_t PaddingSame = 1;

// Up to 8 s32, 8 s64 or 32 f32 values after a u32 count; entries past the
// count are 0.
struct DimArray {
  // count is a separate number that the type does not hold to Capacity, so a loop over values
  // needs its own bound, as in CollectAxes.
  static constexpr uint32_t Capacity = 8;
  uint32_t count;
  int32_t values[Capacity];
};

// On platforms that align int64_t to 8 bytes, 4 bytes of padding follow count: the array takes 72
// bytes, not 4 + 64 = 68, so it cannot be treated as a packed block.
struct PadArray {
  static constexpr uint32_t Capacity = 8;
  uint32_t count;
  int64_t values[Capacity];
};

// 132 bytes: the count and 32 floats. Its capacity is four times that of DimArray, so a bound of 8
// must not be reused for it.
struct CoeffArray {
  static constexpr uint32_t Capacity = MaxSerializableArraySize;
  uint32_t count;
  float values[Capacity];
};

// 12 bytes: the Activation record, and the fused activation that 14 kinds
// begin with (activationKind 0: none).
struct ActivationParams {
  // Held as a raw u32, so a number above 19 stays visible to a later check instead of being turned
  // into an enum value.
  uint32_t activationKind;
  float constA;
  float constB;

  // R is deduced as const or non-const, so one field list serves both for filling a record and for
  // reading it out. f is called several times and is therefore used as an lvalue, not forwarded.
  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // The && chain gives left-to-right order and the stop: after a false the later fields are not
    // visited and keep what they had, zeros in a fresh record.
    return f("activationKind", r.activationKind) && f("constA", r.constA) && f("constB", r.constB);
  }
};

// One spatial dimension of a filter window.
struct Filter1DParams {
  // The least accepted value is 1; a zeroed window therefore fails IsValid until its kernel size,
  // stride and dilation are set.
  int32_t kernelSize;
  int32_t paddingMode;  // PaddingExplicit or PaddingSame; not checked
  int32_t paddingBefore;
  int32_t paddingAfter;
  int32_t stride;
  int32_t dilation;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("kernelSize", r.kernelSize) && f("paddingMode", r.paddingMode) && f("paddingBefore", r.paddingBefore) &&
           f("paddingAfter", r.paddingAfter) && f("stride", r.stride) && f("dilation", r.dilation);
  }
  // Kernel sizes, then paddings, then strides, then dilations: the first
  // failing group writes its ERROR line.
  static bool IsValid(const Filter1DParams& filter);
};

// A 2-D window, one part per dimension (H, W). The file stores one
// paddingMode for both, which the reader gives to each part.
struct Filter2DParams {
  Filter1DParams axes[2];

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // Visits 11 of the 12 stored fields: axes[1].paddingMode is left out because one mode covers
    // both axes. Sizes come in H, W pairs, but padding runs top, bottom, left, right, so both
    // values of one axis stand together.
    return f("kernelH", r.axes[0].kernelSize) && f("kernelW", r.axes[1].kernelSize) &&
           f("paddingMode", r.axes[0].paddingMode) && f("padTop", r.axes[0].paddingBefore) &&
           f("padBottom", r.axes[0].paddingAfter) && f("padLeft", r.axes[1].paddingBefore) &&
           f("padRight", r.axes[1].paddingAfter) && f("strideH", r.axes[0].stride) && f("strideW", r.axes[1].stride) &&
           f("dilationH", r.axes[0].dilation) && f("dilationW", r.axes[1].dilation);
  }
  // Has to follow a read through Fields: without it axes[1] of a fresh record keeps 0, and a SAME
  // window would be SAME for H but explicit for W.
  void SetPaddingMode(int32_t mode) { axes[0].paddingMode = axes[1].paddingMode = mode; }
  static bool IsValid(const Filter2DParams& filter);
};

// A 3-D window, one part per dimension (D, H, W).
struct Filter3DParams {
  Filter1DParams axes[3];

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // Visits 16 of the 18 stored fields; the modes of axes[1] and axes[2] are left to
    // SetPaddingMode. The index of H is 1 here but 0 in Filter2DParams, so code shared between the
    // two cannot use fixed indices.
    return f("kernelD", r.axes[0].kernelSize) && f("kernelH", r.axes[1].kernelSize) &&
           f("kernelW", r.axes[2].kernelSize) && f("paddingMode", r.axes[0].paddingMode) &&
           f("padFront", r.axes[0].paddingBefore) && f("padBack", r.axes[0].paddingAfter) &&
           f("padTop", r.axes[1].paddingBefore) && f("padBottom", r.axes[1].paddingAfter) &&
           f("padLeft", r.axes[2].paddingBefore) && f("padRight", r.axes[2].paddingAfter) &&
           f("strideD", r.axes[0].stride) && f("strideH", r.axes[1].stride) && f("strideW", r.axes[2].stride) &&
           f("dilationD", r.axes[0].dilation) && f("dilationH", r.axes[1].dilation) &&
           f("dilationW", r.axes[2].dilation);
  }
  void SetPaddingMode(int32_t mode) { axes[0].paddingMode = axes[1].paddingMode = axes[2].paddingMode = mode; }
  static bool IsValid(const Filter3DParams& filter);
};

// The three one-byte flags leave a byte of padding before axis: the fields add up to 7 bytes and
// the struct takes 8. Fields visits them one at a time, so the gap stays out of the visit.
struct ArgMaxMinParams {
  uint8_t isArgMax;
  uint8_t keepDims;
  uint8_t extraFlag;
  int32_t axis;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("isArgMax", r.isArgMax) && f("keepDims", r.keepDims) && f("extraFlag", r.extraFlag) && f("axis", r.axis);
  }
};

// useGlobalStats is a u32 while the hasInput flags are bytes. f receives each field by its
// declared type, so changing a width can change what a reader working through Fields takes in.
struct BatchNormParams {
  int32_t axis;
  uint32_t useGlobalStats;
  float movingAverageFraction;
  float eps;
  uint8_t hasInput1;
  uint8_t hasInput2;
  uint8_t hasInput3;
  uint8_t hasInput4;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("useGlobalStats", r.useGlobalStats) &&
           f("movingAverageFraction", r.movingAverageFraction) && f("eps", r.eps) && f("hasInput1", r.hasInput1) &&
           f("hasInput2", r.hasInput2) && f("hasInput3", r.hasInput3) && f("hasInput4", r.hasInput4);
  }
};

struct BiasParams {
  int32_t axis;
  int32_t numAxes;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("numAxes", r.numAxes);
  }
};

struct BinaryParams {
  uint32_t binaryKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("binaryKind", r.binaryKind);
  }
};

struct CastParams {
  // A StorageDataKind number that nothing here bounds; SetChannelBlockBytes shows the pattern of
  // comparing with StorageDataKindCount before asking for a size.
  uint32_t toDataKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("toDataKind", r.toDataKind);
  }
};

struct ConcatParams {
  // Kept as stored: the record does not know the rank, so a negative axis is not resolved here.
  int32_t axis;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis);
  }
};

struct ConstParams {
  uint32_t dstDataKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("dstDataKind", r.dstDataKind);
  }
};

// The value has a float and an s64 field. A float holds whole numbers exactly up to 2^24, so
// 16777217 would become 16777216 in value but stays exact in intValue.
struct ConstOfShapeParams {
  uint32_t valueDataKind;
  float value;
  int64_t intValue;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("valueDataKind", r.valueDataKind) && f("value", r.value) && f("intValue", r.intValue);
  }
};

// Conv1D and Conv1DTranspose.
struct Conv1DParams {
  // Conv1D and Conv1DTranspose both lead here in FusedActivationOf, so fusing works the same for
  // either.
  ActivationParams fusedActivationParams;
  Filter1DParams filter1DParams;
  int32_t inC;
  int32_t outC;
  int32_t groups;
  int32_t hasBias;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // Sub-records are handed to f whole, so f must accept ActivationParams and the filter types
    // besides plain numbers, and open them through their own Fields.
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter1DParams", r.filter1DParams) &&
           f("inC", r.inC) && f("outC", r.outC) && f("groups", r.groups) && f("hasBias", r.hasBias);
  }
};

// Conv2D and Conv2DTranspose.
struct Conv2DParams {
  ActivationParams fusedActivationParams;
  Filter2DParams filter2DParams;
  int32_t inC;
  int32_t outC;
  int32_t groups;
  int32_t hasBias;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // Opened up, the visit covers 3 + 11 + 4 = 18 values while the struct stores 19; the missing
    // one is the second paddingMode, which the reader has to fill in.
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter2DParams", r.filter2DParams) &&
           f("inC", r.inC) && f("outC", r.outC) && f("groups", r.groups) && f("hasBias", r.hasBias);
  }
};

// Conv3D and Conv3DTranspose.
struct Conv3DParams {
  ActivationParams fusedActivationParams;
  Filter3DParams filter3DParams;
  // The four numbers from inC to hasBias have the same names and types in the three convolution
  // records, but sit at different offsets behind windows of different size, so a 3-D record cannot
  // be read through conv2D.
  int32_t inC;
  int32_t outC;
  int32_t groups;
  int32_t hasBias;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter3DParams", r.filter3DParams) &&
           f("inC", r.inC) && f("outC", r.outC) && f("groups", r.groups) && f("hasBias", r.hasBias);
  }
};

struct CropParams {
  ActivationParams fusedActivationParams;
  int32_t axis;
  int32_t cropOption;
  DimArray offsets;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("axis", r.axis) && f("cropOption", r.cropOption) &&
           f("offsets", r.offsets);
  }
};

struct CropAndResizeParams {
  uint32_t resizeKind;
  uint32_t cropResizeOption1;
  int32_t cropH;
  int32_t cropW;
  uint32_t cropResizeOption2;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("resizeKind", r.resizeKind) && f("cropResizeOption1", r.cropResizeOption1) && f("cropH", r.cropH) &&
           f("cropW", r.cropW) && f("cropResizeOption2", r.cropResizeOption2);
  }
};

struct DropoutParams {
  float dropoutRatio;
  uint32_t scale;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("dropoutRatio", r.dropoutRatio) && f("scale", r.scale);
  }
};

// 148 bytes: 12 for the activation, 4 for the kind and 132 for the coefficients. A zeroed record
// reads as Max with an empty coefficient list.
struct ElementWiseParams {
  ActivationParams fusedActivationParams;
  uint32_t elementWiseKind;
  CoeffArray coeffs;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("elementWiseKind", r.elementWiseKind) &&
           f("coeffs", r.coeffs);
  }
};

// Has the number of scales and zero points but no field for their values, so the record alone is
// not enough to quantize with.
struct FakeQuantizeParams {
  uint32_t bitDepth;
  uint32_t fullRange;
  int32_t axis;
  int32_t numScaleAndZeroPoints;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("bitDepth", r.bitDepth) && f("fullRange", r.fullRange) && f("axis", r.axis) &&
           f("numScaleAndZeroPoints", r.numScaleAndZeroPoints);
  }
};

// Both ends are kept as stored. A fresh record has 0 for both, so a caller that builds one by hand
// sets endAxis as well.
struct FlattenParams {
  int32_t startAxis;
  int32_t endAxis;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("startAxis", r.startAxis) && f("endAxis", r.endAxis);
  }
};

struct FullyConnectedParams {
  ActivationParams fusedActivationParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t axis;
  int32_t hasBias;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("numInputs", r.numInputs) &&
           f("numOutputs", r.numOutputs) && f("axis", r.axis) && f("hasBias", r.hasBias);
  }
};

// The flag is kept as stored; the Gather definition gives it its meaning.
struct GatherParams {
  int32_t axis;
  uint32_t dataFromInput;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("dataFromInput", r.dataFromInput);
  }
};

struct GatherNDParams {
  uint32_t batchOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("batchOption", r.batchOption);
  }
};

struct GlobalPoolingParams {
  ActivationParams fusedActivationParams;
  uint32_t poolingKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("poolingKind", r.poolingKind);
  }
};

struct GroupNormParams {
  float eps;
  uint32_t groupOption2;  // in memory before groupOption1; in the file after it
  uint32_t groupOption1;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // The last two are visited against their memory order: eps, groupOption1 and groupOption2 go
    // to offsets 0, 8 and 4. Sorting the calls to match the struct would swap the two options on
    // reading.
    return f("eps", r.eps) && f("groupOption1", r.groupOption1) && f("groupOption2", r.groupOption2);
  }
};

struct GruParams {
  ActivationParams activationFwZR;
  ActivationParams activationBwZR;
  ActivationParams activationFwH;
  ActivationParams activationBwH;
  uint32_t hiddenSize;
  // 7 bytes after a u32 leave one byte of padding before rnnOption: 67 bytes of fields, 68 in
  // memory.
  uint8_t rnnFlags[7];  // rnnFlag1..rnnFlag7
  uint32_t rnnOption;
  uint32_t direction;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    // The flags are visited one by one, not as an array, so f sees seven bytes with their own
    // labels. Labels count from 1 and indices from 0: rnnFlag7 is rnnFlags[6].
    return f("activationFwZR", r.activationFwZR) && f("activationBwZR", r.activationBwZR) &&
           f("activationFwH", r.activationFwH) && f("activationBwH", r.activationBwH) &&
           f("hiddenSize", r.hiddenSize) && f("rnnFlag1", r.rnnFlags[0]) && f("rnnFlag2", r.rnnFlags[1]) &&
           f("rnnFlag3", r.rnnFlags[2]) && f("rnnFlag4", r.rnnFlags[3]) && f("rnnFlag5", r.rnnFlags[4]) &&
           f("rnnFlag6", r.rnnFlags[5]) && f("rnnFlag7", r.rnnFlags[6]) && f("rnnOption", r.rnnOption) &&
           f("direction", r.direction);
  }
};

struct InstanceNormParams {
  float eps;
  uint32_t normOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("eps", r.eps) && f("normOption", r.normOption);
  }
};

struct LayerNormParams {
  float eps;
  uint32_t normOption;
  uint32_t normOption2;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("eps", r.eps) && f("normOption", r.normOption) && f("normOption2", r.normOption2);
  }
};

struct LpNormParams {
  int32_t axis;
  int32_t p;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("p", r.p);
  }
};

struct LrnParams {
  int32_t radius;
  float bias;
  float alpha;
  float beta;
  uint32_t normWithinChannel;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("radius", r.radius) && f("bias", r.bias) && f("alpha", r.alpha) && f("beta", r.beta) &&
           f("normWithinChannel", r.normWithinChannel);
  }
};

// Six activations where Gru has four and Rnn two, so offsets do not carry over among the three:
// hiddenSize is at 72 here, 48 in Gru and 24 in Rnn.
struct LstmParams {
  ActivationParams activationFwG;
  ActivationParams activationBwG;
  ActivationParams activationFwIOF;
  ActivationParams activationBwIOF;
  ActivationParams activationFwH;
  ActivationParams activationBwH;
  uint32_t hiddenSize;
  // Ten bytes end at offset 86, so two bytes of padding precede rnnOption at 88.
  uint8_t rnnFlags[10];  // rnnFlag1..rnnFlag10
  uint32_t rnnOption;
  uint32_t direction;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("activationFwG", r.activationFwG) && f("activationBwG", r.activationBwG) &&
           f("activationFwIOF", r.activationFwIOF) && f("activationBwIOF", r.activationBwIOF) &&
           f("activationFwH", r.activationFwH) && f("activationBwH", r.activationBwH) &&
           f("hiddenSize", r.hiddenSize) && f("rnnFlag1", r.rnnFlags[0]) && f("rnnFlag2", r.rnnFlags[1]) &&
           f("rnnFlag3", r.rnnFlags[2]) && f("rnnFlag4", r.rnnFlags[3]) && f("rnnFlag5", r.rnnFlags[4]) &&
           f("rnnFlag6", r.rnnFlags[5]) && f("rnnFlag7", r.rnnFlags[6]) && f("rnnFlag8", r.rnnFlags[7]) &&
           f("rnnFlag9", r.rnnFlags[8]) && f("rnnFlag10", r.rnnFlags[9]) && f("rnnOption", r.rnnOption) &&
           f("direction", r.direction);
  }
};

struct MatMulParams {
  ActivationParams fusedActivationParams;
  uint32_t aFromInput;
  uint32_t bFromInput;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("aFromInput", r.aFromInput) &&
           f("bFromInput", r.bFromInput);
  }
};

struct NormalizeParams {
  uint32_t normAxisOption;
  uint32_t normOption;
  // eps comes last here, while GroupNorm, InstanceNorm and LayerNorm begin with it.
  float eps;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("normAxisOption", r.normAxisOption) && f("normOption", r.normOption) && f("eps", r.eps);
  }
};

// The largest record: 168 bytes where int64_t is aligned to 8, which sets the size of
// DnnOperatorParams and so of the union in each operator.
struct PadParams {
  uint32_t boundaryMode;
  uint8_t padFlag1;
  uint8_t padFlag2;
  // Each side has its own count and nothing here makes the two equal; compare them before walking
  // both arrays together.
  PadArray padsB;
  PadArray padsE;
  uint32_t constValueKind;
  // As in ConstOfShapeParams, there is a float and an s64 form; a float cannot hold every integer.
  float constValue;
  int64_t constIntValue;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("boundaryMode", r.boundaryMode) && f("padFlag1", r.padFlag1) && f("padFlag2", r.padFlag2) &&
           f("padsB", r.padsB) && f("padsE", r.padsE) && f("constValueKind", r.constValueKind) &&
           f("constValue", r.constValue) && f("constIntValue", r.constIntValue);
  }
};

struct PermuteParams {
  // Nothing here makes sure the entries form a permutation: a repeated or out-of-range order is
  // kept as it is.
  DimArray orders;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("orders", r.orders);
  }
};

// The last three fields match those of Pooling2D and Pooling3D by name and type; the window type
// is the difference.
struct Pooling1DParams {
  ActivationParams fusedActivationParams;
  Filter1DParams filter1DParams;
  uint32_t poolingKind;
  uint32_t ceilMode;
  uint32_t poolOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter1DParams", r.filter1DParams) &&
           f("poolingKind", r.poolingKind) && f("ceilMode", r.ceilMode) && f("poolOption", r.poolOption);
  }
};

struct Pooling2DParams {
  ActivationParams fusedActivationParams;
  Filter2DParams filter2DParams;
  uint32_t poolingKind;
  uint32_t ceilMode;
  uint32_t poolOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter2DParams", r.filter2DParams) &&
           f("poolingKind", r.poolingKind) && f("ceilMode", r.ceilMode) && f("poolOption", r.poolOption);
  }
};

struct Pooling3DParams {
  ActivationParams fusedActivationParams;
  Filter3DParams filter3DParams;
  uint32_t poolingKind;
  uint32_t ceilMode;
  uint32_t poolOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("fusedActivationParams", r.fusedActivationParams) && f("filter3DParams", r.filter3DParams) &&
           f("poolingKind", r.poolingKind) && f("ceilMode", r.ceilMode) && f("poolOption", r.poolOption);
  }
};

struct ReduceParams {
  uint32_t reduceKind;
  // Two 16-bit fields share one 32-bit word, so axes starts at offset 8 without padding.
  uint16_t keepDims;
  uint16_t reduceOption;
  // CollectAxes turns an empty array into an empty set, so the reading as every axis has to be
  // applied by whoever uses the set.
  DimArray axes;  // none: every axis

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("reduceKind", r.reduceKind) && f("keepDims", r.keepDims) && f("reduceOption", r.reduceOption) &&
           f("axes", r.axes);
  }
};

// Names data kinds alone; the layouts to move between are in the operator's inLayouts and
// outLayouts.
struct ReLayoutParams {
  uint32_t srcDataKind;
  uint32_t dstDataKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("srcDataKind", r.srcDataKind) && f("dstDataKind", r.dstDataKind);
  }
};

struct ReshapeParams {
  uint16_t useOrders;
  uint16_t useDynamicShapeOrOrders;
  // One array serves two uses and the flags above say which, so it must not be read without
  // looking at them first.
  DimArray shapeOrOrders;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("useOrders", r.useOrders) && f("useDynamicShapeOrOrders", r.useDynamicShapeOrOrders) &&
           f("shapeOrOrders", r.shapeOrOrders);
  }
};

struct Resize2DParams {
  uint32_t resizeKind;
  int32_t outH;
  int32_t outW;
  uint32_t alignCorners;
  uint32_t resizeOption;
  float zoomH;
  float zoomW;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("resizeKind", r.resizeKind) && f("outH", r.outH) && f("outW", r.outW) &&
           f("alignCorners", r.alignCorners) && f("resizeOption", r.resizeOption) && f("zoomH", r.zoomH) &&
           f("zoomW", r.zoomW);
  }
};

struct RnnParams {
  ActivationParams activationFw;
  ActivationParams activationBw;
  uint32_t hiddenSize;
  // Six bytes end at offset 24 + 4 + 6 = 34; two bytes of padding put rnnOption at 36.
  uint8_t rnnFlags[6];  // rnnFlag1..rnnFlag6
  uint32_t rnnOption;
  uint32_t direction;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("activationFw", r.activationFw) && f("activationBw", r.activationBw) && f("hiddenSize", r.hiddenSize) &&
           f("rnnFlag1", r.rnnFlags[0]) && f("rnnFlag2", r.rnnFlags[1]) && f("rnnFlag3", r.rnnFlags[2]) &&
           f("rnnFlag4", r.rnnFlags[3]) && f("rnnFlag5", r.rnnFlags[4]) && f("rnnFlag6", r.rnnFlags[5]) &&
           f("rnnOption", r.rnnOption) && f("direction", r.direction);
  }
};

struct ScaleParams {
  int32_t axis;
  int32_t numAxes;
  uint32_t hasBias;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("numAxes", r.numAxes) && f("hasBias", r.hasBias);
  }
};

struct ShapeParams {
  uint32_t dstDataKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("dstDataKind", r.dstDataKind);
  }
};

struct ShuffleChannelParams {
  // 0 in a fresh record, so a rule that divides channels by it has to exclude 0 first. It is
  // unsigned here and signed in the convolution records.
  uint32_t groups;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("groups", r.groups);
  }
};

struct SplitParams {
  int32_t axis;
  DimArray splitPoints;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("splitPoints", r.splitPoints);
  }
};

// The four flag bytes fill one word, so the arrays follow without padding: 4 + 4 * 36 = 148 bytes.
struct SliceParams {
  uint8_t startsFromInput;
  uint8_t endsFromInput;
  uint8_t axesFromInput;
  uint8_t stepsFromInput;
  DimArray starts;
  DimArray ends;
  DimArray axes;
  DimArray steps;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("startsFromInput", r.startsFromInput) && f("endsFromInput", r.endsFromInput) &&
           f("axesFromInput", r.axesFromInput) && f("stepsFromInput", r.stepsFromInput) && f("starts", r.starts) &&
           f("ends", r.ends) && f("axes", r.axes) && f("steps", r.steps);
  }
};

struct SoftmaxParams {
  int32_t axis;
  // A fresh record has beta 0, not 1, so code that builds a Softmax by hand has to set it.
  float beta;
  uint32_t softmaxOption;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axis", r.axis) && f("beta", r.beta) && f("softmaxOption", r.softmaxOption);
  }
};

// Squeeze and Unsqueeze.
struct SqueezeParams {
  // The same bytes serve both kinds, so the kind alone decides whether the axes are removed or
  // inserted.
  DimArray axes;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("axes", r.axes);
  }
};

struct UnaryParams {
  uint32_t unaryKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("unaryKind", r.unaryKind);
  }
};

// The custom operator's own bytes follow this record in the file.
struct CustomParams {
  // BindCustomOperator overwrites this with the id the bound operator reports. A negative id is
  // refused by customIsValid; 0 passes, and a fresh record holds 0.
  int32_t customOpTypeID;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("customOpTypeID", r.customOpTypeID);
  }
};

struct DepthToSpaceParams {
  int32_t blockSize;
  uint32_t depthToSpaceKind;

  template <class R, class F>
  static bool Fields(R& r, F&& f) {
    return f("blockSize", r.blockSize) && f("depthToSpaceKind", r.depthToSpaceKind);
  }
};

// Each kind with a record as X(Kind, RecordType, member); the kinds not
// listed (Expand, Gemm, Range, ScatterND, Tile, Where, SpaceToDepth) store
// nothing.
#define DRAV_OPERATOR_RECORDS(X)                          \
  X(Activation, ActivationParams, activation)             \
  X(ArgMaxMin, ArgMaxMinParams, argMaxMin)                \
  X(BatchNorm, BatchNormParams, batchNorm)                \
  X(Bias, BiasParams, bias)                               \
  X(Binary, BinaryParams, binary)                         \
  X(Cast, CastParams, cast)                               \
  X(Concat, ConcatParams, concat)                         \
  X(Const, ConstParams, constant)                         \
  X(ConstOfShape, ConstOfShapeParams, constOfShape)       \
  X(Conv1D, Conv1DParams, conv1D)                         \
  X(Conv1DTranspose, Conv1DParams, conv1D)                \
  X(Conv2D, Conv2DParams, conv2D)                         \
  X(Conv2DTranspose, Conv2DParams, conv2D)                \
  X(Conv3D, Conv3DParams, conv3D)                         \
  X(Conv3DTranspose, Conv3DParams, conv3D)                \
  X(Crop, CropParams, crop)                               \
  X(CropAndResize, CropAndResizeParams, cropAndResize)    \
  X(Dropout, DropoutParams, dropout)                      \
  X(ElementWise, ElementWiseParams, elementWise)          \
  X(FakeQuantize, FakeQuantizeParams, fakeQuantize)       \
  X(Flatten, FlattenParams, flatten)                      \
  X(FullyConnected, FullyConnectedParams, fullyConnected) \
  X(Gather, GatherParams, gather)                         \
  X(GatherND, GatherNDParams, gatherND)                   \
  X(GlobalPooling, GlobalPoolingParams, globalPooling)    \
  X(GroupNorm, GroupNormParams, groupNorm)                \
  X(Gru, GruParams, gru)                                  \
  X(InstanceNorm, InstanceNormParams, instanceNorm)       \
  X(LayerNorm, LayerNormParams, layerNorm)                \
  X(LpNorm, LpNormParams, lpNorm)                         \
  X(Lrn, LrnParams, lrn)                                  \
  X(Lstm, LstmParams, lstm)                               \
  X(MatMul, MatMulParams, matMul)                         \
  X(Normalize, NormalizeParams, normalize)                \
  X(Pad, PadParams, pad)                                  \
  X(Permute, PermuteParams, permute)                      \
  X(Pooling1D, Pooling1DParams, pooling1D)                \
  X(Pooling2D, Pooling2DParams, pooling2D)                \
  X(Pooling3D, Pooling3DParams, pooling3D)                \
  X(Reduce, ReduceParams, reduce)                         \
  X(ReLayout, ReLayoutParams, reLayout)                   \
  X(Reshape, ReshapeParams, reshape)                      \
  X(Resize2D, Resize2DParams, resize2D)                   \
  X(Rnn, RnnParams, rnn)                                  \
  X(Scale, ScaleParams, scale)                            \
  X(Shape, ShapeParams, shape)                            \
  X(ShuffleChannel, ShuffleChannelParams, shuffleChannel) \
  X(Split, SplitParams, split)                            \
  X(Slice, SliceParams, slice)                            \
  X(Softmax, SoftmaxParams, softmax)                      \
  X(Squeeze, SqueezeParams, squeeze)                      \
  X(Unary, UnaryParams, unary)                            \
  X(Unsqueeze, SqueezeParams, squeeze)                    \
  X(Custom, CustomParams, custom)                         \
  X(DepthToSpace, DepthToSpaceParams, depthToSpace)

// One record for the operator's kind. A fresh union is all zero bytes.
union DnnOperatorParams {
  // Zeroing happens at construction alone; writing another kind's record later, as
  // BindCustomOperator does, changes that record's bytes and leaves the rest.
  DnnOperatorParams();

  ActivationParams activation;
  ArgMaxMinParams argMaxMin;
  BatchNormParams batchNorm;
  BiasParams bias;
  BinaryParams binary;
  CastParams cast;
  ConcatParams concat;
  // Named constant because const is a keyword.
  ConstParams constant;
  ConstOfShapeParams constOfShape;
  // conv1D, conv2D, conv3D and squeeze each serve two kinds; the other members belong to one kind.
  Conv1DParams conv1D;
  Conv2DParams conv2D;
  Conv3DParams conv3D;
  CropParams crop;
  CropAndResizeParams cropAndResize;
  DropoutParams dropout;
  ElementWiseParams elementWise;
  FakeQuantizeParams fakeQuantize;
  FlattenParams flatten;
  FullyConnectedParams fullyConnected;
  GatherParams gather;
  GatherNDParams gatherND;
  GlobalPoolingParams globalPooling;
  GroupNormParams groupNorm;
  GruParams gru;
  InstanceNormParams instanceNorm;
  LayerNormParams layerNorm;
  LpNormParams lpNorm;
  LrnParams lrn;
  LstmParams lstm;
  MatMulParams matMul;
  NormalizeParams normalize;
  PadParams pad;
  PermuteParams permute;
  Pooling1DParams pooling1D;
  Pooling2DParams pooling2D;
  Pooling3DParams pooling3D;
  ReduceParams reduce;
  ReLayoutParams reLayout;
  ReshapeParams reshape;
  Resize2DParams resize2D;
  RnnParams rnn;
  ScaleParams scale;
  ShapeParams shape;
  ShuffleChannelParams shuffleChannel;
  SplitParams split;
  SliceParams slice;
  SoftmaxParams softmax;
  SqueezeParams squeeze;
  UnaryParams unary;
  CustomParams custom;
  DepthToSpaceParams depthToSpace;
};

// Calls f(label, field) for the fields of `kind`'s record in file order,
// stopping at the first false; true for a kind without a record or outside
// 0..61 (nothing to visit). Works on a const union for reading fields out.
template <class Params, class F>
bool VisitParamsFields(int32_t kind, Params& params, F&& f) {
  // The switch is on the plain number, so negative and too large kinds end in default without a
  // cast to the enum.
  switch (kind) {
#define DRAV_OPERATOR_RECORD_CASE(kindName, Type, member) \
  case static_cast<int32_t>(OperatorKind::kindName): return Type::Fields(params.member, f);
    // Listing a kind twice fails to compile as a duplicate case. Leaving one out compiles and
    // sends it to default, where its fields are not visited and the answer is still true.
    DRAV_OPERATOR_RECORDS(DRAV_OPERATOR_RECORD_CASE)
#undef DRAV_OPERATOR_RECORD_CASE
    default: return true;
  }
}

// The fused activation of a fusable kind's record; null for any other kind.
ActivationParams* FusedActivationOf(int32_t kind, DnnOperatorParams& params);
const ActivationParams* FusedActivationOf(int32_t kind, const DnnOperatorParams& params);

}  // namespace drav
