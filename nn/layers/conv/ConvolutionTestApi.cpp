/*
 * Each function uses a dynamic_cast to look behind a plain Layer reference for the part the CPU
 * forms share, then reads or sets its test hooks; a failed cast gives an empty name or false and
 * changes nothing.
 */
#include "nn/layers/conv/ConvolutionTestApi.h"

#include "nn/layers/conv/ConvolutionX86.h"

namespace vorn::conv_test {

std::string last_kernel(const Layer& layer) {
  const auto* form = dynamic_cast<const ConvolutionX86Part*>(&layer);
  return form != nullptr ? conv_kernel_name(form->last_kernel_ForTesting()) : "";
}

bool use_generic_kernels_only(Layer& layer, bool on) {
  auto* form = dynamic_cast<ConvolutionX86Part*>(&layer);
  if (form == nullptr) return false;
  form->set_generic_kernels_only_ForTesting(on);
  return true;
}

bool use_fp16_2x2_weight_allocator(Layer& layer, Allocator* allocator) {
  auto* form = dynamic_cast<ConvolutionX86Part*>(&layer);
  if (form == nullptr) return false;
  form->set_fp16_2x2_allocator_ForTesting(allocator);
  return true;
}

}  // namespace vorn::conv_test
