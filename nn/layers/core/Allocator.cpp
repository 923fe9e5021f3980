/*
 * Gives the allocator interface's virtual destructor its single out-of-line definition.
 */
#include "nn/layers/core/Allocator.h"

namespace vorn {

Allocator::~Allocator() = default;

}  // namespace vorn
