/*
 * Tests the kernel base class and the device that creates kernels: how an operator becomes a
 * lookup key, which registered factory answers for it, and what a kernel does once bound. Bind
 * comes first in a kernel's life; it ties the kernel to an operator, the operand lists and a
 * shared requirements record, into which it writes output sizes. Aliasing then edits that same
 * record, and weight access reads the bound read-only list. Unbound kernels must refuse both.
 * Weight conversions are compared bit for bit with files written by a reference script.
 */
#include "nn/framework/runtime/Kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nn/framework/runtime/Compilation.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/HalfFloat.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

using logging::LogLevel;

// A kernel that records which registration made it.
struct TaggedKernel : DnnKernelBase {
  // The tag is the only state; tests read it back to learn which factory ran.
  explicit TaggedKernel(int tag) : tag(tag) {}
  bool Execute(DnnWorkspace&) override { return true; }
  int tag;
};

// The factory takes no arguments, so the tag has to be a template argument. The caller owns the
// kernel it returns.
template <int tag>
DnnKernelBase* makeTagged() {
  return new TaggedKernel(tag);
}

// The two checks give opposite answers, so the device's reply also reveals which registry entry
// was consulted.
bool supportYes(const DnnOperator&, const std::vector<DnnRWOperand>&) { return true; }
bool supportNo(const DnnOperator&, const std::vector<DnnRWOperand>&) { return false; }

// Always sets the CPU device; a test that needs another one overwrites the field afterwards.
DnnOperator operatorOf(OperatorKind kind, TensorLayoutKind layout, StorageDataKind data) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.physcLayoutsHash = {layout, DeviceKind::CPU, data};
  return op;
}

TEST(KernelKeyTest, FieldsAndNames) {
  DnnOperator priorBox = operatorOf(OperatorKind::Custom, TensorLayoutKind::NHWC, StorageDataKind::Fp32);
  // A custom operator's type id is offset by 256 in the key: 65279 + 256 = 65535, the 0xFFFF in
  // the low half. The second row spells out the same sum.
  priorBox.params.custom.customOpTypeID = 65279;
  const struct {
    DnnKernelKey key;
    DnnKernelKey expected;
  } rows[] = {
      {MakeKernelKey(priorBox, StorageDataKind::Fp32), 0x5847FFFFu},
      {MakeKernelKey(65279 + 256, TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32), 0x5847FFFFu},
      {MakeKernelKey(22, TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32), 0x58460016u},
      {MakeKernelKey(priorBox, StorageDataKind::Any), 0x0047FFFFu},
      {MakeKernelKey(7, TensorLayoutKind::NoLayout, DeviceKind::Any, StorageDataKind::Any), 7u},
      {MakeKernelKey(7, TensorLayoutKind::NSCcB, DeviceKind::Hexagon, StorageDataKind::Fp64), 0x62130007u},
      // Fields are not masked: a type id past 16 bits runs into the layout.
      {MakeKernelKey(0x10000, TensorLayoutKind::NoLayout, DeviceKind::Any, StorageDataKind::Any), 0x10000u},
  };
  // The type id sits in the low 16 bits, the layout from bit 16 and the data kind from bit 27. For
  // 0x58460016 that is type 22 (0x16), layout 6, the CPU device bit 0x00400000 and fp32 as 11 <<
  // 27 = 0x58000000.
  for (const auto& row : rows) EXPECT_EQ(row.key, row.expected) << std::hex << row.expected;

  // The name: operator index, underscore, lower-case hex key.
  std::vector<DnnRWOperand> rw(1);
  rw[0].tensorParams.dataKind = StorageDataKind::Fp32;
  rw[0].tensorParams.logicShape = {1, 4};
  rw[0].physcLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
  std::vector<DnnROOperand> ro;
  DnnOperator fc = operatorOf(OperatorKind::FullyConnected, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
  fc.outputs = {0};
  // One size entry, still zero, and one alias entry that points at itself, for the single
  // read-write operand.
  DnnMemoryRequirements requirements{{{0, 0}}, {0}};
  TaggedKernel kernel(0);
  // Both leading pointers are null, and the kernel then reports one thread. The same kernel is
  // bound again below, and its name must follow the latest operator and index.
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &fc, 12, {&rw, &ro}, &requirements));
  EXPECT_EQ(kernel.Name(), "12_58460016");
  EXPECT_EQ(kernel.ThreadCount(), 1);
  DnnOperator custom = priorBox;
  custom.outputs = {0};
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &custom, 3, {&rw, &ro}, &requirements));
  EXPECT_EQ(kernel.Name(), "3_5847ffff");
  DnnOperator zero = operatorOf(static_cast<OperatorKind>(0), TensorLayoutKind::NoLayout, StorageDataKind::Any);
  // The helper set the CPU device, which would leave a bit in the key. Clearing it gives key 0,
  // printed as a single digit without padding.
  zero.physcLayoutsHash.deviceKind = DeviceKind::Any;
  zero.outputs = {0};
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &zero, 0, {&rw, &ro}, &requirements));
  EXPECT_EQ(kernel.Name(), "0_0");
}

// The operator's own data kind first, then data kind 0.
TEST(DnnDeviceTest, LookupOrder) {
  const DnnOperator fp32 = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
  const DnnOperator fp16 = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NCHW, StorageDataKind::Fp16);
  const DnnOperator nhwc = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NHWC, StorageDataKind::Fp32);
  // Builds a registration key from an operator's layout and device but with a data kind of the
  // caller's choice, which is how the kind 0 entry is made.
  const auto key = [](const DnnOperator& op, StorageDataKind kind) { return MakeKernelKey(op, kind); };
  // The fallback covers the data kind alone: fp16 finds the kind 0 entry, but the channels-last
  // operator finds nothing even with both entries present, since its layout differs.
  const struct {
    const char* registered;  // "any", "fp32", "both"
    const DnnOperator* op;
    int tag;  // 0: none
  } rows[] = {
      {"none", &fp32, 0}, {"any", &fp32, 1},  {"any", &fp16, 1},  {"fp32", &fp32, 2},
      {"fp32", &fp16, 0}, {"both", &fp32, 2}, {"both", &fp16, 1}, {"both", &nhwc, 0},
  };
  for (const auto& row : rows) {
    // A new device for each row, so that entries from earlier rows cannot answer.
    DnnDevice device;
    const std::string what = row.registered;
    if (what == "any" || what == "both")
      device.RegisterKernel(key(fp32, StorageDataKind::Any), makeTagged<1>, supportYes);
    if (what == "fp32" || what == "both")
      device.RegisterKernel(key(fp32, StorageDataKind::Fp32), makeTagged<2>, supportNo);
    std::unique_ptr<DnnKernelBase> kernel(device.CreateKernel(*row.op));
    const std::string label = what + " " + GetDataKindName(row.op->physcLayoutsHash.dataKind);
    // With no matching entry, creation yields null and the support query says no, rather than
    // either failing a check.
    if (row.tag == 0) {
      EXPECT_EQ(kernel, nullptr) << label;
      EXPECT_FALSE(device.IsSupportOperator(*row.op, {})) << label;
      continue;
    }
    ASSERT_NE(kernel, nullptr) << label;
    // The cast holds because the factories registered here make nothing but TaggedKernel.
    EXPECT_EQ(static_cast<TaggedKernel*>(kernel.get())->tag, row.tag) << label;
    // The same lookup answers with the entry's support check.
    EXPECT_EQ(device.IsSupportOperator(*row.op, {}), row.tag == 1) << label;
  }
  DnnDevice device;
  // A null support check does not block creation: the operator counts as unsupported, yet its
  // kernel can still be made.
  device.RegisterKernel(key(fp32, StorageDataKind::Fp32), makeTagged<3>, nullptr);
  EXPECT_FALSE(device.IsSupportOperator(fp32, {})) << "no support check";
  EXPECT_NE(std::unique_ptr<DnnKernelBase>(device.CreateKernel(fp32)), nullptr);
  // The base interface, unlike a device without a matching entry, accepts the operator.
  EXPECT_TRUE(IFnIsSupportOperator().IsSupportOperator(fp32, {}));
  EXPECT_EQ(device.ChannelBlockWidth(), 0);
  EXPECT_EQ(device.CpuImpl(), nullptr);
  ASSERT_NE(GetDefaultDnnDevice().CpuImpl(), nullptr);
  EXPECT_EQ(GetDefaultDnnDevice().CpuImpl()->GetDnnImplKind(), 0);
  EXPECT_TRUE(GetDefaultDnnDevice().CpuImpl()->IsInitialized());
}

// Writes the data kind into both the tensor parameters and the physical layout, so the two agree.
// The block size matters to the blocked layout and stays 0 for the others.
DnnRWOperand rwOperand(const TensorShape& shape, StorageDataKind kind, TensorLayoutKind layout, int32_t block = 0) {
  DnnRWOperand made;
  made.tensorParams.dataKind = kind;
  made.tensorParams.logicShape = shape;
  made.physcLayout = {layout, DeviceKind::CPU, kind};
  made.channelBlockSize = block;
  return made;
}

// What Bind records per output, and when it fails.
TEST(KernelBindTest, MemoryRequirements) {
  const auto F32 = StorageDataKind::Fp32;
  const auto NCHW = TensorLayoutKind::NCHW;
  // Fully known shapes get their exact byte count: 2 * 3 * 4 * 5 * 4 = 480. For blocks, 6 channels
  // round up to two blocks of 4. Unknown or zero dims get a fixed 256 instead, and the test is per
  // dim: -1 * -1 * 4 * 5 is a positive 20 but still counts as unknown. Element counts must fit 31
  // bits and byte counts 32, so 2^30 fp32 elements, exactly 2^32 bytes, are refused.
  const struct {
    DnnRWOperand operand;
    bool ok;
    uint32_t bytes;
    const char* why;
  } rows[] = {
      {rwOperand({2, 3, 4, 5}, F32, NCHW), true, 480, "known shape"},
      {rwOperand({2, 3, 4, 5}, StorageDataKind::Fp16, TensorLayoutKind::NHWC), true, 240, "fp16 channels-last"},
      {rwOperand({1, 6, 2, 3}, F32, TensorLayoutKind::NCHWcB, 4), true, 1 * 2 * 2 * 3 * 4 * 4, "padded blocks"},
      {rwOperand({}, StorageDataKind::S8, NCHW), true, 1, "rank 0"},
      {rwOperand({-1, 3, 4, 5}, F32, NCHW), true, 256, "unknown dim"},
      {rwOperand({-1, -1, 4, 5}, F32, NCHW), true, 256, "two unknown dims (a positive product)"},
      {rwOperand({0, 3}, F32, NCHW), true, 256, "a zero dim"},
      {rwOperand({65536, 65536}, F32, NCHW), false, 0, "elements past 2^31 - 1 (wraps to 0 in 32 bits)"},
      {rwOperand({32768, 65536}, StorageDataKind::Fp64, NCHW), false, 0, "elements past 2^31 - 1"},
      {rwOperand({1 << 15, 1 << 15}, F32, NCHW), false, 0, "bytes exactly 2^32 (wraps to 0)"},
      {rwOperand({1 << 15, (1 << 15) - 1}, F32, NCHW), true, 4u * 32768u * 32767u, "bytes below 2^32"},
      {rwOperand({2, 2}, StorageDataKind::AnyFloat, NCHW), false, 0, "a kind without size"},
      {rwOperand({1, 6, 2, 3}, F32, TensorLayoutKind::NCHWcB, 0), false, 0, "blocks without a block size"},
  };
  for (const auto& row : rows) {
    std::vector<DnnRWOperand> rw{row.operand};
    std::vector<DnnROOperand> ro;
    DnnOperator op = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
    op.outputs = {0};
    DnnMemoryRequirements requirements{{{0, 0}}, {0}};
    TaggedKernel kernel(0);
    EXPECT_EQ(kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements), row.ok) << row.why;
    if (row.ok) {
      EXPECT_EQ(requirements.sizes[0].size, row.bytes) << row.why;
      // The 64-byte alignment is recorded for the 256-byte rows as well as the exact ones.
      EXPECT_EQ(requirements.sizes[0].alignment, 64u) << row.why;
    }
  }
}

TEST(KernelBindTest, SecondWriterReplacesWithAWarningAndOutsideTheListFails) {
  std::vector<DnnRWOperand> rw{rwOperand({4}, StorageDataKind::Fp32, TensorLayoutKind::NCHW),
                               rwOperand({8}, StorageDataKind::Fp32, TensorLayoutKind::NCHW)};
  std::vector<DnnROOperand> ro;
  // The aliases start as the identity, each operand being its own root.
  DnnMemoryRequirements requirements{{{0, 0}, {0, 0}}, {0, 1}};
  DnnOperator first = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
  first.outputs = {0, 1};
  TaggedKernel a(0), b(0);
  testing::ScopedLogCapture capture;
  // The first writer records 4 * 4 = 16 and 8 * 4 = 32 bytes, without a warning because both
  // entries were still empty.
  ASSERT_TRUE(a.Bind(nullptr, nullptr, &first, 0, {&rw, &ro}, &requirements));
  EXPECT_TRUE(capture.lines().empty());
  // Growing the shape between the two binds tells them apart: the second must leave 20 * 4 = 80
  // bytes in place of 32, while operand 0 keeps its 16.
  rw[1].tensorParams.logicShape = {20};
  DnnOperator second = first;
  second.outputs = {1};
  ASSERT_TRUE(b.Bind(nullptr, nullptr, &second, 1, {&rw, &ro}, &requirements));
  EXPECT_EQ(capture.texts(LogLevel::Warning),
            std::vector<std::string>{
                "readWriteOperand[1] requires memory more than once, only the last requirement will be kept"});
  EXPECT_EQ(requirements.sizes[0].size, 16u);
  EXPECT_EQ(requirements.sizes[1].size, 80u);

  // Output 1 exists among the operands but has no entry in this record. Below, output 2 is outside
  // the operand list itself.
  DnnMemoryRequirements shortList{{{0, 0}}, {0}};
  EXPECT_FALSE(b.Bind(nullptr, nullptr, &second, 1, {&rw, &ro}, &shortList));
  second.outputs = {2};
  EXPECT_FALSE(b.Bind(nullptr, nullptr, &second, 1, {&rw, &ro}, &requirements));
  EXPECT_FALSE(b.Bind(nullptr, nullptr, &second, 1, {&rw, &ro}, nullptr));
}

TEST(KernelBindTest, LayoutOutsideTheTableIsAFailedCheck) {
  // The bad layout is on the operand, while the operator's own stays valid. Bind must stop at a
  // failed check that names the layout count, not return false as it does for refused sizes.
  std::vector<DnnRWOperand> rw{rwOperand({4}, StorageDataKind::Fp32, static_cast<TensorLayoutKind>(20))};
  std::vector<DnnROOperand> ro;
  DnnMemoryRequirements requirements{{{0, 0}}, {0}};
  DnnOperator op = operatorOf(OperatorKind::Gemm, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
  op.outputs = {0};
  TaggedKernel kernel(0);
  EXPECT_DRAV_CHECK_FAILS(kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements), "TensorLayoutKindCount");
}

// A bound kernel whose alias list the test sets.
struct AliasCase {
  // The record's alias list before the call; entry i names the operand whose memory operand i
  // uses, and an entry naming itself is a root.
  std::vector<int32_t> aliases;
  // The operand to redirect, and the one whose memory it should take over.
  int32_t idx, reused;
  bool ok;
  std::vector<int32_t> after;
};

TEST(KernelAliasTest, FollowsTheChainToItsRoot) {
  // The entry is set to the root, not to the operand named: in the first row operand 5 leads to 1,
  // so entry 3 becomes 1. In the second, operand 3 is both target and start, and 3, 2, 1, 0
  // collapses to 0. A chain that leaves the list, such as 1 to 7, is refused.
  const AliasCase cases[] = {
      {{0, 1, 2, 3, 4, 1}, 3, 5, true, {0, 1, 2, 1, 4, 1}},
      {{0, 0, 1, 2}, 3, 3, true, {0, 0, 1, 0}},
      {{0, 1, 2}, 2, 0, true, {0, 1, 0}},
      {{0, 1, 2}, 3, 0, false, {0, 1, 2}},
      {{0, 1, 2}, -1, 0, false, {0, 1, 2}},
      {{0, 1, 2}, 0, 3, false, {0, 1, 2}},
      {{0, 7, 2}, 0, 1, false, {0, 7, 2}},
      // A loop that never reaches a root fails instead of running forever.
      {{1, 2, 0}, 0, 1, false, {1, 2, 0}},
  };
  for (const AliasCase& c : cases) {
    std::vector<DnnRWOperand> rw(c.aliases.size());
    std::vector<DnnROOperand> ro;
    DnnMemoryRequirements requirements;
    requirements.sizes.resize(c.aliases.size());
    requirements.aliases = c.aliases;
    // An operator without outputs, so Bind writes no sizes and the alias list reaches the call as
    // the row gives it.
    DnnOperator op;
    TaggedKernel kernel(0);
    ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements));
    EXPECT_EQ(kernel.AliasOperandMemory(c.idx, c.reused), c.ok) << c.idx << " " << c.reused;
    // Compared after refusals too: a failed call must leave the list as it was.
    EXPECT_EQ(requirements.aliases, c.after) << c.idx << " " << c.reused;
  }
  TaggedKernel unbound(0);
  EXPECT_FALSE(unbound.AliasOperandMemory(0, 0));
}

TEST(KernelTest, ReportExecuteError) {
  DnnOperator op;
  std::vector<DnnRWOperand> rw;
  std::vector<DnnROOperand> ro;
  DnnMemoryRequirements requirements;
  TaggedKernel kernel(0);
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &op, 7, {&rw, &ro}, &requirements));
  testing::ScopedLogCapture capture;
  // A null message logs nothing, which is why one line is expected below. The 7 in that line is
  // the operator index given to Bind.
  kernel.ReportExecuteError(nullptr);
  kernel.ReportExecuteError("NaN in input");
  EXPECT_EQ(capture.texts(LogLevel::Error), std::vector<std::string>{"Op[7] Kernel execute error: NaN in input"});
}

// The temporary stream closes at the end of the statement, so the file is complete before a script
// opens it.
void writeBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> readBytes(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The byte count is separate from the shape so that a test can build a blob too short for its
// shape. The data is copied, so the source buffer need not outlive the operand. The allocation is
// checked with EXPECT because a fatal assertion cannot be used in a function that returns a value.
DnnROOperand weightOf(StorageDataKind kind, const TensorShape& shape, const void* data, uint32_t bytes) {
  DnnROOperand weight;
  weight.tensorParams.dataKind = kind;
  weight.tensorParams.logicShape = shape;
  EXPECT_TRUE(weight.data.Allocate(bytes, 64));
  std::memcpy(weight.data.Data(), data, bytes);
  return weight;
}

// GetWeight against numpy: fp16 weights widened as astype(np.float32) does,
// bit for bit (NaN payloads too); fp32 narrowed as astype(np.float16) where
// the result is normal.
TEST(KernelWeightTest, GetWeightKindsAgainstNumpy) {
  vantel::testing::TempDir dir("drav-kernel-");
  // The fixed seed gives the same weights on every run with the same library.
  std::mt19937 rng(118);
  constexpr int32_t kRows = 64, kCols = 96;
  std::vector<uint16_t> halves(kRows * kCols);
  for (uint16_t& h : halves) h = static_cast<uint16_t>(rng());
  halves[0] = 0x7E01;  // a NaN with a payload
  halves[1] = 0x0001;  // the smallest subnormal
  halves[2] = 0xFC00;  // minus infinity
  std::vector<float> singles(kRows * kCols);
  // The bounds stay below 65504, the largest finite half, so narrowing cannot overflow to
  // infinity.
  std::uniform_real_distribution<float> normal(-60000.0f, 60000.0f);
  for (float& f : singles) f = normal(rng);
  writeBytes(dir.file("halves.raw"), halves.data(), halves.size() * 2);
  writeBytes(dir.file("singles.raw"), singles.data(), singles.size() * 4);
  auto widen = test::runReferenceScript("kernel_reference.py", {"widen", dir.file("halves.raw"), dir.file("wide.raw")});
  ASSERT_EQ(widen.status, 0) << widen.describe();
  auto narrow =
      test::runReferenceScript("kernel_reference.py", {"narrow", dir.file("singles.raw"), dir.file("narrow.raw")});
  ASSERT_EQ(narrow.status, 0) << narrow.describe();
  const std::vector<uint8_t> wide = readBytes(dir.file("wide.raw"));
  const std::vector<uint8_t> narrowed = readBytes(dir.file("narrow.raw"));
  // Sizes first: the comparisons below take their length from these buffers, and an empty one
  // would match anything.
  ASSERT_EQ(wide.size(), halves.size() * 4);
  ASSERT_EQ(narrowed.size(), singles.size() * 2);

  std::vector<DnnROOperand> ro{
      weightOf(StorageDataKind::Fp16, {kRows, kCols}, halves.data(), kRows * kCols * 2),
      weightOf(StorageDataKind::Fp32, {kRows, kCols}, singles.data(), kRows * kCols * 4),
      weightOf(StorageDataKind::S8, {4}, "abcd", 4),
      // Shorter than its shape's elements.
      weightOf(StorageDataKind::Fp32, {4, 4}, singles.data(), 60),
      weightOf(StorageDataKind::Fp32, {-1, 4}, singles.data(), 16),
  };
  std::vector<DnnRWOperand> rw;
  DnnMemoryRequirements requirements;
  DnnOperator op;
  // Positions index this list, and its values index the read-only operands. Position 5 leads to
  // operand 9 of a list of five; position 6 is past this list itself.
  op.weights = {0, 1, 2, 3, 4, 9};
  TaggedKernel kernel(0);
  ASSERT_TRUE(kernel.Bind(nullptr, nullptr, &op, 0, {&rw, &ro}, &requirements));

  // Kind 0 and the stored kind share the stored data, whatever the kind.
  for (int32_t position : {0, 1, 2}) {
    for (StorageDataKind wanted : {StorageDataKind::Any, ro[static_cast<size_t>(position)].tensorParams.dataKind}) {
      CpuBufferTensor t;
      ASSERT_TRUE(kernel.GetWeight(t, position, wanted)) << position;
      // The same pointer means no copy was made, so such a tensor relies on the operand staying
      // alive.
      EXPECT_EQ(t.Data(), ro[static_cast<size_t>(position)].data.Data()) << position;
      EXPECT_EQ(t.mDataKind, ro[static_cast<size_t>(position)].tensorParams.dataKind);
      EXPECT_TRUE(t.IsFullyPacked());
    }
  }

  CpuBufferTensor widened;
  ASSERT_TRUE(kernel.GetWeight(widened, 0, StorageDataKind::Fp32));
  // A conversion gets storage of its own, here also aligned to 64 bytes, and leaves the stored
  // weight alone.
  EXPECT_NE(widened.Data(), ro[0].data.Data());
  EXPECT_EQ(widened.mDataKind, StorageDataKind::Fp32);
  EXPECT_EQ(widened.mShape, (TensorShape{kRows, kCols}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(widened.Data()) % 64, 0u);
  // Bytes are compared, not floats, because a NaN never equals itself and its payload would go
  // unchecked.
  EXPECT_EQ(std::memcmp(widened.Data(), wide.data(), wide.size()), 0);

  CpuBufferTensor narrowedWeight;
  ASSERT_TRUE(kernel.GetWeight(narrowedWeight, 1, StorageDataKind::Fp16));
  EXPECT_EQ(narrowedWeight.mDataKind, StorageDataKind::Fp16);
  EXPECT_EQ(std::memcmp(narrowedWeight.Data(), narrowed.data(), narrowed.size()), 0);

  // A strided source is read through its strides: the transposed view
  // widened equals numpy's widened values transposed.
  CpuBufferTensor view;
  ASSERT_TRUE(kernel.GetWeightView(view, 0));
  // Swapping the shape and giving the axes strides 1 and 96 makes element (c, r) read the half at
  // r * 96 + c, so no data moves.
  view.mShape = {kCols, kRows};
  view.mStrides[0] = 1;
  view.mStrides[1] = kCols;
  CpuBufferTensor transposed;
  ASSERT_TRUE(ConvertTensorToFloat32(transposed, view, GetCpuDevice(), {0, 0, 0}));
  const auto* t = reinterpret_cast<const uint32_t*>(transposed.Data());
  const auto* w = reinterpret_cast<const uint32_t*>(wide.data());
  for (int32_t c = 0; c < kCols; ++c) {
    // The output is packed in the view's order: for c = 1, r = 2 the value at 1 * 64 + 2 = 66 must
    // be the script's at 2 * 96 + 1 = 193.
    for (int32_t r = 0; r < kRows; ++r) ASSERT_EQ(t[c * kRows + r], w[r * kCols + c]) << r << " " << c;
  }
  EXPECT_FALSE(ConvertTensorToFloat32(transposed, view, GetCpuDevice(), {1, 0, 0})) << "an allocation hint";
  // A source that was never allocated is refused too.
  CpuBufferTensor empty;
  EXPECT_FALSE(ConvertTensorToFloat32(transposed, empty, GetCpuDevice(), {0, 0, 0}));

  const struct {
    int32_t position;
    StorageDataKind wanted;
    const char* why;
  } failures[] = {
      {1, StorageDataKind::S32, "no conversion to s32"},
      {2, StorageDataKind::Fp32, "no conversion from s8"},
      {3, StorageDataKind::Any, "a blob shorter than its shape"},
      {4, StorageDataKind::Any, "an unknown dim"},
      {5, StorageDataKind::Any, "a read-only index outside the list"},
      {6, StorageDataKind::Any, "a position past the weights"},
      {-1, StorageDataKind::Any, "a negative position"},
  };
  // A fresh tensor for each row, since a refusal must also leave its output unallocated. The blob
  // in row three has 60 bytes where 4 * 4 floats need 64.
  for (const auto& f : failures) {
    CpuBufferTensor out;
    EXPECT_FALSE(kernel.GetWeight(out, f.position, f.wanted)) << f.why;
    EXPECT_FALSE(out.IsAllocated()) << f.why;
  }
  TaggedKernel unbound(0);
  CpuBufferTensor out;
  EXPECT_FALSE(unbound.GetWeight(out, 0, StorageDataKind::Any));
}

}  // namespace
}  // namespace drav
