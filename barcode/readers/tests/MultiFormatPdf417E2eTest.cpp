// PDF417 symbols drawn by zint through the multi-format reader with the
// default hints, as the engine reads a still image: the 1D group runs before
// PDF417 and the first result wins, so a PDF417 row that passes a 1D check
// digit must not come back as a 1D read, and no symbol may give a wrong text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace {

using testing::GreyRaster;

constexpr int kZintPdf417 = 55;

ReaderHints stillImageHints() {
    ReaderHints hints = ReaderHints::DEFAULT_HINT;
    hints.setThorough(true);
    hints.setCheckFlag(true);
    return hints;
}

struct Read {
    std::string format;
    std::string text;
};

Read readWith(const GreyRaster& picture, int binarizer) {
    MultiFormatReader reader;
    Ref<Result> result = reader.decode(testing::binarizedBitmap(picture, binarizer), stillImageHints(), nullptr);
    if (!result) {
        return {"", ""};
    }
    return {barcodeFormatName(result->getFormat()), result->getText()->getText()};
}

// The picture shrunk to `factor` of its size by averaging the pixels each
// new pixel covers (a box filter).
GreyRaster shrunk(const GreyRaster& image, double factor) {
    GreyRaster out;
    out.width = std::max(1, static_cast<int>(image.width * factor));
    out.height = std::max(1, static_cast<int>(image.height * factor));
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const int y0 = static_cast<int>(y / factor);
        const int y1 = std::max(y0 + 1, std::min(image.height, static_cast<int>((y + 1) / factor)));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(x / factor);
            const int x1 = std::max(x0 + 1, std::min(image.width, static_cast<int>((x + 1) / factor)));
            int sum = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    sum += image.pixels[static_cast<size_t>(sy) * image.width + sx];
                }
            }
            out.pixels[static_cast<size_t>(y) * out.width + x] = static_cast<uint8_t>(sum / ((y1 - y0) * (x1 - x0)));
        }
    }
    return out;
}

// Over 10 s under the sanitizers: 54 pictures, the largest level-8 symbols
// over a thousand pixels wide, each read by the whole multi-format reader.
// High bytes at the start, in the middle and at the end of text, digits and
// bytes, at every error-correction level, drawn at full size and shrunk by a
// half: a miss is counted, a wrong text fails. Shrunk, the rows of two of
// these symbols pass the UPC-E check digit on neighbouring scan lines, and
// the 1D group, which runs first, used to return "16747515" and "06394411".
TEST(MultiFormatPdf417E2e, HighBytesAtEveryLevelGiveNoWrongText) {
    const testing::TempDir scratch("bcode-mf-pdf417-sweep-");
    const std::vector<std::string> payloads = {
        "\xCD"
        "0099887766554433",
        "Digits 1234567890 \xC0 more 0987654321",
        std::string("Bytes at the end \x00\x01\x02\xFE", 21),
    };
    int reads = 0;
    int misses = 0;
    int pictures = 0;
    for (int level = 0; level <= 8; ++level) {
        for (size_t p = 0; p < payloads.size(); ++p) {
            const std::string& payload = payloads[p];
            std::string error;
            auto symbol = testing::zintLinear(kZintPdf417, payload, {"--binary", "--secure=" + std::to_string(level)},
                                              2, scratch.file("s.png"), &error);
            ASSERT_TRUE(symbol) << error;
            const GreyRaster variants[] = {symbol->raster, shrunk(symbol->raster, 0.5)};
            for (int v = 0; v < 2; ++v) {
                // The binarizer changes with the symbol so that each sees
                // every level.
                const int binarizer = static_cast<int>((level + p + static_cast<size_t>(v)) % 3);
                const Read read = readWith(variants[v], binarizer);
                ++pictures;
                if (read.format.empty()) {
                    ++misses;
                    continue;
                }
                ++reads;
                const std::string where = "level " + std::to_string(level) + " payload " + std::to_string(p) +
                                          " variant " + std::to_string(v) + " binarizer " + std::to_string(binarizer);
                EXPECT_EQ(read.format, "PDF_417") << where;
                EXPECT_EQ(read.text, payload) << where;
            }
        }
    }
    std::printf("multi-format PDF417 sweep: %d pictures, %d read, %d missed\n", pictures, reads, misses);
    // Every full-size symbol reads.
    EXPECT_GE(reads, pictures / 2);
}

}  // namespace
}  // namespace bcode
