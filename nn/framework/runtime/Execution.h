// One runnable instance of a compiled model. Create prepares its workspace
// from the compilation's plan and computes what runs once (input-less
// operators' shapes, Const outputs); Start runs every other operator's
// kernel in execution order under the execution's floating-point mode.
// The compilation must outlive its executions, which run one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nn/framework/runtime/Status.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav {

class DnnCompilation;
class DnnExecuteHook;
class DnnExecution;

// Status codes of a failed execution step.
namespace execution_status {
inline constexpr uint32_t Compilation = 0x80020011;  // none, incomplete, or a missing kernel
inline constexpr uint32_t PreCreate = 0x80020012;
inline constexpr uint32_t Workspace = 0x80020013;
inline constexpr uint32_t PostCreate = 0x80020014;
inline constexpr uint32_t PreStart = 0x80020015;
inline constexpr uint32_t Reshape = 0x80020016;
inline constexpr uint32_t InputReshape = 0x80020017;
inline constexpr uint32_t Kernel = 0x80020019;
inline constexpr uint32_t Hook = 0x8002001A;
}  // namespace execution_status

struct DnnExecutionOptions {
  uint8_t flushDenormals = 1;
  uint8_t maskFpExceptions = 1;
  // Not read by the runtime: handed to the execution implementations.
  uint8_t implFlags[3] = {1, 0, 0};
  int32_t implValue = 0;
};

// What a device implementation does around an execution.
class DnnExecutionImplBase {
 public:
  virtual ~DnnExecutionImplBase() = default;
  virtual int32_t GetDnnImplKind() const = 0;
  virtual bool PreCreate(const DnnCompilation& compilation, const DnnExecutionOptions& options) = 0;
  virtual bool PostCreate(const DnnCompilation& compilation) = 0;
  virtual bool PreStart() = 0;
};

// The CPU's: everything happens inside Start.
class DnnCpuExecutionImpl : public DnnExecutionImplBase {
 public:
  int32_t GetDnnImplKind() const override { return 0; }
  bool PreCreate(const DnnCompilation&, const DnnExecutionOptions&) override { return true; }
  bool PostCreate(const DnnCompilation&) override { return true; }
  bool PreStart() override { return true; }
};

class DnnExecution {
 public:
  DnnExecution() = default;
  DnnExecution(const DnnExecution&) = delete;
  DnnExecution& operator=(const DnnExecution&) = delete;

  Status Create(DnnCompilation* compilation, const DnnExecutionOptions& options);
  // One run; `hook` null means the process-wide one.
  Status Start(bool reshapeInputs, DnnExecuteHook* hook);
  // The CPU does all its work in Start.
  bool Submit() { return true; }
  bool Wait() { return true; }
  bool ProcessInputReshape(bool reshapeInputs);

  DnnWorkspace& Workspace() { return mWorkspace; }
  DnnCompilation* Compilation() const { return mCompilation; }
  const DnnExecutionOptions& Options() const { return mOptions; }
  const std::vector<int32_t>& Inputs() const { return mInputs; }
  const std::vector<int32_t>& Outputs() const { return mOutputs; }
  DnnExecutionImplBase* CpuImpl() const { return mCpuImpl.get(); }

 private:
  Status CreateSteps(DnnCompilation* compilation);
  Status StartSteps(bool reshapeInputs, DnnExecuteHook& hook);

  std::unique_ptr<DnnExecutionImplBase> mCpuImpl;
  // Never made on this system (no OpenCL device implementation).
  std::unique_ptr<DnnExecutionImplBase> mOclImpl;
  DnnCompilation* mCompilation = nullptr;
  DnnExecutionOptions mOptions;
  DnnWorkspace mWorkspace;
  std::vector<int32_t> mInputs;
  std::vector<int32_t> mOutputs;
};

}  // namespace drav
