/*
 * Checks the helpers that work on operator records: choosing and rewriting physical layouts,
 * fusing an activation, resolving axes and adding up cost counters. Several helpers edit their
 * arguments in place, so the tests compare what was written as well as the returned flag, also
 * after a failure. The death tests cover broken preconditions, which end the process instead of
 * returning false.
 */
#include "nn/framework/runtime/OperatorHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"

namespace drav {
namespace {

using K = TensorLayoutKind;
using L = std::vector<DnnPhyscLayout>;
constexpr DeviceKind kCpu = DeviceKind::CPU;
constexpr DeviceKind kAny = DeviceKind::Any;
constexpr StorageDataKind kFp32 = StorageDataKind::Fp32;

// An empty list gives the default layout and a one-entry list serves any index, even 7; only
// longer lists are really indexed.
TEST(OperatorHelpersTest, SelectPhyscLayout) {
  const DnnPhyscLayout a{K::NCHW, kCpu, kFp32};
  const DnnPhyscLayout b{K::NHWC, DeviceKind::OpenCL, StorageDataKind::Fp16};
  EXPECT_EQ(SelectPhyscLayout({}, 3), DnnPhyscLayout());
  EXPECT_EQ(SelectPhyscLayout({a}, 7), a);
  EXPECT_EQ(SelectPhyscLayout({a, b}, 1), b);
}

TEST(OperatorHelpersDeathTest, SelectPastTheList) {
  // This style runs the test program again for the dying statement instead of only forking, which
  // holds up better when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const L two = {{K::NCHW, kCpu, kFp32}, {K::NHWC, kCpu, kFp32}};
  EXPECT_DRAV_CHECK_FAILS(SelectPhyscLayout(two, 5), "i < N");
}

// Setting a kind or a concrete device on an empty list adds one entry whose other parts are unset,
// while setting the device to Any adds nothing. In a filled list only the named part changes, and
// a device already chosen, such as OpenCL, is kept.
TEST(OperatorHelpersTest, LayoutListEdits) {
  L empty;
  SetLayoutKinds(K::NHWC, empty);
  EXPECT_EQ(empty, (L{{K::NHWC, kAny, StorageDataKind::Any}}));
  L list = {{K::NoLayout, kCpu, kFp32}, {K::NCHW, DeviceKind::OpenCL, kFp32}};
  SetLayoutKinds(K::NCDHW, list);
  EXPECT_EQ(list, (L{{K::NCDHW, kCpu, kFp32}, {K::NCDHW, DeviceKind::OpenCL, kFp32}}));

  L devices = {{K::NCHW, kAny, kFp32}, {K::NCHW, DeviceKind::OpenCL, kFp32}};
  SetUnsetDeviceKinds(kCpu, devices);
  EXPECT_EQ(devices[0].deviceKind, kCpu);
  EXPECT_EQ(devices[1].deviceKind, DeviceKind::OpenCL);
  L none;
  SetUnsetDeviceKinds(kAny, none);
  EXPECT_TRUE(none.empty());
  SetUnsetDeviceKinds(kCpu, none);
  EXPECT_EQ(none, (L{{K::NoLayout, kCpu, StorageDataKind::Any}}));
}

TEST(OperatorHelpersTest, ReplaceLayoutKinds) {
  struct Case {
    const char* what;
    K target;
    L list;
    bool adapt;
    bool ok;
    std::vector<K> kinds;
    std::vector<std::string> errors;
  };
  const auto at = [](K kind) { return DnnPhyscLayout{kind, kCpu, kFp32}; };
  // The target itself changes as the list is walked. In the second case NHWC meets the rank 3
  // entry NCW and becomes NWC, then meets NCHW and becomes NHWC again; a NoLayout entry is passed
  // over. Without adaptation the rank is ignored, so even NCDHW turns into NHWC. A family with no
  // member of the needed rank fails and leaves that entry as it was.
  const Case cases[] = {
      {"no adaptation",
       K::NHWC,
       {at(K::NCW), at(K::NoLayout), at(K::NCDHW)},
       false,
       true,
       {K::NHWC, K::NoLayout, K::NHWC},
       {}},
      {"adapted to each rank; the adapted kind carries on",
       K::NHWC,
       {at(K::NCW), at(K::NoLayout), at(K::NCHW)},
       true,
       true,
       {K::NWC, K::NoLayout, K::NHWC},
       {}},
      {"the kind itself stays", K::NCDHW, {at(K::NCDHW)}, true, true, {K::NCDHW}, {}},
      {"blocked family at rank 3", K::NCHWcB, {at(K::NCW)}, true, true, {K::NCWcB}, {}},
      {"no layout of that family at rank 5",
       K::NHWCc4,
       {at(K::NCDHW)},
       true,
       false,
       {K::NCDHW},
       {"No layout defined for dimension: 5"}},
      {"NoLayout is not adapted", K::NoLayout, {at(K::NCW)}, true, true, {K::NoLayout}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    testing::ScopedLogCapture capture;
    L list = k.list;
    EXPECT_EQ(ReplaceLayoutKinds(k.target, list, k.adapt), k.ok);
    std::vector<K> kinds;
    for (const DnnPhyscLayout& layout : list) kinds.push_back(layout.layoutKind);
    EXPECT_EQ(kinds, k.kinds);
    EXPECT_EQ(capture.texts(logging::LogLevel::Error), k.errors);
  }
  K kind = K::NCHW;
  // The second layout only supplies the rank: NCHW at rank 3 is NCW, not NWC.
  ASSERT_TRUE(AdaptLayoutKindToRank(kind, K::NWC));
  EXPECT_EQ(kind, K::NCW);
}

TEST(OperatorHelpersTest, OperatorLayoutKindsMove) {
  DnnOperator op;
  op.inLayouts = {{K::NCHW, kCpu, kFp32}};
  op.outLayouts = {{K::NoLayout, kCpu, kFp32}, {K::NCHW, kCpu, kFp32}};
  // The new kind comes before the old one. NoLayout is not the old kind, so that entry stays.
  ASSERT_TRUE(ConvertPhyscLayoutKinds(op, K::NHWC, K::NCHW));
  EXPECT_EQ(op.inLayouts[0].layoutKind, K::NHWC);
  EXPECT_EQ(op.outLayouts[0].layoutKind, K::NoLayout);
  EXPECT_EQ(op.outLayouts[1].layoutKind, K::NHWC);
  EXPECT_FALSE(ConvertPhyscLayoutKinds(op, K::NCW, K::NCHW)) << "another rank";
  EXPECT_EQ(op.inLayouts[0].layoutKind, K::NHWC);
}

TEST(OperatorHelpersTest, FusedActivations) {
  const std::vector<int32_t> fusable = {9, 10, 11, 12, 13, 14, 15, 18, 22, 26, 34, 38, 39, 40};
  const ActivationParams leaky{static_cast<uint32_t>(ActivationKind::LeakyReLU), 0.125f, -2.5f};
  // Runs from -1 to OperatorKindCount, so the list above must be exact and a kind just outside the
  // range is refused.
  for (int32_t kind = -1; kind <= OperatorKindCount; ++kind) {
    SCOPED_TRACE(kind);
    DnnOperator op;
    op.kind = kind;
    const bool expected = std::find(fusable.begin(), fusable.end(), kind) != fusable.end();
    EXPECT_EQ(IsFusableKind(op), expected);
    EXPECT_EQ(SetFusedActivation(op, leaky), expected);
    if (!expected) {
      EXPECT_EQ(op.params.activation.activationKind, 0u) << "nothing written";
      continue;
    }
    // Reading back through FusedActivationOf shows that writer and reader agree on where a kind's
    // record keeps its activation.
    const ActivationParams* fused = FusedActivationOf(kind, op.params);
    ASSERT_NE(fused, nullptr);
    EXPECT_EQ(fused->activationKind, leaky.activationKind);
    EXPECT_EQ(fused->constA, leaky.constA);
    EXPECT_EQ(fused->constB, leaky.constB);
  }
  // The record's other fields stay.
  DnnOperator conv;
  conv.kind = static_cast<int32_t>(OperatorKind::Conv2D);
  conv.params.conv2D.outC = 64;
  ASSERT_TRUE(SetFusedActivation(conv, leaky));
  EXPECT_EQ(conv.params.conv2D.fusedActivationParams.constB, -2.5f);
  EXPECT_EQ(conv.params.conv2D.outC, 64);
}

TEST(OperatorHelpersTest, CollectAxes) {
  struct Case {
    std::vector<int32_t> axes;
    int32_t rank;
    bool ok;
    std::vector<int32_t> set;
  };
  // A negative axis counts from the end: -1 at rank 4 is 3, so {-1, 3} leaves one entry. The walk
  // stops at the first axis out of range and keeps what it has: {0, 4, 1} leaves {0}, without the
  // 1. At rank 0 even axis 0 is out of range.
  const Case cases[] = {
      {{-1, 3}, 4, true, {3}},          {{2, 0, -4}, 4, true, {0, 2}}, {{}, 3, true, {}},
      {{0, 4, 1}, 4, false, {0}},       {{-5}, 4, false, {}},          {{0}, 0, false, {}},
      {{7, -8, 3}, 8, true, {0, 3, 7}},
  };
  for (const Case& k : cases) {
    DimArray array{};
    array.count = static_cast<uint32_t>(k.axes.size());
    std::copy(k.axes.begin(), k.axes.end(), array.values);
    // No case expects 42, so old content must go even when the call fails.
    std::set<int32_t> set = {42};
    EXPECT_EQ(CollectAxes(set, array, k.rank), k.ok) << k.axes.size();
    EXPECT_EQ(std::vector<int32_t>(set.begin(), set.end()), k.set);
  }
}

DnnRWOperand activation(std::vector<int32_t> dims, StorageDataKind kind, K layout, int32_t block = 0) {
  DnnRWOperand operand;
  operand.tensorParams.dataKind = kind;
  operand.tensorParams.logicShape.Set(static_cast<int32_t>(dims.size()), dims.data());
  operand.physcLayout.layoutKind = layout;
  operand.channelBlockSize = block;
  return operand;
}

TEST(OperatorHelpersTest, OperandBytes) {
  // The blocked operand counts its padding, as 3 channels fill a whole block of 8. With two
  // unknown dims the product -1 x -1 is positive, so a test of the product's sign would miss them.
  std::vector<DnnRWOperand> rw = {
      activation({1, 3, 4, 4}, kFp32, K::NCHW),                        // 192 bytes
      activation({1, 3, 4, 4}, StorageDataKind::Fp16, K::NCHWcB, 8),   // 1 x 1 x 4 x 4 x 8 x 2 = 256
      activation({65536, 65536}, StorageDataKind::Fp64, K::NoLayout),  // 2^35, past 32 bits
      activation({2, -1}, kFp32, K::NoLayout),                         // unknown: nothing
      activation({-1, -1}, kFp32, K::NoLayout),                        // two unknown dims: nothing either
      activation({}, StorageDataKind::S16, K::NoLayout),               // a scalar: 2
  };
  std::vector<DnnROOperand> ro(2);
  ro[0].tensorParams.dataKind = StorageDataKind::S8;
  ro[0].tensorParams.logicShape.Set(2, std::vector<int32_t>{5, 7}.data());
  ro[1].tensorParams.dataKind = kFp32;
  ro[1].tensorParams.logicShape.Set(1, std::vector<int32_t>{0}.data());

  DnnOperator op;
  // Input 9, output -1 and weight 2 lie outside their lists and add nothing. What remains is 192 +
  // 256 from the inputs, 2^35 + 2 from the outputs and 5 x 7 = 35 from the weights, where the
  // zero-sized one adds 0.
  op.inputs = {0, 1, 3, 9};
  op.outputs = {2, 4, 5, -1};
  op.weights = {0, 1, 2};
  DnnOpCounters counters;
  // Starting at 10 tells the returned amount apart from the running total.
  counters.numBytes = 10;
  const int64_t added = counters.AddOperandBytes(op, rw, ro);
  const int64_t expected = 192 + 256 + (int64_t{1} << 35) + 2 + 35;
  EXPECT_EQ(added, expected);
  EXPECT_EQ(counters.numBytes, 10 + expected);
  EXPECT_EQ(counters.numMacc, 0);
}

TEST(OperatorHelpersTest, AddScaled) {
  DnnOpCounters total{1, 2, 3, 4, 5, 6, 7};
  total.AddScaled({1, 0, 2, 0, 3, 0, 4}, 3);
  EXPECT_EQ(total, (DnnOpCounters{4, 2, 9, 4, 14, 6, 19}));
  // The true product is 2^64 - 4, which would wrap to -4 in 64 bits and cancel the 4 already
  // there; the sum is held at the limit instead.
  total.AddScaled({INT64_MAX / 2, 0, 0, 0, 0, 0, 0}, 4);
  EXPECT_EQ(total.numMacc, INT64_MAX) << "stays at the largest value";
}

TEST(OperatorHelpersDeathTest, BrokenInvariants) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DnnOpCounters total;
  EXPECT_DRAV_CHECK_FAILS(total.AddScaled({0, 0, 0, -1, 0, 0, 0}, 1), "rhs.numDiv >= 0");
  // Makes a layout kind outside the valid range, which ends the process, unlike an operand index
  // outside the list, which is skipped.
  std::vector<DnnRWOperand> rw = {activation({1}, kFp32, static_cast<K>(20))};
  std::vector<DnnROOperand> ro;
  DnnOperator op;
  op.inputs = {0};
  EXPECT_DRAV_CHECK_FAILS(total.AddOperandBytes(op, rw, ro), "layoutKind >= 0 && layoutKind < TensorLayoutKindCount");
}

}  // namespace
}  // namespace drav
