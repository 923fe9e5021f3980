/*
 * Checks how a CPU device files its kernels under packed keys and finds them again from an
 * operator. Each test fills a DnnDevice of its own, through the full device setup or through the
 * per-layout registration calls, then reads the registry directly or asks the device to create a
 * kernel. An operator's kind together with its layout, device and data kind leads to the key, and
 * the entry found there supplies a factory and a support check. Created kernels are raw pointers
 * that the tests take over in unique_ptr, and a kernel is bound before its name is read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "nn/framework/cpu/DefaultDeviceSetup.h"
#include "nn/framework/cpu/KernelRegistry.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/testing/LogCapture.h"

namespace drav::cpu {
namespace {

// A type of its own, so that a dynamic_cast can tell a kernel made by the test's factory from one
// made by a built-in factory.
class NullKernel : public DnnKernelBase {
 public:
  bool Execute(DnnWorkspace&) override { return true; }
};
DnnKernelBase* makeHostPriorBox() { return new NullKernel(); }
bool hostSupport(const DnnOperator&, const std::vector<DnnRWOperand>&) { return true; }

// Fills in just the kind and the layout triple, which is enough for a lookup; operand lists stay
// empty, so a caller that binds a kernel must add them.
DnnOperator operatorIn(OperatorKind kind, TensorLayoutKind layout, StorageDataKind dataKind) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(kind);
  op.physcLayoutsHash = {layout, DeviceKind::CPU, dataKind};
  return op;
}

class KernelRegistryTest : public ::testing::Test {
 protected:
  // gtest runs this even when an ASSERT has ended the test body early, so the reset is not skipped
  // on failure.
  void TearDown() override { ResetOperatorDefinitions(); }
};

TEST_F(KernelRegistryTest, DefaultSetUpKeysFindTheirKinds) {
  DnnDevice device;
  drav::testing::ScopedLogCapture capture;
  ASSERT_TRUE(SetUpDnnDevice(device, makeHostPriorBox, hostSupport));
  // The whole list is compared, so a second warning during setup fails the test just as a missing
  // one does. The capture has to exist before the setup call.
  EXPECT_EQ(capture.texts(logging::LogLevel::Warning),
            std::vector<std::string>{"Run net with cpu reference implement, this may be very slow!!!"});
  ASSERT_NE(device.CpuImpl(), nullptr);
  EXPECT_TRUE(device.CpuImpl()->IsInitialized());

  // Every entry's key names the kind its support check accepts.
  const std::vector<DnnRWOperand> none;
  for (const auto& [key, entry] : device.Registry()) {
    // hostSupport accepts any operator, so the refusal expected below for a neighbouring kind
    // could not hold for this entry.
    if (key == PriorBoxKernelKey) continue;
    DnnOperator op =
        operatorIn(static_cast<OperatorKind>(key & 0xFFFF), static_cast<TensorLayoutKind>((key >> 16) & 0x3F),
                   static_cast<StorageDataKind>(key >> 27));
    EXPECT_EQ((key >> 22) & 0x1F, 1u) << std::hex << key;
    EXPECT_TRUE(entry.support(op, none)) << std::hex << key;
    // The next kind must be refused by the same entry; the remainder keeps it within 0 to 58, so
    // 58 wraps to 0.
    op.kind = (op.kind + 1) % 59;
    EXPECT_FALSE(entry.support(op, none)) << std::hex << key;
    std::unique_ptr<DnnKernelBase> kernel(entry.factory());
    EXPECT_NE(kernel, nullptr);
  }
  // The host's entry stays its own, under its key.
  ASSERT_EQ(device.Registry().count(PriorBoxKernelKey), 1u);
  EXPECT_EQ(device.Registry().at(PriorBoxKernelKey).factory, makeHostPriorBox);
  EXPECT_EQ(
      MakeKernelKey(0xFEFF + CustomKernelKindBase, TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32),
      PriorBoxKernelKey);
}

TEST_F(KernelRegistryTest, ActivationEntriesPerLayoutAndNoneElsewhere) {
  DnnDevice device;
  RegisterNSCKernels(device);
  RegisterNCSKernels(device);
  DnnDevice reversed;
  RegisterNCSKernels(reversed);
  RegisterNSCKernels(reversed);
  // Registering a present key replaces its entry, so two layout families that claimed one key with
  // different factories would give different results in the two orders. Equal sizes plus each key
  // being present make the key sets equal.
  ASSERT_EQ(device.Registry().size(), reversed.Registry().size());
  for (const auto& [key, entry] : device.Registry()) {
    ASSERT_EQ(reversed.Registry().count(key), 1u);
    EXPECT_EQ(reversed.Registry().at(key).factory, entry.factory);
  }
  const std::vector<DnnRWOperand> none;
  for (const TensorLayoutKind layout : {TensorLayoutKind::NoLayout, TensorLayoutKind::NCW, TensorLayoutKind::NCHW,
                                        TensorLayoutKind::NWC, TensorLayoutKind::NHWC}) {
    const DnnOperator op = operatorIn(OperatorKind::Activation, layout, StorageDataKind::Fp32);
    std::unique_ptr<DnnKernelBase> kernel(device.CreateKernel(op));
    EXPECT_NE(kernel, nullptr) << static_cast<int>(layout);
    EXPECT_TRUE(device.IsSupportOperator(op, none));
  }
  // A kernel is named by its operator's index and its key in lower-case hex.
  std::vector<DnnRWOperand> rw(1);
  rw[0].tensorParams = {StorageDataKind::Fp32, 0, {}, {1, 4}};
  rw[0].physcLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
  std::vector<DnnROOperand> ro;
  DnnOperator conv = operatorIn(OperatorKind::Conv2D, TensorLayoutKind::NCHW, StorageDataKind::Fp32);
  conv.outputs = {0};
  DnnMemoryRequirements requirements{{{0, 0}}, {0}};
  std::unique_ptr<DnnKernelBase> kernel(device.CreateKernel(conv));
  ASSERT_NE(kernel, nullptr);
  // The kernel receives pointers to these locals. It is declared after them and so is destroyed
  // before them.
  ASSERT_TRUE(kernel->Bind(&device, nullptr, &conv, 3, {&rw, &ro}, &requirements));
  // 0x5846000b unpacks to kind 0x000b in the low 16 bits, layout 6 in the next six, device 1 in
  // the next five and data kind 11 from bit 27 up. The leading 3 is the index given to Bind.
  EXPECT_EQ(kernel->Name(), "3_5846000b");
  // Only fp32 (no "*" fallback for float kernels), no 3-D activation.
  EXPECT_EQ(std::unique_ptr<DnnKernelBase>(device.CreateKernel(
                operatorIn(OperatorKind::Activation, TensorLayoutKind::NCHW, StorageDataKind::Fp16))),
            nullptr);
  EXPECT_EQ(std::unique_ptr<DnnKernelBase>(device.CreateKernel(
                operatorIn(OperatorKind::Activation, TensorLayoutKind::NCDHW, StorageDataKind::Fp32))),
            nullptr);
  EXPECT_EQ(std::unique_ptr<DnnKernelBase>(device.CreateKernel(
                operatorIn(OperatorKind::BatchNorm, TensorLayoutKind::NCDHW, StorageDataKind::Fp32))),
            nullptr);
}

TEST_F(KernelRegistryTest, DataKindZeroFallbackAndReRegistration) {
  DnnDevice device;
  RegisterNCSKernels(device);
  // Differs from the fp32 key of the same operator in the data kind bits alone, so both entries
  // can stand side by side.
  const DnnKernelKey anyKey = MakeKernelKey(static_cast<uint32_t>(OperatorKind::Activation), TensorLayoutKind::NCHW,
                                            DeviceKind::CPU, StorageDataKind::Any);
  device.RegisterKernel(anyKey, makeHostPriorBox, hostSupport);
  // fp32 keeps its own entry; fp16 falls back to data kind 0.
  std::unique_ptr<DnnKernelBase> fp32(
      device.CreateKernel(operatorIn(OperatorKind::Activation, TensorLayoutKind::NCHW, StorageDataKind::Fp32)));
  EXPECT_EQ(dynamic_cast<NullKernel*>(fp32.get()), nullptr);
  std::unique_ptr<DnnKernelBase> fp16(
      device.CreateKernel(operatorIn(OperatorKind::Activation, TensorLayoutKind::NCHW, StorageDataKind::Fp16)));
  EXPECT_NE(dynamic_cast<NullKernel*>(fp16.get()), nullptr);
  // Registering a present key replaces both functions.
  const DnnKernelKey fp32Key = MakeKernelKey(static_cast<uint32_t>(OperatorKind::Activation), TensorLayoutKind::NCHW,
                                             DeviceKind::CPU, StorageDataKind::Fp32);
  device.RegisterKernel(fp32Key, makeHostPriorBox, hostSupport);
  EXPECT_EQ(device.Registry().at(fp32Key).factory, makeHostPriorBox);
  EXPECT_EQ(device.Registry().at(fp32Key).support, hostSupport);
}

}  // namespace
}  // namespace drav::cpu
