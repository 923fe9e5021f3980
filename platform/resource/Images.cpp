/*
 * Serves icon lookups by handing back the matching resource record as an opaque handle; other
 * image types get null.
 */
#include "platform/resource/Images.h"

namespace platform::resource {

void* LoadImageW(HMODULE module, const char16_t* name, uint32_t type, int, int, uint32_t) {
  if (type != IMAGE_ICON) return nullptr;
  return const_cast<ResourceRecord*>(FindResourceW(module, name, MAKEINTRESOURCEW(kGroupIconType)));
}

}  // namespace platform::resource
