// The private graph of a network, shared by the loader and the extractor.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nn/layers/core/Blob.h"
#include "nn/layers/core/Net.h"
#include "nn/layers/core/PoolAllocator.h"

namespace vorn {

class Layer;

struct NetState {
  RunOptions* options = nullptr;
  std::vector<Blob> blobs;
  // The first blob of each name, so that lookups stay fast in long graphs.
  std::unordered_map<std::string, int> first_blob_of_name;
  std::vector<Layer*> layers;  // owned; null where a layer failed to load
  std::vector<int> input_blob_indexes;
  std::vector<int> output_blob_indexes;
  std::vector<const char*> input_blob_names;
  std::vector<const char*> output_blob_names;
  std::vector<CustomLayerEntry> custom_layers;
  std::unique_ptr<PoolAllocator> local_blob_pool;
  std::unique_ptr<PoolAllocator> local_scratch_pool;
  // Set once load_model has loaded every layer's weights; extraction refuses
  // to run layers before that.
  bool weights_loaded = false;

  void collect_inputs_and_outputs();
};

}  // namespace vorn
