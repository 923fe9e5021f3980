#pragma once

#include <cstdint>
#include <vector>

// The process-wide list of DRM types the platform supports. The capability
// helper answers it to the host and the DRM flow recorder reads it; nothing
// fills it on this platform, so it starts (and normally stays) empty.
std::vector<int32_t> rkGetSupportedDrmTypes();
void rkSetSupportedDrmTypes(std::vector<int32_t> types);
