// Turning engine results into the scan reply's fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "barcode/engine/OvrinResultInfo.h"

namespace player_media {

// The host's symbology code of an engine format name (exact, case-sensitive);
// 0 for the empty name and every name not listed.
int formatNameToCode(const std::string& name);

// The centre of the four corners as fractions of the image size; (-1, -1)
// unless there are exactly four corners and the centre lies inside [0, 1].
std::pair<double, double> computeResultCenter(const std::vector<OvrinPoint>& corners, int width, int height);

}  // namespace player_media
