// LoadImageW for icons: a module's icon is its RT_GROUP_ICON resource of that
// name. The stand-in draws no icons: the handle only names the resource, the
// same one for every size asked (as a shared image is), and needs no freeing.
#pragma once

#include <cstdint>

#include "platform/resource/Resource.h"

namespace platform::resource {

inline constexpr uint16_t kGroupIconType = 14;  // RT_GROUP_ICON
inline constexpr uint32_t IMAGE_ICON = 1;
inline constexpr uint32_t LR_SHARED = 0x00008000;

// Null for another image type or a module without that icon.
void* LoadImageW(HMODULE module, const char16_t* name, uint32_t type, int width, int height, uint32_t flags);

}  // namespace platform::resource
