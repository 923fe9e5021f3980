// Test record of ConvolutionDepthWise's CPU forms: the kernel or path a
// layer's last forward took and the tables its create_pipeline made.
#pragma once

#include <string>

namespace vorn {

class Layer;

namespace depthwise_test {

// The kernel's name ("depthwise_3x3_s1_pack8", "depthwise_any_int8_pack8",
// ...) or the path's ("group layers", "group layers int8", "reference");
// "none" before the first forward; "" for a layer that is not a CPU form of
// ConvolutionDepthWise.
std::string last_path(const Layer& layer);

// What create_pipeline made, as words in a fixed order: "activation",
// "pack4" or "pack8" (float32 weights), "pack8 fp16", "int8 pack8",
// "groups N"; "nothing" when it made none; "" for a layer that is not a
// CPU form. For example "activation pack8 fp16".
std::string tables(const Layer& layer);

}  // namespace depthwise_test
}  // namespace vorn
