// One loaded network: its layers and the blobs between them, read from a
// text parameter file and a binary weight file. Inference runs in extractors
// made from it (Extractor.h), which must be destroyed before the network is
// cleared or destroyed.
//
// A derived network may supply layer types of its own by overriding the
// three custom-layer operations; the loader asks them for every type name
// the registry does not know.
#pragma once

#include <vector>

#include "nn/layers/core/Blob.h"
#include "nn/layers/core/RunOptions.h"

namespace vorn {

class DataReader;
class Extractor;
class Layer;
struct NetState;

// Function that makes a custom layer, and the one that destroys it (may be
// null: the layer is then deleted).
typedef Layer* (*CustomLayerCreator)(void* userdata);
typedef void (*CustomLayerDestroyer)(Layer* layer, void* userdata);

struct CustomLayerEntry {
  const char* type_name;
  CustomLayerCreator creator;
  CustomLayerDestroyer destroyer;
  void* userdata;
};

class Net {
 public:
  Net();
  virtual ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Set by the owner before loading; copied into every pipeline call and
  // into each extractor when it is made.
  RunOptions opt;

  // Destroys blobs, layers and the local pools.
  void clear();

  // 0, or kFailed with a diagnostic line. A network that already holds a
  // graph is cleared first.
  int load_param(const char* path);
  int load_param(const DataReader& reader);
  // Loads every layer's weights, then prepares every layer; 0 or kFailed.
  int load_model(const char* path);
  int load_model(const DataReader& reader);

  // The first blob of exactly that name, or -1 with a message.
  int find_blob_index_by_name(const char* name) const;

  Extractor make_extractor() const;

  // The blobs Input layers write, and the blobs nothing reads, with names.
  const std::vector<int>& input_indexes() const;
  const std::vector<int>& output_indexes() const;
  const std::vector<const char*>& input_names() const;
  const std::vector<const char*>& output_names() const;

  const std::vector<Blob>& blobs() const;
  const std::vector<Layer*>& layers() const;

  virtual int custom_layer_index(const char* type) const;
  virtual Layer* make_custom_layer_by_index(int index) const;
  virtual Layer* make_custom_layer_by_name(const char* type) const;

 protected:
  // The custom types a derived network registers (the system adds none).
  std::vector<CustomLayerEntry>& custom_layers();

 private:
  friend class Extractor;
  void destroy_layer(Layer* layer) const;

  NetState* state_;
};

}  // namespace vorn
