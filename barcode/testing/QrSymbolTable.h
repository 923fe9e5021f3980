// The table of QR reference symbols that the scan driver's tests and the QR
// reader's benchmark both read: qrencode symbols of versions 1, 2, 7, 10, 27
// and 40 at every error-correction level, each holding plain text that fills
// about half of it, drawn four pixels a module inside a four-module quiet
// zone, and the one distortion each is also read with.
#pragma once

#include <string>
#include <vector>

#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/ImageDistortion.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace testing {

inline constexpr int kQrTableVersions[] = {1, 2, 7, 10, 27, 40};
inline constexpr char kQrTableLevels[] = {'L', 'M', 'Q', 'H'};

struct QrTableSymbol {
    int version = 0;
    char level = 'L';
    std::string payload;
    ModuleMatrix modules;

    // "7-Q": version and level.
    std::string name() const;
    // Four pixels a module, a four-module quiet zone.
    GreyRaster picture() const;
    // Rotated by 17 degrees, keystoned by 15 % and noisy, seeded per symbol.
    Distortion distortion() const;
};

// The text a symbol of the version and level holds: "QR <version>-<level>: "
// and a pangram repeated to about half its byte-mode capacity.
std::string qrTablePayload(int version, char level);

// Every version and level, or only the levels of `onlyVersion` when it is
// not 0. A symbol qrencode does not make is left out and its failure added
// to `failures`.
std::vector<QrTableSymbol> qrSymbolTable(int onlyVersion, std::vector<std::string>& failures);

}  // namespace testing
}  // namespace bcode
