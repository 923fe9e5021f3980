#include "nn/layers/core/LayerRegistry.h"

#include <cstring>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/Packing_final.h"
#include "nn/layers/movement/ChannelRearrange.h"
#include "nn/layers/movement/Concat_final.h"
#include "nn/layers/movement/Crop_final.h"
#include "nn/layers/movement/Flatten_final.h"
#include "nn/layers/movement/Interp.h"
#include "nn/layers/movement/Padding_final.h"
#include "nn/layers/movement/Permute.h"
#include "nn/layers/movement/Reshape_final.h"
#include "nn/layers/movement/Slice_final.h"
#include "nn/layers/movement/Squeeze.h"
#include "nn/layers/plumbing/DeepCopy.h"
#include "nn/layers/plumbing/Input.h"
#include "nn/layers/plumbing/MemoryData.h"
#include "nn/layers/plumbing/Noop.h"
#include "nn/layers/plumbing/Split.h"
#include "nn/layers/quant/Cast_final.h"

namespace vorn {

namespace {

template <class FinalClass>
Layer* create_layer(void*) {
  return new FinalClass;
}

}  // namespace

// Rows are filled in as their layers are built; a row without a creator
// keeps its name so that lookups by name still find it.
const LayerRegistryEntry layer_registry_generic[kLayerTypeCount] = {
    {"AbsVal", nullptr}, {"ArgMax", nullptr}, {"BatchNorm", nullptr}, {"Bias", nullptr},
    {"BNLL", nullptr}, {"Concat", create_layer<Concat_final>}, {"Convolution", nullptr}, {"Crop", create_layer<Crop_final>},
    {"Deconvolution", nullptr}, {"Dropout", nullptr}, {"Eltwise", nullptr}, {"ELU", nullptr},
    {"Embed", nullptr}, {"Exp", nullptr}, {"Flatten", create_layer<Flatten_final>}, {"InnerProduct", nullptr},
    {"Input", create_layer<Input>}, {"Log", nullptr}, {"LRN", nullptr}, {"MemoryData", create_layer<MemoryData>},
    {"MVN", nullptr}, {"Pooling", nullptr}, {"Power", nullptr}, {"PReLU", nullptr},
    {"Proposal", nullptr}, {"Reduction", nullptr}, {"ReLU", nullptr}, {"Reshape", create_layer<Reshape_final>},
    {"ROIPooling", nullptr}, {"Scale", nullptr}, {"Sigmoid", nullptr}, {"Slice", create_layer<Slice_final>},
    {"Softmax", nullptr}, {"Split", create_layer<Split>}, {"SPP", nullptr}, {"TanH", nullptr},
    {"Threshold", nullptr}, {"Tile", nullptr}, {"RNN", nullptr}, {"LSTM", nullptr},
    {"BinaryOp", nullptr}, {"UnaryOp", nullptr}, {"ConvolutionDepthWise", nullptr}, {"Padding", create_layer<Padding_final>},
    {"Squeeze", create_layer<Squeeze>}, {"ExpandDims", create_layer<ExpandDims>}, {"Normalize", nullptr}, {"Permute", create_layer<Permute>},
    {"PriorBox", nullptr}, {"DetectionOutput", nullptr}, {"Interp", create_layer<Interp>},
    {"DeconvolutionDepthWise", nullptr}, {"ShuffleChannel", create_layer<ShuffleChannel>}, {"InstanceNorm", nullptr},
    {"Clip", nullptr}, {"Reorg", create_layer<Reorg>}, {"YoloDetectionOutput", nullptr}, {"Quantize", nullptr},
    {"Dequantize", nullptr}, {"Yolov3DetectionOutput", nullptr}, {"PSROIPooling", nullptr},
    {"ROIAlign", nullptr}, {"Packing", create_layer<Packing_final>}, {"Requantize", nullptr},
    {"Cast", create_layer<Cast_final>}, {"HardSigmoid", nullptr}, {"SELU", nullptr}, {"HardSwish", nullptr},
    {"Noop", create_layer<Noop>}, {"PixelShuffle", create_layer<PixelShuffle>}, {"DeepCopy", create_layer<DeepCopy>}, {"Mish", nullptr},
    {"StatisticsPooling", nullptr}, {"Swish", nullptr}, {"Gemm", nullptr}, {"GroupNorm", nullptr},
    {"LayerNorm", nullptr}, {"Softplus", nullptr}, {"GRU", nullptr}, {"MultiHeadAttention", nullptr},
    {"GELU", nullptr}, {"Convolution1D", nullptr}, {"Pooling1D", nullptr},
    {"ConvolutionDepthWise1D", nullptr}, {"Convolution3D", nullptr}, {"ConvolutionDepthWise3D", nullptr},
    {"Pooling3D", nullptr},
};

const LayerRegistryEntry layer_registry_avx2[kLayerTypeCount] = {
    {"AbsVal", nullptr}, {"ArgMax", nullptr}, {"BatchNorm", nullptr}, {"Bias", nullptr},
    {"BNLL", nullptr}, {"Concat", create_layer<Concat_final_avx2>}, {"Convolution", nullptr}, {"Crop", create_layer<Crop_final_avx2>},
    {"Deconvolution", nullptr}, {"Dropout", nullptr}, {"Eltwise", nullptr}, {"ELU", nullptr},
    {"Embed", nullptr}, {"Exp", nullptr}, {"Flatten", create_layer<Flatten_final_avx2>}, {"InnerProduct", nullptr},
    {"Input", create_layer<Input>}, {"Log", nullptr}, {"LRN", nullptr}, {"MemoryData", create_layer<MemoryData>},
    {"MVN", nullptr}, {"Pooling", nullptr}, {"Power", nullptr}, {"PReLU", nullptr},
    {"Proposal", nullptr}, {"Reduction", nullptr}, {"ReLU", nullptr}, {"Reshape", create_layer<Reshape_final_avx2>},
    {"ROIPooling", nullptr}, {"Scale", nullptr}, {"Sigmoid", nullptr}, {"Slice", create_layer<Slice_final_avx2>},
    {"Softmax", nullptr}, {"Split", create_layer<Split>}, {"SPP", nullptr}, {"TanH", nullptr},
    {"Threshold", nullptr}, {"Tile", nullptr}, {"RNN", nullptr}, {"LSTM", nullptr},
    {"BinaryOp", nullptr}, {"UnaryOp", nullptr}, {"ConvolutionDepthWise", nullptr}, {"Padding", create_layer<Padding_final_avx2>},
    {"Squeeze", create_layer<Squeeze>}, {"ExpandDims", create_layer<ExpandDims>}, {"Normalize", nullptr}, {"Permute", create_layer<Permute>},
    {"PriorBox", nullptr}, {"DetectionOutput", nullptr}, {"Interp", create_layer<Interp>},
    {"DeconvolutionDepthWise", nullptr}, {"ShuffleChannel", create_layer<ShuffleChannel>}, {"InstanceNorm", nullptr},
    {"Clip", nullptr}, {"Reorg", create_layer<Reorg>}, {"YoloDetectionOutput", nullptr}, {"Quantize", nullptr},
    {"Dequantize", nullptr}, {"Yolov3DetectionOutput", nullptr}, {"PSROIPooling", nullptr},
    {"ROIAlign", nullptr}, {"Packing", create_layer<Packing_final_avx2>}, {"Requantize", nullptr},
    {"Cast", create_layer<Cast_final_avx2>}, {"HardSigmoid", nullptr}, {"SELU", nullptr}, {"HardSwish", nullptr},
    {"Noop", create_layer<Noop>}, {"PixelShuffle", create_layer<PixelShuffle>}, {"DeepCopy", create_layer<DeepCopy>}, {"Mish", nullptr},
    {"StatisticsPooling", nullptr}, {"Swish", nullptr}, {"Gemm", nullptr}, {"GroupNorm", nullptr},
    {"LayerNorm", nullptr}, {"Softplus", nullptr}, {"GRU", nullptr}, {"MultiHeadAttention", nullptr},
    {"GELU", nullptr}, {"Convolution1D", nullptr}, {"Pooling1D", nullptr},
    {"ConvolutionDepthWise1D", nullptr}, {"Convolution3D", nullptr}, {"ConvolutionDepthWise3D", nullptr},
    {"Pooling3D", nullptr},
};

const LayerRegistryEntry layer_registry_avx[kLayerTypeCount] = {
    {"AbsVal", nullptr}, {"ArgMax", nullptr}, {"BatchNorm", nullptr}, {"Bias", nullptr},
    {"BNLL", nullptr}, {"Concat", create_layer<Concat_final_avx>}, {"Convolution", nullptr}, {"Crop", create_layer<Crop_final_avx>},
    {"Deconvolution", nullptr}, {"Dropout", nullptr}, {"Eltwise", nullptr}, {"ELU", nullptr},
    {"Embed", nullptr}, {"Exp", nullptr}, {"Flatten", create_layer<Flatten_final_avx>}, {"InnerProduct", nullptr},
    {"Input", create_layer<Input>}, {"Log", nullptr}, {"LRN", nullptr}, {"MemoryData", create_layer<MemoryData>},
    {"MVN", nullptr}, {"Pooling", nullptr}, {"Power", nullptr}, {"PReLU", nullptr},
    {"Proposal", nullptr}, {"Reduction", nullptr}, {"ReLU", nullptr}, {"Reshape", create_layer<Reshape_final_avx>},
    {"ROIPooling", nullptr}, {"Scale", nullptr}, {"Sigmoid", nullptr}, {"Slice", create_layer<Slice_final_avx>},
    {"Softmax", nullptr}, {"Split", create_layer<Split>}, {"SPP", nullptr}, {"TanH", nullptr},
    {"Threshold", nullptr}, {"Tile", nullptr}, {"RNN", nullptr}, {"LSTM", nullptr},
    {"BinaryOp", nullptr}, {"UnaryOp", nullptr}, {"ConvolutionDepthWise", nullptr}, {"Padding", create_layer<Padding_final_avx>},
    {"Squeeze", create_layer<Squeeze>}, {"ExpandDims", create_layer<ExpandDims>}, {"Normalize", nullptr}, {"Permute", create_layer<Permute>},
    {"PriorBox", nullptr}, {"DetectionOutput", nullptr}, {"Interp", create_layer<Interp>},
    {"DeconvolutionDepthWise", nullptr}, {"ShuffleChannel", create_layer<ShuffleChannel>}, {"InstanceNorm", nullptr},
    {"Clip", nullptr}, {"Reorg", create_layer<Reorg>}, {"YoloDetectionOutput", nullptr}, {"Quantize", nullptr},
    {"Dequantize", nullptr}, {"Yolov3DetectionOutput", nullptr}, {"PSROIPooling", nullptr},
    {"ROIAlign", nullptr}, {"Packing", create_layer<Packing_final_avx>}, {"Requantize", nullptr},
    {"Cast", create_layer<Cast_final_avx>}, {"HardSigmoid", nullptr}, {"SELU", nullptr}, {"HardSwish", nullptr},
    {"Noop", create_layer<Noop>}, {"PixelShuffle", create_layer<PixelShuffle>}, {"DeepCopy", create_layer<DeepCopy>}, {"Mish", nullptr},
    {"StatisticsPooling", nullptr}, {"Swish", nullptr}, {"Gemm", nullptr}, {"GroupNorm", nullptr},
    {"LayerNorm", nullptr}, {"Softplus", nullptr}, {"GRU", nullptr}, {"MultiHeadAttention", nullptr},
    {"GELU", nullptr}, {"Convolution1D", nullptr}, {"Pooling1D", nullptr},
    {"ConvolutionDepthWise1D", nullptr}, {"Convolution3D", nullptr}, {"ConvolutionDepthWise3D", nullptr},
    {"Pooling3D", nullptr},
};

namespace {

// The forced `base` level (tests only): each type's generic class alone, the
// reference every variant must match. For a type without variants this is
// its one final class.
LayerCreator base_level_creator(int index) {
  switch (index) {
    case LayerType::Packing:
      return create_layer<Packing>;
    case LayerType::Concat:
      return create_layer<Concat>;
    case LayerType::Flatten:
      return create_layer<Flatten>;
    case LayerType::Reshape:
      return create_layer<Reshape>;
    case LayerType::Slice:
      return create_layer<Slice>;
    case LayerType::Cast:
      return create_layer<Cast>;
    case LayerType::Padding:
      return create_layer<Padding>;
    case LayerType::Crop:
      return create_layer<Crop>;
    default:
      return layer_registry_generic[index].creator;
  }
}

Layer* make_layer_of_row(int index) {
  LayerCreator creator;
  if (detail::forced_cpu_level() == static_cast<int>(CpuLevel::base))
    creator = base_level_creator(index);
  else if (cpu_has_avx2())
    creator = layer_registry_avx2[index].creator;
  else if (cpu_has_avx())
    creator = layer_registry_avx[index].creator;
  else
    creator = layer_registry_generic[index].creator;
  if (creator == nullptr) return nullptr;
  Layer* layer = creator(nullptr);
  layer->type_index = index;
  return layer;
}

}  // namespace

Layer* make_layer_by_index(int index) {
  if (static_cast<unsigned int>(index) >= static_cast<unsigned int>(kLayerTypeCount)) return nullptr;
  return make_layer_of_row(index);
}

Layer* make_layer_by_name(const char* type) {
  if (type == nullptr) return nullptr;
  for (int i = 0; i < kLayerTypeCount; ++i)
    if (std::strcmp(type, layer_registry_generic[i].type_name) == 0) return make_layer_of_row(i);
  return nullptr;
}

}  // namespace vorn
