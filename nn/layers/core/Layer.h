// The base of every inference layer: the operations through which a network
// loads, prepares and runs it, the capability flags the executor reads, and
// the bookkeeping the loader fills in.
//
// Results (Results.h): 0 success; kFailed for a failure or unsupported input;
// kEmptyTensor when a tensor could not be allocated.
#pragma once

#include <string>
#include <vector>

#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"

namespace vorn {

class ModelBin;
class ParamDict;
class RunOptions;

class Layer {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  virtual int load_param(const ParamDict& pd);
  virtual int load_model(const ModelBin& mb);
  virtual int create_pipeline(const RunOptions& opt);
  virtual int destroy_pipeline(const RunOptions& opt);

  // Without an own form: a clone of each input run in place (when the layer
  // can run in place), else kFailed. The forward forms leave the layer
  // unchanged.
  virtual int forward(const Mat& bottom, Mat& top, const RunOptions& opt) const;
  virtual int forward_multi(const std::vector<Mat>& bottoms, std::vector<Mat>& tops,
                            const RunOptions& opt) const;
  virtual int forward_in_place(Mat& blob, const RunOptions& opt) const;
  virtual int forward_in_place_multi(std::vector<Mat>& blobs, const RunOptions& opt) const;

  bool single_io;
  bool can_run_in_place;
  bool spare_capability;
  bool accepts_packed;
  bool accepts_bf16;
  bool accepts_fp16;
  bool holds_int8_weights;
  bool spare_storage_capability;
  bool spare_capability_2;
  bool fp16_weights_capable;

  void* attached_data;
  int type_index;  // registry row; -1 until a creator sets it
  std::string type;
  std::string name;
  std::vector<int> bottoms;
  std::vector<int> tops;
  std::vector<Mat> bottom_shapes;
  std::vector<Mat> top_shapes;
};

}  // namespace vorn
