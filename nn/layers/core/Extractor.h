// One inference run over a loaded network: one tensor slot per blob, inputs
// stored by name, outputs computed on demand by running, depth first, only
// the layers the requested blob depends on. Between layers tensors are
// converted to what the next layer accepts; on the way out to plain float32
// with pack_count 1 (unless the raw form is asked for).
//
// Used by one thread at a time; must be destroyed before its network.
#pragma once

#include "nn/layers/core/Mat.h"

namespace vorn {

class Net;
class RunOptions;
struct ExtractorState;

class Extractor {
 public:
  ~Extractor();
  Extractor(Extractor&& other) noexcept;
  Extractor& operator=(Extractor&& other) noexcept;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  void set_release_intermediates(bool on);
  void set_thread_count(int n);

  // 0, or kFailed (with the names that would have worked) for an unknown
  // name.
  int input(const char* name, const Mat& in);

  // 0, kFailed or the failing layer's result. `raw` other than 0 hands the blob
  // out exactly as its producer left it.
  // A blob its layer left empty on purpose (a detection layer that found
  // nothing) is handed out empty with 0.
  int extract(const char* name, Mat& out, int raw = 0);
  int extract(int blob_index, Mat& out, int raw = 0);

  // The extractor's own copy of the network's options.
  RunOptions& options();

 private:
  friend class Net;
  explicit Extractor(const Net* net);

  int forward_layer(int layer_index);
  int run_layer(int layer_index);

  ExtractorState* state_;
};

}  // namespace vorn
