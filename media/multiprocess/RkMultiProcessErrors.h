// Result codes of the multi-process library.
#pragma once

#include <cstdint>

// The shared-memory mapping cannot be created (or, for a reader, opened).
inline constexpr int32_t kRkErrorSharedMemoryCreate = 11090008;
// Wrong mode or bad arguments (null data, a size of 0 or less, or 4 GiB or more).
inline constexpr int32_t kRkErrorSharedMemoryArgument = 11090009;
// The view cannot be mapped for writing.
inline constexpr int32_t kRkErrorSharedMemoryMapView = 11090010;
