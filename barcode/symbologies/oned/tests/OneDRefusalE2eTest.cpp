// What the readers must refuse, shown on zint symbols cut or altered just past
// the point where they are still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace oned {
namespace testing {
namespace {

using bcode::testing::GreyRaster;

namespace zint = bcode::testing::zint;

class OneDRefusal : public ::testing::Test {
protected:
    GreyRaster zint(int type, const std::string& payload, int scale = 2,
                    const std::vector<std::string>& options = {}) {
        std::string error;
        const auto symbol =
            bcode::testing::zintLinear(type, payload, options, scale, scratch.file("symbol.png"), &error);
        EXPECT_TRUE(symbol.has_value()) << error;
        return symbol ? symbol->raster : GreyRaster{};
    }

    // zint's module dump of a one-row symbol, one entry per module, without
    // quiet zones. Every symbol here ends with a bar, so trailing light
    // modules are padding of the dump's last hex digit.
    std::vector<int> zintModules(int type, const std::string& payload) {
        const std::string input = scratch.file("dump.txt");
        bcode::testing::writeFileBytes(input, payload);
        const auto run = bcode::testing::runTool({"zint", "--barcode=" + std::to_string(type), "--dump",
                                                  "--input=" + input});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<int> modules;
        for (char c : run.out) {
            if (c == '\n') {
                break;
            }
            const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (value < 0) {
                continue;
            }
            for (int bit = 3; bit >= 0; --bit) {
                modules.push_back((value >> bit) & 1);
            }
        }
        while (!modules.empty() && modules.back() == 0) {
            modules.pop_back();
        }
        return modules;
    }

    std::string read(ReaderKind kind, const GreyRaster& raster) {
        OwnedReader reader = makeReader(kind);
        return resultText(reader.decode(hybridBitmap(raster)));
    }

    // Columns [left, left + width) of the picture.
    static GreyRaster crop(const GreyRaster& raster, int left, int width) {
        GreyRaster out;
        out.width = width;
        out.height = raster.height;
        out.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(raster.height));
        for (int y = 0; y < raster.height; ++y) {
            for (int x = left; x < left + width; ++x) {
                out.pixels.push_back(raster.at(x, y));
            }
        }
        return out;
    }

    // Rows [top, top + count) of the picture.
    static GreyRaster rows(const GreyRaster& raster, int top, int count) {
        GreyRaster out;
        out.width = raster.width;
        out.height = count;
        out.pixels.assign(raster.pixels.begin() + static_cast<ptrdiff_t>(top) * raster.width,
                          raster.pixels.begin() + static_cast<ptrdiff_t>(top + count) * raster.width);
        return out;
    }

    static int firstDark(const GreyRaster& raster, int y, int from = 0) {
        for (int x = from; x < raster.width; ++x) {
            if (raster.at(x, y) < 128) {
                return x;
            }
        }
        return -1;
    }

    // Length of the run of same-coloured pixels starting at x in row y.
    static int runLength(const GreyRaster& raster, int y, int x) {
        const bool dark = raster.at(x, y) < 128;
        int end = x;
        while (end < raster.width && (raster.at(end, y) < 128) == dark) {
            ++end;
        }
        return end - x;
    }

    static int lastDark(const GreyRaster& raster, int y) {
        for (int x = raster.width - 1; x >= 0; --x) {
            if (raster.at(x, y) < 128) {
                return x;
            }
        }
        return -1;
    }

    bcode::testing::TempDir scratch{"oned-refusal-"};
};

TEST_F(OneDRefusal, ShortSymbolsGiveNothing) {
    // Four interleaved 2 of 5 digits are too few; six are read.
    EXPECT_EQ(read(ReaderKind::Code25, zint(zint::kItf, "1234")), "");
    EXPECT_EQ(read(ReaderKind::Code25, zint(zint::kItf, "123456")), "123456");
    // Codabar needs two data characters.
    EXPECT_EQ(read(ReaderKind::Codabar, zint(zint::kCodabar, "A4B")), "");
    EXPECT_EQ(read(ReaderKind::Codabar, zint(zint::kCodabar, "A45B")), "45");
}

TEST_F(OneDRefusal, UpcaReaderTakesOnlyLeadingZero) {
    EXPECT_EQ(read(ReaderKind::UpcA, zint(zint::kEan, "590123412345")), "");
    EXPECT_EQ(read(ReaderKind::UpcA, zint(zint::kEan, "012345678901")), "123456789012");
}

TEST_F(OneDRefusal, Code93WithWrongKGivesNothing) {
    std::vector<int> modules = zintModules(zint::kCode93, "ABCDEF");
    // Start, six data characters, C, K, stop: nine modules each, and the
    // termination bar.
    ASSERT_EQ(modules.size(), static_cast<size_t>(9 * (6 + 4) + 1));
    const GreyRaster good = moduleRowRaster(modules, 2, 12, 60);
    ASSERT_EQ(read(ReaderKind::Code93, good), "ABCDEF");

    // K replaced by the pattern of the first data character, "A"; C stays right.
    const size_t k = 9 * (1 + 6 + 1);
    const std::vector<int> a(modules.begin() + 9, modules.begin() + 18);
    const std::vector<int> oldK(modules.begin() + static_cast<ptrdiff_t>(k),
                                modules.begin() + static_cast<ptrdiff_t>(k + 9));
    ASSERT_NE(a, oldK);
    std::copy(a.begin(), a.end(), modules.begin() + static_cast<ptrdiff_t>(k));
    const GreyRaster bad = moduleRowRaster(modules, 2, 12, 60);
    EXPECT_EQ(read(ReaderKind::Code93, bad), "");
    // The reference refuses it as well.
    const std::string file = scratch.file("wrong_k.pgm");
    bcode::testing::writePgm(file, bad);
    EXPECT_TRUE(bcode::testing::zbarRead(file).empty());
}

TEST_F(OneDRefusal, Ean13StartGuardNeedsItsOwnWidthOfWhiteBeforeIt) {
    const GreyRaster full = zint(zint::kEan, "590123412345");
    const int y = full.height / 2;
    const int guard = firstDark(full, y);
    const int module = runLength(full, y, guard);
    const int guardWidth = 3 * module;
    ASSERT_GT(guard, guardWidth);
    // White of the guard's own width before it is enough; a little less is not.
    EXPECT_EQ(read(ReaderKind::UpcEanGroup, crop(full, guard - guardWidth, full.width - (guard - guardWidth))),
              "5901234123457");
    const int tight = guard - guardWidth + 2;
    EXPECT_EQ(read(ReaderKind::UpcEanGroup, crop(full, tight, full.width - tight)), "");
    EXPECT_EQ(read(ReaderKind::Ean13, crop(full, tight, full.width - tight)), "");
}

TEST_F(OneDRefusal, Code128NeedsWhiteBeforeTheRightEdge) {
    const GreyRaster full = zint(zint::kCode128, "Quiet1");
    const int y = full.height / 2;
    const int last = lastDark(full, y);
    // The stop character's final bar is two modules wide.
    int barStart = last;
    while (barStart > 0 && full.at(barStart - 1, y) < 128) {
        --barStart;
    }
    const int module = (last + 1 - barStart) / 2;
    // The white after the stop must cover half of the stop character (13
    // modules with its final bar) and end inside the row.
    const int half = 13 * module / 2;
    EXPECT_EQ(read(ReaderKind::Code128, crop(full, 0, last + 1 + half + 1)), "Quiet1");
    EXPECT_EQ(read(ReaderKind::Code128, crop(full, 0, last + 1 + half)), "");
    EXPECT_EQ(read(ReaderKind::Code128, crop(full, 0, last + 1 + 3)), "");
}

TEST_F(OneDRefusal, ShortTextsNeedASecondRead) {
    // Code 128 is not read backwards, so one image row gives one read only.
    const GreyRaster thirteen = zint(zint::kCode128, "ABCDEFGHIJKLM");
    const int middle = thirteen.height / 2;
    EXPECT_EQ(read(ReaderKind::Code128, rows(thirteen, middle, 1)), "");
    EXPECT_EQ(read(ReaderKind::Code128, rows(thirteen, middle, 2)), "ABCDEFGHIJKLM");
    const GreyRaster fourteen = zint(zint::kCode128, "ABCDEFGHIJKLMN");
    EXPECT_EQ(read(ReaderKind::Code128, rows(fourteen, fourteen.height / 2, 1)), "ABCDEFGHIJKLMN");
}

TEST_F(OneDRefusal, CodabarPointsCountFromTheRowsFirstPixel) {
    GreyRaster raster = zint(zint::kCodabar, "A40156B");
    // A dark band at the left edge: the row then starts with a black run.
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < 5; ++x) {
            raster.pixels[static_cast<size_t>(y) * raster.width + x] = 0;
        }
    }
    OwnedReader reader = makeReader(ReaderKind::Codabar);
    Ref<Result> result = reader.decode(hybridBitmap(raster));
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(resultText(result), "40156");
    const int y = static_cast<int>(result->getResultPoints()[0]->getY());
    // The first bar of the start character, past the band and the quiet zone.
    int symbolStart = 5;
    while (symbolStart < raster.width && raster.at(symbolStart, y) < 128) {
        ++symbolStart;
    }
    symbolStart = firstDark(raster, y, symbolStart);
    EXPECT_EQ(result->getResultPoints()[0]->getX(), static_cast<float>(symbolStart));
    EXPECT_EQ(result->getResultPoints()[1]->getX(), static_cast<float>(lastDark(raster, y) + 1));
}

}  // namespace
}  // namespace testing
}  // namespace oned
}  // namespace bcode
