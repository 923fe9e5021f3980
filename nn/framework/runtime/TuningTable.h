// Tuning data for GPU back ends that a model file carries: per tuning key
// (GPU architecture, major and minor number) a table of named parameter
// trees. Only the OpenCL table is ever consulted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drav {

// A node: a byte string of parameters (the consuming kernel's layout) and
// child nodes, an entry of which may be empty. Copies of a model share nodes.
struct TuningParamsTree {
  std::string values;
  std::vector<std::shared_ptr<TuningParamsTree>> children;
};

// Names compare as bytes.
using DnnNamedTuningTable = std::map<std::string, std::shared_ptr<TuningParamsTree>>;
using DnnTuningTable = std::map<uint64_t, DnnNamedTuningTable>;

// "AdrenoGeneric", ...; "Unknown" for an id without a name.
const char* GetGpuFamilyName(uint32_t architecture);

// What a GPU reports of itself, as far as tuning goes. A tuning key holds
// the architecture in bits 32..63, the major number in 16..31 and the minor
// in 0..15.
struct DnnGpuArch {
  uint32_t architecture = 0;
  uint16_t major = 0;
  uint16_t minor = 0;

  // The key, or the architecture-and-major key (minor 0).
  uint64_t GetTuningKey(bool withMinor) const;
  // The three numbers of a key given as its low and high 32 bits.
  void SetFromTuningKey(uint32_t low, uint32_t high);
};

}  // namespace drav
