// The index-mapping, resampling and ReLayout kernels at the edges the
// models cannot easily reach: refusals that must leave the output as it
// was, reads that would fall outside the input, and the ReLayout kernel's
// own error lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "nn/framework/cpu/ImplRefCnnResize.h"
#include "nn/framework/cpu/KerDepthToSpace.h"
#include "nn/framework/cpu/KerGather.h"
#include "nn/framework/cpu/KerPermute.h"
#include "nn/framework/cpu/KerReLayout.h"
#include "nn/framework/cpu/KerResize2D.h"
#include "nn/framework/cpu/KerScatterND.h"
#include "nn/framework/cpu/KerTile.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Workspace.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::test {
namespace {

using D = StorageDataKind;
using L = TensorLayoutKind;

// T must have the byte size of kind, since kind sizes the buffer and T sizes the copy. Fp16
// tensors are therefore filled with uint16_t bit patterns.
template <class T>
CpuBufferTensor indexTensor(D kind, const TensorShape& shape, const std::vector<T>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, kind, TensorLayoutParams{0, 0, 0}, 64));
  EXPECT_EQ(static_cast<size_t>(shape.Count()), values.size());
  std::memcpy(t.Data(), values.data(), values.size() * sizeof(T));
  return t;
}

// The element count comes from the tensor's shape, so T again has to match the stored element
// size.
template <class T>
std::vector<T> indexValues(const CpuBufferTensor& t) {
  std::vector<T> v(static_cast<size_t>(t.mShape.Count()));
  std::memcpy(v.data(), t.Data(), v.size() * sizeof(T));
  return v;
}

TEST(IndexKernelTest, GatherAndScatterRefuseIndicesBeforeWriting) {
  const CpuBufferTensor data = indexTensor<float>(D::Fp32, {5, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  CpuBufferTensor out = indexTensor<float>(D::Fp32, {3, 2}, std::vector<float>(6, -1.0f));
  // Row r of data holds 2r and 2r + 1. A negative index counts from the end, so -1 becomes -1 + 5
  // = 4 and row 4 (8, 9) appears twice before row 0.
  ASSERT_TRUE(cpu::ImplRefGather(0, out, data, indexTensor<int32_t>(D::S32, {3}, {4, -1, 0})));
  EXPECT_EQ(indexValues<float>(out), (std::vector<float>{8, 9, 8, 9, 0, 1}));
  // 5 is the first index past the last row, and -6 is still negative after adding the axis length:
  // -6 + 5 = -1.
  for (const int32_t bad : {5, -6}) {
    out = indexTensor<float>(D::Fp32, {3, 2}, std::vector<float>(6, -1.0f));
    // The bad index follows a good one, so a kernel that checked each index just before copying
    // its row would already have overwritten row 0 of the output.
    EXPECT_FALSE(cpu::ImplRefGather(0, out, data, indexTensor<int32_t>(D::S32, {3}, {0, bad, 1}))) << bad;
    EXPECT_EQ(indexValues<float>(out), std::vector<float>(6, -1.0f)) << bad;
  }
  // An output smaller than what the indices call for.
  CpuBufferTensor small = indexTensor<float>(D::Fp32, {2, 2}, std::vector<float>(4, -1.0f));
  EXPECT_FALSE(cpu::ImplRefGather(0, small, data, indexTensor<int64_t>(D::S64, {3}, {0, 1, 2})));

  const CpuBufferTensor updates = indexTensor<float>(D::Fp32, {2, 2}, {10, 11, 12, 13});
  CpuBufferTensor scattered = indexTensor<float>(D::Fp32, {5, 2}, std::vector<float>(10, -1.0f));
  // Each one-element tuple names a row. The result is a copy of data in which rows 1 and 3 are
  // replaced by the two update rows.
  ASSERT_TRUE(cpu::ImplRefScatterND(scattered, data, indexTensor<int64_t>(D::S64, {2, 1}, {1, 3}), updates));
  EXPECT_EQ(indexValues<float>(scattered), (std::vector<float>{0, 1, 10, 11, 4, 5, 12, 13, 8, 9}));
  // Unlike gather, scatter does not wrap -1 to the last row. The smallest int64 also guards the
  // offset arithmetic, as multiplying it by the row length of 2 would overflow.
  for (const int64_t bad : {int64_t{5}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    scattered = indexTensor<float>(D::Fp32, {5, 2}, std::vector<float>(10, -1.0f));
    EXPECT_FALSE(cpu::ImplRefScatterND(scattered, data, indexTensor<int64_t>(D::S64, {2, 1}, {1, bad}), updates));
    // The output must still hold -1 everywhere, so even the initial copy of data may not happen
    // before the indices are checked.
    EXPECT_EQ(indexValues<float>(scattered), std::vector<float>(10, -1.0f)) << bad;
  }
  // s32 indices, and updates holding less than one slice per tuple.
  EXPECT_FALSE(cpu::ImplRefScatterND(scattered, data, indexTensor<int32_t>(D::S32, {2, 1}, {1, 3}), updates));
  EXPECT_FALSE(cpu::ImplRefScatterND(scattered, data, indexTensor<int64_t>(D::S64, {2, 1}, {1, 3}),
                                     indexTensor<float>(D::Fp32, {2, 1}, {10, 11})));
}

TEST(IndexKernelTest, DepthToSpaceWritesOnlyIntoTheBlockScaledShape) {
  std::vector<float> in(8);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  const CpuBufferTensor src = indexTensor<float>(D::Fp32, {1, 1, 1, 8}, in);
  CpuBufferTensor out = indexTensor<float>(D::Fp32, {1, 2, 2, 2}, std::vector<float>(8, 0.0f));
  // In mode 0 neighbouring input channels stay together: the 8 channels are read as 2 x 2 block
  // positions of 2 channels, so output pixel (0, 1) takes input channels 2 and 3.
  ASSERT_TRUE(cpu::ImplRefDepthToSpaceNSC(2, 0, out, src));
  EXPECT_EQ(indexValues<float>(out), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
  // In mode 1 the output channel varies slowest: output channel c at block position p comes from
  // input channel 4c + p, so the first pixel takes channels 0 and 4.
  ASSERT_TRUE(cpu::ImplRefDepthToSpaceNSC(2, 1, out, src));
  EXPECT_EQ(indexValues<float>(out), (std::vector<float>{0, 4, 1, 5, 2, 6, 3, 7}));
  // The same element count in another shape would put rows past the end.
  CpuBufferTensor flat = indexTensor<float>(D::Fp32, {1, 1, 4, 2}, std::vector<float>(8, 0.0f));
  EXPECT_FALSE(cpu::ImplRefDepthToSpaceNSC(2, 0, flat, src));
}

TEST(IndexKernelTest, ResizeRefusesAnEmptyInputAxis) {
  // A real buffer behind a zero height: without the guard the row table
  // would point at row -1.
  const std::vector<float> src(12, 1.0f);
  std::vector<float> dst(24, 0.0f);
  // Strides for a 0 x 3 input and a 6 x 4 output: input rows are 3 apart, output rows 4, input
  // planes 0 x 3 = 0 and output planes 6 x 4 = 24.
  uref::ResizeStrides nchw{3, 4, 0, 24};
  uref::ResizeStrides nhwc{6, 8, 2, 2};
  EXPECT_FALSE(
      uref::NCS::ImplRefCnnNearestResize2D<float>().Execute(src.data(), dst.data(), 0, 3, 6, 4, 1, nchw, false, false));
  EXPECT_FALSE(
      uref::NCS::ImplRefCnnBilinearResize2D<float>().Execute(src.data(), dst.data(), 0, 3, 6, 4, 1, nchw, false, true));
  // The channels-last call empties the width instead of the height, so both axes are covered.
  EXPECT_FALSE(
      uref::NSC::ImplRefCnnBilinearResize2D<float>().Execute(src.data(), dst.data(), 2, 0, 6, 4, 2, nhwc, true, false));
  EXPECT_EQ(dst, std::vector<float>(24, 0.0f));

  // A bound [1, C, 0, W] input through the kernel.
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::Resize2D);
  op.inputs = {0};
  op.outputs = {1};
  op.params.resize2D.resizeKind = 1;
  std::vector<DnnRWOperand> rw(2);
  rw[0].tensorParams = {D::Fp32, 0, {}, {1, 2, 0, 3}};
  rw[1].tensorParams = {D::Fp32, 0, {}, {1, 2, 4, 6}};
  for (DnnRWOperand& operand : rw) operand.physcLayout = {L::NCHW, DeviceKind::CPU, D::Fp32};
  op.physcLayoutsHash = rw[0].physcLayout;
  std::vector<DnnROOperand> ro;
  DnnMemoryRequirements requirements{{{0, 0}, {0, 0}}, {0, 1}};
  CpuRefNCS::KerResize2D<float> kernel;
  // The kernel is bound and compiled first, then the workspace is set up from the same operands,
  // and each operand is rebound before Execute looks up its tensor.
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements));
  ASSERT_TRUE(kernel.Compile({&rw, &ro}, DnnCompileOptions{}));
  DnnWorkspace workspace;
  ASSERT_TRUE(workspace.Setup(nullptr, nullptr, 1, rw, nullptr, DnnMemoryPlan{}));
  // Operand 0 has 1 x 2 x 0 x 3 = 0 elements and its rebind result is not asserted. Operand 1 must
  // be bound, because its contents are read after the failed Execute.
  workspace.RebindRWOperand(0, false);
  ASSERT_TRUE(workspace.RebindRWOperand(1, true));
  EXPECT_FALSE(kernel.Execute(workspace));
  // Nothing in the test fills the output, so this check relies on the workspace handing out zeroed
  // memory for its 1 x 2 x 4 x 6 = 48 floats.
  EXPECT_EQ(indexValues<float>(workspace.GetRWTensor(1)), std::vector<float>(48, 0.0f));
}

TEST(IndexKernelTest, CropSamplesNaNBoxesAsOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> image(16);
  // Pixel (y, x) holds 4y + x, so a sampled value tells where it was read.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>(i);
  const uint32_t bits = 0xffc00123u;  // a NaN with a payload, copied as it is
  std::vector<float> crop(4, 0.0f);
  const uref::ResizeStrides s{4, 2, 16, 4};
  ASSERT_TRUE(uref::NCS::ImplRefCnnCropAndResizeBilinear<float>().Execute(image.data(), crop.data(), 4, 4, 2, 2, 1, s,
                                                                          uref::CropBox{0.0f, 0.0f, 1.0f, 1.0f}, bits));
  // A 2 x 2 crop of the full box samples positions 0 and 3 on both axes, which are the image
  // corners 0, 3, 12 and 15.
  EXPECT_EQ(crop, (std::vector<float>{0, 3, 12, 15}));
  // A NaN corner makes every sample of its axis NaN: all outside.
  ASSERT_TRUE(uref::NCS::ImplRefCnnCropAndResizeBilinear<float>().Execute(image.data(), crop.data(), 4, 4, 2, 2, 1, s,
                                                                          uref::CropBox{nan, 0.0f, 1.0f, 1.0f}, bits));
  uint32_t got = 0;
  for (const float v : crop) {
    // NaN compares unequal even to itself, so the fill value is checked by its bits, which also
    // shows that the payload survived.
    std::memcpy(&got, &v, 4);
    EXPECT_EQ(got, bits);
  }
  // Clearing the crop keeps the fill left by the bilinear run from passing as the nearest kernel's
  // result.
  crop.assign(4, 0.0f);
  // Here the NaNs are on the other axis and at both ends of the box, where the bilinear case had a
  // single NaN corner.
  ASSERT_TRUE(uref::NCS::ImplRefCnnCropAndResizeNearest<float>().Execute(image.data(), crop.data(), 4, 4, 2, 2, 1, s,
                                                                         uref::CropBox{0.0f, nan, 1.0f, nan}, bits));
  for (const float v : crop) {
    std::memcpy(&got, &v, 4);
    EXPECT_EQ(got, bits);
  }
}

TEST(IndexKernelTest, TileAndExpandCheckEveryAxisAgainstTheOutput) {
  const CpuBufferTensor in = indexTensor<int16_t>(D::S16, {2, 3}, {1, 2, 3, 4, 5, 6});
  CpuBufferTensor tiled = indexTensor<int16_t>(D::S16, {4, 6}, std::vector<int16_t>(24, 0));
  // The repeat counts follow from the shapes alone: 4 / 2 = 2 down and 6 / 3 = 2 across. An output
  // axis that is no multiple of its input axis, such as 5 over 3, must be refused.
  ASSERT_TRUE(cpu::ImplRefTile(tiled, in));
  EXPECT_EQ(indexValues<int16_t>(tiled)[9], 4);  // row 1, column 3: input (1, 0)
  CpuBufferTensor uneven = indexTensor<int16_t>(D::S16, {4, 5}, std::vector<int16_t>(20, 0));
  EXPECT_FALSE(cpu::ImplRefTile(uneven, in));

  const CpuBufferTensor column = indexTensor<float>(D::Fp32, {3, 1}, {1, 2, 3});
  CpuBufferTensor expanded = indexTensor<float>(D::Fp32, {2, 3, 4}, std::vector<float>(24, 0.0f));
  // Shapes align at their last axes, so [3, 1] acts as [1, 3, 1]. Element 13 is 1 x 12 + 0 x 4 +
  // 1, in the second copy's row 0, and holds the column's first value.
  ASSERT_TRUE(cpu::ImplRefExpand(expanded, column));
  EXPECT_EQ(indexValues<float>(expanded)[13], 1.0f);  // second copy, row 0
  // The last axis, and any other, must match or broadcast from 1: a
  // [3, 2] input cannot fill [3, 4], nor a [2, 2] one [3, 2].
  CpuBufferTensor wide = indexTensor<float>(D::Fp32, {3, 4}, std::vector<float>(12, 0.0f));
  EXPECT_FALSE(cpu::ImplRefExpand(wide, indexTensor<float>(D::Fp32, {3, 2}, std::vector<float>(6, 1.0f))));
  CpuBufferTensor tall = indexTensor<float>(D::Fp32, {3, 2}, std::vector<float>(6, 0.0f));
  EXPECT_FALSE(cpu::ImplRefExpand(tall, indexTensor<float>(D::Fp32, {2, 2}, std::vector<float>(4, 1.0f))));
  // Empty outputs: done at rank 4, refused above it.
  CpuBufferTensor empty4, empty5;
  // Only the shapes are set and no buffer is allocated, so the rank 4 call has to succeed without
  // touching any data.
  empty4.mShape = TensorShape({1, 0, 3, 1});
  empty5.mShape = TensorShape({1, 0, 3, 1, 1});
  EXPECT_TRUE(cpu::ImplRefExpand(empty4, column));
  EXPECT_FALSE(cpu::ImplRefExpand(empty5, column));
}

TEST(IndexKernelTest, PermuteCopiesAndRefusals) {
  std::vector<float> values(24);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  const CpuBufferTensor in = indexTensor<float>(D::Fp32, {2, 3, 4}, values);
  // No orders: every axis reversed, out(i, j, k) = in(k, j, i).
  cpu::ImplRefPermute reverse;
  CpuBufferTensor out = indexTensor<float>(D::Fp32, {4, 3, 2}, std::vector<float>(24, 0.0f));
  ASSERT_TRUE(reverse.Run(out, in));
  EXPECT_EQ(indexValues<float>(out)[1], 12.0f);  // (0, 0, 1) = in(1, 0, 0)
  // Entry d of the order names the input axis that becomes output axis d, so {0, 2, 1} turns [2,
  // 3, 4] into [2, 4, 3].
  cpu::ImplRefPermute swap{TensorShape({0, 2, 1})};
  CpuBufferTensor swapped = indexTensor<float>(D::Fp32, {2, 4, 3}, std::vector<float>(24, 0.0f));
  ASSERT_TRUE(swap.Run(swapped, in));
  EXPECT_EQ(indexValues<float>(swapped)[1], 4.0f);  // (0, 0, 1) = in(0, 1, 0)
  // An output that is not the reordered input, and an order of another length.
  EXPECT_FALSE(swap.Run(out, in));
  cpu::ImplRefPermute shortOrder{TensorShape({1, 0})};
  EXPECT_FALSE(shortOrder.Run(swapped, in));
  // Rank 5 of 2-byte elements through the N-D copy; "fp*" has no size.
  const CpuBufferTensor halves = indexTensor<uint16_t>(D::Fp16, {1, 2, 1, 3, 1}, {1, 2, 3, 4, 5, 6});
  CpuBufferTensor moved = indexTensor<uint16_t>(D::Fp16, {1, 1, 3, 2, 1}, std::vector<uint16_t>(6, 0));
  // With the axes of length 1 left out, this is a 2 x 3 to 3 x 2 transpose: rows 1 2 3 and 4 5 6
  // become 1 4, 2 5 and 3 6.
  cpu::ImplRefPermute five{TensorShape({0, 2, 3, 1, 4})};
  ASSERT_TRUE(five.Run(moved, halves));
  EXPECT_EQ(indexValues<uint16_t>(moved), (std::vector<uint16_t>{1, 4, 2, 5, 3, 6}));
  EXPECT_FALSE(
      cpu::Permute4D(moved.Data(), halves.Data(), TensorShape({2, 2}), TensorShape({2, 2}), TensorShape({1, 0}), 3));
}

// A ReLayout operator over two operands of the given shapes and layouts.
struct ReLayoutRun {
  std::vector<DnnRWOperand> rw = std::vector<DnnRWOperand>(2);
  std::vector<DnnROOperand> ro;
  DnnOperator op;
  DnnWorkspace workspace;
  DnnMemoryRequirements requirements{{{0, 0}, {0, 0}}, {0, 1}};
  cpu::KerReLayoutT kernel;

  // The source and target layouts are given only in the operator's own lists. Both operands are
  // marked NoLayout, so the operands do not tell the kernel which way to reorder.
  ReLayoutRun(L from, L to, const TensorShape& in, const TensorShape& out, D kind) {
    op.kind = static_cast<int32_t>(OperatorKind::ReLayout);
    op.inputs = {0};
    op.outputs = {1};
    op.inLayouts = {{from, DeviceKind::CPU, kind}};
    op.outLayouts = {{to, DeviceKind::CPU, kind}};
    op.physcLayoutsHash = {L::NoLayout, DeviceKind::CPU, D::Any};
    rw[0].tensorParams = {kind, 0, {}, in};
    rw[1].tensorParams = {kind, 0, {}, out};
    for (DnnRWOperand& operand : rw) operand.physcLayout = {L::NoLayout, DeviceKind::CPU, kind};
  }

  // Goes through the whole kernel sequence once and returns what Execute returned. Setup failures
  // are reported as test failures here, so a false result refers to Execute alone. The errors
  // argument is overwritten on each call.
  bool run(std::vector<std::string>& errors) {
    // The operator index 3 given here is the number that appears in the "Op[3]" error line.
    EXPECT_TRUE(kernel.Bind(nullptr, nullptr, &op, 3, {&rw, &ro}, &requirements));
    EXPECT_TRUE(kernel.Compile({&rw, &ro}, DnnCompileOptions{}));
    EXPECT_TRUE(workspace.Setup(nullptr, nullptr, 4, rw, nullptr, DnnMemoryPlan{}));
    for (int32_t i = 0; i < 2; ++i) EXPECT_TRUE(workspace.RebindRWOperand(i, true));
    CpuBufferTensor& in = workspace.GetRWTensor(0);
    // Byte b of the input holds the value b, so any element size gets distinct elements: a
    // two-byte element k consists of the bytes 2k and 2k + 1.
    for (size_t b = 0; b < static_cast<size_t>(in.mShape.Count()) * GetDataKindSize(in.mDataKind); ++b) {
      in.Data()[b] = static_cast<uint8_t>(b);
    }
    // Capture starts after binding and setup, so errors holds only the lines logged by Execute.
    drav::testing::ScopedLogCapture capture;
    const bool ok = kernel.Execute(workspace);
    errors = capture.texts(logging::LogLevel::Error);
    return ok;
  }
};

TEST(IndexKernelTest, ReLayoutMovesElementsByTheirOwnSize) {
  std::vector<std::string> errors;
  // u8 [1, 2, 1, 3] to NHWC: element (c, w) of a one-byte tensor moves alone.
  ReLayoutRun bytes(L::NCHW, L::NHWC, {1, 2, 1, 3}, {1, 1, 3, 2}, D::U8);
  ASSERT_TRUE(bytes.run(errors));
  EXPECT_EQ(indexValues<uint8_t>(bytes.workspace.GetRWTensor(1)), (std::vector<uint8_t>{0, 3, 1, 4, 2, 5}));
  ReLayoutRun halves(L::NWC, L::NCW, {1, 3, 2}, {1, 2, 3}, D::Fp16);
  ASSERT_TRUE(halves.run(errors));
  // On a little-endian machine element k reads as 2k + 1 in the high byte and 2k in the low one,
  // so element 0 is 0x0100. Channel 0 gathers elements 0, 2 and 4, and channel 1 gathers 1, 3 and
  // 5; swapped bytes or split pairs would show at once.
  EXPECT_EQ(indexValues<uint16_t>(halves.workspace.GetRWTensor(1)),
            (std::vector<uint16_t>{0x0100, 0x0504, 0x0908, 0x0302, 0x0706, 0x0b0a}));
  EXPECT_TRUE(errors.empty());
}

TEST(IndexKernelTest, ReLayoutReportsRankErrorsAndFailsQuietlyWithoutAnOrder) {
  std::vector<std::string> errors;
  // NHWC needs four axes and the output has three, although both shapes count 12 elements. The
  // rank is therefore what gets reported.
  ReLayoutRun ranks(L::NCHW, L::NHWC, {1, 3, 2, 2}, {1, 2, 6}, D::Fp32);
  EXPECT_FALSE(ranks.run(errors));
  EXPECT_EQ(errors, std::vector<std::string>{"Op[3] Kernel execute error: Illegal out dim"});
  // The blocked shape holds the same 16 elements, but the pair of layouts has no axis order to
  // permute by. Execute returns false and logs nothing, so a caller has to look at the result.
  ReLayoutRun blocked(L::NCHW, L::NCHWcB, {1, 4, 2, 2}, {1, 1, 2, 2, 4}, D::Fp32);
  EXPECT_FALSE(blocked.run(errors));
  EXPECT_TRUE(errors.empty());
  // An output that is not the reordered input is refused before copying.
  ReLayoutRun shape(L::NCHW, L::NHWC, {1, 3, 2, 2}, {1, 2, 3, 2}, D::Fp32);
  EXPECT_FALSE(shape.run(errors));
}

}  // namespace
}  // namespace drav::test
