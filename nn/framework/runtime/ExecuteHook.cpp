/*
 * Supplies the do-nothing hook and the one that logs operators and dumps their tensors. For the
 * dump hook, BeforeExecute writes the inputs and opens a brace in the log, and AfterExecute writes
 * the outputs and closes it, so the two calls belong together around one kernel. Both build their
 * file names in FileName.
 */
#include "nn/framework/runtime/ExecuteHook.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/NpyWriter.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav {

bool DnnExecuteHook::BeforeExecute(DnnKernelBase&, DnnWorkspace&) { return true; }

bool DnnExecuteHook::AfterExecute(DnnKernelBase&, DnnWorkspace&) { return true; }

// Shared by its users: enabling it affects the runs that fall back to it.
DnnExecuteHook& GetGlobalExecuteHooks() {
  static DnnExecuteHook hook;
  return hook;
}

// For operator 3, input 0, the prefix "run" gives the dump folder followed by
// "run_Op[3]_Input[0].npy", while "/tmp/run" gives "/tmp/run_Op[3]_Input[0].npy".
std::string DnnDebugDumpHook::FileName(int32_t opIndex, bool input, size_t i) const {
  // An absolute prefix names its own folder; the dump folder is for the rest.
  std::string name = !mPrefix.empty() && mPrefix[0] == '/' ? std::string() : GetDumpFolder();
  if (!mPrefix.empty()) name += mPrefix + "_";
  name += "Op[" + std::to_string(opIndex) + "]_" + (input ? "Input[" : "Output[") + std::to_string(i) + "].npy";
  return name;
}

bool DnnDebugDumpHook::BeforeExecute(DnnKernelBase& kernel, DnnWorkspace& workspace) {
  const DnnOperator* mpOperator = kernel.Operator();
  DRAV_CHECK(mpOperator);
  DnnOpInfoFormatter formatter;
  // The visit must come first: Title and Description are read from the formatter after it has seen
  // the operator.
  if (!mpOperator->Accept(formatter)) return false;
  DRAV_LOG(Info) << "Op[" << kernel.OperatorIndex() << "]: " << formatter.Title();
  DRAV_LOG(Info) << "{";
  DRAV_LOG(Info) << "    Name: " << mpOperator->name;
  if (formatter.Description().empty()) {
    DRAV_LOG(Info) << "    Desc: -";
  } else {
    DRAV_LOG(Info) << "    Desc: " << formatter.Description();
  }
  for (size_t i = 0; i < mpOperator->inputs.size(); ++i) {
    const std::string file = FileName(kernel.OperatorIndex(), true, i);
    DRAV_LOG(Info) << "\n    Dump: input[" << i << "]";
    // The first failed dump ends the hook with false, leaving the log's brace open.
    if (!workspace.DumpRWTensor(mpOperator->inputs[i], file.c_str())) return false;
  }
  return true;
}

// The outputs are dumped here because they hold this operator's results only once its kernel has
// run.
bool DnnDebugDumpHook::AfterExecute(DnnKernelBase& kernel, DnnWorkspace& workspace) {
  const DnnOperator* mpOperator = kernel.Operator();
  DRAV_CHECK(mpOperator);
  for (size_t i = 0; i < mpOperator->outputs.size(); ++i) {
    const std::string file = FileName(kernel.OperatorIndex(), false, i);
    DRAV_LOG(Info) << "\n    Dump: output[" << i << "]";
    if (!workspace.DumpRWTensor(mpOperator->outputs[i], file.c_str())) return false;
  }
  DRAV_LOG(Info) << "}";
  return true;
}

}  // namespace drav
