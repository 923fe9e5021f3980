#include "nn/layers/core/Extractor.h"

#include <vector>

#include "nn/layers/core/CastHelpers.h"
#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Net.h"
#include "nn/layers/core/NetState.h"
#include "nn/layers/core/Packing.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

struct ExtractorState {
  const Net* net = nullptr;
  const NetState* graph = nullptr;
  std::vector<Mat> blob_tensors;
  // Blobs whose layer ran and left them empty on purpose (a detection layer
  // that found nothing): computed, and handed out empty.
  std::vector<char> left_empty;
  RunOptions opt;

  bool computed(int blob) const { return blob_tensors[blob].ndims != 0 || left_empty[blob] != 0; }
};

namespace {

// True when someone besides the blob slot holds the tensor (or nobody owns
// it), so a layer computing in place must work on a copy.
bool shared_storage(const Mat& m) {
  if (m.refcount == nullptr) return true;
  return __atomic_load_n(m.refcount, __ATOMIC_ACQUIRE) != 1;
}

int scalar_bits(const Mat& m) {
  if (m.pack_count == 0) return 0;
  return static_cast<int>(m.elem_bytes * 8 / static_cast<size_t>(m.pack_count));
}

// Converts x to the storage type and packing `layer` accepts. kEmptyTensor
// when a conversion comes out empty: no empty tensor may reach a layer.
int adapt_blob_for_layer(Mat& x, const Layer& layer, const RunOptions& opt) {
  if (opt.enable_bf16_storage && x.pack_count != 0) {
    if (scalar_bits(x) == 32 && layer.accepts_bf16) {
      Mat converted;
      cast_f32_to_bf16(x, converted, opt);
      if (converted.is_empty()) return kEmptyTensor;
      x = converted;
    }
    if (scalar_bits(x) == 16 && !layer.accepts_bf16) {
      Mat converted;
      cast_bf16_to_f32(x, converted, opt);
      if (converted.is_empty()) return kEmptyTensor;
      x = converted;
    }
  }
  if (opt.enable_packed_layout) {
    long long outer = 0;
    if (x.ndims == 1)
      outer = x.w;
    else if (x.ndims == 2)
      outer = x.h;
    else if (x.ndims == 3 || x.ndims == 4)
      outer = x.c;
    const long long scalars = outer * x.pack_count;
    const int bits = scalar_bits(x);
    int target = 1;
    if (layer.accepts_packed) {
      if (bits == 32) {
        if (scalars % 8 == 0 && (cpu_has_avx2() || cpu_has_avx()))
          target = 8;
        else if (scalars % 4 == 0)
          target = 4;
      } else if (bits == 16) {
        if (scalars % 4 == 0) target = 4;
      } else if (bits == 8) {
        if (scalars % 8 == 0) target = 8;
      }
    }
    if (target != x.pack_count) {
      Mat repacked;
      repack_tensor(x, repacked, target, opt);
      if (repacked.is_empty()) return kEmptyTensor;
      x = repacked;
    }
  }
  return 0;
}

}  // namespace

Extractor::Extractor(const Net* net) : state_(new ExtractorState) {
  state_->net = net;
  state_->graph = net->state_;
  state_->blob_tensors.resize(net->state_->blobs.size());
  state_->left_empty.assign(net->state_->blobs.size(), 0);
  state_->opt = net->opt;
}

Extractor::~Extractor() { delete state_; }

Extractor::Extractor(Extractor&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

Extractor& Extractor::operator=(Extractor&& other) noexcept {
  if (this != &other) {
    delete state_;
    state_ = other.state_;
    other.state_ = nullptr;
  }
  return *this;
}

void Extractor::set_release_intermediates(bool on) { state_->opt.release_intermediates = on; }

void Extractor::set_thread_count(int n) { state_->opt.thread_count = n; }

RunOptions& Extractor::options() { return state_->opt; }

int Extractor::input(const char* name, const Mat& in) {
  const int index = state_->net->find_blob_index_by_name(name);
  if (index == -1) {
    diagnostic("Try");
    const std::vector<const char*>& names = state_->graph->input_blob_names;
    for (size_t i = 0; i < names.size(); ++i) {
      diagnostic("    ex.input(\"%s\", in%d);", names[i], static_cast<int>(i));
    }
    return kFailed;
  }
  state_->blob_tensors[index] = in;
  state_->left_empty[index] = 0;
  return 0;
}

int Extractor::extract(const char* name, Mat& out, int raw) {
  const int index = state_->net->find_blob_index_by_name(name);
  if (index == -1) {
    diagnostic("Try");
    const std::vector<const char*>& names = state_->graph->output_blob_names;
    for (size_t i = 0; i < names.size(); ++i) {
      diagnostic("    ex.extract(\"%s\", out%d);", names[i], static_cast<int>(i));
    }
    return kFailed;
  }
  return extract(index, out, raw);
}

int Extractor::extract(int blob_index, Mat& out, int raw) {
  if (blob_index < 0 || static_cast<size_t>(blob_index) >= state_->blob_tensors.size()) return kFailed;
  RunOptions& opt = state_->opt;
  const NetState& graph = *state_->graph;
  const char* blob_name = graph.blobs[blob_index].name.c_str();
  // The thread runtime's spin-time setting does nothing on this platform.
  set_denormal_mode(opt.denormal_mode);

  int result = 0;
  if (!state_->computed(blob_index)) {
    if (opt.create_local_pools) {
      if (opt.tensor_allocator == nullptr) opt.tensor_allocator = graph.local_blob_pool.get();
      if (opt.scratch_allocator == nullptr) opt.scratch_allocator = graph.local_scratch_pool.get();
    }
    const int producer = graph.blobs[blob_index].producer;
    if (producer < 0) {
      diagnostic("extract %s failed: no layer produces it", blob_name);
      result = kFailed;
    } else if (!graph.weights_loaded) {
      diagnostic("extract %s failed: the network's weights are not loaded", blob_name);
      result = kFailed;
    } else {
      result = forward_layer(producer);
    }
  }

  out = state_->blob_tensors[blob_index];
  const bool nothing = result == 0 && state_->left_empty[blob_index] != 0;
  if (result == 0 && out.is_empty() && !nothing) {
    diagnostic("extract %s failed: the blob is empty", blob_name);
    result = kFailed;
  }
  if (result == 0 && raw == 0 && !nothing) {
    if (opt.enable_packed_layout && out.pack_count != 1) {
      Mat unpacked;
      repack_tensor(out, unpacked, 1, opt);
      out = unpacked;
    }
    if (!out.is_empty() && out.pack_count != 0) {
      const int bits = scalar_bits(out);
      Mat converted = out;
      if (opt.enable_bf16_storage) {
        if (bits == 16) cast_bf16_to_f32(out, converted, opt);
      } else if (bits == 8) {
        cast_int8_to_f32(out, converted, opt);
      }
      out = converted;
    }
    if (out.is_empty()) result = kEmptyTensor;
  }
  // Tensors handed out never hold memory of the network's pools, which go
  // away with the network.
  if (result == 0 && opt.create_local_pools && out.allocator != nullptr &&
      (out.allocator == graph.local_blob_pool.get() || out.allocator == graph.local_scratch_pool.get())) {
    out = out.clone(nullptr);
    if (out.is_empty()) result = kEmptyTensor;
  }

  set_denormal_mode(0);
  return result;
}

int Extractor::forward_layer(int layer_index) {
  const NetState& graph = *state_->graph;
  // The producers run depth first, as a recursion over the inputs would run
  // them, but from this stack: a long chain of layers needs no thread stack.
  struct Frame {
    int layer;
    size_t next_input;
  };
  auto runnable = [&](int index, int blob) {
    const Layer* layer = graph.layers[index];
    const char* name = graph.blobs[blob].name.c_str();
    if (layer == nullptr) {
      diagnostic("extract failed: layer %d, which produces blob %s, did not load", index, name);
      return false;
    }
    if (layer->type_index == LayerType::Input) {
      diagnostic("extract failed: input blob %s was never set", name);
      return false;
    }
    return true;
  };
  {
    const Layer* first = graph.layers[layer_index];
    const int blob = first != nullptr && !first->tops.empty() ? first->tops[0] : 0;
    if (!runnable(layer_index, blob)) return kFailed;
  }
  std::vector<Frame> stack;
  stack.push_back({layer_index, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Layer* layer = graph.layers[frame.layer];
    const size_t considered = layer->single_io ? (layer->bottoms.empty() ? 0 : 1) : layer->bottoms.size();
    if (frame.next_input < considered) {
      const int blob = layer->bottoms[frame.next_input++];
      if (state_->computed(blob)) continue;
      const int producer = graph.blobs[blob].producer;
      if (producer < 0) {
        diagnostic("extract failed: blob %s, read by layer %s, is produced by no layer",
          graph.blobs[blob].name.c_str(), layer->name.c_str());
        return kFailed;
      }
      if (!runnable(producer, blob)) return kFailed;
      stack.push_back({producer, 0});
      continue;
    }
    const int index = frame.layer;
    stack.pop_back();
    const int result = run_layer(index);
    if (result != 0) return result;
  }
  return 0;
}

int Extractor::run_layer(int layer_index) {
  const NetState& graph = *state_->graph;
  const RunOptions& opt = state_->opt;
  const Layer& layer = *graph.layers[layer_index];
  std::vector<Mat>& tensors = state_->blob_tensors;
  const bool in_place = opt.release_intermediates && layer.can_run_in_place;

  // Takes the tensor of one input blob for the layer: a private copy when
  // the layer computes in place on storage someone else holds.
  auto take_input = [&](int blob, Mat& x) {
    const Mat& slot = tensors[blob];
    if (slot.is_empty()) {
      diagnostic("layer %s cannot run: its input blob %s is empty", layer.name.c_str(),
        graph.blobs[blob].name.c_str());
      return kFailed;
    }
    if (in_place && shared_storage(slot)) {
      x = slot.clone(opt.tensor_allocator);
      if (x.is_empty()) return kEmptyTensor;
    } else {
      x = slot;
    }
    return adapt_blob_for_layer(x, layer, opt);
  };
  auto no_output = [&](size_t j) {
    diagnostic("layer %s gave no output %d", layer.name.c_str(), static_cast<int>(j));
    return kFailed;
  };

  if (layer.single_io) {
    if (layer.bottoms.empty() || layer.tops.empty()) {
      diagnostic("layer %s needs one input and one output blob", layer.name.c_str());
      return kFailed;
    }
    const int bottom = layer.bottoms[0];
    const int top = layer.tops[0];
    Mat x;
    int result = take_input(bottom, x);
    if (result != 0) return result;
    if (in_place) {
      result = layer.forward_in_place(x, opt);
      if (result != 0) return result;
      tensors[top] = x;
    } else {
      Mat y;
      result = layer.forward(x, y, opt);
      if (result != 0) return result;
      if (y.is_empty()) return no_output(0);
      tensors[top] = y;
    }
    if (opt.release_intermediates) tensors[bottom].release();
    return 0;
  }

  std::vector<Mat> xs(layer.bottoms.size());
  for (size_t i = 0; i < layer.bottoms.size(); ++i) {
    const int result = take_input(layer.bottoms[i], xs[i]);
    if (result != 0) return result;
  }
  if (in_place) {
    // Output i is blob i of the list; a layer may read more inputs than it
    // gives outputs (Scale with its factors as a second input).
    if (layer.tops.size() > xs.size()) {
      diagnostic("layer %s runs in place but has %d inputs and %d outputs", layer.name.c_str(),
        static_cast<int>(xs.size()), static_cast<int>(layer.tops.size()));
      return kFailed;
    }
    const int result = layer.forward_in_place_multi(xs, opt);
    if (result != 0) return result;
    for (size_t i = 0; i < layer.tops.size(); ++i) tensors[layer.tops[i]] = xs[i];
  } else {
    std::vector<Mat> ys(layer.tops.size());
    const int result = layer.forward_multi(xs, ys, opt);
    if (result != 0) return result;
    // The copying run of an in-place layer: outputs past its tops are the
    // copies of the inputs it only read.
    const bool read_only_inputs = layer.can_run_in_place && ys.size() > layer.tops.size();
    if (ys.size() != layer.tops.size() && !read_only_inputs) return no_output(layer.tops.size());
    ys.resize(layer.tops.size());
    // An output left empty says "nothing" (no detection): it is handed out
    // empty, and a layer that reads it fails with its message.
    for (size_t j = 0; j < ys.size(); ++j) {
      tensors[layer.tops[j]] = ys[j];
      state_->left_empty[layer.tops[j]] = ys[j].is_empty() ? 1 : 0;
    }
  }
  if (opt.release_intermediates)
    for (int bottom : layer.bottoms) tensors[bottom].release();
  return 0;
}

}  // namespace vorn
