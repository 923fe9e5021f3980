// A corpus of QR Code photographs made at test time: qrencode symbols of
// three payload lengths with 1 to 4 pixel modules on 320 x 240 and 720 x 720
// canvases, turned up to 45 degrees, blurred up to sigma 1.5 and some with
// their contrast squeezed to 90 on 150, all drawn by Pillow in one separate
// /usr/bin/python3 process. Pictures whose turned symbol would not fit its
// canvas are left out.
#pragma once

#include <string>
#include <vector>

namespace bcode {
namespace testing {

struct CorpusPicture {
    std::string payload;
    // Binary PGM in the corpus folder.
    std::string file;
    // "m2 320x240 r45 b1.5 c90/150" and the like.
    std::string label;
};

// Writes the pictures into `folder`; throws std::runtime_error when Python
// or qrencode fails.
std::vector<CorpusPicture> makeQrCorpus(const std::string& folder);

}  // namespace testing
}  // namespace bcode
