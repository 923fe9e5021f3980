/*
 * Checks that the generic, AVX and AVX2 layer tables agree on one numbering, and that lookups by
 * name or by index make the right object from them. The row number ties everything together: it is
 * the position in each table, the LayerType constant and the type_index of a made layer. Tests
 * that depend on the processor force one CPU level at a time and skip those it refuses. The forced
 * level is shared by the whole process, so it has to be released again before other tests run.
 */
#include "nn/layers/core/LayerRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "nn/layers/core/Layer.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {

// The position is the row number, so the order matters: "Input" must stay at 16 and "Packing" at
// 62. Inserting a name in the middle shifts all later rows.
const char* const kNames[kLayerTypeCount] = {
    "AbsVal", "ArgMax", "BatchNorm", "Bias", "BNLL", "Concat", "Convolution", "Crop", "Deconvolution",
    "Dropout", "Eltwise", "ELU", "Embed", "Exp", "Flatten", "InnerProduct", "Input", "Log", "LRN",
    "MemoryData", "MVN", "Pooling", "Power", "PReLU", "Proposal", "Reduction", "ReLU", "Reshape",
    "ROIPooling", "Scale", "Sigmoid", "Slice", "Softmax", "Split", "SPP", "TanH", "Threshold", "Tile", "RNN",
    "LSTM", "BinaryOp", "UnaryOp", "ConvolutionDepthWise", "Padding", "Squeeze", "ExpandDims", "Normalize",
    "Permute", "PriorBox", "DetectionOutput", "Interp", "DeconvolutionDepthWise", "ShuffleChannel",
    "InstanceNorm", "Clip", "Reorg", "YoloDetectionOutput", "Quantize", "Dequantize", "Yolov3DetectionOutput",
    "PSROIPooling", "ROIAlign", "Packing", "Requantize", "Cast", "HardSigmoid", "SELU", "HardSwish", "Noop",
    "PixelShuffle", "DeepCopy", "Mish", "StatisticsPooling", "Swish", "Gemm", "GroupNorm", "LayerNorm",
    "Softplus", "GRU", "MultiHeadAttention", "GELU", "Convolution1D", "Pooling1D", "ConvolutionDepthWise1D",
    "Convolution3D", "ConvolutionDepthWise3D", "Pooling3D",
};

// The tables are compared row by row because an index has to mean the same type whichever level's
// table is used. The set drops duplicates, so a size of 87 also proves that no name occurs twice.
TEST(LayerRegistryTest, EightySevenNamesInEveryTable) {
  std::set<std::string> distinct;
  for (int i = 0; i < kLayerTypeCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(layer_registry_generic[i].type_name, kNames[i]);
    EXPECT_STREQ(layer_registry_avx2[i].type_name, kNames[i]);
    EXPECT_STREQ(layer_registry_avx[i].type_name, kNames[i]);
    distinct.insert(kNames[i]);
  }
  EXPECT_EQ(distinct.size(), 87u);
  // Constants spread from near the start to the last row; a name added or lost between them would
  // shift the later ones.
  EXPECT_EQ(LayerType::Input, 16);
  EXPECT_EQ(LayerType::DetectionOutput, 49);
  EXPECT_EQ(LayerType::Packing, 62);
  EXPECT_EQ(LayerType::Pooling3D, 86);
}

// Rows without a creator, indexes out of range and names no row has give
// null at every level; names find their row.
TEST(LayerRegistryTest, LookupsThatGiveNull) {
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    // Rows 1, 34 and 37 are ArgMax, SPP and Tile, which are named but have no creator. 87 is the
    // first index past the end, as the last row is 86.
    for (int row : {1, 34, 37, 87, -1, 1000, -23300}) EXPECT_EQ(make_layer_by_index(row), nullptr) << row;
    // The first three names have a row without a creator. The others differ from a real name by
    // case, a space, a newline or a missing or extra ending, so the match must be exact.
    for (const char* name : {"ArgMax", "SPP", "Tile", "packing", "PACKING", "Packing ", " Packing", "", "Pack",
                             "Packing\n", "Pooling3D2"})
      EXPECT_EQ(make_layer_by_name(name), nullptr) << "'" << name << "'";
    EXPECT_EQ(make_layer_by_name(nullptr), nullptr);
  }
}

// Only the row number is filled in by the registry; type and name stay empty. The second lookup
// must give a new object, since both pointers delete what they hold.
TEST(LayerRegistryTest, MadeLayersCarryTheirRow) {
  std::unique_ptr<Layer> by_name(make_layer_by_name("Packing"));
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->type_index, LayerType::Packing);
  EXPECT_TRUE(by_name->type.empty());
  EXPECT_TRUE(by_name->name.empty());
  std::unique_ptr<Layer> again(make_layer_by_index(LayerType::Packing));
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again.get(), by_name.get());
}

// The class each built type gets at each level: its final class for that
// level where the type has CPU forms (the generic class alone at `base`), its
// one final class everywhere otherwise.
TEST(LayerRegistryTest, EachLevelMakesItsClass) {
  const char* const with_forms[] = {"Concat", "Crop", "Flatten", "Reshape", "Slice", "Padding", "Packing", "Cast"};
  const char* const generic_only[] = {"Input",  "MemoryData",     "Split", "Squeeze", "ExpandDims",   "Permute",
                                      "Interp", "ShuffleChannel", "Reorg", "Noop",    "PixelShuffle", "DeepCopy"};
  struct Level {
    CpuLevel level;
    const char* suffix;  // of the final class; null: the generic class alone
  };
  for (const Level& l : {Level{CpuLevel::base, nullptr}, Level{CpuLevel::sse2, "_final"},
                         Level{CpuLevel::avx, "_final_avx"}, Level{CpuLevel::avx2, "_final_avx2"}}) {
    // Must come before the layers are made, because the level in force decides which class a
    // lookup creates.
    test::ScopedCpuLevel forced(l.level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(l.level));
    for (const char* name : with_forms) {
      std::unique_ptr<Layer> layer(make_layer_by_name(name));
      ASSERT_NE(layer, nullptr) << name;
      // For Crop this expects vorn::Crop at base, vorn::Crop_final at SSE2 and
      // vorn::Crop_final_avx at AVX.
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + name + (l.suffix ? l.suffix : ""));
      if (l.suffix != nullptr) {
        EXPECT_TRUE(layer->accepts_packed) << name;
      }
      // Leads back from the made layer to its name, which shows that type_index is the row it was
      // found under.
      EXPECT_STREQ(layer_registry_generic[layer->type_index].type_name, name);
    }
    for (const char* name : generic_only) {
      std::unique_ptr<Layer> layer(make_layer_by_name(name));
      ASSERT_NE(layer, nullptr) << name;
      // The same class is expected at every level, base included, for example vorn::Noop_final.
      EXPECT_EQ(test::layer_class_name(*layer), std::string("vorn::") + name + "_final");
    }
  }
}

// Relies on the CpuLevel values rising from base to avx2. On an AVX processor the first three
// levels are accepted and avx2 is refused.
TEST(LayerRegistryTest, ForcedLevelAboveTheProcessorIsRefused) {
  const CpuLevel processor = processor_cpu_level();
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    const bool allowed = static_cast<int>(level) <= static_cast<int>(processor);
    EXPECT_EQ(test::force_cpu_level(level), allowed) << test::cpu_level_name(level);
    // Clears after each attempt, so no level carries over to the next round or to later tests; -1
    // below is the value when nothing is forced.
    test::clear_forced_cpu_level();
  }
  EXPECT_EQ(detail::forced_cpu_level(), -1);
}

}  // namespace
}  // namespace vorn
