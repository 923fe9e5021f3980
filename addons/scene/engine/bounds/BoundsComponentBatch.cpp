/*
 * Allocates a batch's record block and constructs one component over each record.
 */
#include "addons/scene/engine/bounds/BoundsComponentBatch.h"

#include <new>

#include "addons/scene/engine/bounds/BoundsRecord.h"

namespace tarvo::engine {

bool BoundsComponentBatch::build(uint32_t count) {
  auto* records = static_cast<uint8_t*>(allocate(count * bounds_record::kSize));
  if (records == nullptr) return false;
  try {
    components_.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The reserve above already made room, so no reallocation happens here; count stays within the
  // sub-index bits because create checks it.
  for (uint32_t i = 0; i < count; ++i) components_.emplace_back(handler() | i, records + i * bounds_record::kSize);
  return true;
}

}  // namespace tarvo::engine
