/*
 * Gives a new option record its defaults: the thread count that cpu_count reports, no allocators
 * set, and a fixed choice of algorithms and storage formats.
 */
#include "nn/layers/core/RunOptions.h"

#include "nn/layers/core/CpuFeatures.h"

namespace vorn {

// The class declares its members without initializers, so one left out here could hold an
// indeterminate value; the list follows the declaration order, which is the order of
// initialization.
RunOptions::RunOptions()
    : release_intermediates(true),
      thread_count(cpu_count()),
      tensor_allocator(nullptr),
      scratch_allocator(nullptr),
      spin_wait_ms(20),
      enable_winograd_conv(true),
      enable_gemm_conv(true),
      enable_int8_inference(true),
      spare_compute_mode(false),
      enable_bf16_storage(false),
      reserved_flag_1(true),
      enable_fp16_storage(true),
      reserved_flag_2(true),
      reserved_flag_3(true),
      reserved_flag_4(true),
      reserved_flag_5(false),
      enable_packed_layout(true),
      reserved_flag_6(false),
      reserved_flag_7(false),
      reserved_flag_8(false),
      reserved_flag_9(false),
      reserved_flag_10(false),
      spare_storage_mode(false),
      reserved_flag_11(false),
      enable_fp16_weights(false),
      denormal_mode(3),
      create_local_pools(true) {}

}  // namespace vorn
