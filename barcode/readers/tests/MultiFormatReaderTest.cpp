/*
 * Checks how the multi-format reader builds its list of readers from a hint word, numbers its
 * decode calls and picks a reader by score. The list tests turn each reader object into a short
 * name and compare names in order, including those inside the one-dimensional group. The serial
 * test decodes a drawn QR symbol repeatedly with one reader. The score test puts stub readers
 * straight into the list, so no picture is needed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "barcode/symbologies/datamatrix/DataMatrixReader.h"
#include "barcode/symbologies/qrcode/QRCodeReader.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/readers/oned/MultiFormatOneDReader.h"
#include "barcode/symbologies/pdf417/PDF417Reader.h"
#include "barcode/symbologies/vqcode/VQCodeReader.h"
#include "barcode/symbologies/oned/CodaBarReader.h"
#include "barcode/symbologies/oned/Code128Reader.h"
#include "barcode/symbologies/oned/Code25Reader.h"
#include "barcode/symbologies/oned/Code39Reader.h"
#include "barcode/symbologies/oned/Code93Reader.h"
#include "barcode/symbologies/oned/MultiFormatUPCEANReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"

namespace bcode {
namespace {

// The format's enum value is its bit position in the hint word.
uint32_t bit(BarcodeFormat format) { return 1u << static_cast<int>(format); }

ReaderHints hintsOf(uint32_t word) {
    ReaderHints hints;
    hints.setFlags(word);
    return hints;
}

// Going through a reference to the object makes typeid report its dynamic type. The match is
// exact: a class derived from one of these would come out as "other". The Ref must not be null.
template <typename T>
std::string kindOf(const Ref<T>& reader) {
    const auto& object = *reader;
    if (typeid(object) == typeid(qrcode::QRCodeReader)) return "qr";
    if (typeid(object) == typeid(vqcode::VQCodeReader)) return "vqcode";
    if (typeid(object) == typeid(datamatrix::DataMatrixReader)) return "datamatrix";
    if (typeid(object) == typeid(pdf417::PDF417Reader)) return "pdf417";
    if (typeid(object) == typeid(oned::MultiFormatOneDReader)) return "oned";
    if (typeid(object) == typeid(oned::MultiFormatUPCEANReader)) return "upcean";
    if (typeid(object) == typeid(oned::Code39Reader)) return "code39";
    if (typeid(object) == typeid(oned::CodaBarReader)) return "codabar";
    if (typeid(object) == typeid(oned::Code93Reader)) return "code93";
    if (typeid(object) == typeid(oned::Code128Reader)) return "code128";
    if (typeid(object) == typeid(oned::Code25Reader)) return "code25";
    return "other";
}

TEST(MultiFormatReaderTest, PrepareReadersFollowsTheHintWord) {
    // One hint word with the expected top-level readers and the expected members of the
    // one-dimensional group, both in order. An empty second list means that no such group is
    // built.
    struct Case {
        const char* name;
        uint32_t word;
        std::vector<std::string> readers;
        std::vector<std::string> oned;
    };
    // ITF or RSS_14 alone still builds the group, in the fallback order with code39 second; with
    // every bit set, code93 is second instead. The last word, 0x000FFFFE, sets bits 1 to 19 and
    // must give the same lists as all 32 bits.
    const Case cases[] = {
        {"no format bit", ReaderHints::THOROUGH_FLAG | ReaderHints::CHECK_FLAG, {}, {}},
        {"ITF alone", bit(BarcodeFormat::ITF), {"oned"},
         {"upcean", "code39", "codabar", "code93", "code128", "code25"}},
        {"RSS_14 alone", bit(BarcodeFormat::RSS_14), {"oned"},
         {"upcean", "code39", "codabar", "code93", "code128", "code25"}},
        {"EAN_8 with CODE_128", bit(BarcodeFormat::EAN_8) | bit(BarcodeFormat::CODE_128), {"oned"},
         {"upcean", "code128"}},
        {"UPC_A alone", bit(BarcodeFormat::UPC_A), {"oned"}, {"upcean"}},
        {"all EAN/UPC and CODE_93", bit(BarcodeFormat::UPC_A) | bit(BarcodeFormat::UPC_E) |
                                        bit(BarcodeFormat::EAN_13) | bit(BarcodeFormat::EAN_8) |
                                        bit(BarcodeFormat::CODE_93),
         {"oned"}, {"upcean", "code93"}},
        {"own 2D code alone", bit(BarcodeFormat::VQ_CODE), {"vqcode"}, {}},
        {"QR and own 2D code", bit(BarcodeFormat::VQ_CODE) | bit(BarcodeFormat::QR_CODE), {"qr", "vqcode"}, {}},
        {"PDF_417 and DATA_MATRIX", bit(BarcodeFormat::DATA_MATRIX) | bit(BarcodeFormat::PDF_417),
         {"pdf417", "datamatrix"}, {}},
        {"every bit", 0xFFFFFFFFu, {"qr", "vqcode", "oned", "pdf417", "datamatrix"},
         {"upcean", "code93", "codabar", "code39", "code128", "code25"}},
        {"every format bit, thorough off", 0x000FFFFEu, {"qr", "vqcode", "oned", "pdf417", "datamatrix"},
         {"upcean", "code93", "codabar", "code39", "code128", "code25"}},
    };
    for (const Case& c : cases) {
        MultiFormatReader reader;
        reader.prepareReaders(hintsOf(c.word));
        std::vector<std::string> kinds;
        std::vector<std::string> oned;
        for (const Ref<Reader>& r : reader.getReaders()) {
            kinds.push_back(kindOf(r));
            // The cast gives null for readers other than the group, so the sub-reader names come
            // from the group alone.
            if (auto* group = dynamic_cast<oned::MultiFormatOneDReader*>(r.get())) {
                for (const Ref<oned::OneDReader>& sub : group->getReaders()) {
                    oned.push_back(kindOf(sub));
                }
            }
        }
        // Comparing whole vectors checks the order too, which decides who reads first. EXPECT lets
        // the remaining cases run after a failure.
        EXPECT_EQ(kinds, c.readers) << c.name;
        EXPECT_EQ(oned, c.oned) << c.name;
    }
    MultiFormatReader empty;
    empty.prepareReaders(hintsOf(0));
    // Without a format bit there is no reader to try, so an 8 by 8 white picture must give an
    // empty result and not a crash.
    EXPECT_FALSE(empty.decode(testing::binarizedBitmap(testing::GreyRaster{8, 8, std::vector<uint8_t>(64, 255)}, 0),
                              hintsOf(0), nullptr));
}

TEST(MultiFormatReaderTest, SerialsCountDecodeCalls) {
    std::string error;
    auto symbol = testing::qrencodeModules("serial", {"-8"}, &error);
    ASSERT_TRUE(symbol) << error;
    const testing::GreyRaster image = testing::renderModules(*symbol, 4, 4);
    MultiFormatReader reader;
    // The same reader object serves all three calls, so its serial must go 1, 2, 3 rather than
    // start again at each decode.
    for (int call = 1; call <= 3; ++call) {
        Ref<Result> result = reader.decode(testing::binarizedBitmap(image, 0), hintsOf(bit(BarcodeFormat::QR_CODE)),
                                           nullptr);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getText()->getText(), "serial");
        ASSERT_EQ(reader.getReaders().size(), 1u);
        EXPECT_EQ(reader.getReaders()[0]->getDecodeSerial(), call);
    }
    // The default decode uses the default hints and hands out no serial.
    Ref<Result> result = reader.decodeDefault(testing::binarizedBitmap(image, 0));
    ASSERT_TRUE(result);
    // The list had one reader after the QR-only calls; four now shows that decodeDefault rebuilt
    // it from other hints.
    EXPECT_EQ(reader.getReaders().size(), 4u);
    EXPECT_EQ(reader.getReaders()[0]->getDecodeSerial(), 0);
}

// A stub with a settable score that decodes nothing. It hands out the address of its own info, so
// a test can tell which reader answered by comparing pointers.
class ScoredReader : public Reader {
public:
    // Inside the body, score means the parameter. The info keeps this first value even if the
    // field is changed later.
    explicit ScoredReader(float score) : score(score) { info.score = score; }
    Ref<Result> decode(Ref<BinaryBitmap>, ReaderHints, TimingList*) override { return Ref<Result>(); }
    float getScore() const override { return score; }
    bool getScoreInfo(ScoreInfo** out) override {
        *out = &info;
        return true;
    }
    // Public so that the test can lower it after the reader is in the list.
    float score;
    ScoreInfo info;
};

// A multi-format reader whose reader list the test sets.
class ReaderPeer : public MultiFormatReader {
public:
    using MultiFormatReader::readers;
};

TEST(MultiFormatReaderTest, ScoresPickTheFirstBest) {
    ReaderPeer peer;
    ScoreInfo* info = nullptr;
    // With no readers there is nothing to ask, so the call must report failure.
    EXPECT_FALSE(peer.getScoreInfo(&info));

    // These typed references stay with the test, which needs the stubs' own fields; the peer's
    // list holds the same objects as plain readers.
    std::vector<Ref<ScoredReader>> scored = {new ScoredReader(0.0f), new ScoredReader(0.5f), new ScoredReader(0.5f)};
    for (const auto& r : scored) peer.readers.push_back(r);
    // Adding readers does not choose a best one: the index is -1 until updateScore runs.
    EXPECT_EQ(peer.getBestIndex(), -1);
    // No best yet: the first reader answers.
    ASSERT_TRUE(peer.getScoreInfo(&info));
    EXPECT_EQ(info, &scored[0]->info);
    // Scores 0, 0.5 and 0.5 give a best of 0.5 at index 1: the tie goes to the earlier reader.
    EXPECT_FLOAT_EQ(peer.updateScore(), 0.5f);
    EXPECT_EQ(peer.getBestIndex(), 1);
    ASSERT_TRUE(peer.getScoreInfo(&info));
    EXPECT_EQ(info, &scored[1]->info);
    // Nothing above 0: the best index stays.
    for (const auto& r : scored) r->score = 0.0f;
    // The returned score drops to 0 while the index keeps its earlier value, so the two need not
    // describe the same update.
    EXPECT_FLOAT_EQ(peer.updateScore(), 0.0f);
    EXPECT_EQ(peer.getBestIndex(), 1);
}

}  // namespace
}  // namespace bcode
