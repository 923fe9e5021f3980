/*
 * Checks how a workspace keeps its read-write operands bound to memory as their shapes change. A
 * new shape goes to the shape manager, which flags the operand; the workspace then rebinds flagged
 * operands to a block from a planned pool or to private storage, and brings the storage's own
 * parameters in line. Flags stay set until they are cleared, so many tests clear them to see what
 * one call does. Other tests cover scratch blocks leased from a last-in first-out list, sync
 * between devices, and dumps compared with a reference script.
 */
#include "nn/framework/runtime/Workspace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

using logging::LogLevel;

// The data kind goes both into the logical parameters and into the physical layout, so the two
// agree for every operand made here.
DnnRWOperand operand(const TensorShape& shape, TensorLayoutKind layout = TensorLayoutKind::NCHW,
                     DeviceKind device = DeviceKind::CPU, StorageDataKind kind = StorageDataKind::Fp32) {
  DnnRWOperand made;
  made.tensorParams.dataKind = kind;
  made.tensorParams.logicShape = shape;
  made.physcLayout = {layout, device, kind};
  return made;
}

TEST(ShapeManagerTest, SetShapeAndFlags) {
  DnnShapeManager manager;
  // An empty list is refused, and the manager stays empty.
  EXPECT_FALSE(manager.Init({}));
  EXPECT_EQ(manager.Size(), 0u);
  EXPECT_TRUE(manager.StorageTensorParams().empty());

  ASSERT_TRUE(manager.Init({operand({2, 3}), operand({1})}));
  // Every operand starts flagged, so that a first bind is not skipped merely because the shape
  // equals the initial one.
  EXPECT_TRUE(manager.IsShapeChanged(0));
  EXPECT_TRUE(manager.IsShapeChanged(1));
  manager.ClearShapeChangedFlags();

  // The rows depend on their order: each starts from the shapes the earlier rows left. {3, 2} is a
  // change the first time and no change the second.
  const struct {
    int32_t idx;
    TensorShape shape;
    bool ok;
    bool flagged;
    const char* why;
  } cases[] = {
      {0, {2, 3}, true, false, "the current shape changes nothing"},
      {0, {3, 2}, true, true, "same count, other dims"},
      {0, {3, 2}, true, false, "the same shape a second time"},
      {1, {}, true, true, "rank 0 differs from [1]"},
      {1, {}, true, false, "rank 0 again"},
      {1, {1}, true, true, "[1] differs from rank 0"},
      {2, {1}, false, false, "index past the list"},
      {-1, {1}, false, false, "negative index"},
  };
  for (const auto& c : cases) {
    const bool before = c.idx >= 0 && c.idx < 2 && manager.IsShapeChanged(c.idx);
    EXPECT_EQ(manager.SetShape(c.idx, c.shape), c.ok) << c.why;
    // A refused index lies outside the list, so it has no flag or shape to look at.
    if (c.ok) {
      EXPECT_EQ(manager.IsShapeChanged(c.idx), c.flagged) << c.why;
      EXPECT_EQ(manager.ReadWriteOperands()[static_cast<size_t>(c.idx)].tensorParams.logicShape, c.shape) << c.why;
    }
    (void)before;
    // Clearing after each row means that a flag seen in the next one was set by that row's own
    // call.
    manager.ClearShapeChangedFlags();
  }
  TensorShape tooLong;
  tooLong.mSize = 9;
  // A rank of 9 is refused, and the operand keeps the {3, 2} that the table left.
  EXPECT_FALSE(manager.SetShape(0, tooLong));
  EXPECT_EQ(manager.ReadWriteOperands()[0].tensorParams.logicShape, (TensorShape{3, 2}));

  // The storage's parameters follow only when asked, and only when they differ.
  EXPECT_EQ(manager.StorageTensorParams()[0].logicShape, (TensorShape{2, 3}));
  // SetShape changed only the operand's parameters; the storage's copy still says {2, 3}. Syncing
  // copies the shape over and raises the flag, which the loop had cleared.
  ASSERT_TRUE(manager.SyncTensorParams(0));
  EXPECT_EQ(manager.StorageTensorParams()[0].logicShape, (TensorShape{3, 2}));
  EXPECT_TRUE(manager.IsShapeChanged(0));
  manager.ClearShapeChangedFlags();
  ASSERT_TRUE(manager.SyncTensorParams(0));
  // The second sync found both sides equal, so it succeeded without raising the flag again.
  EXPECT_FALSE(manager.IsShapeChanged(0));
  EXPECT_FALSE(manager.SyncTensorParams(2));
  EXPECT_FALSE(manager.SyncTensorParams(-1));

  EXPECT_FALSE(manager.AnyShapeChanged({0, 1}));
  manager.MarkShapeChanged(1);
  EXPECT_TRUE(manager.AnyShapeChanged({0, 1}));
  // Only the listed indices count: operand 1 is flagged, but the list names operand 0 alone. An
  // empty list gives false.
  EXPECT_FALSE(manager.AnyShapeChanged({0}));
  EXPECT_FALSE(manager.AnyShapeChanged({}));

  manager.Clear();
  EXPECT_EQ(manager.Size(), 0u);
  EXPECT_TRUE(manager.StorageTensorParams().empty());
}

TEST(ShapeManagerTest, FlagOutsideTheListIsAFailedCheck) {
  DnnShapeManager manager;
  ASSERT_TRUE(manager.Init({operand({1})}));
  // With operand 0 unflagged, the answer depends on index 1, which is past the one-entry list.
  // Unlike SetShape, which returns false for a bad index, this ends in a failed check.
  manager.ClearShapeChangedFlags();
  EXPECT_DRAV_CHECK_FAILS(manager.AnyShapeChanged({0, 1}), "mIsShapeChanged.size()");
}

// A workspace over operands with a plan, set up on the CPU.
struct WorkspaceFixture {
  // A constructor cannot use the ASSERT macros, so the result of Setup is kept in ok for the test
  // to assert. The plan defaults to one without pools.
  explicit WorkspaceFixture(std::vector<DnnRWOperand> operands, DnnMemoryPlan plan = {}) {
    ok = workspace.Setup(nullptr, nullptr, 2, operands, nullptr, plan);
  }
  // Reaches the bound tensor directly. GetRWTensor would hand out the shared empty tensor for
  // layouts or devices that have no canonical CPU view, and hide the real binding.
  CpuBufferTensor& tensor(int32_t i) {
    return workspace.CpuImpl().PoolStorage().BufferTensors()[static_cast<size_t>(i)];
  }
  // Refers to the live list, so a pool that grows later is seen through a new call.
  const std::vector<MemBlob>& pools() { return workspace.CpuImpl().PoolStorage().Pools(); }

  DnnWorkspace workspace;
  bool ok = false;
};

TEST(WorkspaceTest, SetupNeedsOperandsAndNoOpenCL) {
  DnnWorkspace workspace;
  EXPECT_FALSE(workspace.Setup(nullptr, nullptr, 1, {}, nullptr, {}));
  // Only the address matters: the workspace stores the execution pointer and gives it back.
  int marker = 0;
  ASSERT_TRUE(workspace.Setup(nullptr, nullptr, 3, {operand({1})}, &marker, {}));
  EXPECT_EQ(workspace.Execution(), &marker);
  EXPECT_EQ(workspace.OperatorCounters().size(), 3u);
  // Three operators get one counter and two timings each, hence 3 and 6.
  EXPECT_EQ(workspace.OperatorTimings().size(), 6u);
  EXPECT_EQ(workspace.CpuTempStorage().Device(), GetCpuDevice());
  workspace.Release();
  EXPECT_EQ(workspace.ShapeManager().Size(), 0u);
  EXPECT_TRUE(workspace.CpuImpl().PoolStorage().BufferTensors().empty());
  // Set up again after a release.
  ASSERT_TRUE(workspace.Setup(nullptr, nullptr, 1, {operand({2})}, nullptr, {}));
  // The shape equals the one given to Setup, and it is still bound because the second Setup flags
  // its operands afresh.
  ASSERT_TRUE(workspace.ReshapeRWOperand(0, {2}));
  EXPECT_NE(workspace.GetRWTensor(0).Data(), nullptr);
}

// Two operands planned into one pool share its block; binding the larger
// one grows the pool, and the smaller keeps its old block until rebound.
TEST(WorkspaceTest, OperandsShareAndGrowAPool) {
  DnnMemoryPlan plan;
  // Pool 0 is planned with size 0 and has to grow on demand, while pool 1 is already big enough.
  // Operands 0 and 1 map to pool 0 and operand 2 to pool 1.
  plan.pools = {{0, 0}, {64, 64}};
  plan.operandPool = {0, 0, 1};
  WorkspaceFixture f({operand({1, 4}), operand({1, 40}), operand({2, 8})}, plan);
  ASSERT_TRUE(f.ok);

  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {1, 4}));
  ASSERT_EQ(f.pools().size(), 2u);
  const uint8_t* first = f.pools()[0].Data();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f.tensor(0).Data(), first);
  // 1 * 4 floats take 16 bytes. The plan's entry follows the request: its size goes from 0 to 16
  // and its alignment from 0 to 64.
  EXPECT_EQ(f.tensor(0).mStorage.size, 16u);
  EXPECT_EQ(f.workspace.CpuImpl().PoolStorage().Plan().pools[0].size, 16u);
  EXPECT_EQ(f.workspace.CpuImpl().PoolStorage().Plan().pools[0].alignment, 64u);

  ASSERT_TRUE(f.workspace.ReshapeRWOperand(1, {1, 40}));
  const uint8_t* grown = f.pools()[0].Data();
  // 1 * 40 floats take 160 bytes, more than the 16 the pool had, so the pool moves to a new block.
  EXPECT_EQ(f.workspace.CpuImpl().PoolStorage().Plan().pools[0].size, 160u);
  EXPECT_EQ(f.tensor(1).Data(), grown);
  EXPECT_EQ(f.tensor(1).mStorage.size, 160u);
  // Operand 0 still holds the first block, alive through its reference.
  EXPECT_EQ(f.tensor(0).Data(), first);
  EXPECT_NE(first, grown);
  ASSERT_TRUE(f.workspace.RebindRWOperand(0, false));
  // Its old block still satisfies it: a rebind keeps what it holds.
  EXPECT_EQ(f.tensor(0).Data(), first);
  // Dropping the tensor's reference leaves it without a block, so the next bind has to ask the
  // pool and gets the grown one.
  f.tensor(0).Release();
  ASSERT_TRUE(f.workspace.RebindRWOperand(0, false));
  EXPECT_EQ(f.tensor(0).Data(), grown);

  // A pool planned big enough is allocated at its planned size.
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(2, {2, 8}));
  // 2 * 8 floats need 64 bytes, exactly the planned size, so the pool is not grown.
  EXPECT_EQ(f.pools()[1].size, 64u);
  EXPECT_EQ(f.tensor(2).Data(), f.pools()[1].Data());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.tensor(2).Data()) % 64, 0u);
}

TEST(WorkspaceTest, OperandsWithoutAPoolGetPrivateStorage) {
  DnnMemoryPlan plan;
  plan.pools = {{400, 64}};
  // -1 means no pool, so operand 0 stands alone although pool 0 would have room for it.
  plan.operandPool = {-1, 0};
  for (const bool withPlan : {true, false}) {
    WorkspaceFixture f({operand({3, 5}), operand({1, 4})}, withPlan ? plan : DnnMemoryPlan());
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {3, 5}));
    ASSERT_TRUE(f.workspace.ReshapeRWOperand(1, {1, 4}));
    const CpuBufferTensor& t = f.workspace.GetRWTensor(0);
    ASSERT_NE(t.Data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.Data()) % 64, 0u);
    // 3 * 5 floats are 60 bytes, and the size is not rounded up to the alignment.
    EXPECT_EQ(t.mStorage.size, 60u);
    // Strides count elements, not bytes: a step along the first dim skips 5 floats.
    EXPECT_EQ(t.mStrides[0], 5);
    EXPECT_EQ(t.mStrides[1], 1);
    EXPECT_EQ(f.pools().empty(), !withPlan);
    // Private storage must not overlap a pool, or operand 1 could overwrite operand 0.
    for (const MemBlob& pool : f.pools()) EXPECT_NE(pool.Data(), t.Data());
  }
}

TEST(WorkspaceTest, ReshapeRebindsOnlyFlaggedOperands) {
  WorkspaceFixture f({operand({2, 2}), operand({0, 3})});
  ASSERT_TRUE(f.ok);
  // Right after Setup every flag is set: the same shape still binds.
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {2, 2}));
  EXPECT_NE(f.tensor(0).Data(), nullptr);
  f.workspace.ShapeManager().ClearShapeChangedFlags();
  // Releasing the tensor makes a skipped bind visible: the data pointer stays null unless the next
  // call really binds.
  f.tensor(0).Release();
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {2, 2}));
  EXPECT_EQ(f.tensor(0).Data(), nullptr) << "an unflagged operand is not rebound";
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {4, 2}));
  // The new shape raised the flag, so this call did bind, and the storage's parameters followed.
  EXPECT_NE(f.tensor(0).Data(), nullptr);
  EXPECT_EQ(f.workspace.ShapeManager().StorageTensorParams()[0].logicShape, (TensorShape{4, 2}));

  // A zero dim: no storage, and still reported as bound.
  ASSERT_TRUE(f.workspace.RebindRWOperand(1, false));
  EXPECT_EQ(f.workspace.GetRWTensor(1).Data(), nullptr);
  EXPECT_EQ(f.workspace.GetRWTensor(1).mShape, (TensorShape{0, 3}));

  EXPECT_FALSE(f.workspace.ReshapeRWOperand(2, {1}));
  EXPECT_FALSE(f.workspace.ReshapeRWOperand(-1, {1}));

  // Zero fill on request.
  CpuBufferTensor& t = f.workspace.GetRWTensor(0);
  // A nonzero pattern shows whether a rebind touched the bytes. The reference t stays usable
  // because a rebind updates the tensor in place.
  std::memset(t.Data(), 0xAB, t.mStorage.size);
  ASSERT_TRUE(f.workspace.RebindRWOperand(0, false));
  EXPECT_EQ(t.Data()[0], 0xAB);
  ASSERT_TRUE(f.workspace.RebindRWOperand(0, true));
  // Checks every byte, since a partial fill would pass a test of the first one.
  for (uint32_t i = 0; i < t.mStorage.size; ++i) ASSERT_EQ(t.Data()[i], 0) << i;
}

TEST(WorkspaceTest, TensorsByLayoutAndDevice) {
  // Six channels in blocks of 4 need two blocks, so the bound tensor holds 8 channels per
  // position, two of them padding.
  DnnRWOperand blocked = operand({1, 6, 2, 3}, TensorLayoutKind::NCHWcB);
  blocked.channelBlockSize = 4;
  WorkspaceFixture f({operand({1, 2, 2, 3}, TensorLayoutKind::NHWC), blocked,
                      operand({1, 2}, TensorLayoutKind::NCHW, DeviceKind::OpenCL),
                      operand({1, 4, 2, 2}, TensorLayoutKind::NHxWCc4),
                      operand({1, 4, 0, 2}, TensorLayoutKind::NTHW4)});
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {1, 2, 2, 3}));
  EXPECT_EQ(&f.workspace.GetRWTensor(0), &f.tensor(0));

  // Channel blocks: bound with the logical channel count, but no canonical tensor.
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(1, {1, 6, 2, 3}));
  // The dims are batch, channel blocks, height, width and block size. The padded shape alone would
  // suggest 8 channels, so the logical 6 is kept in the layout parameters.
  EXPECT_EQ(f.tensor(1).mShape, (TensorShape{1, 2, 2, 3, 4}));
  EXPECT_EQ(f.tensor(1).mLayoutParams[2], 6);
  EXPECT_EQ(&f.workspace.GetRWTensor(1), &GetEmptyCpuTensor());

  // No OpenCL storage here, and images only ever empty on the CPU.
  EXPECT_FALSE(f.workspace.ReshapeRWOperand(2, {1, 2}));
  EXPECT_EQ(&f.workspace.GetRWTensor(2), &GetEmptyCpuTensor());
  EXPECT_FALSE(f.workspace.OnShapeChanged(2));
  EXPECT_FALSE(f.workspace.ReshapeRWOperand(3, {1, 4, 2, 2}));
  // A zero dim leaves nothing to store, so the image layout that failed just above is accepted
  // here as an empty tensor.
  EXPECT_TRUE(f.workspace.ReshapeRWOperand(4, {1, 4, 0, 2}));
  EXPECT_EQ(&f.workspace.GetRWTensor(3), &GetEmptyCpuTensor());

  // Dumps: images and other devices have none.
  vantel::testing::TempDir dir("drav-ws-");
  EXPECT_TRUE(f.workspace.DumpRWTensor(0, dir.file("nhwc.npy").c_str()));
  EXPECT_FALSE(f.workspace.DumpRWTensor(2, dir.file("ocl.npy").c_str()));
  // Operand 4 was bound without error, yet an image layout has no dump.
  EXPECT_FALSE(f.workspace.DumpRWTensor(4, dir.file("image.npy").c_str()));

  EXPECT_TRUE(f.workspace.OnShapeChanged(0));
  // An index past the list or below zero is reported as false and does not end in a failed check.
  EXPECT_FALSE(f.workspace.OnShapeChanged(5));
  EXPECT_FALSE(f.workspace.OnShapeChanged(-1));
}

TEST(WorkspaceTest, AdoptTensorShape) {
  WorkspaceFixture f({operand({2, 3})});
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {2, 3}));
  f.workspace.ShapeManager().ClearShapeChangedFlags();
  // Adopting runs opposite to a reshape: the bound tensor's shape is passed to the shape manager.
  // Here both are {2, 3}, so no flag is raised.
  ASSERT_TRUE(f.workspace.AdoptTensorShape(0));
  EXPECT_FALSE(f.workspace.ShapeManager().IsShapeChanged(0)) << "the bound shape is the current one";
  // Changes the tensor behind the manager's back, so the two disagree until the shape is adopted.
  f.tensor(0).mShape = {3, 2};
  ASSERT_TRUE(f.workspace.AdoptTensorShape(0));
  EXPECT_TRUE(f.workspace.ShapeManager().IsShapeChanged(0));
  EXPECT_EQ(f.workspace.ShapeManager().ReadWriteOperands()[0].tensorParams.logicShape, (TensorShape{3, 2}));
  f.workspace.ShapeManager().ClearShapeChangedFlags();
  f.tensor(0).mShape.mSize = 9;
  // The call succeeds and raises the flag even though a rank of 9 cannot be stored, so the flag
  // does not prove that the operand has a new shape.
  ASSERT_TRUE(f.workspace.AdoptTensorShape(0));
  EXPECT_TRUE(f.workspace.ShapeManager().IsShapeChanged(0)) << "not stored, still flagged";
  EXPECT_EQ(f.workspace.ShapeManager().ReadWriteOperands()[0].tensorParams.logicShape, (TensorShape{3, 2}));
  EXPECT_FALSE(f.workspace.AdoptTensorShape(1));
}

TEST(WorkspaceTest, SyncRows) {
  // Setup is not called: the rows need only the kinds of the two devices.
  DnnWorkspace workspace;
  const struct {
    DeviceKind a, b;
    bool ok;
    bool message;
  } rows[] = {
      {DeviceKind::CPU, DeviceKind::CPU, true, false},
      {DeviceKind::OpenCL, DeviceKind::OpenCL, false, true},
      {DeviceKind::CUDA, DeviceKind::OpenCL, false, true},
      {DeviceKind::CPU, DeviceKind::CUDA, false, false},
      {DeviceKind::CUDA, DeviceKind::CPU, false, false},
      // No OpenCL storage exists yet: nothing to synchronise with.
      {DeviceKind::CPU, DeviceKind::OpenCL, false, false},
  };
  for (const auto& row : rows) {
    testing::ScopedLogCapture capture;
    EXPECT_EQ(workspace.Sync(row.a, row.b), row.ok);
    const auto errors = capture.texts(LogLevel::Error);
    // The message appears only when neither side is the CPU. Pairs of the CPU and another device
    // fail without a log line.
    EXPECT_EQ(errors, row.message ? std::vector<std::string>{"Sync between non-CPU devices not supported currently!"}
                                  : std::vector<std::string>{});
  }
}

// Scratch blocks come back last-in first-out and grow to the largest request.
TEST(WorkspaceTest, ScratchBlocks) {
  DnnCpuTempStorageManager manager;
  // The lease comes back empty and no memory is reserved, because a device must be set before
  // blocks can be allocated.
  EXPECT_TRUE(manager.Acquire(16).IsEmpty()) << "no device yet";
  manager.Setup(GetCpuDevice());
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  {
    TempBlockLease outer = manager.Acquire(100);
    TempBlockLease inner = manager.Acquire(200);
    a = outer.Data();
    b = inner.Data();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_EQ(outer.Block().size, 100u);
    EXPECT_EQ(inner.Block().size, 200u);
    // Handing the inner block back early fixes the order: b goes onto the free list first, and a
    // follows when outer leaves the scope. The later destruction of inner must not return b again.
    inner.Release();
  }
  ASSERT_EQ(manager.FreeBlocks().size(), 2u);
  EXPECT_EQ(manager.FreeBlocks().back().Data(), a) << "the outer block, given back last, is on top";
  {
    TempBlockLease again = manager.Acquire(50);
    // The top block is reused although it holds 100 bytes and only 50 were asked for.
    EXPECT_EQ(again.Data(), a);
    TempBlockLease next = manager.Acquire(150);
    EXPECT_EQ(next.Data(), b);
    // Both blocks are out on lease. Locals are destroyed in reverse order, so b returns before a,
    // and a is on top again for the next request.
    EXPECT_TRUE(manager.FreeBlocks().empty());
  }
  {
    // Top too small: it is replaced by a block of the larger request.
    TempBlockLease big = manager.Acquire(300);
    EXPECT_EQ(big.Block().size, 300u);
    EXPECT_NE(big.Data(), a);
    // Only the top block was looked at and replaced; b lies below it and stays in the list.
    ASSERT_EQ(manager.FreeBlocks().size(), 1u);
  }
  ASSERT_EQ(manager.FreeBlocks().size(), 2u);
  EXPECT_EQ(manager.FreeBlocks().back().size, 300u);
  {
    TempBlockLease kept = manager.Acquire(10);
    // The 300-byte block was on top and went out with this lease. Detaching it leaves b as the
    // only free block.
    kept.Detach();
  }
  EXPECT_EQ(manager.FreeBlocks().size(), 1u) << "a detached block never comes back";
  {
    TempBlockLease any = manager.Acquire(0);
    EXPECT_EQ(any.Data(), b) << "any block satisfies an empty request";
  }
  manager.Reset();
  EXPECT_TRUE(manager.FreeBlocks().empty());
  EXPECT_TRUE(manager.Acquire(0).IsEmpty()) << "nothing to reserve for an empty request";
  // An empty lease gives nothing back when it is destroyed, so the list does not collect blocks
  // without data.
  EXPECT_TRUE(manager.FreeBlocks().empty());
}

TEST(WorkspaceTest, ScratchBlocksOfAWorkspace) {
  WorkspaceFixture f({operand({1})});
  ASSERT_TRUE(f.ok);
  {
    TempBlockLease lease = f.workspace.CpuTempStorage().Acquire(64);
    EXPECT_FALSE(lease.IsEmpty());
  }
  // The lease returned its block at the end of the scope, and the workspace keeps it for the next
  // request.
  EXPECT_EQ(f.workspace.CpuTempStorage().FreeBlocks().size(), 1u);
  EXPECT_TRUE(f.workspace.CpuTempStorage().SyncForHostAccess());
  DnnCpuTempStorageManager orphan;
  // This manager was not given a device, so there is nothing to sync with and the call reports
  // false.
  EXPECT_FALSE(orphan.SyncForHostAccess());
  f.workspace.Release();
  EXPECT_TRUE(f.workspace.CpuTempStorage().FreeBlocks().empty());
}

// Dumps of channel-blocked operands come out canonical, as numpy reads
// them back from the stored blocks.
TEST(WorkspaceTest, DumpsUnpackChannelBlocks) {
  vantel::testing::TempDir dir("drav-ws-");
  // logical follows the layout's own dim order, while n, c, h, w are spelled out for the script.
  // In the last case {2, 2, 3, 5} is batch, height, width, channels, so c is 5 and h is 2.
  const struct {
    TensorLayoutKind layout;
    const char* mode;
    TensorShape logical;
    int32_t n, c, h, w, block;
  } cases[] = {
      {TensorLayoutKind::NCHWcB, "nchwcb", {2, 6, 2, 3}, 2, 6, 2, 3, 4},
      {TensorLayoutKind::NCHWcB, "nchwcb", {1, 8, 1, 2}, 1, 8, 1, 2, 8},
      {TensorLayoutKind::NHWCc4, "nhwcc4", {2, 2, 3, 5}, 2, 5, 2, 3, 4},
  };
  int k = 0;
  for (const auto& c : cases) {
    DnnRWOperand stored = operand(c.logical, c.layout);
    // Only NCHWcB gets its block size from the operand. For NHWCc4 the field stays 0, and the 4
    // goes to the script alone.
    stored.channelBlockSize = c.layout == TensorLayoutKind::NCHWcB ? c.block : 0;
    WorkspaceFixture f({stored, operand({2, 3})});
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, c.logical));
    CpuBufferTensor& t = f.tensor(0);
    auto* values = reinterpret_cast<float*>(t.Data());
    // Counts the stored floats, padding included: the first case holds 2 * 2 * 2 * 3 * 4 = 96 of
    // them for 72 logical values.
    const uint32_t count = t.mStorage.size / 4;
    // Each slot gets a different value, so one that ends up in the wrong place is noticed.
    // Multiples of 0.5 this small are exact in a float.
    for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<float>(i) * 0.5f - 3.0f;
    const std::string raw = dir.file("stored" + std::to_string(k) + ".raw");
    const std::string npy = dir.file("dump" + std::to_string(k) + ".npy");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(values), count * 4);
    ASSERT_TRUE(f.workspace.DumpRWTensor(0, npy.c_str()));
    // The script gets the dump, the raw blocks and the dims, and its exit status tells whether
    // they agree.
    const auto result = test::runReferenceScript(
        "workspace_reference.py", {npy, raw, c.mode, std::to_string(c.n), std::to_string(c.c), std::to_string(c.h),
                                   std::to_string(c.w), std::to_string(c.block)});
    EXPECT_EQ(result.status, 0) << result.describe();
    // Numbers the file names, so that cases sharing the directory do not overwrite each other.
    ++k;
  }
  // A canonical operand is written as it stands.
  WorkspaceFixture f({operand({2, 3})});
  ASSERT_TRUE(f.workspace.ReshapeRWOperand(0, {2, 3}));
  EXPECT_TRUE(f.workspace.DumpRWTensor(0, dir.file("plain.npy").c_str()));
}

}  // namespace
}  // namespace drav
