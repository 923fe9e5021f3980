/*
 * Tests CPU tensors from their defaults through size calculation to allocation, sharing and
 * release. The allocation test runs as one sequence on a single tensor: each step starts from the
 * block the previous one left, so the order of the calls is part of the test. Sizes are checked at
 * the edge of 32 bits, and a stand-alone device class supplies a device kind that the CPU tensor
 * must refuse.
 */
#include "nn/framework/runtime/Tensor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace drav {
namespace {

uintptr_t addressOfData(const CpuBufferTensor& t) { return reinterpret_cast<uintptr_t>(t.Data()); }

// A device of another kind, for the refusals.
class OtherDevice : public IDevice {
 public:
  // Reports itself ready, so that a refusal comes from the device kind and not from the device's
  // state.
  bool IsReady() const override { return true; }
  DeviceKind GetDeviceKind() const override { return DeviceKind::OpenCL; }
};

TEST(TensorTest, DefaultsAndInterface) {
  CpuBufferTensor t;
  EXPECT_EQ(t.mShape.Dim(), 0);
  EXPECT_EQ(t.mDataKind, StorageDataKind::Any);
  EXPECT_EQ(t.mLayoutParams, (TensorLayoutParams{0, 0, 0}));
  EXPECT_FALSE(t.IsAllocated());
  // The same object is read through the interface, which checks that the virtual calls reach the
  // CPU buffer versions.
  ITensor& i = t;
  EXPECT_EQ(i.GetDeviceKind(), DeviceKind::CPU);
  EXPECT_EQ(i.GetStorageKind(), StorageKind::Buffer);
  // Mapping a tensor without storage gives null and does not allocate.
  EXPECT_EQ(i.Map(0), nullptr);
  EXPECT_EQ(i.GetDevice(), GetCpuDevice());
  EXPECT_TRUE(GetCpuDevice()->IsReady());
  EXPECT_STREQ(GetDeviceKindName(DeviceKind::OpenCL), "OpenCL");
  EXPECT_STREQ(GetDeviceKindName(static_cast<DeviceKind>(9)), "Invalid");

  CpuImageTensor image;
  EXPECT_EQ(image.GetStorageKind(), StorageKind::Image);
  EXPECT_FALSE(image.IsAllocated());
  EXPECT_EQ(image.Map(0), nullptr);
  EXPECT_TRUE(image.Unmap(nullptr, 0));
}

TEST(TensorTest, StorageRequirements) {
  struct Case {
    TensorShape shape;
    StorageDataKind kind;
    bool ok;
    uint32_t bytes;
  };
  // The size is the element count times the element size: {2, 3} of Fp32 is 24 bytes and rank 0 of
  // Fp64 is 8. A zero in dim 0 is accepted with 0 bytes, but a zero further in is refused.
  // 1073741823 floats take 4294967292 bytes, which just fits 32 bits; the same count of doubles
  // does not. Kinds without a definite size fail too.
  const Case cases[] = {
      {{2, 3}, StorageDataKind::Fp32, true, 24},       {{}, StorageDataKind::Fp64, true, 8},
      {{0, 3}, StorageDataKind::U8, true, 0},          {{3, 0}, StorageDataKind::U8, false, 0},
      {{-1, 3}, StorageDataKind::U8, false, 0},        {{2, 3}, StorageDataKind::AnyFloat, false, 0},
      {{2, 3}, StorageDataKind{13}, false, 0},         {{2, 1073741824}, StorageDataKind::U8, false, 0},
      {{1073741823}, StorageDataKind::Fp64, false, 0}, {{1073741823}, StorageDataKind::Fp32, true, 4294967292u},
  };
  for (const Case& k : cases) {
    CpuBufferTensor t;
    t.mShape = k.shape;
    t.mDataKind = k.kind;
    MemoryRequirement r;
    EXPECT_EQ(t.CalcStorageRequirement(r, 64), k.ok) << GetDataKindName(k.kind);
    if (k.ok) {
      EXPECT_EQ(r.size, k.bytes);
      EXPECT_EQ(r.alignment, 64u);
    }
  }
}

TEST(TensorTest, AllocateKeepsSatisfyingStorageAndReleasesEmptyShapes) {
  CpuBufferTensor t;
  ASSERT_TRUE(t.Allocate(GetCpuDevice(), TensorShape{2, 3, 4}, StorageDataKind::Fp32, {0, 0, 7}, 64));
  EXPECT_TRUE(t.IsAllocated());
  EXPECT_EQ(addressOfData(t) % 64, 0u);
  // 2 * 3 * 4 floats of 4 bytes.
  EXPECT_EQ(t.mStorage.size, 96u);
  EXPECT_EQ(t.mStrides, (TensorStrides{{12, 4, 1}}));
  EXPECT_TRUE(t.IsFullyPacked());
  EXPECT_TRUE(t.HasShape(TensorShape{2, 3, 4}));
  EXPECT_FALSE(t.HasShape(TensorShape{2, 3}));
  EXPECT_EQ(t.mLayoutParams, (TensorLayoutParams{0, 0, 7}));
  EXPECT_EQ(t.Map(0), t.Data());

  // A smaller shape fits the block held: the same block stays.
  const uint8_t* block = t.Data();
  // This needs 24 bytes and the block has 96. The strides must still be recomputed for the new
  // shape although the block stays.
  ASSERT_TRUE(t.Allocate(GetCpuDevice(), TensorShape{2, 3}, StorageDataKind::Fp32, {0, 0, 0}, 64));
  EXPECT_EQ(t.Data(), block);
  EXPECT_EQ(t.mStrides[0], 3);
  // A larger one does not.
  ASSERT_TRUE(t.Allocate(GetCpuDevice(), TensorShape{200}, StorageDataKind::Fp32, {0, 0, 0}, 64));
  EXPECT_EQ(t.mStorage.size, 800u);

  // Copies share the storage; releasing one leaves the other's.
  CpuBufferTensor view = t;
  EXPECT_EQ(view.Data(), t.Data());
  EXPECT_EQ(t.mStorage.mem.RefCount(), 2u);
  view.Release();
  EXPECT_FALSE(view.IsAllocated());
  EXPECT_EQ(view.mStorage.size, 0u);
  EXPECT_EQ(view.mShape, t.mShape) << "the shape stays";
  EXPECT_EQ(t.mStorage.mem.RefCount(), 1u);

  // A zero dim releases the storage and succeeds.
  ASSERT_TRUE(t.Allocate(GetCpuDevice(), TensorShape{4, 0, 2}, StorageDataKind::Fp32, {0, 0, 0}, 64));
  EXPECT_FALSE(t.IsAllocated());
  EXPECT_EQ(t.mStorage.offset, 0u);
  EXPECT_EQ(t.mStorage.size, 0u);

  OtherDevice other;
  EXPECT_FALSE(t.Allocate(&other, TensorShape{2}, StorageDataKind::Fp32, {0, 0, 0}, 64));
  EXPECT_FALSE(t.Allocate(nullptr, TensorShape{2}, StorageDataKind::Fp32, {0, 0, 0}, 64));
  TensorShape nine;
  // Written directly because Set would refuse rank 9.
  nine.mSize = 9;
  EXPECT_FALSE(t.Allocate(GetCpuDevice(), nine, StorageDataKind::Fp32, {0, 0, 0}, 64));
  // 65536 * 65536 is 2^32. A count wrapped to 0 would look like an empty shape, and Allocate would
  // release the storage and report success.
  EXPECT_FALSE(t.Allocate(GetCpuDevice(), TensorShape{65536, 65536}, StorageDataKind::U8, {0, 0, 0}, 64))
      << "a count that wraps to 0 in 32 bits";
  EXPECT_FALSE(t.Allocate(GetCpuDevice(), TensorShape{3}, StorageDataKind::Any, {0, 0, 0}, 64));
}

}  // namespace
}  // namespace drav
