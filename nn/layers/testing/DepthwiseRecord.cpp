/*
 * Turns what a depthwise layer recorded about itself into text that tests can compare, reaching
 * the record by a runtime cast from the plain layer.
 */
#include "nn/layers/testing/DepthwiseRecord.h"

#include "nn/layers/depthwise/ConvolutionDepthWiseX86.h"

namespace vorn::depthwise_test {

namespace {

const ConvolutionDepthWiseX86Part* form_part(const Layer& layer) {
  // Null for a layer without this part, which both callers turn into an empty string.
  return dynamic_cast<const ConvolutionDepthWiseX86Part*>(&layer);
}

}  // namespace

std::string last_path(const Layer& layer) {
  const ConvolutionDepthWiseX86Part* part = form_part(layer);
  return part == nullptr ? "" : depthwise_path_name(part->last_path_ForTesting());
}

std::string tables(const Layer& layer) {
  const ConvolutionDepthWiseX86Part* part = form_part(layer);
  if (part == nullptr) return "";
  const DepthwiseTables& t = part->tables_ForTesting();
  std::string words;
  auto add = [&words](const std::string& word) { words += words.empty() ? word : " " + word; };
  if (t.activation_layer) add("activation");
  // Pack 8 with float16 set, then two group layers, gives "pack8 fp16 groups 2".
  if (t.float_pack != 0) add("pack" + std::to_string(t.float_pack) + (t.float16 ? " fp16" : ""));
  if (t.int8_pack8) add("int8 pack8");
  if (t.group_layers != 0) add("groups " + std::to_string(t.group_layers));
  return words.empty() ? "nothing" : words;
}

}  // namespace vorn::depthwise_test
