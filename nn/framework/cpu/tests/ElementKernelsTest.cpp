// The element-wise and reduction routines run by hand: what they refuse
// before writing anything (the shape and data-kind steps rewrite these
// before a driver run reaches a kernel), the worked examples, and the
// FakeQuantize rounding mode.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "nn/framework/cpu/KerActivation.h"
#include "nn/framework/cpu/KerArgMaxMin.h"
#include "nn/framework/cpu/KerBinary.h"
#include "nn/framework/cpu/KerCast.h"
#include "nn/framework/cpu/KerElementWise.h"
#include "nn/framework/cpu/KerFakeQuant.h"
#include "nn/framework/cpu/KerReduce.h"
#include "nn/framework/cpu/KerUnary.h"
#include "nn/framework/cpu/KerWhere.h"
#include "nn/framework/runtime/FpControl.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Workspace.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::cpu {
namespace {

template <class T>
CpuBufferTensor makeTensor(const TensorShape& shape, StorageDataKind kind, const std::vector<T>& values) {
  // The values are copied as raw bytes without conversion, so T must be as wide as the kind's
  // element. Fp16 data, for instance, is passed as uint16_t bit patterns.
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, kind, TensorLayoutParams{0, 0, 0}, 64));
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of zero.
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * sizeof(T));
  return t;
}

template <class T>
CpuBufferTensor filled(const TensorShape& shape, StorageDataKind kind, T value) {
  // The element count comes from the shape. The empty shape {} counts as one element, so this also
  // builds scalars.
  return makeTensor(shape, kind, std::vector<T>(static_cast<size_t>(shape.Count()), value));
}

template <class T>
std::vector<T> elementsOf(const CpuBufferTensor& t) {
  // T is not compared with the tensor's data kind; the caller must name the type that matches.
  const auto* p = reinterpret_cast<const T*>(t.Data());
  return std::vector<T>(p, p + t.mShape.Count());
}

constexpr StorageDataKind kF32 = StorageDataKind::Fp32;
constexpr StorageDataKind kS32 = StorageDataKind::S32;
constexpr StorageDataKind kS64 = StorageDataKind::S64;
constexpr StorageDataKind kU8 = StorageDataKind::U8;

TEST(ElementKernelsTest, BinaryRefusesOutputsOffTheBroadcastBeforeWriting) {
  const CpuBufferTensor a = makeTensor<float>({2, 3}, kF32, {1, 2, 3, 4, 5, 6});
  // Broadcast against [2, 3], this row applies to both rows of a, so the only output shape
  // accepted is [2, 3].
  const CpuBufferTensor b = makeTensor<float>({3}, kF32, {1, 1, 1});
  uref::ImplRefBinary add{0};
  struct Row {
    TensorShape shape;
    StorageDataKind kind;
    int32_t binaryKind;
  } rows[] = {
      {{3, 2}, kF32, 0},     // the count fits, the dims do not
      {{1, 2, 3}, kF32, 0},  // a leading 1 is another rank
      {{2, 3}, kU8, 0},      // arithmetic writes the operands' kind
      {{2, 3}, kF32, 15},    // Greater writes u8
      {{2, 3}, kS64, 0},
  };
  for (const Row& row : rows) {
    // The fill writes one byte per element whatever the kind, so a float output of six elements
    // gets its first 6 of 24 bytes marked. The loop below compares exactly those bytes, which
    // already reach into the second element.
    CpuBufferTensor out = filled<uint8_t>(row.shape, row.kind, 0xAB);
    add.binaryKind = row.binaryKind;
    EXPECT_FALSE(add.Run(out, a, b)) << row.binaryKind;
    for (int32_t i = 0; i < row.shape.Count(); ++i) EXPECT_EQ(out.Data()[i], 0xAB);
  }
  // Groups serve their own data kinds only.
  const CpuBufferTensor s = makeTensor<int32_t>({2}, kS32, {1, 2});
  CpuBufferTensor so = filled<int32_t>({2}, kS32, 0);
  // The output kind and shape match the operands in this case and the next, so the refusal comes
  // from the pairing of operation and data kind.
  add.binaryKind = 8;  // And on s32
  EXPECT_FALSE(add.Run(so, s, s));
  const CpuBufferTensor u = makeTensor<uint8_t>({2}, kU8, {1, 2});
  CpuBufferTensor uo = filled<uint8_t>({2}, kU8, 0);
  add.binaryKind = 0;  // Add on u8
  EXPECT_FALSE(add.Run(uo, u, u));
  add.binaryKind = 15;
  CpuBufferTensor flags = filled<uint8_t>({2, 3}, kU8, 9);
  // Greater compares each element of a with 1, so only the leading 1 gives 0. The fill of 9 shows
  // that each flag is written, the zero included.
  ASSERT_TRUE(add.Run(flags, a, b));
  EXPECT_EQ(elementsOf<uint8_t>(flags), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));
}

TEST(ElementKernelsTest, CastRefusesAnOutputOfAnotherKindAndConvertsWithoutUndefinedResults) {
  const CpuBufferTensor in = makeTensor<float>({3}, kF32, {-1.7f, 2.9f, 300.7f});
  // The number selects the target kind: 8 is s32, 2 is u8, 9 is s64 and 3 is u16. It has to agree
  // with the kind of the output tensor, as the s64 output below shows.
  uref::ImplRefCast toS32{8};
  CpuBufferTensor wrongKind = filled<int64_t>({3}, kS64, 5);
  EXPECT_FALSE(toS32.Run(wrongKind, in));
  EXPECT_EQ(elementsOf<int64_t>(wrongKind), (std::vector<int64_t>{5, 5, 5}));
  CpuBufferTensor s32 = filled<int32_t>({3}, kS32, 0);
  ASSERT_TRUE(toS32.Run(s32, in));
  // Conversion drops the fraction towards zero, so -1.7 becomes -1 and not -2.
  EXPECT_EQ(elementsOf<int32_t>(s32), (std::vector<int32_t>{-1, 2, 300}));
  uref::ImplRefCast toU8{2};
  CpuBufferTensor u8 = filled<uint8_t>({3}, kU8, 0);
  ASSERT_TRUE(toU8.Run(u8, in));
  // Values go through s32 and keep the low byte: -1.7 becomes -1 and then 255, and 300.7 becomes
  // 300 and then 300 - 256 = 44. Nothing is clamped to 0..255.
  EXPECT_EQ(elementsOf<uint8_t>(u8), (std::vector<uint8_t>{255, 2, 44}));

  // NaN, infinities and values past s32 become its minimum, then narrow.
  const float inf = std::numeric_limits<float>::infinity();
  // C++ leaves a float to integer cast undefined when the value does not fit, so the kernel must
  // choose the result itself. 3e9 is past the s32 maximum of 2147483647 but fits in s64, where it
  // converts exactly.
  const CpuBufferTensor wild = makeTensor<float>({4}, kF32, {std::nanf(""), inf, -inf, 3e9f});
  CpuBufferTensor w32 = filled<int32_t>({4}, kS32, 0);
  ASSERT_TRUE(toS32.Run(w32, wild));
  EXPECT_EQ(elementsOf<int32_t>(w32), std::vector<int32_t>(4, std::numeric_limits<int32_t>::min()));
  uref::ImplRefCast toS64{9};
  CpuBufferTensor w64 = filled<int64_t>({4}, kS64, 0);
  ASSERT_TRUE(toS64.Run(w64, wild));
  EXPECT_EQ(elementsOf<int64_t>(w64)[3], 3000000000);
  EXPECT_EQ(elementsOf<int64_t>(w64)[0], std::numeric_limits<int64_t>::min());

  // This is 2^32 + 1. Narrowing between integer kinds keeps the low 32 bits, which leaves 1, and
  // does not substitute the minimum as it does for floats.
  const CpuBufferTensor big = makeTensor<int64_t>({1}, kS64, {4294967297});
  CpuBufferTensor one = filled<int32_t>({1}, kS32, 0);
  ASSERT_TRUE(toS32.Run(one, big));
  EXPECT_EQ(elementsOf<int32_t>(one)[0], 1);

  // A zero dim has nothing to convert; u16 is not served; rank 0 is one element.
  CpuBufferTensor empty;
  // Only the shape is set and no memory is allocated, so the routine has to return before it
  // touches the data.
  empty.mShape = {0, 3};
  EXPECT_FALSE(toS32.Run(empty, empty));
  uref::ImplRefCast toU16{3};
  CpuBufferTensor u16 = filled<uint16_t>({3}, StorageDataKind::U16, 0);
  EXPECT_FALSE(toU16.Run(u16, in));
  const CpuBufferTensor scalar = makeTensor<float>({}, kF32, {-7.5f});
  CpuBufferTensor scalarOut = filled<int32_t>({}, kS32, 0);
  ASSERT_TRUE(toS32.Run(scalarOut, scalar));
  EXPECT_EQ(elementsOf<int32_t>(scalarOut)[0], -7);
}

TEST(ElementKernelsTest, UnaryAndWhereCases) {
  uref::ImplRefUnary unary{0};
  // The absolute value of the s32 minimum is 2147483648, one more than s32 can hold, so the
  // expected result is the minimum itself.
  const CpuBufferTensor minimum = makeTensor<int32_t>({1}, kS32, {std::numeric_limits<int32_t>::min()});
  CpuBufferTensor abs = filled<int32_t>({1}, kS32, 0);
  ASSERT_TRUE(unary.Run(abs, minimum));
  EXPECT_EQ(elementsOf<int32_t>(abs)[0], std::numeric_limits<int32_t>::min());
  // Kind 21 is a logical not: 0 gives 1 and anything else gives 0. A bitwise not would turn 3 into
  // 252.
  unary.unaryKind = 21;
  const CpuBufferTensor bytes = makeTensor<uint8_t>({3}, kU8, {0, 3, 255});
  CpuBufferTensor notOut = filled<uint8_t>({3}, kU8, 7);
  ASSERT_TRUE(unary.Run(notOut, bytes));
  EXPECT_EQ(elementsOf<uint8_t>(notOut), (std::vector<uint8_t>{1, 0, 0}));
  CpuBufferTensor notS32 = filled<int32_t>({1}, kS32, 0);
  EXPECT_FALSE(unary.Run(notS32, minimum));
  unary.unaryKind = 5;  // Sqrt on s32 has no routine
  EXPECT_FALSE(unary.Run(notS32, minimum));

  uref::ImplRefWhere where;
  // Any nonzero byte selects x, so the 2 in the third row acts like a 1. The shapes [4, 1], [1, 5]
  // and [5] broadcast to [4, 5], one condition value per output row.
  const CpuBufferTensor condition = makeTensor<uint8_t>({4, 1}, kU8, {1, 0, 2, 0});
  // These are small integers used as Fp16 bit patterns. Where moves elements without doing
  // arithmetic on them, so the patterns must come out unchanged.
  const CpuBufferTensor x = makeTensor<uint16_t>({1, 5}, StorageDataKind::Fp16, {1, 2, 3, 4, 5});
  const CpuBufferTensor y = makeTensor<uint16_t>({5}, StorageDataKind::Fp16, {10, 20, 30, 40, 50});
  CpuBufferTensor out = filled<uint16_t>({4, 5}, StorageDataKind::Fp16, 0);
  ASSERT_TRUE(where.Run(out, condition, x, y));
  EXPECT_EQ(elementsOf<uint16_t>(out),
            (std::vector<uint16_t>{1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 1, 2, 3, 4, 5, 10, 20, 30, 40, 50}));
  // An output too small for the broadcast shape is refused, not overrun.
  CpuBufferTensor small = filled<uint16_t>({4, 4}, StorageDataKind::Fp16, 0);
  EXPECT_FALSE(where.Run(small, condition, x, y));
  // The shape and the values would do, but a condition has to be u8.
  const CpuBufferTensor s8Condition = makeTensor<int8_t>({4, 1}, StorageDataKind::S8, {1, 0, 1, 0});
  EXPECT_FALSE(where.Run(out, s8Condition, x, y));
}

TEST(ElementKernelsTest, ArgMaxMinTiesAndAxesOutsideTheRank) {
  const CpuBufferTensor in = makeTensor<float>({2, 3}, kF32, {1, 5, 5, 7, 2, 7});
  CpuBufferTensor out = filled<int64_t>({2}, kS64, -9);
  // Works along axis 1 and drops it, so [2, 3] gives [2]. Both rows hold their maximum twice: 5 at
  // 1 and 2, 7 at 0 and 2. The first index wins until selectLastIndex is set.
  uref::ImplRefArgMaxMin arg{1, 0, 0, 1};
  ASSERT_TRUE(arg.Run(out, in));
  EXPECT_EQ(elementsOf<int64_t>(out), (std::vector<int64_t>{1, 0}));
  arg.selectLastIndex = 1;
  ASSERT_TRUE(arg.Run(out, in));
  EXPECT_EQ(elementsOf<int64_t>(out), (std::vector<int64_t>{2, 2}));
  // The shape is right, but indices are written as s64 only.
  CpuBufferTensor s32Out = filled<int32_t>({2}, kS32, 0);
  EXPECT_FALSE(arg.Run(s32Out, in));
  // Rank 0 has no axis; an axis below -rank names none.
  const CpuBufferTensor scalar = makeTensor<float>({}, kF32, {1.0f});
  CpuBufferTensor one = filled<int64_t>({}, kS64, -9);
  EXPECT_FALSE(arg.Run(one, scalar));
  // Negative axes count from the end, so -3 on rank 2 resolves to -1, which is outside the tensor.
  arg.axis = -3;
  EXPECT_FALSE(arg.Run(out, in));
  EXPECT_EQ(elementsOf<int64_t>(one)[0], -9);
}

TEST(ElementKernelsTest, ReduceAppliesTheElementTransformOnceAndGivesItsBuffersBack) {
  // One manager serves the whole test, so the FreeBlocks counts below cover all runs up to that
  // point, not just the last one.
  DnnCpuTempStorageManager temp;
  temp.Setup(GetCpuDevice());
  const CpuBufferTensor in = makeTensor<float>({2, 2}, kF32, {1, 2, 3, 4});
  CpuBufferTensor out = filled<float>({}, kF32, 0.0f);
  uref::ImplRefReduce sumSquare;
  sumSquare.reduceKind = static_cast<int32_t>(ReduceKind::SumSquare);
  // The first number is how many axes are in use, followed by the axes themselves.
  sumSquare.axes = {2, {0, 1}};
  ASSERT_TRUE(sumSquare.Run(out, in, temp));
  // 1 + 4 + 9 + 16 = 30. Two axes take two passes with one intermediate buffer, and squaring again
  // in the second pass would give 5^2 + 25^2 = 650 when the last axis goes first.
  EXPECT_EQ(elementsOf<float>(out)[0], 30.0f);
  EXPECT_EQ(temp.FreeBlocks().size(), 1u);

  // LogSum over two axes is the log of the whole sum.
  uref::ImplRefReduce logSum = sumSquare;
  logSum.reduceKind = static_cast<int32_t>(ReduceKind::LogSum);
  ASSERT_TRUE(logSum.Run(out, in, temp));
  // The logarithm has to wait for the last pass. Taken in each pass it would give log(log 3 + log
  // 7) instead of log 10.
  EXPECT_EQ(elementsOf<float>(out)[0], static_cast<float>(std::log(10.0)));
  // Three passes borrow two blocks; both come back.
  const CpuBufferTensor cube = filled<int64_t>({2, 2, 2}, kS64, 3);
  CpuBufferTensor total = filled<int64_t>({}, kS64, 0);
  uref::ImplRefReduce sum;
  sum.reduceKind = static_cast<int32_t>(ReduceKind::Sum);
  // The axes are out of order and one is negative: -2 on rank 3 is axis 1, so all three dimensions
  // are reduced and eight 3s add up to 24.
  sum.axes = {3, {2, 0, -2}};
  ASSERT_TRUE(sum.Run(total, cube, temp));
  EXPECT_EQ(elementsOf<int64_t>(total)[0], 24);
  EXPECT_EQ(temp.FreeBlocks().size(), 2u);

  const CpuBufferTensor s32 = filled<int32_t>({2, 2}, kS32, 1);
  CpuBufferTensor s32Out = filled<int32_t>({2}, kS32, 0);
  // Sum has no s32 routine, although the axis and the output shape are valid.
  sum.axes = {1, {0}};
  EXPECT_FALSE(sum.Run(s32Out, s32, temp));
  // Axis 2 does not exist in a rank 2 input; valid axes end at 1.
  sum.axes = {1, {2}};
  CpuBufferTensor f = filled<float>({2}, kF32, 0.0f);
  EXPECT_FALSE(sum.Run(f, in, temp));
}

TEST(ElementKernelsTest, FakeQuantizeRoundsToEvenAndKeepsTheCallersMode) {
  const CpuBufferTensor scale = makeTensor<float>({1}, kF32, {0.5f});
  const CpuBufferTensor zero = makeTensor<int8_t>({1}, StorageDataKind::S8, {0});
  const CpuBufferTensor in = makeTensor<float>({4}, kF32, {1.25f, 1.75f, -100.0f, 0.25f});
  CpuBufferTensor out = filled<float>({4}, kF32, 0.0f);
  // Eight bits, not the full range, and one scale for the whole tensor. With fullRange at 0 the
  // integers stop at -127, not -128.
  uref::ImplRefCnnFakeQuant fq{8, 0, 0, 1};
  const int saved = std::fegetround();
  // Upward rounding is set on purpose: a kernel that used the caller's mode would turn 1.25 / 0.5
  // = 2.5 into 3 and return 1.5.
  std::fesetround(FE_UPWARD);
  const bool ok = fq.Execute(out, in, scale, zero);
  const int during = std::fegetround();
  // A scale too small to divide by fails, and the mode survives that too.
  const CpuBufferTensor tiny = makeTensor<float>({1}, kF32, {0.0f});
  // The capture starts after the successful call, so the single error expected below belongs to
  // the zero scale.
  drav::testing::ScopedLogCapture capture;
  const bool tinyOk = fq.Execute(out, in, tiny, zero);
  const int afterFailure = std::fegetround();
  // The mode is restored before the first ASSERT. The outcomes wait in locals, because a failing
  // ASSERT returns at once and would leave upward rounding on for later tests.
  std::fesetround(saved);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(tinyOk);
  EXPECT_EQ(during, FE_UPWARD);
  EXPECT_EQ(afterFailure, FE_UPWARD);
  // Divided by 0.5 the inputs are 2.5, 3.5, -200 and 0.5. Ties go to even, giving 2, 4 and 0,
  // while -200 is clamped to -127; times 0.5 that is 1, 2, -63.5 and 0. As the failed call was
  // given the same output, this also shows that it left the values alone.
  EXPECT_EQ(elementsOf<float>(out), (std::vector<float>{1.0f, 2.0f, -63.5f, 0.0f}));
  ASSERT_EQ(capture.texts(logging::LogLevel::Error).size(), 1u);
  EXPECT_EQ(capture.texts(logging::LogLevel::Error)[0], "Quantize scale: 0 is too small");

  fq.fullRange = 1;
  ASSERT_TRUE(fq.Execute(out, in, scale, zero));
  // The full range reaches down to -128, and -128 * 0.5 = -64.
  EXPECT_EQ(elementsOf<float>(out)[2], -64.0f);

  // Bit depth 0 and 9 are refused with their lines; k = 3 on an axis of 4 fails.
  capture.clear();
  fq.bitDepth = 0;
  EXPECT_FALSE(fq.Execute(out, in, scale, zero));
  fq.bitDepth = 9;
  EXPECT_FALSE(fq.Execute(out, in, scale, zero));
  EXPECT_EQ(capture.texts(logging::LogLevel::Error),
            (std::vector<std::string>{"Illegal parameter: Quantize bitDepth 0 has no integer range",
                                      "Illegal parameter: Quantize bitDepth MUST in [0, 8]"}));
  // Three scales are offered for axis 1, which has 4 entries, so they cannot be matched one to
  // one.
  uref::ImplRefCnnFakeQuant perAxis{8, 0, 1, 3};
  const CpuBufferTensor scales = filled<float>({3}, kF32, 1.0f);
  const CpuBufferTensor zeros = filled<int8_t>({3}, StorageDataKind::S8, 0);
  const CpuBufferTensor rows = filled<float>({2, 4}, kF32, 1.0f);
  CpuBufferTensor rowsOut = filled<float>({2, 4}, kF32, 0.0f);
  EXPECT_FALSE(perAxis.Execute(rowsOut, rows, scales, zeros));
}

// A one-operator workspace over fp32 operands of the given shapes.
struct ElementKernelRun {
  std::vector<DnnRWOperand> rw;
  std::vector<DnnROOperand> ro;
  DnnOperator op;
  DnnWorkspace workspace;
  DnnMemoryRequirements requirements;

  // Unlike a fixed inputs-then-output order, the operand indices come from the test, so it can
  // pass one that names no operand. There are no weights, and op.params is set before run().
  ElementKernelRun(OperatorKind kind, const std::vector<TensorShape>& shapes, std::vector<int32_t> inputs,
            std::vector<int32_t> outputs) {
    for (const TensorShape& s : shapes) {
      DnnRWOperand operand;
      operand.tensorParams = {kF32, 0, {}, s};
      operand.physcLayout = {TensorLayoutKind::NoLayout, DeviceKind::CPU, kF32};
      rw.push_back(operand);
    }
    op.kind = static_cast<int32_t>(kind);
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.physcLayoutsHash = rw[0].physcLayout;
    for (size_t i = 0; i < rw.size(); ++i) {
      requirements.sizes.push_back({0, 0});
      requirements.aliases.push_back(static_cast<int32_t>(i));
    }
  }

  bool run(DnnKernelBase& kernel) {
    // False can come from Bind, Compile or Execute, so the return value alone does not tell which
    // step refused.
    if (!kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements)) return false;
    if (!kernel.Compile({&rw, &ro}, DnnCompileOptions{})) return false;
    EXPECT_TRUE(workspace.Setup(nullptr, nullptr, 1, rw, nullptr, DnnMemoryPlan{}));
    for (size_t i = 0; i < rw.size(); ++i) {
      EXPECT_TRUE(workspace.RebindRWOperand(static_cast<int32_t>(i), false));
      CpuBufferTensor& t = workspace.GetRWTensor(static_cast<int32_t>(i));
      auto* v = reinterpret_cast<float*>(t.Data());
      // Operand i is filled with i + 1, outputs included. The fill of an output therefore serves
      // as the mark that shows whether it was written.
      for (int32_t k = 0; k < t.mShape.Count(); ++k) v[k] = static_cast<float>(i + 1);
    }
    return kernel.Execute(workspace);
  }

  // Valid only once run() has got past Bind and Compile, because the workspace is set up after
  // them.
  std::vector<float> values(int32_t idx) { return elementsOf<float>(workspace.GetRWTensor(idx)); }
};

TEST(ElementKernelsTest, ElementWiseRefusesABadIndexOrShapeAndActivationComparesCounts) {
  ElementKernelRun sum(OperatorKind::ElementWise, {{2, 3}, {2, 3}, {2, 3}}, {0, 1}, {2});
  sum.op.params.elementWise.elementWiseKind = 2;
  // A weighted sum: the inputs hold 1 and 2, so each element is 1 * 1 - 0.5 * 2 = 0. The output
  // held 3 before the run, so the zeros must have been written.
  sum.op.params.elementWise.coeffs = {2, {1.0f, -0.5f}};
  CpuRefB::KerElementWise<float> kernel;
  ASSERT_TRUE(sum.run(kernel));
  EXPECT_EQ(sum.values(2), std::vector<float>(6, 0.0f));

  ElementKernelRun badIndex(OperatorKind::ElementWise, {{2, 3}, {2, 3}}, {0, -1}, {1});
  badIndex.op.params.elementWise.elementWiseKind = 2;
  CpuRefB::KerElementWise<float> second;
  EXPECT_FALSE(badIndex.run(second));

  // Both inputs have six elements, yet they are refused: the dimensions must agree, not just the
  // count.
  ElementKernelRun badShape(OperatorKind::ElementWise, {{2, 3}, {3, 2}, {2, 3}}, {0, 1}, {2});
  CpuRefB::KerElementWise<float> third;
  EXPECT_FALSE(badShape.run(third));

  // Six input elements cannot go into a four-element output.
  ElementKernelRun relu(OperatorKind::Activation, {{2, 3}, {2, 2}}, {0}, {1});
  relu.op.params.activation = {10, 0.0f, 0.0f};
  CpuRefB::KerActivation<float> activation;
  EXPECT_FALSE(relu.run(activation));
  // The output still holds its fill, 1 + 1 = 2. That it can be read at all shows that Bind and
  // Compile passed and Execute did the refusing.
  EXPECT_EQ(relu.values(1), std::vector<float>(4, 2.0f));
}

}  // namespace
}  // namespace drav::cpu
