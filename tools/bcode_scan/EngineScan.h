// bcode_scan --engine: the picture scanned by a fresh barcode engine set up
// as the player host's image service sets it up (still image, every package,
// AI off), with the reader classes of --classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bcode_scan/GreyImageFile.h"

namespace bcode_scan {

// "2,3" -> {2, 3}: classes 0 to 5, comma-separated, none twice is not
// required. False for an empty or malformed list.
bool parseClassList(std::string_view text, std::vector<int>& classes);

// Prints one result line per engine result on standard output and each
// decode's step text, scale and binarizer kind on standard error. 0 when
// something was decoded, 1 when nothing was.
int scanWithEngine(const std::string& path, const GreyPicture& picture, const std::vector<int>& classes);

}  // namespace bcode_scan
