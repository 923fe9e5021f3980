// Weight sources handed to a layer's load_model: the layer asks for its
// arrays one after the other by element count and storage type. A failed
// load gives an empty tensor.
#pragma once

#include "nn/layers/core/Mat.h"

namespace vorn {

class DataReader;

class ModelBin {
 public:
  // The storage of the requested array:
  // a tagged array (float16, int8, float32 or a quantization table),
  static constexpr int kTagged = 0;
  // raw float32 values with no tag in front.
  static constexpr int kRawFloat32 = 1;

  virtual ~ModelBin();
  // `type`: kTagged or kRawFloat32.
  virtual Mat load_1d(int w, int type) const = 0;
  virtual Mat load_2d(int w, int h, int type) const;
  virtual Mat load_3d(int w, int h, int c, int type) const;
};

// Decodes the binary weight format from a reader it does not own.
class ModelBinFromDataReader : public ModelBin {
 public:
  explicit ModelBinFromDataReader(const DataReader& reader);
  Mat load_1d(int w, int type) const override;

 private:
  const DataReader& reader_;
};

// Serves tensors already in memory, one per request, whatever is asked for.
// The array is not copied and must hold as many tensors as are requested.
class ModelBinFromMatArray : public ModelBin {
 public:
  explicit ModelBinFromMatArray(const Mat* weights);
  Mat load_1d(int w, int type) const override;

 private:
  mutable const Mat* cursor_;
};

}  // namespace vorn
