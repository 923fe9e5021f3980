/*
 * Turns a sampled grid into a decoded result by trying module readers in turn until one yields
 * modules that survive the whole chain. An attempt runs through decodeModules, which reads the
 * format word first because the version and mask found there say which modules hold data, and then
 * through decodeCodewords, which repairs the blocks before the bit stream is parsed. An attempt
 * that fails at some step comes back empty, and that is the signal for decode to go on to the next
 * reader.
 */
#include "barcode/symbologies/vqcode/Decoder.h"

#include <INIReader.h>

#include <cmath>
#include <vector>

#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/CountersReader.h"
#include "barcode/symbologies/vqcode/DataBlock.h"
#include "barcode/symbologies/vqcode/DataMask.h"
#include "barcode/symbologies/vqcode/DecodedBitStreamParser.h"
#include "barcode/symbologies/vqcode/FormatInformation.h"
#include "barcode/symbologies/vqcode/VqStartupTables.h"

namespace bcode {
namespace vqcode {

namespace {

// GF(256) with x^8 + x^4 + x^3 + x^2 + 1 and generator base 0, as QR uses.
constexpr int kPrimitive = 0x011D;
constexpr int kFieldSize = 256;
constexpr int kGeneratorBase = 0;
constexpr int kDefaultReadMethod = 11;

// The file is read on the first call and kept for the life of the process, so a later edit of
// READ_METHOD takes effect only after a restart.
const INIReader& decoderGlobalIni() {
    static const INIReader GlobalIniReader_vqDecoder = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqDecoder;
}

}  // namespace

Decoder::Decoder(const ReaderHints* hints)
    : rsDecoder(Ref<GenericGF>(new GenericGF(kPrimitive, kFieldSize, kGeneratorBase, VQ_FIELD_ERROR_SINK))),
      hints(hints) {}

Ref<DecoderResult> Decoder::decode(Ref<DetectorResult> result) {
    detectorResult = result;
    if (!result || !result->getBits()) {
        return Ref<DecoderResult>();
    }
    const float f = result->moduleSize;
    // Without a usable module size no pixel maps to a module.
    if (!std::isfinite(f) || f <= 0.0f) {
        return Ref<DecoderResult>();
    }
    decoder::CountersReader counters(result->getBits(), result->getPoints(), f);
    // The cast gives null when the auxiliary object is absent or is not a ByteMatrix, so a result
    // without a grey grid still reaches the voting reader.
    Ref<ByteMatrix> grey(dynamic_cast<ByteMatrix*>(result->getAuxiliary().get()));
    counters.setGreyGrid(grey);
    ArrayRef<int> modules(kModuleCount);

    // The default 11 splits into a = 1 and u = 1, which enables both branches below. A setting of
    // 10 leaves u = 0 and drops the line reader; a setting of 1 leaves a = 0 and drops voting and
    // grey level.
    const int m = static_cast<int>(decoderGlobalIni().GetInteger("VQCODE_DECODE", "READ_METHOD", kDefaultReadMethod));
    const int a = m / 10;
    const int u = m - 10 * a;
    const bool video = hints != nullptr && hints->isVideoMode();

    if (a % 10 == 1) {
        counters.readByVoting(modules);
        Ref<DecoderResult> decoded = decodeModules(modules);
        if (decoded) {
            return decoded;
        }
        // Grey level is a second try for still images only, matching the detector, which attaches
        // a grey grid only outside video mode.
        if (!video && counters.readByGreyLevel(modules)) {
            decoded = decodeModules(modules);
            if (decoded) {
                return decoded;
            }
        }
    }
    if (u == 1 && video) {
        counters.readByLines(modules);
        Ref<DecoderResult> decoded = decodeModules(modules);
        if (decoded) {
            return decoded;
        }
    }
    return Ref<DecoderResult>();
}

Ref<DecoderResult> Decoder::decodeModules(ArrayRef<int> modules) {
    if (modules.size() != kModuleCount) {
        return Ref<DecoderResult>();
    }
    std::vector<int> formatBits;
    // The format bits sit in one fixed ring of the odd sectors, so they can be read before the
    // version, and with it the data layout, is known.
    for (int sector = 1; sector < kSectors; sector += 2) {
        formatBits.push_back(modules[kRings * sector + kFormatRing] != 0 ? 1 : 0);
    }
    int wordA = 0;
    int wordB = 0;
    splitFormatBits(formatBits, &wordA, &wordB);
    Ref<FormatInformation> format = FormatInformation::decodeFormatInformation(wordA, wordB);
    if (!format) {
        return Ref<DecoderResult>();
    }
    Version* version = format->getVersion();
    const Version::SectorMasks& masks = version->getDataModuleMasks();
    const int totalBits = version->getTotalBits();
    ArrayRef<int> dataBits(totalBits);
    int n = 0;
    for (int sector = 0; sector < kSectors && n < totalBits; ++sector) {
        for (int ring = 0; ring < kRings && n < totalBits; ++ring) {
            // Bit number ring of a sector's mask marks a data module. Walking sector by sector,
            // rings upward from 0, fixes the place of each bit in the codewords, so this order
            // must not change.
            if ((masks[static_cast<size_t>(sector)] >> ring & 1) != 0) {
                dataBits[n++] = modules[kRings * sector + ring] != 0 ? 1 : 0;
            }
        }
    }
    ArrayRef<int> unmasked(totalBits);
    unmaskDataBits(dataBits, format->getDataMask(), unmasked, masks);
    ArrayRef<char> codewords = bitsToCodewords(unmasked);
    if (codewords.size() == 0) {
        return Ref<DecoderResult>();
    }
    return decodeCodewords(format->getErrorCorrectionLevel(), codewords, version);
}

ArrayRef<char> Decoder::bitsToCodewords(ArrayRef<int> bits) {
    const int n = bits.size();
    if (n == 0 || n % 8 != 0) {
        return ArrayRef<char>();
    }
    ArrayRef<char> codewords(n / 8);
    for (int i = 0; i < n / 8; ++i) {
        int value = 0;
        for (int b = 0; b < 8; ++b) {
            // The bits 0, 1, 0, 0, 0, 0, 0, 1 build up to 65, the codeword 0x41.
            value = value << 1 | (bits[8 * i + b] & 1);
        }
        codewords[i] = static_cast<char>(value);
    }
    return codewords;
}

Ref<DecoderResult> Decoder::decodeCodewords(const ErrorCorrectionLevel& ecLevel, ArrayRef<char> codewords,
                                            Version* version) {
    ErrorHandler err;
    if (version == nullptr) {
        return Ref<DecoderResult>();
    }
    std::vector<Ref<DataBlock>> blocks = DataBlock::splitIntoBlocks(codewords, version, ecLevel, err);
    if (err.failed() || blocks.empty()) {
        return Ref<DecoderResult>();
    }
    int total = 0;
    for (const Ref<DataBlock>& block : blocks) {
        total += block->getNumDataCodewords();
    }
    ArrayRef<char> resultBytes(total);
    int offset = 0;
    for (const Ref<DataBlock>& block : blocks) {
        ArrayRef<char> blockCodewords = block->getCodewords();
        const int numData = block->getNumDataCodewords();
        // The array is passed by value but the handle shares its elements, so the repaired
        // codewords are what the copy loop below reads. Only the data part is copied; the check
        // codewords are dropped.
        correctErrors(blockCodewords, numData, err);
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        for (int i = 0; i < numData; ++i) {
            resultBytes[offset++] = blockCodewords[i];
        }
    }
    DecodedBitStreamParser parser;
    Ref<DecoderResult> decoded =
        parser.decode(resultBytes, version, ecLevel, DecodedBitStreamParser::HintMap(), err, version->getVersionNumber());
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    return decoded;
}

void Decoder::correctErrors(ArrayRef<char> codewords, int numDataCodewords, ErrorHandler& err) {
    const int n = codewords.size();
    ArrayRef<int> ints(n);
    for (int i = 0; i < n; ++i) {
        // Going through unsigned char keeps the value in 0 to 255 where char is signed; 0xE9 would
        // otherwise become -23, which is no field element.
        ints[i] = static_cast<unsigned char>(codewords[i]);
    }
    // The second argument is the number of check codewords: a block of 26 with 16 data codewords
    // has 10, enough to repair 5 wrong ones.
    rsDecoder.decode(ints, n - numDataCodewords, err);
    if (err.failed()) {
        return;
    }
    for (int i = 0; i < numDataCodewords; ++i) {
        codewords[i] = static_cast<char>(ints[i]);
    }
}

}  // namespace vqcode
}  // namespace bcode
