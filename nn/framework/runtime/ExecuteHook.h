// Hooks called around every kernel execution of a run while enabled, and
// the debug dump hook, which logs each operator's description and writes
// its input and output tensors as .npy files.
#pragma once

#include <cstdint>
#include <string>

namespace drav {

class DnnKernelBase;
class DnnWorkspace;

class DnnExecuteHook {
 public:
  virtual ~DnnExecuteHook() = default;
  virtual bool BeforeExecute(DnnKernelBase& kernel, DnnWorkspace& workspace);
  virtual bool AfterExecute(DnnKernelBase& kernel, DnnWorkspace& workspace);

  bool IsEnabled() const { return mEnabled != 0; }
  void SetEnabled(bool enabled) { mEnabled = enabled ? 1 : 0; }

 private:
  uint8_t mEnabled = 0;
};

// The process-wide hook, disabled, handed to every run that has no other.
DnnExecuteHook& GetGlobalExecuteHooks();

class DnnDebugDumpHook : public DnnExecuteHook {
 public:
  explicit DnnDebugDumpHook(std::string prefix = std::string()) : mPrefix(std::move(prefix)) {}

  // The operator's description lines, then each input written.
  bool BeforeExecute(DnnKernelBase& kernel, DnnWorkspace& workspace) override;
  // Each output written, then the closing brace.
  bool AfterExecute(DnnKernelBase& kernel, DnnWorkspace& workspace) override;

  const std::string& Prefix() const { return mPrefix; }
  // The dump folder (left out for an absolute prefix), the prefix and "_"
  // (when there is one), then "Op[<op>]_Input[<i>].npy" or
  // "Op[<op>]_Output[<i>].npy".
  std::string FileName(int32_t opIndex, bool input, size_t i) const;

 private:
  std::string mPrefix;
};

}  // namespace drav
