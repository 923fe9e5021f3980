#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

// The 9-bit format value packs bits 0-4 the data-mask number, bits 5-6 the
// level bits, bits 7-8 the version number. It is carried twice as an 18-bit
// word of a linear code with minimum distance 6, so up to 3 wrong bits in a
// word are corrected.
constexpr int kFormatValueCount = 512;
extern const int FORMAT_WORDS[kFormatValueCount];

// Ring of the format modules (its odd sectors carry both words, 36 bits).
constexpr int kFormatRing = 6;

class FormatInformation : public Counted {
public:
    FormatInformation(ErrorCorrectionLevel& ecLevel, uint8_t dataMask, Version* version, float confidence)
        : ecLevel(&ecLevel), dataMask(dataMask), version(version), confidence(confidence) {}

    // The format value whose word equals A or B, else the nearest word within
    // 3 bits of either (the lowest value wins ties); empty otherwise.
    static Ref<FormatInformation> decodeFormatInformation(int wordA, int wordB);

    ErrorCorrectionLevel& getErrorCorrectionLevel() const { return *ecLevel; }
    uint8_t getDataMask() const { return dataMask; }
    Version* getVersion() const { return version; }
    // 1 when both words agree, falling with their distance.
    float getConfidence() const { return confidence; }

private:
    ErrorCorrectionLevel* ecLevel;
    uint8_t dataMask;
    Version* version;
    float confidence;
};

int numBitsDiffering(int a, int b);

// The 36 format bits in sector order: the first 18 make word A, the rest
// word B, each most significant bit first.
void splitFormatBits(const std::vector<int>& bits, int* wordA, int* wordB);

}  // namespace vqcode
}  // namespace bcode
