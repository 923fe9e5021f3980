// The sample formats the SDK's audio frame buffers show: the core's formats
// that the SDK names, every other value read as "none" (-1). Built once, on
// first use. Pixel formats and channel layouts: RkValueTranslation.h.
#pragma once

#include <cstdint>

namespace rk_lorvex {

// -1 and 0 to 11 keep their value; anything else (the undecoded 50 included) gives -1.
int32_t mapCoreSampleFormat(int32_t coreSampleFormat);

}  // namespace rk_lorvex
