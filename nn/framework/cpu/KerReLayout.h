// The ReLayout kernel: a tensor moved between the channels-first and the
// channels-last layout of one rank (or copied to its own layout), each
// element by its own size; no data kind is converted.
#pragma once

#include <vector>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/PhyscLayout.h"

namespace drav::cpu {

class KerReLayoutT : public DnnKernelBase {
 public:
  // Works out the axis order; a pair of layouts it cannot join leaves it
  // empty, and every Execute then fails.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False without an order, for an output of another kind or shape than
  // the reordered input, and for element sizes other than 1, 2, 4 and 8;
  // input and output ranks that differ, or an order of another length, are
  // reported with the operator's index.
  bool Execute(DnnWorkspace& workspace) override;

 private:
  DnnPhyscLayout mInLayout;
  DnnPhyscLayout mOutLayout;
  std::vector<int32_t> mOrder;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerReLayout = cpu::KerReLayoutT;
}
