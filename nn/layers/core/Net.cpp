#include "nn/layers/core/Net.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Extractor.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/NetState.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/Results.h"

namespace vorn {

namespace {

constexpr int kParamMagic = 7767517;
constexpr int kShapeHintId = 30;
// Counts above this are not a network but a damaged file: refusing them
// before anything is sized keeps a stray number from asking for gigabytes.
constexpr int kMaxGraphCount = 1 << 20;

// A file opened for one loading step, closed on every path.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The file, or nothing with a line naming it and the system's reason. A
// folder opens for reading too, and its first read would fail with a parse
// error that hides the reason: it is refused here.
FileHandle open_for_reading(const char* path) {
  FileHandle file(fopen(path, "rb"));
  if (!file) {
    diagnostic("fopen %s failed: %s", path, strerror(errno));
    return file;
  }
  struct stat st;
  if (fstat(fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    diagnostic("fopen %s failed: %s", path, strerror(EISDIR));
    file.reset();
  }
  return file;
}

// The shape-only tensor of one hint record (dims, w, h, c).
Mat shape_hint(int dims, int w, int h, int c) {
  Mat shape;
  shape.elem_bytes = 4;
  shape.pack_count = 1;
  shape.ndims = dims;
  shape.w = w;
  shape.h = dims >= 2 ? h : 1;
  shape.d = 1;
  shape.c = dims >= 3 ? c : 1;
  if (dims == 1)
    shape.channel_step = static_cast<size_t>(w);
  else if (dims == 2)
    shape.channel_step = static_cast<size_t>(w) * h;
  else
    shape.channel_step = ((static_cast<size_t>(w) * h * 4 + 15) & ~static_cast<size_t>(15)) / 4;
  return shape;
}

// Scans one name of up to 255 bytes into `name` (256 bytes). A longer token
// is refused as what it is: read in 255-byte pieces, its rest would be taken
// for the next field and reported as some other fault.
bool scan_name(const DataReader& dr, char (&name)[256], const char* field) {
  char token[257] = {};
  if (dr.scan_value("%256s", token) != 1) {
    diagnostic("parse %s failed", field);
    return false;
  }
  if (std::strlen(token) > 255) {
    diagnostic("%s %.32s... is longer than 255 bytes", field, token);
    return false;
  }
  std::memcpy(name, token, 256);
  return true;
}

}  // namespace

void NetState::collect_inputs_and_outputs() {
  input_blob_indexes.clear();
  output_blob_indexes.clear();
  for (const Layer* layer : layers) {
    if (layer == nullptr || layer->type_index != LayerType::Input || layer->tops.empty()) continue;
    input_blob_indexes.push_back(layer->tops[0]);
  }
  for (size_t i = 0; i < blobs.size(); ++i)
    if (blobs[i].producer != -1 && blobs[i].consumer == -1) output_blob_indexes.push_back(static_cast<int>(i));
  input_blob_names.clear();
  output_blob_names.clear();
  for (int index : input_blob_indexes) input_blob_names.push_back(blobs[index].name.c_str());
  for (int index : output_blob_indexes) output_blob_names.push_back(blobs[index].name.c_str());
}

Net::Net() : state_(new NetState) { state_->options = &opt; }

Net::~Net() {
  clear();
  delete state_;
}

void Net::destroy_layer(Layer* layer) const {
  if ((layer->type_index & LayerType::CustomBit) != 0) {
    const size_t entry = static_cast<size_t>(layer->type_index & ~LayerType::CustomBit);
    if (entry < state_->custom_layers.size() && state_->custom_layers[entry].destroyer != nullptr) {
      state_->custom_layers[entry].destroyer(layer, state_->custom_layers[entry].userdata);
      return;
    }
  }
  delete layer;
}

void Net::clear() {
  state_->blobs.clear();
  state_->first_blob_of_name.clear();
  for (Layer* layer : state_->layers) {
    if (layer == nullptr) continue;
    RunOptions teardown = opt;
    if (!layer->spare_storage_capability) teardown.spare_storage_mode = false;
    if (layer->destroy_pipeline(teardown) != 0) diagnostic("layer destroy_pipeline failed");
    destroy_layer(layer);
  }
  state_->layers.clear();
  state_->local_blob_pool.reset();
  state_->local_scratch_pool.reset();
  state_->weights_loaded = false;
}

int Net::load_param(const char* path) {
  FileHandle file = open_for_reading(path);
  if (!file) return kFailed;
  DataReaderFromStdio reader(file.get());
  return load_param(reader);
}

int Net::load_model(const char* path) {
  FileHandle file = open_for_reading(path);
  if (!file) return kFailed;
  DataReaderFromStdio reader(file.get());
  return load_model(reader);
}

int Net::load_param(const DataReader& dr) {
  if (!state_->layers.empty() || !state_->blobs.empty()) clear();

  int magic = 0;
  if (dr.scan_value("%d", &magic) != 1) {
    diagnostic("parse magic failed: not a network parameter file");
    return kFailed;
  }
  // Any other number is some other file, not an older network: there is
  // nothing to regenerate.
  if (magic != kParamMagic) {
    diagnostic("not a network parameter file: it starts with %d, not %d", magic, kParamMagic);
    return kFailed;
  }
  int layer_count = 0;
  int blob_count = 0;
  if (dr.scan_value("%d", &layer_count) != 1) {
    diagnostic("parse layer_count failed");
    return kFailed;
  }
  if (dr.scan_value("%d", &blob_count) != 1) {
    diagnostic("parse blob_count failed");
    return kFailed;
  }
  if (layer_count <= 0 || blob_count <= 0 || layer_count > kMaxGraphCount || blob_count > kMaxGraphCount) {
    diagnostic("invalid layer_count or blob_count");
    return kFailed;
  }

  state_->layers.assign(static_cast<size_t>(layer_count), nullptr);
  // The blob table grows as the records name blobs, up to blob_count.
  state_->blobs.clear();
  state_->first_blob_of_name.clear();
  state_->blobs.reserve(static_cast<size_t>(blob_count) < 4096 ? static_cast<size_t>(blob_count) : 4096);
  ParamDict pd;

  auto take_blob = [&](const char* name) -> int {
    if (state_->blobs.size() >= static_cast<size_t>(blob_count)) return kFailed;
    Blob blob;
    blob.name = name;
    state_->blobs.push_back(std::move(blob));
    const int index = static_cast<int>(state_->blobs.size() - 1);
    state_->first_blob_of_name.emplace(state_->blobs.back().name, index);
    return index;
  };

  for (int i = 0; i < layer_count; ++i) {
    char layer_type[256] = {};
    char layer_name[256] = {};
    int bottom_count = 0;
    int top_count = 0;
    if (!scan_name(dr, layer_type, "layer_type") || !scan_name(dr, layer_name, "layer_name")) return kFailed;
    // A layer cannot read or write more distinct blobs than the file has.
    if (dr.scan_value("%d", &bottom_count) != 1 || bottom_count < 0 || bottom_count > blob_count) {
      diagnostic("parse bottom_count failed");
      return kFailed;
    }
    if (dr.scan_value("%d", &top_count) != 1 || top_count < 0 || top_count > blob_count) {
      diagnostic("parse top_count failed");
      return kFailed;
    }

    Layer* made = make_layer_by_name(layer_type);
    if (made == nullptr) made = make_custom_layer_by_name(layer_type);
    if (made == nullptr) {
      diagnostic("layer %s not exists or registered", layer_type);
      clear();
      return kFailed;
    }
    // Owned here until it takes its slot; destroyed on every early return.
    auto destroyer = [this](Layer* layer) { destroy_layer(layer); };
    std::unique_ptr<Layer, decltype(destroyer)> layer(made, destroyer);
    layer->type = layer_type;
    layer->name = layer_name;

    layer->bottoms.resize(static_cast<size_t>(bottom_count));
    for (int j = 0; j < bottom_count; ++j) {
      char bottom_name[256] = {};
      if (!scan_name(dr, bottom_name, "bottom_name")) return kFailed;
      // A bottom named here first is normal (an input set later, or a
      // fault the extractor names): look it up without a message.
      const auto known = state_->first_blob_of_name.find(bottom_name);
      int blob_index = known != state_->first_blob_of_name.end() ? known->second : -1;
      if (blob_index == -1) {
        blob_index = take_blob(bottom_name);
        if (blob_index == -1) {
          diagnostic("layer %d %s names more blobs than blob_count %d", i, layer_name, blob_count);
          return kFailed;
        }
      }
      state_->blobs[blob_index].consumer = i;
      layer->bottoms[j] = blob_index;
    }

    layer->tops.resize(static_cast<size_t>(top_count));
    for (int j = 0; j < top_count; ++j) {
      char blob_name[256] = {};
      if (!scan_name(dr, blob_name, "blob_name")) return kFailed;
      const int blob_index = take_blob(blob_name);
      if (blob_index == -1) {
        diagnostic("layer %d %s names more blobs than blob_count %d", i, layer_name, blob_count);
        return kFailed;
      }
      state_->blobs[blob_index].producer = i;
      layer->tops[j] = blob_index;
    }

    // A layer whose parameters do not parse or are refused fails the
    // parameter file: going on would leave a hole that the weight file's
    // loading is then blamed for.
    if (pd.load_param(dr) != 0) {
      diagnostic("ParamDict load_param %d %s failed", i, layer_name);
      return kFailed;
    }

    const Mat hints = pd.get_array(kShapeHintId, Mat());
    if (!hints.is_empty() && hints.elem_bytes == 4) {
      const int* values = static_cast<const int*>(hints.data);
      const int records = hints.w / 4;
      for (int j = 0; j < top_count && j < records; ++j) {
        const int dims = values[j * 4];
        if (dims < 1 || dims > 3) continue;
        state_->blobs[layer->tops[j]].shape =
            shape_hint(dims, values[j * 4 + 1], values[j * 4 + 2], values[j * 4 + 3]);
      }
    }

    layer->bottom_shapes.resize(static_cast<size_t>(bottom_count));
    for (int j = 0; j < bottom_count; ++j) layer->bottom_shapes[j] = state_->blobs[layer->bottoms[j]].shape;
    layer->top_shapes.resize(static_cast<size_t>(top_count));
    for (int j = 0; j < top_count; ++j) layer->top_shapes[j] = state_->blobs[layer->tops[j]].shape;

    if (layer->load_param(pd) != 0) {
      diagnostic("layer load_param %d %s failed", i, layer_name);
      return kFailed;
    }
    state_->layers[i] = layer.release();
  }

  state_->collect_inputs_and_outputs();
  return 0;
}

int Net::load_model(const DataReader& dr) {
  if (state_->layers.empty()) {
    diagnostic("network graph not ready");
    return kFailed;
  }
  state_->weights_loaded = false;
  ModelBinFromDataReader mb(dr);
  for (size_t i = 0; i < state_->layers.size(); ++i) {
    Layer* layer = state_->layers[i];
    if (layer == nullptr) {
      diagnostic("load_model error at layer %d, parameter file has inconsistent content.", static_cast<int>(i));
      return kFailed;
    }
    if (layer->load_model(mb) != 0) {
      diagnostic("layer load_model %d %s failed", static_cast<int>(i), layer->name.c_str());
      return kFailed;
    }
    if (layer->holds_int8_weights) opt.spare_compute_mode = false;
  }
  // Every layer took its weights in order: bytes left over mean the weight
  // file does not belong to these parameters, or a tag that was misread
  // made a layer take fewer bytes than were written for it. Either way the
  // weights loaded are not the ones meant.
  const size_t left = dr.bytes_left();
  if (left != DataReader::kUnknownBytesLeft && left != 0) {
    diagnostic("weight file has %zu bytes left after the last layer's weights: it does not match the parameter file",
               left);
    return kFailed;
  }
  // A pipe or a device cannot tell what is left, but it can be asked for one
  // byte more: an endless source such as /dev/urandom always has one.
  unsigned char more = 0;
  if (left == DataReader::kUnknownBytesLeft && dr.read_bytes(&more, 1) != 0) {
    diagnostic("weight file has bytes left after the last layer's weights: it does not match the parameter file");
    return kFailed;
  }

  int result = 0;
  for (size_t i = 0; i < state_->layers.size(); ++i) {
    Layer* layer = state_->layers[i];
    const RunOptions pipeline_options = opt;
    if (layer->create_pipeline(pipeline_options) != 0) {
      diagnostic("layer create_pipeline %d %s failed", static_cast<int>(i), layer->name.c_str());
      result = kFailed;
      break;
    }
  }

  if (opt.create_local_pools) {
    if (opt.tensor_allocator == nullptr && !state_->local_blob_pool) {
      state_->local_blob_pool = std::make_unique<PoolAllocator>();
      state_->local_blob_pool->set_size_compare_ratio(0.f);
    }
    if (opt.scratch_allocator == nullptr && !state_->local_scratch_pool) {
      state_->local_scratch_pool = std::make_unique<PoolAllocator>();
      state_->local_scratch_pool->set_size_compare_ratio(0.5f);
    }
  }
  state_->weights_loaded = result == 0;
  return result;
}

int Net::find_blob_index_by_name(const char* name) const {
  const auto found = state_->first_blob_of_name.find(name);
  if (found != state_->first_blob_of_name.end()) return found->second;
  diagnostic("find_blob_index_by_name %s failed", name);
  return -1;
}

Extractor Net::make_extractor() const { return Extractor(this); }

const std::vector<int>& Net::input_indexes() const { return state_->input_blob_indexes; }
const std::vector<int>& Net::output_indexes() const { return state_->output_blob_indexes; }
const std::vector<const char*>& Net::input_names() const { return state_->input_blob_names; }
const std::vector<const char*>& Net::output_names() const { return state_->output_blob_names; }
const std::vector<Blob>& Net::blobs() const { return state_->blobs; }
const std::vector<Layer*>& Net::layers() const { return state_->layers; }
std::vector<CustomLayerEntry>& Net::custom_layers() { return state_->custom_layers; }

int Net::custom_layer_index(const char* type) const {
  for (size_t i = 0; i < state_->custom_layers.size(); ++i)
    if (strcmp(state_->custom_layers[i].type_name, type) == 0) return static_cast<int>(i);
  return -1;
}

Layer* Net::make_custom_layer_by_index(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= state_->custom_layers.size()) return nullptr;
  const CustomLayerEntry& entry = state_->custom_layers[index];
  if (entry.creator == nullptr) return nullptr;
  Layer* layer = entry.creator(entry.userdata);
  if (layer == nullptr) return nullptr;
  layer->type_index = index | LayerType::CustomBit;
  return layer;
}

Layer* Net::make_custom_layer_by_name(const char* type) const {
  const int index = custom_layer_index(type);
  if (index == -1) return nullptr;
  return make_custom_layer_by_index(index);
}

}  // namespace vorn
