// The option record every layer operation receives: threads, allocators and
// the storage formats and algorithms allowed.
#pragma once

namespace vorn {

class Allocator;

class RunOptions {
 public:
  RunOptions();

  bool release_intermediates;
  int thread_count;
  Allocator* tensor_allocator;   // null: the aligned heap
  Allocator* scratch_allocator;  // null: the aligned heap
  int spin_wait_ms;
  bool enable_winograd_conv;
  bool enable_gemm_conv;
  bool enable_int8_inference;
  bool spare_compute_mode;
  bool enable_bf16_storage;
  bool reserved_flag_1;
  bool enable_fp16_storage;
  bool reserved_flag_2;
  bool reserved_flag_3;
  bool reserved_flag_4;
  bool reserved_flag_5;
  bool enable_packed_layout;
  bool reserved_flag_6;
  bool reserved_flag_7;
  bool reserved_flag_8;
  bool reserved_flag_9;
  bool reserved_flag_10;
  bool spare_storage_mode;
  bool reserved_flag_11;
  bool enable_fp16_weights;
  int denormal_mode;
  bool create_local_pools;
};

}  // namespace vorn
