/*
 * Checks on destruction that a shared object's reference count is zero.
 */
#include "nn/framework/runtime/RefCounted.h"

#include "nn/framework/runtime/Check.h"

namespace drav {

RefCounted::~RefCounted() { DRAV_CHECK(RefCount() == 0); }

}  // namespace drav
