// The ConstOfShape kernel: the output filled with the record's value.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerConstOfShapeT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerConstOfShape = cpu::KerConstOfShapeT;
}
