/*
 * Maps the codewords of a QR symbol to their modules and builds a version 0 symbol. Both jobs rest
 * on dataModules(), whose reading order puts codeword c at entries 8c to 8c + 7. To damage a
 * symbol, codewordsOfEveryBlock() picks the indices and invertCodewords() flips their modules.
 * versionZeroSymbol() goes the other way: it makes bits, then codewords, then masked modules, and
 * adds the format information. Versions, block shapes and function patterns come from the engine's
 * own tables.
 */
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/QrSymbolLayout.h"

#include <stdexcept>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace testing {

namespace {

// Turns a null version or a failed ErrorHandler into an exception, so that callers can use the
// reference without a check.
qrcode::Version& versionFor(int number) {
    ErrorHandler err;
    qrcode::Version* version = qrcode::Version::getVersionForNumber(number, err);
    if (version == nullptr || err.failed()) {
        throw std::invalid_argument("no QR version " + std::to_string(number));
    }
    return *version;
}

qrcode::ErrorCorrectionLevel& levelFor(char level) {
    switch (level) {
        case 'L':
            return qrcode::ErrorCorrectionLevel::L;
        case 'M':
            return qrcode::ErrorCorrectionLevel::M;
        case 'Q':
            return qrcode::ErrorCorrectionLevel::Q;
        case 'H':
            return qrcode::ErrorCorrectionLevel::H;
        default:
            throw std::invalid_argument("no QR level " + std::string(1, level));
    }
}

// The modules that carry data, in the zigzag reading order of the standard:
// column pairs from the right, skipping the vertical timing column, upwards
// and downwards in turn, right module before left.
std::vector<std::pair<int, int>> dataModules(int versionNumber) {
    ErrorHandler err;
    Ref<BitMatrix> function = versionFor(versionNumber).buildFunctionPattern(err);
    if (!function) {
        throw std::runtime_error("no function pattern");
    }
    const int d = function->getHeight();
    std::vector<std::pair<int, int>> modules;
    bool upwards = true;
    for (int right = d - 1; right > 0; right -= 2) {
        // With 21 modules a side, the pairs start at columns 20, 18 and so on to 8, then at 5, 3
        // and 1. Without this step the pairs left of column 6 would be off by one.
        if (right == 6) {
            --right;
        }
        for (int count = 0; count < d; ++count) {
            const int y = upwards ? d - 1 - count : count;
            for (int col = 0; col < 2; ++col) {
                const int x = right - col;
                if (!function->get(x, y)) {
                    modules.emplace_back(x, y);
                }
            }
        }
        upwards = !upwards;
    }
    return modules;
}

// Here i is the row and j the column, the reverse of the (x, y) order used elsewhere. Any mask
// outside 0 to 6 gets the last formula, that of mask 7.
bool masked(int mask, int i, int j) {
    switch (mask) {
        case 0:
            return (i + j) % 2 == 0;
        case 1:
            return i % 2 == 0;
        case 2:
            return j % 3 == 0;
        case 3:
            return (i + j) % 3 == 0;
        case 4:
            return (i / 2 + j / 3) % 2 == 0;
        case 5:
            return (i * j) % 2 + (i * j) % 3 == 0;
        case 6:
            return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        default:
            return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

}  // namespace

std::vector<std::vector<std::pair<int, int>>> qrCodewordModules(int versionNumber) {
    const std::vector<std::pair<int, int>> modules = dataModules(versionNumber);
    const int total = versionFor(versionNumber).getTotalCodewords();
    std::vector<std::vector<std::pair<int, int>>> codewords(static_cast<size_t>(total));
    // Modules left over after the last whole codeword are dropped: version 2 has 359 data modules,
    // and its 44 codewords take 352 of them.
    for (int c = 0; c < total; ++c) {
        for (int b = 0; b < 8; ++b) {
            codewords[static_cast<size_t>(c)].push_back(modules[static_cast<size_t>(c) * 8 + b]);
        }
    }
    return codewords;
}

BlockShape qrBlockShape(int versionNumber, char level) {
    qrcode::ECBlocks& blocks = versionFor(versionNumber).getECBlocksForLevel(levelFor(level));
    BlockShape shape;
    shape.ecPerBlock = blocks.getECCodewords();
    // Relies on the first run of blocks being the one with the fewest data codewords. Version 5 at
    // level Q has two blocks of 15 and two of 16, giving shortestData 15 and totalData 62.
    shape.shortestData = blocks.getECBlocks().front()->getDataCodewords();
    for (const qrcode::ECB* run : blocks.getECBlocks()) {
        shape.blocks += run->getCount();
        shape.totalData += run->getCount() * run->getDataCodewords();
    }
    return shape;
}

std::vector<int> codewordsOfEveryBlock(int versionNumber, char level, int dataPerBlock, int ecPerBlock) {
    const BlockShape shape = qrBlockShape(versionNumber, level);
    // Past the shortest block's length only the longer blocks go on, so a round would no longer
    // hit every block once.
    if (dataPerBlock > shape.shortestData || ecPerBlock > shape.ecPerBlock) {
        throw std::invalid_argument("more codewords than a block holds");
    }
    // The first blocks x shortestData data codewords and all check codewords
    // are interleaved one per block in turn.
    std::vector<int> indices;
    // For version 5 at level Q, two data codewords and one check codeword per block give indices 0
    // to 7 and 62 to 65 for its four blocks.
    for (int i = 0; i < dataPerBlock * shape.blocks; ++i) {
        indices.push_back(i);
    }
    for (int i = 0; i < ecPerBlock * shape.blocks; ++i) {
        indices.push_back(shape.totalData + i);
    }
    return indices;
}

// Flipping all eight modules changes the codeword whatever the mask. An index listed twice
// restores it, and one past the last codeword makes at() throw std::out_of_range.
void invertCodewords(ModuleMatrix& symbol, int versionNumber, const std::vector<int>& codewords) {
    const auto layout = qrCodewordModules(versionNumber);
    for (int c : codewords) {
        for (const auto& [x, y] : layout.at(static_cast<size_t>(c))) {
            symbol.setDark(x, y, !symbol.dark(x, y));
        }
    }
}

Ref<BitMatrix> toBitMatrix(const ModuleMatrix& symbol, int margin, int scale) {
    ErrorHandler err;
    // A 21-module symbol with margin 4 and scale 2 gives (21 + 8) x 2 = 58 entries a side, and
    // module (0, 0) covers entries 8 and 9 in both directions.
    const int side = (symbol.size + 2 * margin) * scale;
    Ref<BitMatrix> bits(new BitMatrix(side, side, err));
    for (int y = 0; y < symbol.size; ++y) {
        for (int x = 0; x < symbol.size; ++x) {
            if (!symbol.dark(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    bits->set((x + margin) * scale + dx, (y + margin) * scale + dy);
                }
            }
        }
    }
    return bits;
}

// `mask` must be 0 to 7, since it also fills the low three bits of the format data.
ModuleMatrix versionZeroSymbol(const std::string& payload, char level, int mask) {
    const BlockShape shape = qrBlockShape(0, level);
    const int dataCapacity = shape.totalData;
    // The two extra bytes are the 4-bit mode, the 8-bit count and the 4-bit terminator.
    if (static_cast<int>(payload.size()) + 2 > dataCapacity) {
        throw std::invalid_argument("payload too long for version 0");
    }

    // One byte segment (count width 8 below version 10), terminator, padding.
    std::vector<int> bits;
    auto put = [&bits](int value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    };
    put(0x4, 4);
    put(static_cast<int>(payload.size()), 8);
    for (unsigned char c : payload) put(c, 8);
    // The length check leaves room for all four zeros, and 4 + 8 + 8n + 4 bits end on a byte
    // boundary. The payload "A" becomes 0x40, 0x14, 0x10.
    for (int i = 0; i < 4 && static_cast<int>(bits.size()) < dataCapacity * 8; ++i) bits.push_back(0);
    while (bits.size() % 8 != 0) bits.push_back(0);
    std::vector<int> data;
    for (size_t i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (int b = 0; b < 8; ++b) byte = (byte << 1) | bits[i + static_cast<size_t>(b)];
        data.push_back(byte);
    }
    for (int pad = 0; static_cast<int>(data.size()) < dataCapacity; ++pad) data.push_back(pad % 2 == 0 ? 0xEC : 0x11);

    const ReferenceReedSolomon rs = referenceCode(kQrField);
    // The data are encoded as a single block, so the codewords are laid down without interleaving.
    const std::vector<int> codewords = rs.encode(data, shape.ecPerBlock);

    ErrorHandler err;
    qrcode::Version& version = versionFor(0);
    // This image supplies the colours of the fixed modules, whereas dataModules() uses
    // buildFunctionPattern() only to learn which modules are taken.
    Ref<BitMatrix> fixed = version.buildFunctionPatternImage(err);
    const int d = fixed->getHeight();
    ModuleMatrix symbol;
    symbol.size = d;
    symbol.modules.assign(static_cast<size_t>(d) * d, 0);
    for (int y = 0; y < d; ++y) {
        for (int x = 0; x < d; ++x) {
            symbol.setDark(x, y, fixed->get(x, y));
        }
    }

    const std::vector<std::pair<int, int>> modules = dataModules(0);
    for (size_t m = 0; m < modules.size(); ++m) {
        const auto [x, y] = modules[m];
        bool dark = false;
        // Bit m = 10 is codeword 1 shifted right by 5, its third bit from the top. Modules past
        // the last codeword start light but are still masked.
        if (m < codewords.size() * 8) {
            dark = ((codewords[m / 8] >> (7 - m % 8)) & 1) != 0;
        }
        if (masked(mask, y, x)) dark = !dark;
        symbol.setDark(x, y, dark);
    }

    // The level's bits go above the three mask bits: level L, 01 in the standard, with mask 3
    // gives 8 + 3 = 11.
    const int formatData = (levelFor(level).bits() << 3) | mask;
    const int format = qrcode::FormatInformation::FORMAT_INFO_DECODE_LOOKUP[formatData][0];
    // The first copy runs along row 8 and then up column 8, passing over (6, 8) and (8, 6), which
    // belong to the timing patterns.
    const std::pair<int, int> first[15] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                           {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
    for (int i = 0; i < 15; ++i) {
        const bool dark = ((format >> (14 - i)) & 1) != 0;
        symbol.setDark(first[i].first, first[i].second, dark);
        // Second copy: column 8 from the bottom up, then row 8 to the right edge.
        if (i < 7) {
            // With d = 19 the column part covers rows 18 down to 12 and the row part columns 11 to
            // 18, so (8, 11) is not written here.
            symbol.setDark(8, d - 1 - i, dark);
        } else {
            symbol.setDark(d - 8 + (i - 7), 8, dark);
        }
    }
    return symbol;
}

}  // namespace testing
}  // namespace bcode
