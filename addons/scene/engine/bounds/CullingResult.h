// What a culling hands back: the visible bounds components' handlers sorted
// by depth, their depths, and a hash of the sorted handler list by which
// JavaScript sees that the visible set changed. Kept by its caller and
// reused from call to call, so a frame's culling allocates only when the
// visible set outgrows every earlier one.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo::engine {

struct CullingResult {
  std::vector<uint32_t> objects;
  std::vector<float> distances;  // distances[i] belongs to objects[i]
  uint32_t hash = 0;

  void clear() {
    objects.clear();
    distances.clear();
    hash = 0;
  }
};

}  // namespace tarvo::engine
