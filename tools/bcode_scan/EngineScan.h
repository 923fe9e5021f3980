// bcode_scan --engine: the picture scanned by a fresh barcode engine set up
// as the player host's image service sets it up (still image, every package,
// AI off unless --ai names a model folder), with the reader classes of
// --classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/bcode_scan/GreyImageFile.h"

namespace bcode_scan {

// "2,3" -> {2, 3}: classes 0 to 5, comma-separated, none twice is not
// required. False for an empty or malformed list.
bool parseClassList(std::string_view text, std::vector<int>& classes);

// The engine's set-up for one scan.
struct EngineScanOptions {
    std::vector<int> classes = {2, 3};
    // With a folder, AI is on: the detector "res2.bin" and super resolution
    // "res1.bin" from it on the framework back end, or from its "vorn"
    // folder (each with its ".param" file) on the layer library's.
    std::string aiFolder;
    bool vornBackend = false;
};

// "drav" -> false, "vorn" -> true; false for any other name.
bool parseBackendName(std::string_view text, bool& vorn);

// Prints one result line per engine result on standard output and each
// decode's step text, scale and binarizer kind on standard error; with AI,
// also "model not loaded" for a model that did not load (the scan goes on
// without it), "det LABEL SCORE X Y W H" per detection and
// "sr W H -> W2 H2" per doubling by the super-resolution net. 0 when
// something was decoded, 1 when nothing was, kCannotWriteResults when the
// lines could not be written.
int scanWithEngine(const std::string& path, const GreyPicture& picture, const EngineScanOptions& options);

}  // namespace bcode_scan
