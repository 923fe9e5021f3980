/*
 * Builds the list of QR symbols by running qrencode once for each version and level requested. The
 * payload length comes from the data capacity of the version and level, so payload, symbol and
 * name stem from the same pair. A failed run adds a line to the failures list and the loop goes
 * on, so callers must look at that list as well as the result.
 */
#include "barcode/testing/QrSymbolTable.h"

#include <algorithm>

#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/SymbolRaster.h"

namespace bcode {
namespace testing {

namespace {

constexpr int kQrTableScale = 4;
constexpr int kQrTableQuietZone = 4;

}  // namespace

std::string QrTableSymbol::name() const { return std::to_string(version) + "-" + level; }

GreyRaster QrTableSymbol::picture() const { return renderModules(modules, kQrTableScale, kQrTableQuietZone); }

Distortion QrTableSymbol::distortion() const {
    Distortion distortion;
    distortion.keystone = 0.15;
    distortion.rotationDegrees = 17.0;
    distortion.noiseSigma = 8.0;
    // The level's character code goes into the seed: 1-L gives 10 + 76 = 86. The four codes span
    // less than 10, so no two symbols share a seed.
    distortion.seed = static_cast<unsigned>(version * 10 + level);
    return distortion;
}

std::string qrTablePayload(int version, char level) {
    // The floor of 7 keeps the label in the smallest symbols: with totalData 9, (9 - 4) / 2 is 2,
    // and the text becomes "QR 1-H:".
    const size_t length = static_cast<size_t>(std::max(7, (qrBlockShape(version, level).totalData - 4) / 2));
    std::string text = "QR " + std::to_string(version) + "-" + level + ": ";
    while (text.size() < length) {
        text += "The quick brown fox jumps over the lazy dog. ";
    }
    text.resize(length);
    return text;
}

std::vector<QrTableSymbol> qrSymbolTable(int onlyVersion, std::vector<std::string>& failures) {
    std::vector<QrTableSymbol> symbols;
    for (int version : kQrTableVersions) {
        if (onlyVersion != 0 && version != onlyVersion) {
            continue;
        }
        for (char level : kQrTableLevels) {
            QrTableSymbol symbol;
            symbol.version = version;
            symbol.level = level;
            symbol.payload = qrTablePayload(version, level);
            std::string error;
            auto modules = qrencodeModules(symbol.payload,
                                           {"-8", "-v", std::to_string(version), "-l", std::string(1, level)}, &error);
            if (!modules) {
                failures.push_back("qrencode " + symbol.name() + ": " + error);
                continue;
            }
            symbol.modules = *modules;
            symbols.push_back(symbol);
        }
    }
    return symbols;
}

}  // namespace testing
}  // namespace bcode
