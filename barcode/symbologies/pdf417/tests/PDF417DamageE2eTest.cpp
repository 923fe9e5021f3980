// Symbols drawn here from zint's module dump, with some data codewords
// replaced by copies of other data codewords of the same row: each copy is
// one wrong codeword of the right cluster, while the row indicators and the
// symbol bounds stay as they were. Up to half the check codewords must be
// corrected; far beyond, the reader must only come back without a crash.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/symbologies/pdf417/PDF417Reader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace pdf417 {
namespace {

using testing::GreyRaster;

constexpr int kSymbolModules = 17;
constexpr int kStartModules = 17;

// One row of modules per symbol row, 1 = bar.
using Rows = std::vector<std::vector<int>>;

Rows zintDump(const std::string& payload, int secure, int cols) {
    const testing::TempDir scratch("bcode-pdf417-dump-");
    const std::string path = scratch.file("payload");
    testing::writeFileBytes(path, payload);
    const auto run = testing::runTool({"zint", "--barcode=55", "--dump", "--input=" + path,
                                       "--secure=" + std::to_string(secure), "--cols=" + std::to_string(cols)});
    EXPECT_EQ(run.status, 0) << run.err;
    // A row holds the start pattern, cols + 2 symbols and the 18-module stop pattern.
    const int modules = kStartModules + kSymbolModules * (cols + 2) + 18;
    Rows rows;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream hex(line);
        std::vector<int> row;
        std::string byte;
        // Groups of two hex digits; the last group of a row may be one digit.
        while (hex >> byte) {
            const int value = std::stoi(byte, nullptr, 16);
            for (int bit = 4 * static_cast<int>(byte.size()) - 1; bit >= 0; --bit) {
                row.push_back((value >> bit) & 1);
            }
        }
        if (row.empty()) {
            continue;
        }
        EXPECT_GE(static_cast<int>(row.size()), modules);
        row.resize(static_cast<size_t>(modules));
        rows.push_back(row);
    }
    return rows;
}

// Rows three modules high, a two-module quiet zone, `scale` pixels a module.
GreyRaster render(const Rows& rows, int scale) {
    const int quiet = 2;
    const int rowHeight = 3;
    GreyRaster image;
    image.width = (static_cast<int>(rows[0].size()) + 2 * quiet) * scale;
    image.height = (static_cast<int>(rows.size()) * rowHeight + 2 * quiet) * scale;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t m = 0; m < rows[r].size(); ++m) {
            if (rows[r][m] == 0) {
                continue;
            }
            for (int dy = 0; dy < rowHeight * scale; ++dy) {
                const int y = (quiet + static_cast<int>(r) * rowHeight) * scale + dy;
                for (int dx = 0; dx < scale; ++dx) {
                    const int x = (quiet + static_cast<int>(m)) * scale + dx;
                    image.pixels[static_cast<size_t>(y) * image.width + x] = 0;
                }
            }
        }
    }
    return image;
}

std::vector<int> symbolAt(const std::vector<int>& row, int column) {
    const auto first = row.begin() + kStartModules + kSymbolModules * column;
    return std::vector<int>(first, first + kSymbolModules);
}

// Overwrites `copies` distinct data codewords (columns 1..cols, row
// indicators left alone), each with another data codeword of its row that
// differs from it. Returns how many were made.
int copyCodewords(Rows& rows, int cols, int copies, unsigned seed) {
    std::mt19937 random(seed);
    std::set<std::pair<int, int>> changed;
    const Rows original = rows;
    int made = 0;
    for (int tries = 0; made < copies && tries < 100000; ++tries) {
        const int r = static_cast<int>(random() % rows.size());
        const int target = 1 + static_cast<int>(random() % cols);
        const int source = 1 + static_cast<int>(random() % cols);
        if (changed.count({r, target}) != 0) {
            continue;
        }
        const std::vector<int> replacement = symbolAt(original[r], source);
        if (replacement == symbolAt(original[r], target)) {
            continue;
        }
        std::copy(replacement.begin(), replacement.end(),
                  rows[r].begin() + kStartModules + kSymbolModules * target);
        changed.insert({r, target});
        ++made;
    }
    return made;
}

Ref<Result> readWithFirstBinarizer(const GreyRaster& image) {
    PDF417Reader reader;
    return reader.decode(testing::binarizedBitmap(image, 0), ReaderHints(), nullptr);
}

std::string payloadText(int length, unsigned seed) {
    std::mt19937 random(seed);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.,;:!?";
    std::string text;
    for (int i = 0; i < length; ++i) {
        text.push_back(alphabet[random() % alphabet.size()]);
    }
    return text;
}

TEST(PDF417DamageE2e, HalfTheCheckCodewordsAreCorrected) {
    struct Case {
        int secure;
        int cols;
        int length;
    };
    const Case cases[] = {{0, 3, 20}, {1, 4, 30}, {2, 5, 60}, {3, 6, 80}, {4, 8, 120}, {5, 10, 200}, {6, 12, 300},
                          {7, 15, 300}, {8, 20, 300}};
    for (const Case& c : cases) {
        const int k = 2 << c.secure;
        SCOPED_TRACE("secure " + std::to_string(c.secure));
        const std::string payload = payloadText(c.length, 100 + c.secure);
        const Rows clean = zintDump(payload, c.secure, c.cols);
        ASSERT_FALSE(clean.empty());
        for (unsigned seed = 1; seed <= 3; ++seed) {
            Rows damaged = clean;
            ASSERT_EQ(copyCodewords(damaged, c.cols, k / 2, seed), k / 2);
            Ref<Result> result = readWithFirstBinarizer(render(damaged, 3));
            ASSERT_TRUE(result) << "seed " << seed;
            EXPECT_EQ(result->getText()->getText(), payload) << "seed " << seed;
        }
    }
}

TEST(PDF417DamageE2e, FarBeyondCapacityComesBackWithoutCrashing) {
    const std::string payload = payloadText(150, 7);
    for (int secure : {0, 2, 4}) {
        const int cols = 6;
        const Rows clean = zintDump(payload, secure, cols);
        ASSERT_FALSE(clean.empty());
        const int k = 2 << secure;
        for (int copies : {k + 1, 2 * k, 4 * k}) {
            Rows damaged = clean;
            copyCodewords(damaged, cols, copies, static_cast<unsigned>(copies));
            // A wrong text is possible in principle; what counts is that the
            // call returns.
            (void)readWithFirstBinarizer(render(damaged, 2));
        }
    }
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode
