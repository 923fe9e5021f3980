/*
 * Exercises Reed-Solomon decoding by encoding data with a separate reference encoder, damaging the
 * codewords, decoding them and comparing the result. Tests in the parameterised suite run once for
 * the QR field and once for the Data Matrix field, while the plain tests use the QR field alone.
 * The decoder corrects an array in place and reports through an ErrorHandler, and decodeWord()
 * bundles both results for each check. Together the tests cover damage within capacity, damage
 * just beyond it, and input that must be refused with the word left unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/IntArrays.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace {

using bcode::testing::arrayOf;
using bcode::testing::valuesOf;

using bcode::testing::Gf256Field;
using bcode::testing::kDataMatrixField;
using bcode::testing::kQrField;
using bcode::testing::makeField;
using bcode::testing::referenceCode;

// Decodes a copy of the word; returns the handler and the word afterwards.
struct RsOutcome {
    // Each decode gets a new handler, so an error from one trial cannot show up in the next.
    ErrorHandler err;
    std::vector<int> word;
};

RsOutcome decodeWord(ReedSolomonDecoder& decoder, const std::vector<int>& word, int twoS) {
    RsOutcome outcome;
    ArrayRef<int> received = arrayOf(word);
    decoder.decode(received, twoS, outcome.err);
    // Has to be read after decode(), which writes its corrections into the same array.
    outcome.word = valuesOf(received);
    return outcome;
}

// Block shapes (total codewords, check codewords) met in QR and Data Matrix
// symbols, plus a full-length block.
struct Shape {
    // Counts data and check codewords together, so n - twoS are data. Up to twoS / 2 wrong
    // codewords can be corrected, rounded down.
    int n;
    int twoS;
};
// The shapes include odd check counts, where one check codeword adds no correcting power: {8, 5}
// corrects 2 errors, as 4 would. {12, 2} corrects just one, and 255 is the number of non-zero
// elements in a field of 256.
const Shape kShapes[] = {{26, 7}, {26, 17}, {44, 28}, {70, 18}, {134, 26}, {153, 30}, {8, 5},
                         {18, 10}, {72, 28}, {218, 62}, {255, 32}, {12, 2}};

// Random data, encoded by the reference encoder, then `errors` codewords at
// distinct random positions changed by non-zero random values.
std::vector<int> corrupt(std::vector<int> word, int errors, std::mt19937& rng) {
    std::vector<int> positions(word.size());
    for (size_t i = 0; i < positions.size(); i++) {
        positions[i] = static_cast<int>(i);
    }
    // Taking the first entries of a shuffled index list gives positions without repeats. Drawing
    // them independently could hit one codeword twice, leaving fewer errors than asked for. The
    // number of errors must not exceed the word's length.
    std::shuffle(positions.begin(), positions.end(), rng);
    // Zero is left out because XOR with it changes nothing; the upper limit keeps the damaged
    // value within a byte.
    std::uniform_int_distribution<int> delta(1, 255);
    for (int e = 0; e < errors; e++) {
        word[static_cast<size_t>(positions[static_cast<size_t>(e)])] ^= delta(rng);
    }
    return word;
}

class ReedSolomonFieldTest : public ::testing::TestWithParam<Gf256Field> {};

TEST_P(ReedSolomonFieldTest, CorrectsUpToHalfTheCheckCodewords) {
    const Gf256Field c = GetParam();
    ReedSolomonDecoder decoder(makeField(c));
    const testing::ReferenceReedSolomon reference = referenceCode(c);
    // Mixing the primitive into the seed gives each field its own sequence, which is the same on
    // every run.
    std::mt19937 rng(0x5eed + c.primitive);
    std::uniform_int_distribution<int> byte(0, 255);

    for (const Shape& shape : kShapes) {
        SCOPED_TRACE("n=" + std::to_string(shape.n) + " twoS=" + std::to_string(shape.twoS));
        for (int trial = 0; trial < 12; trial++) {
            std::vector<int> data(static_cast<size_t>(shape.n - shape.twoS));
            for (int& d : data) {
                d = byte(rng);
            }
            const std::vector<int> codeword = reference.encode(data, shape.twoS);
            // Goes from an undamaged word to the full capacity: twoS = 7 tries 0 to 3 errors, 62
            // tries 0 to 31. Each round damages the original codeword afresh, so errors do not add
            // up.
            for (int errors = 0; errors <= shape.twoS / 2; errors++) {
                RsOutcome outcome = decodeWord(decoder, corrupt(codeword, errors, rng), shape.twoS);
                ASSERT_EQ(outcome.err.getErrorCode(), 0)
                    << errors << " errors: " << outcome.err.getErrorMessage();
                ASSERT_EQ(outcome.word, codeword) << errors << " errors";
            }
        }
    }
}

TEST_P(ReedSolomonFieldTest, OneErrorTooManyFailsOrGivesAnotherCodeword) {
    const Gf256Field c = GetParam();
    ReedSolomonDecoder decoder(makeField(c));
    const testing::ReferenceReedSolomon reference = referenceCode(c);
    std::mt19937 rng(0xbad + c.primitive);
    std::uniform_int_distribution<int> byte(0, 255);

    int failures = 0;
    int miscorrections = 0;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE("n=" + std::to_string(shape.n) + " twoS=" + std::to_string(shape.twoS));
        for (int trial = 0; trial < 40; trial++) {
            std::vector<int> data(static_cast<size_t>(shape.n - shape.twoS));
            for (int& d : data) {
                d = byte(rng);
            }
            const std::vector<int> codeword = reference.encode(data, shape.twoS);
            // One error above capacity: 4 for twoS = 7. Codewords of that shape differ in at least
            // 8 places, so a word with 4 changes lies at least 4 from every one of them. With an
            // even twoS another codeword can be near enough to be mistaken for the one sent.
            const std::vector<int> received = corrupt(codeword, shape.twoS / 2 + 1, rng);
            RsOutcome outcome = decodeWord(decoder, received, shape.twoS);
            if (outcome.err.failed()) {
                failures++;
                // A failing call leaves the caller's codewords as they were.
                ASSERT_EQ(outcome.word, received);
                continue;
            }
            // What passes as corrected is a codeword, just not the one sent.
            miscorrections++;
            ASSERT_NE(outcome.word, codeword);
            // Comparing with the sent word is not enough here; the reference code itself must
            // confirm that the accepted word has no remaining error.
            ASSERT_TRUE(reference.isCodeword(outcome.word, shape.twoS));
        }
    }
    // Only failures are required. How often a wrong codeword is accepted depends on the random
    // draw, so that number is recorded as a test property and not judged.
    EXPECT_GT(failures, 0);
    RecordProperty("miscorrections", miscorrections);
}

TEST_P(ReedSolomonFieldTest, CleanWordsAndNoCheckCodewordsLeaveTheWordAlone) {
    const Gf256Field c = GetParam();
    ReedSolomonDecoder decoder(makeField(c));
    const testing::ReferenceReedSolomon reference = referenceCode(c);
    const std::vector<int> codeword = reference.encode({0x40, 0x56, 0x86, 0x56, 0xC6, 0xC6}, 10);

    RsOutcome clean = decodeWord(decoder, codeword, 10);
    EXPECT_EQ(clean.err.getErrorCode(), 0);
    EXPECT_EQ(clean.word, codeword);

    // Not meant to be a codeword. With no check codewords there is nothing to test it against, so
    // decoding succeeds and changes nothing.
    const std::vector<int> garbage = {1, 2, 3, 4, 5};
    RsOutcome unchecked = decodeWord(decoder, garbage, 0);
    EXPECT_EQ(unchecked.err.getErrorCode(), 0);
    EXPECT_EQ(unchecked.word, garbage);
}

INSTANTIATE_TEST_SUITE_P(BothFields, ReedSolomonFieldTest, ::testing::Values(kQrField, kDataMatrixField),
                         [](const ::testing::TestParamInfo<Gf256Field>& info) { return info.param.name; });

TEST(ReedSolomonTest, SingleErrorIsCorrected) {
    ReedSolomonDecoder decoder(makeField(kQrField));
    const testing::ReferenceReedSolomon reference = referenceCode(kQrField);
    const std::vector<int> codeword = reference.encode({32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17,
                                                        236, 17},
                                                       10);
    // The 16 data and 10 check codewords make 26 positions, so damage to the check part has to be
    // repaired as well.
    for (size_t position = 0; position < codeword.size(); position++) {
        std::vector<int> received = codeword;
        received[position] ^= 0xA5;
        RsOutcome outcome = decodeWord(decoder, received, 10);
        ASSERT_EQ(outcome.err.getErrorCode(), 0) << position;
        ASSERT_EQ(outcome.word, codeword) << position;
    }
}

TEST(ReedSolomonTest, FailuresLeaveTheWordUnchanged) {
    ReedSolomonDecoder decoder(makeField(kQrField));
    const testing::ReferenceReedSolomon reference = referenceCode(kQrField);

    // A single error placed beyond the end of a 26-codeword block: the
    // locator points before the first codeword.
    const std::vector<int> beyondEnd = reference.monomialRemainder(100, 10, 26);
    // Errors whose syndromes vanish in the upper half: the locator has degree
    // 0 although the syndromes are not all zero.
    std::vector<int> upperHalfZero = {1};
    // Multiplies nine factors, each with one power as its root; in this field adding and
    // subtracting are the same, so the sign does not matter. The product is zero at power(1) to
    // power(9) but not at power(0), so just one of the ten syndromes is non-zero.
    for (int i = 1; i < 10; i++) {
        upperHalfZero = reference.multiplyPolynomials(upperHalfZero, {1, reference.power(i)});
    }
    // Nine factors give ten coefficients, so 16 zeros go in front to fill the 26-codeword block.
    // Leading zeros leave the polynomial's value unchanged at every point.
    upperHalfZero.insert(upperHalfZero.begin(), 26 - upperHalfZero.size(), 0);

    // Errors beyond capacity, found with a random search, for which the
    // locations and values the algorithm finds do not explain the syndromes:
    // applying them would give a word that is no codeword.
    const std::vector<int> unexplained = {200, 58, 238, 82, 149, 189, 152, 38, 28, 188, 196, 239};

    std::vector<int> outOfField(26, 7);
    // 256 is one above the largest element. All other entries are valid, so this one alone must
    // cause the refusal.
    outOfField[3] = 256;
    std::vector<int> negative(26, 7);
    negative[20] = -1;

    struct Case {
        const char* name;
        std::vector<int> word;
        int twoS;
        const char* message;
    };
    // The messages are compared in full, which shows that each word fails at the stage it was
    // built for and not at an earlier check. The count of 300 exceeds the 255 non-zero elements a
    // field of 256 can offer as roots.
    const Case cases[] = {
        {"empty", {}, 10, "need coefficients"},
        {"location before the first codeword", beyondEnd, 10, "Bad error location"},
        {"locator of degree 0", upperHalfZero, 10, "Error locator degree does not match number of root"},
        {"locations that do not explain the syndromes", unexplained, 4, "Correction left a non-zero syndrome"},
        {"value above the field", outOfField, 10, "Codeword outside the field"},
        {"negative value", negative, 10, "Codeword outside the field"},
        {"more check codewords than the field has roots", std::vector<int>(26, 1), 300,
         "Bad number of check codewords"},
        {"negative check count", std::vector<int>(26, 1), -1, "Bad number of check codewords"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RsOutcome outcome = decodeWord(decoder, c.word, c.twoS);
        EXPECT_EQ(outcome.err.getErrorCode(), -1);
        EXPECT_EQ(outcome.err.getErrorMessage(), c.message);
        // Also holds for failures found late, after error locations and values have been worked
        // out: no partly corrected word reaches the caller.
        EXPECT_EQ(outcome.word, c.word);
    }
}

}  // namespace
}  // namespace bcode
