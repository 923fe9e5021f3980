// InnerProduct's CPU forms. create_pipeline re-lays the weights out so that
// the Q weights of one input step for a group of Q outputs are contiguous
// (Q = 4 on SSE2; 8, else 4, on AVX and AVX2; only with packing on), and on
// AVX2 with float16 weights keeps a float16 copy of the weights. forward
// takes matrix inputs with their rows packed by 4 (and 8 on AVX levels),
// flattens any other input, and runs the level's kernels (DenseKernels.h):
// a flattened result is packed by Q, a matrix result keeps the rows'
// packing, and the float16 path gives an unpacked result. The int8 path
// gives the generic values, its flattened result packed by 4 (SSE2) or 8
// (AVX levels) where the output count allows it.
//
// forward chooses by what create_pipeline prepared (the options it saw),
// never by a copy that was not made.
#pragma once

#include <mutex>
#include <string>

#include "nn/layers/core/LayerForm.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/dense/InnerProduct.h"

namespace vorn {

// The kernel or branch a forward took, for tests.
enum class DensePath : int {
  none,
  flat_packed,  // flattened input, weights packed by Q
  flat_units,   // flattened input, unpacked weights: octet, quad and tail kernels
  flat_fp16,    // flattened input, float16 weights
  rows,         // matrix input (its pack and Q choose the branch)
  int8_rows,    // int8 matrix input: the generic int8 forward on unpacked rows
  int8_flat,    // int8 flattened input
};

const char* dense_path_name(DensePath path);

// What a forward ran, for tests: the path, the row branch (A-D on SSE2, A-I
// on the AVX levels, '-' elsewhere), and which of the octet, quad and tail
// loops of an unpacked flattened case ran (or, on the int8 path, whether the
// sums came from the 8-output kernel).
struct DenseRecord {
  DensePath path = DensePath::none;
  char branch = '-';
  bool octets = false, quads = false, tails = false;
  bool int8_pack8 = false;
  // "rows C", "flat_units oct quad tail", "int8_flat pack8", ...
  std::string describe() const;
};

class InnerProductX86Part {
 public:
  InnerProductX86Part() = default;
  InnerProductX86Part(const InnerProductX86Part&) = delete;
  InnerProductX86Part& operator=(const InnerProductX86Part&) = delete;
  ~InnerProductX86Part();

  // Test hooks.
  DensePath last_path_ForTesting() const { return last_record_ForTesting().path; }
  DenseRecord last_record_ForTesting() const;
  int prepared_q_ForTesting() const { return prepared_q_; }
  int prepared_int8_p_ForTesting() const { return prepared_int8_p_; }

  Mat packed_weights;
  Mat half_weights;
  Mat packed_int8_weights;  // by 8 outputs, or 1: the int8 weights as they are
  // The int8 path's fused activation (kinds 1 to 6), run in place after the
  // dequantization; owned.
  Layer* activation_layer = nullptr;

 protected:
  void record(const DenseRecord& r) const;
  void record(DensePath path) const {
    DenseRecord r;
    r.path = path;
    record(r);
  }
  void destroy_layers(const RunOptions& opt);

  int prepared_q_ = 1;       // the grouping of packed_weights (1: none made)
  int prepared_int8_p_ = 0;  // the grouping of packed_int8_weights (0: none made)

 private:
  mutable std::mutex record_mutex_;
  mutable DenseRecord last_record_;
};

template <CpuLevel L>
class LayerForm<InnerProduct, L> : virtual public InnerProduct, public InnerProductX86Part {
 public:
  LayerForm() {
    accepts_packed = true;
    if constexpr (L == CpuLevel::avx2) fp16_weights_capable = true;
  }
  // The packed weights (packing on, output count a multiple of 4) and the
  // float16 copy (AVX2, float16 weights on, float32 weights). kEmptyTensor
  // when a table cannot be made.
  int create_pipeline(const RunOptions& opt) override;
  int destroy_pipeline(const RunOptions& opt) override;
  int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const override;

 private:
  int forward_flat(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  int forward_rows(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  int forward_int8_form(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  int create_int8_pipeline(const RunOptions& opt);
};

}  // namespace vorn
