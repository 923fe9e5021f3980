/*
 * Holds the QR version data and finds a version by its number, by the matrix dimension or by the
 * version bits read from a symbol. At startup, buildVersions turns the constant rows into Version
 * objects and buildVersionZero adds the separate 19-module version 0; lookups need both to have
 * run. A Version can also draw three matrices of its own size: the modules that hold no codeword
 * data, the modules whose colour is fixed, and those colours themselves. When a drawing step
 * fails, the result is an empty Ref and err holds the reason.
 */
#include "barcode/symbologies/qrcode/decoder/Version.h"

#include <climits>

#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"

namespace bcode {
namespace qrcode {

namespace {

const char* const kVersionRange = "versionNumber must be between 1 and 40";

// One level of the block table: check codewords per block, then up to two
// runs of (block count, data codewords per block); a count of 0 is no run.
struct LevelRow {
    int ecCodewords;
    // Version 5 at level Q is {18, 2, 15, 2, 16}: two blocks of 15 and two of 16 data codewords,
    // each with 18 check codewords, so 2 * 33 + 2 * 34 = 134 codewords.
    int count1;
    int data1;
    int count2;
    int data2;
};

// Alignment-pattern centres, ascending, padded with 0 (no centre is 0).
struct VersionRow {
    int centers[7];
    // The order must stay that of ErrorCorrectionLevel::ordinal(), which is the index into a
    // version's block tables.
    LevelRow levels[4];  // L, M, Q, H
};

// Error-correction characteristics and alignment-pattern positions of the QR
// standard, versions 1 to 40.
const VersionRow kVersionTable[] = {
    {{}, {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}}},
    {{6, 18}, {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}}},
    {{6, 22}, {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}}},
    {{6, 26}, {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}}},
    {{6, 30}, {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}}},
    {{6, 34}, {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}}},
    {{6, 22, 38}, {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}}},
    {{6, 24, 42}, {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}}},
    {{6, 26, 46}, {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}}},
    {{6, 28, 50}, {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}}},
    {{6, 30, 54}, {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}}},
    {{6, 32, 58}, {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}}},
    {{6, 34, 62}, {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}}},
    {{6, 26, 46, 66}, {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}}},
    {{6, 26, 48, 70}, {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}}},
    {{6, 26, 50, 74}, {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}}},
    {{6, 30, 54, 78}, {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}}},
    {{6, 30, 56, 82}, {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}}},
    {{6, 30, 58, 86}, {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}}},
    {{6, 34, 62, 90}, {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}}},
    {{6, 28, 50, 72, 94}, {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}}},
    {{6, 26, 50, 74, 98}, {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}}},
    {{6, 30, 54, 78, 102}, {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}}},
    {{6, 28, 54, 80, 106}, {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}}},
    {{6, 32, 58, 84, 110}, {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}}},
    {{6, 30, 58, 86, 114}, {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}}},
    {{6, 34, 62, 90, 118}, {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}}},
    {{6, 26, 50, 74, 98, 122}, {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}}},
    {{6, 30, 54, 78, 102, 126}, {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}}},
    {{6, 26, 52, 78, 104, 130}, {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}}},
    {{6, 30, 56, 82, 108, 134}, {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}}},
    {{6, 34, 60, 86, 112, 138}, {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}}},
    {{6, 30, 58, 86, 114, 142}, {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}}},
    {{6, 34, 62, 90, 118, 146}, {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}}},
    {{6, 30, 54, 78, 102, 126, 150}, {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}}},
    {{6, 24, 50, 76, 102, 128, 154}, {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}}},
    {{6, 28, 54, 80, 106, 132, 158}, {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}}},
    {{6, 32, 58, 84, 110, 136, 162}, {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}}},
    {{6, 26, 54, 82, 110, 138, 166}, {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}}},
    {{6, 30, 58, 86, 114, 142, 170}, {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}}},
};

std::vector<int>* makeCenters(const VersionRow& row) {
    auto* centers = new std::vector<int>();
    // Dropping the padding leaves version 1 with an empty list, so no alignment pattern is drawn
    // for it. The new vector belongs to the Version it is passed to.
    for (int center : row.centers) {
        if (center != 0) {
            centers->push_back(center);
        }
    }
    return centers;
}

ECBlocks* makeBlocks(const LevelRow& row) {
    // A second run with a count of 0 must not become an ECB, since users of the block list would
    // meet a run without blocks.
    if (row.count2 == 0) {
        return new ECBlocks(row.ecCodewords, new ECB(row.count1, row.data1));
    }
    return new ECBlocks(row.ecCodewords, new ECB(row.count1, row.data1), new ECB(row.count2, row.data2));
}

// Marks each alignment pattern's 5 x 5 square, skipping the three corners of
// the centre grid that lie on the finder patterns.
template <typename Mark>
void forEachAlignmentPattern(const std::vector<int>& centers, Mark mark) {
    // With no centres the loops never run, so max - 1 is not evaluated at 0, where it would wrap
    // around. Centres {6, 18} give four grid points, of which only (18, 18) is left; three centres
    // leave 9 - 3 = 6 patterns.
    const size_t max = centers.size();
    for (size_t x = 0; x < max; x++) {
        for (size_t y = 0; y < max; y++) {
            if ((x == 0 && y == 0) || (x == 0 && y == max - 1) || (x == max - 1 && y == 0)) {
                continue;
            }
            // The callback gets the column first, then the row, and stops the walk by returning
            // false.
            if (!mark(centers[y], centers[x])) {
                return;
            }
        }
    }
}

// An all-light matrix of the version's size; empty with the failure in err.
Ref<BitMatrix> blankSymbol(const Version& version, ErrorHandler& err) {
    // The dimension is checked before the matrix is built, because a bad version number yields -1.
    const int dimension = version.getDimensionForVersion(err);
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    Ref<BitMatrix> bitMatrix(new BitMatrix(dimension, err));
    return err.failed() ? Ref<BitMatrix>() : bitMatrix;
}

}  // namespace

// Entry i belongs to version i + 7, as symbols below version 7 carry no version information. The
// bits above the low 12 repeat the number: 0x07C94 >> 12 is 7 and 0x28C69 >> 12 is 40.
const int Version::VERSION_DECODE_INFO[] = {
    0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847, 0x0E60D, 0x0F928, 0x10B78, 0x1145D, 0x12A17,
    0x13532, 0x149A6, 0x15683, 0x168C9, 0x177EC, 0x18EC4, 0x191E1, 0x1AFAB, 0x1B08E, 0x1CC1A, 0x1D33F, 0x1ED75,
    0x1F250, 0x209D5, 0x216F0, 0x228BA, 0x2379F, 0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69};
const int Version::N_VERSION_DECODE_INFOS = 34;

// Takes ownership of the centre list and the four block structures. The structures must come in
// the order L, M, Q, H.
Version::Version(int versionNumber, std::vector<int>* alignmentPatternCenters, ECBlocks* ecBlocks1,
                 ECBlocks* ecBlocks2, ECBlocks* ecBlocks3, ECBlocks* ecBlocks4)
    : versionNumber(versionNumber),
      alignmentPatternCenters(alignmentPatternCenters),
      ecBlocks{ecBlocks1, ecBlocks2, ecBlocks3, ecBlocks4},
      totalCodewords(0) {
    // One level is enough for the total, because the levels only divide the same codewords
    // differently. Version 1 has 19 + 7 = 26 at L and 16 + 10 = 26 at M.
    const int ecCodewords = ecBlocks1->getECCodewords();
    for (const ECB* block : ecBlocks1->getECBlocks()) {
        totalCodewords += block->getCount() * (block->getDataCodewords() + ecCodewords);
    }
}

Version::~Version() {
    delete alignmentPatternCenters;
    for (ECBlocks* blocks : ecBlocks) {
        delete blocks;
    }
}

std::vector<int>* Version::intArray(std::initializer_list<int> values) {
    return new std::vector<int>(values);
}

int Version::getDimensionForVersion(ErrorHandler& err) const {
    // Version 0 needs its own case: the formula below would give 17 instead of 19.
    if (versionNumber == 0) {
        return 19;
    }
    // N_VERSIONS is the number of rows that buildVersions stored, so the limit follows the table.
    if (versionNumber < 1 || versionNumber > N_VERSIONS) {
        err = ReaderErrorHandler(kVersionRange);
        return -1;
    }
    // Each version adds four modules per side: version 1 has 21, version 7 has 45 and version 40
    // has 177.
    return 17 + 4 * versionNumber;
}

Version* Version::getVersionForNumber(int versionNumber, ErrorHandler& err) {
    if (versionNumber == 0) {
        return VERSION_ZERO.get();
    }
    if (versionNumber < 1 || versionNumber > N_VERSIONS) {
        err = ReaderErrorHandler(kVersionRange);
        return nullptr;
    }
    // The list starts at version 1, hence the - 1. The table keeps its reference to the object, so
    // callers must not delete the returned pointer.
    return VERSIONS[static_cast<size_t>(versionNumber - 1)].get();
}

Version* Version::getProvisionalVersionForDimension(int dimension, ErrorHandler& err) {
    // This test has to come first, since 19 % 4 is 3 and the next check would reject it.
    if (dimension == 19) {
        return VERSION_ZERO.get();
    }
    if (dimension % 4 != 1) {
        err = FormatErrorHandler("dimension % 4 != 1");
        return nullptr;
    }
    // Inverts the dimension formula: 45 gives 28 >> 2 = 7. A dimension of 181 gives 41, which the
    // number lookup refuses.
    Version* version = getVersionForNumber((dimension - 17) >> 2, err);
    if (err.failed()) {
        // Replaces the lookup's reader error, so that a refused dimension is reported as a format
        // error like the one above.
        err = FormatErrorHandler("err format");
        return nullptr;
    }
    return version;
}

Version* Version::decodeVersionInformation(int versionBits) {
    int bestDifference = INT_MAX;
    int bestVersion = 0;
    // Failures stay in this local handler; the caller learns of them only through a null result.
    ErrorHandler err;
    for (int i = 0; i < N_VERSION_DECODE_INFOS; i++) {
        const int targetVersion = VERSION_DECODE_INFO[i];
        // An exact codeword settles the version without looking at the remaining rows.
        if (targetVersion == versionBits) {
            Version* version = getVersionForNumber(i + 7, err);
            return err.failed() ? nullptr : version;
        }
        const int bitsDifference = FormatInformation::numBitsDiffering(versionBits, targetVersion);
        // Keeps the nearest codeword so far. Bits 0x07C95 differ from 0x07C94 in one place, so
        // they still lead to version 7.
        if (bitsDifference < bestDifference) {
            bestVersion = i + 7;
            bestDifference = bitsDifference;
        }
    }
    // No two version codewords are closer than 8 bits, so 3 wrong bits still
    // point at one version.
    if (bestDifference <= 3) {
        Version* version = getVersionForNumber(bestVersion, err);
        return err.failed() ? nullptr : version;
    }
    return nullptr;
}

// Set bits mark the modules that hold no codeword data: finders, separators, format and version
// information, alignment patterns and timing lines. Regions are given as left, top, width, height.
Ref<BitMatrix> Version::buildFunctionPattern(ErrorHandler& err) {
    Ref<BitMatrix> bitMatrix = blankSymbol(*this, err);
    if (bitMatrix.empty()) {
        return bitMatrix;
    }
    const int dimension = bitMatrix->getHeight();

    // Finder patterns with their separators and format-information modules.
    bitMatrix->setRegion(0, 0, 9, 9, err);
    // The corners are 8 modules wide for finder and separator, plus a ninth row or column for the
    // format information next to them. The top-left corner has both, hence its 9 x 9.
    bitMatrix->setRegion(dimension - 8, 0, 8, 9, err);
    bitMatrix->setRegion(0, dimension - 8, 9, 8, err);

    // The callback always continues, so a failure in this walk is noticed only at the check near
    // the end.
    forEachAlignmentPattern(*alignmentPatternCenters, [&](int column, int row) {
        bitMatrix->setRegion(column - 2, row - 2, 5, 5, err);
        return true;
    });

    // Timing lines.
    bitMatrix->setRegion(6, 9, 1, dimension - 17, err);
    // The line runs from module 9 up to the far corner's region at dimension - 8, which makes
    // dimension - 17 modules: 9 to 12 in version 1.
    bitMatrix->setRegion(9, 6, dimension - 17, 1, err);

    // From version 7 on, two copies of the version information lie just before the far finders. In
    // version 7 (45 modules) they take columns 34 to 36 at the top right and the same rows at the
    // bottom left.
    if (versionNumber > 6) {
        bitMatrix->setRegion(dimension - 11, 0, 3, 6, err);
        bitMatrix->setRegion(0, dimension - 11, 6, 3, err);
    }
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return bitMatrix;
}

// Selects the modules whose colour buildFunctionPatternImage defines. Format and version
// information are left out because their values vary between symbols or are not drawn there, so
// the two methods must be changed together.
Ref<BitMatrix> Version::buildFunctionPatternMask(ErrorHandler& err) {
    Ref<BitMatrix> bitMatrix = blankSymbol(*this, err);
    if (bitMatrix.empty()) {
        return bitMatrix;
    }
    const int dimension = bitMatrix->getHeight();

    // Only 8 x 8 here, finder and separator, without the extra row and column for format
    // information.
    bitMatrix->setRegion(0, 0, 8, 8, err);
    bitMatrix->setRegion(dimension - 8, 0, 8, 8, err);
    bitMatrix->setRegion(0, dimension - 8, 8, 8, err);
    if (err.failed()) {
        return Ref<BitMatrix>();
    }

    forEachAlignmentPattern(*alignmentPatternCenters, [&](int column, int row) {
        bitMatrix->setRegion(column - 2, row - 2, 5, 5, err);
        return true;
    });

    // Timing starts at module 8, directly after the separator, one earlier than in
    // buildFunctionPattern, so its length is dimension - 16: modules 8 to 12 in version 1.
    bitMatrix->setRegion(6, 8, 1, dimension - 16, err);
    bitMatrix->setRegion(8, 6, dimension - 16, 1, err);
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return bitMatrix;
}

// Draws the ideal colours, a set bit being a dark module. The order matters: timing lines first,
// then the finders and alignment patterns that overwrite parts of them.
Ref<BitMatrix> Version::buildFunctionPatternImage(ErrorHandler& err) {
    Ref<BitMatrix> bitMatrix = blankSymbol(*this, err);
    if (bitMatrix.empty()) {
        return bitMatrix;
    }
    const int dimension = bitMatrix->getHeight();

    // Even positions are dark. The lines run across the whole symbol here, and the finder corners
    // are cleared afterwards.
    for (int i = 0; i < dimension; i += 2) {
        bitMatrix->set(i, 6);
        bitMatrix->set(6, i);
    }

    // Each finder: clear its 8 x 8 corner, then invert the nested 7 x 7,
    // 5 x 5 and 3 x 3 squares: dark ring, light ring, dark centre, with a
    // light separator on the inner sides.
    const int corners[3][2] = {{0, 0}, {dimension - 8, 0}, {0, dimension - 8}};
    // The right and lower finders start one module further in than their 8 x 8 corners, which
    // leaves the separator on the side facing the symbol's middle.
    const int nested[3][2] = {{0, 0}, {dimension - 7, 0}, {0, dimension - 7}};
    for (int f = 0; f < 3; f++) {
        bitMatrix->setRegion(corners[f][0], corners[f][1], 8, 8, err);
        // Setting and then flipping clears the corner whatever the timing lines left there;
        // flipping alone would turn their dark modules light and the others dark.
        bitMatrix->flipRegion(corners[f][0], corners[f][1], 8, 8, err);
        // From the cleared state, the outer ring is flipped once and ends dark, the next ring
        // twice and ends light, and the 3 x 3 centre three times and ends dark.
        bitMatrix->flipRegion(nested[f][0], nested[f][1], 7, 7, err);
        bitMatrix->flipRegion(nested[f][0] + 1, nested[f][1] + 1, 5, 5, err);
        bitMatrix->flipRegion(nested[f][0] + 2, nested[f][1] + 2, 3, 3, err);
    }
    if (err.failed()) {
        return Ref<BitMatrix>();
    }

    bool failed = false;
    forEachAlignmentPattern(*alignmentPatternCenters, [&](int column, int row) {
        // Setting the whole square first gives the flips a known start where it crosses a timing
        // line. The 3 x 3 flip then makes the inside light, and the last flip makes the centre
        // dark again.
        bitMatrix->setRegion(column - 2, row - 2, 5, 5, err);
        bitMatrix->flipRegion(column - 1, row - 1, 3, 3, err);
        bitMatrix->flipRegion(column, row, 1, 1, err);
        failed = err.failed();
        // Returning false on the first failure ends the walk, so no further patterns are drawn
        // into a matrix that will be discarded.
        return !failed;
    });
    if (failed) {
        return Ref<BitMatrix>();
    }
    return bitMatrix;
}

int Version::buildVersions() {
    int number = 1;
    // A row's position is its version number, so rows must not be reordered or left out. VERSIONS
    // must already be constructed when this runs, while the table, made of integer constants, is
    // ready before any startup code.
    for (const VersionRow& row : kVersionTable) {
        VERSIONS.push_back(Ref<Version>(new Version(number, makeCenters(row), makeBlocks(row.levels[0]),
                                                    makeBlocks(row.levels[1]), makeBlocks(row.levels[2]),
                                                    makeBlocks(row.levels[3]))));
        number++;
    }
    // The count becomes N_VERSIONS, the upper limit for the number lookups.
    return static_cast<int>(VERSIONS.size());
}

Ref<Version> Version::buildVersionZero() {
    // Every level has one block of 16 codewords, from 11 + 5 at L to 8 + 8 at H. The empty centre
    // list means no alignment patterns.
    return Ref<Version>(new Version(0, intArray({}), new ECBlocks(5, new ECB(1, 11)), new ECBlocks(6, new ECB(1, 10)),
                                    new ECBlocks(7, new ECB(1, 9)), new ECBlocks(8, new ECB(1, 8))));
}

}  // namespace qrcode
}  // namespace bcode
