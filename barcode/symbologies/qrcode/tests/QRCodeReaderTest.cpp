/*
 * Checks the QR reader from rendered image to result. Symbols come from qrencode, zint or the
 * versionZeroSymbol helper, are drawn as grey pixels, and are read either by a QRCodeReader over a
 * fresh bitmap or through scanQr. The tests compare text, metadata, corner points and the guessed
 * character set with values known from how the symbol was made. Score, dimension and serial state
 * stays in the reader after a decode, so tests that look at it hold their own QRCodeReader and
 * query it afterwards. Static helpers for retry sizes and version buckets are checked without an
 * image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/TextCharset.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/QRCodeReader.h"
#include "barcode/symbologies/qrcode/detector/Detector.h"
#include "barcode/testing/MemoryLuminanceSource.h"
#include "barcode/testing/QrScan.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

using namespace bcode;
using namespace bcode::qrcode;
using namespace bcode::testing;

namespace {

// A failed qrencode run is recorded with ADD_FAILURE, because gtest's ASSERT macros cannot be used
// in a function that returns a value. The caller goes on with an empty matrix, but the test is
// already marked as failed.
ModuleMatrix qrencodeWith(const std::string& payload, const std::vector<std::string>& options) {
    std::string error;
    auto symbol = qrencodeModules(payload, options, &error);
    if (!symbol) ADD_FAILURE() << "qrencode: " << error;
    return symbol ? *symbol : ModuleMatrix();
}

// The bytes of UTF-8 text in another encoding, from an independent converter.
std::string encoded(const std::string& utf8, const std::string& codec) {
    // Both ends use the raw byte streams, so the locale of the machine cannot alter the text. The
    // codec is pasted into the program between single quotes and must be a plain Python codec
    // name.
    const ToolRun run = runTool({"/usr/bin/python3", "-c",
                                 "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('" +
                                     codec + "'))"},
                                utf8);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

Ref<BinaryBitmap> bitmapOf(const GreyRaster& image) {
    Ref<LuminanceSource> source(new MemoryLuminanceSource(image.width, image.height, image.pixels));
    return Ref<BinaryBitmap>(new BinaryBitmap(Ref<Binarizer>(new HybridBinarizer(source))));
}

std::string text(const Ref<Result>& result) { return result ? result->getText()->getText() : std::string("<none>"); }

TEST(QRCodeReader, ResultCarriesTheSymbolsDescriptionAndTheScoreRecord) {
    const std::string payload = "caf\xC3\xA9 \xE2\x82\xAC 42";
    // Version and level are forced by the options, which is what makes the metadata below
    // predictable. The payload is 12 bytes of UTF-8, and 2-Q takes up to 20 in byte mode: 22
    // codewords less 12 bits of header.
    const GreyRaster image = renderModules(qrencodeWith(payload, {"-8", "-v", "2", "-l", "Q"}), 4, 4);
    Ref<QRCodeReader> reader(new QRCodeReader());
    EXPECT_EQ(reader->name(), "qrcode");
    EXPECT_FALSE(reader->hasScore());
    Ref<Result> result = reader->decode(bitmapOf(image), ReaderHints::DEFAULT_HINT, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(result), payload);
    EXPECT_EQ(result->getFormat(), BarcodeFormat::QR_CODE);
    EXPECT_EQ(result->charset, "UTF-8");
    EXPECT_EQ(result->versionNumber, 2);
    EXPECT_EQ(result->ecLevel, "Q");
    EXPECT_EQ(result->getAuxText(), "BYTE");
    EXPECT_EQ(result->reservedValue, -1);
    EXPECT_EQ(result->binarizerIndex, -1);
    EXPECT_EQ(result->getRawBytes().size(), 22);  // data codewords of 2-Q
    // The outer corners of the symbol: bottom-left, top-left, top-right, bottom-right.
    ArrayRef<Ref<ResultPoint>>& points = result->getResultPoints();
    ASSERT_EQ(points.size(), 4);
    // In pixels: the margin is 4 modules of 4 pixels, so the symbol starts at 16; its 25 modules
    // end at (4 + 25) * 4 = 116.
    const float corners[4][2] = {{16, 116}, {16, 16}, {116, 16}, {116, 116}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i]->getX(), corners[i][0], 2.0f) << i;
        EXPECT_NEAR(points[i]->getY(), corners[i][1], 2.0f) << i;
    }
    ScoreInfo* info = nullptr;
    ASSERT_TRUE(reader->getScoreInfo(&info));
    EXPECT_FLOAT_EQ(info->score, 1.0f);
    EXPECT_EQ(info->points.size(), 4u);
    EXPECT_EQ(info->moduleSize, 4);
    EXPECT_EQ(info->reservedA, -1);
    EXPECT_TRUE(reader->hasScore());
    EXPECT_EQ(reader->getDimension(), 25);
    // Dimension 25 is version (25 - 17) / 4 = 2, which falls in bucket 1.
    EXPECT_EQ(reader->updateScore(), 1);

    // decodeDefault reads the same symbol.
    Ref<QRCodeReader> second(new QRCodeReader());
    // A second reader is used so that nothing kept from the first decode can help.
    EXPECT_EQ(text(second->decodeDefault(bitmapOf(image))), payload);
}

TEST(QRCodeReader, PolarityAndMirroring) {
    const std::string payload = "light on dark, mirrored";
    const GreyRaster plain = renderModules(qrencodeWith(payload, {"-8", "-v", "3", "-l", "M"}), 4, 4);
    Ref<Result> upright = scanQr(plain, 0);
    ASSERT_TRUE(upright);
    EXPECT_EQ(text(scanQr(inverted(plain), 0)), payload);

    // A mirror image decodes in the decoder's second attempt; its points,
    // corrected, are the upright ones mirrored.
    Ref<Result> mirrored = scanQr(transposed(plain), 0);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(text(mirrored), payload);
    // Transposing swaps x and y, and each index must stay with the same corner of the symbol, not
    // with the same place in the image. Had the points not been corrected, the two corners off the
    // diagonal would be exchanged and fail here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(mirrored->getResultPoints()[i]->getX(), upright->getResultPoints()[i]->getY(), 1.0f) << i;
        EXPECT_NEAR(mirrored->getResultPoints()[i]->getY(), upright->getResultPoints()[i]->getX(), 1.0f) << i;
    }
}

TEST(QRCodeReader, NineteenModuleVersion) {
    for (char level : {'L', 'H'}) {
        const std::string payload = level == 'L' ? "version 0" : "v0 H";
        // 19 modules does not fit the usual 17 + 4 * version, so this size has to be recognised on
        // its own and is reported as version 0.
        const GreyRaster image = renderModules(versionZeroSymbol(payload, level, 5), 4, 4);
        Ref<Result> result = scanQr(image, 0);
        ASSERT_TRUE(result) << level;
        EXPECT_EQ(text(result), payload);
        EXPECT_EQ(result->versionNumber, 0);
    }
}

TEST(QRCodeReader, CharacterSetsOfTheDecodedText) {
    // Shift JIS text in Kanji mode: the exact Shift JIS bytes and their guess.
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE5\xAD\x97";  // 日本語の文字
    // With -k qrencode expects Shift JIS input, so the text is converted first: six characters
    // become 12 bytes. The reader hands these bytes back unconverted, which is why the result is
    // compared with sjis and not with the UTF-8 original.
    const std::string sjis = encoded(japanese, "shift_jis");
    Ref<Result> kanji = scanQr(renderModules(qrencodeWith(sjis, {"-k", "-l", "M"}), 4, 4), 0);
    ASSERT_TRUE(kanji);
    EXPECT_EQ(text(kanji), sjis);
    EXPECT_EQ(kanji->getAuxText(), "KANJI");
    EXPECT_EQ(common::detectTextCharset(sjis.data(), sjis.size()), "SHIFT-JIS");

    // UTF-8 Chinese in byte mode.
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95";  // 中文测试
    Ref<Result> utf8 = scanQr(renderModules(qrencodeWith(chinese, {"-8", "-l", "M"}), 4, 4), 0);
    ASSERT_TRUE(utf8);
    const std::string got = text(utf8);
    EXPECT_EQ(got, chinese);
    EXPECT_EQ(common::detectTextCharset(got.data(), got.size()), "UTF-8");

    // ECI-marked symbols: zint converts the text to the designated character
    // set; the bytes come back unchanged and their guess names that set.
    struct Eci {
        int eci;
        // The codec is Python's name for the character set, while guess is the name
        // detectTextCharset returns; the spellings differ, as in "latin-1" and "ISO8859-1".
        const char* codec;
        std::string text;
        const char* guess;
    };
    // The first literal is split before its last letter because a hex escape takes in every hex
    // digit that follows, and "e" is one.
    const Eci cases[] = {
        {3, "latin-1", "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", "ISO8859-1"},
        {20, "shift_jis", japanese, "SHIFT-JIS"},
        {26, "utf-8", chinese, "UTF-8"},
        {29, "gb2312", chinese, "GB2312"},
    };
    for (const Eci& c : cases) {
        std::string error;
        const auto symbol = zintQrModulesWith(c.text, {"--eci=" + std::to_string(c.eci)}, &error);
        ASSERT_TRUE(symbol) << c.eci << ": " << error;
        Ref<Result> result = scanQr(renderModules(*symbol, 4, 4), 0);
        ASSERT_TRUE(result) << c.eci;
        const std::string bytes = text(result);
        // The expected bytes come from Python, so neither zint's conversion nor the reader is
        // checked against itself. In the Latin-1 case each accented letter is one byte, giving 17
        // bytes where the UTF-8 text has 21.
        EXPECT_EQ(bytes, encoded(c.text, c.codec)) << c.eci;
        EXPECT_EQ(common::detectTextCharset(bytes.data(), bytes.size()), c.guess) << c.eci;
    }
}

TEST(QRCodeReader, NothingInBlankNoisyOrTinyImages) {
    std::vector<GreyRaster> images;
    for (int size : {1, 7, 39, 40, 200}) {
        GreyRaster white;
        white.width = size;
        white.height = size;
        white.pixels.assign(static_cast<size_t>(size) * size, 255);
        images.push_back(white);
        GreyRaster black = white;
        std::fill(black.pixels.begin(), black.pixels.end(), 0);
        images.push_back(black);
    }
    GreyRaster noise;
    noise.width = 300;
    noise.height = 200;
    // The seed is fixed and the standard defines the mt19937 sequence, so the noise is the same on
    // every platform. The cast keeps the low 8 bits of each number.
    std::mt19937 random(5);
    for (int i = 0; i < noise.width * noise.height; ++i) noise.pixels.push_back(static_cast<uint8_t>(random()));
    images.push_back(noise);
    for (const GreyRaster& image : images) {
        for (int kind = 0; kind < 3; ++kind) {
            EXPECT_FALSE(scanQr(image, kind)) << image.width << "x" << image.height << " kind " << kind;
        }
    }
    Ref<QRCodeReader> reader(new QRCodeReader());
    // A null bitmap must give an empty result, not a crash.
    EXPECT_FALSE(reader->decode(Ref<BinaryBitmap>(), ReaderHints::DEFAULT_HINT, nullptr));
}

TEST(QRCodeReader, LargestSymbolEstimatedOneVersionTooSmall) {
    // Version 40 with the outer ring of each finder pattern one pixel wider
    // on its left and top, as a binarizer that favours dark pixels may show
    // it: the finders measure 29 pixels instead of 28, so the symbol is
    // estimated at 173 modules, and only the retry at the neighbouring size
    // reads it.
    const std::string payload = "largest symbol, estimated one version too small";
    const ModuleMatrix symbol = qrencodeWith(payload, {"-8", "-v", "40", "-l", "M"});
    ASSERT_EQ(symbol.size, 177);
    GreyRaster image = renderModules(symbol, 4, 4);
    // Top-left module of each finder; 170 is 177 less the 7 modules of a finder.
    const int corners[3][2] = {{0, 0}, {170, 0}, {0, 170}};
    for (const auto& corner : corners) {
        // One pixel outside the finder, in the light margin or separator: for module 0 this is (0
        // + 4) * 4 - 1 = 15.
        const int left = (corner[0] + 4) * 4 - 1;
        const int top = (corner[1] + 4) * 4 - 1;
        // The inclusive bound draws 29 pixels, the 28 of the finder's side plus the shared corner
        // pixel, so the widened ring stays closed.
        for (int i = 0; i <= 7 * 4; ++i) {
            image.pixels[static_cast<size_t>(top + i) * image.width + left] = 0;
            image.pixels[static_cast<size_t>(top) * image.width + left + i] = 0;
        }
    }

    // The detector is run alone first to prove the premise. If its first estimate were already
    // 177, the read below would pass without exercising the retry.
    ErrorHandler err;
    Ref<BitMatrix> black = bitmapOf(image)->getBlackMatrix(err);
    ASSERT_TRUE(black);
    Ref<UnicomBlock> block(new UnicomBlock(black->getHeight(), black->getWidth()));
    Ref<Detector> detector(new Detector(black, block));
    detector->detect(ReaderHints::DEFAULT_HINT, err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    ASSERT_GT(detector->getAlignmentCandidateCount(0), 0);
    // Finder centres are 680 pixels apart; at 29 / 7 pixels per module that is about 164 modules,
    // plus 7 makes 171. Symbol sizes from version 1 up leave remainder 1 when divided by 4, so 171
    // is none, and 173 is the expected estimate.
    EXPECT_EQ(detector->getCandidates()[0]->dimension, 173);

    Ref<QRCodeReader> reader(new QRCodeReader());
    Ref<Result> result = reader->decode(bitmapOf(image), ReaderHints::DEFAULT_HINT, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(text(result), payload);
    EXPECT_EQ(result->versionNumber, 40);
    // The reader reports the size that decoded, not the first estimate.
    EXPECT_EQ(reader->getDimension(), 177);
}

TEST(QRCodeReader, DimensionAlternativesBucketsAndSerials) {
    // The estimate itself comes first, then the sizes 4 up, 4 down, 8 down and 8 up. At 45 the
    // steps of 8 are left out, and 70, which is no symbol size, gets no retries.
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(73), (std::vector<int>{73, 77, 69, 65, 81}));
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(169), (std::vector<int>{169, 173, 165, 161, 177}));
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(70), (std::vector<int>{70}));
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(45), (std::vector<int>{45, 49, 41}));
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(19), (std::vector<int>{19, 21}));
    // The largest sizes keep the retries that name a symbol size.
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(173), (std::vector<int>{173, 177, 169, 165}));
    // 181 and 185 lie beyond version 40, so only the smaller sizes remain.
    EXPECT_EQ(QRCodeReader::dimensionAlternatives(177), (std::vector<int>{177, 173, 169}));
    EXPECT_TRUE(QRCodeReader::dimensionAlternatives(-1).empty());

    // Pairs of version and bucket, taken at both ends of each range so that a shifted boundary
    // fails. A negative version lands in the last bucket.
    const int buckets[][2] = {{0, 0}, {1, 0}, {2, 1}, {6, 1}, {7, 2}, {13, 2}, {14, 3}, {20, 3},
                              {21, 4}, {27, 4}, {28, 5}, {34, 5}, {35, 6}, {40, 6}, {-4, 6}};
    for (const auto& b : buckets) EXPECT_EQ(QRCodeReader::versionBucket(b[0]), b[1]) << b[0];

    QRCodeReader reader;
    // (-1 - 17) / 4 is -4 because integer division truncates towards zero.
    EXPECT_EQ(reader.updateScore(), 6);  // dimension -1 at construction: version -4
    // A new serial moves the current bucket, 6, to the previous one and resets the current to 0.
    reader.setDecodeSerial(5);
    EXPECT_EQ(reader.getDecodeSerial(), 5);
    EXPECT_EQ(reader.getPreviousVersionBucket(), 6);
    EXPECT_EQ(reader.getVersionBucket(), 0);
    reader.updateScore();
    reader.setDecodeSerial(5);  // same serial: only the current serial is set
    EXPECT_EQ(reader.getPreviousVersionBucket(), 6);
    // This is the value that tells the cases apart: another shift would have reset it to 0, while
    // the previous bucket would be 6 either way.
    EXPECT_EQ(reader.getVersionBucket(), 6);
}

}  // namespace
