#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "barcode/symbologies/pdf417/ErrorCorrection.h"
#include "barcode/testing/IntArrays.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {
namespace {

using bcode::testing::arrayOf;
using bcode::testing::valuesOf;

constexpr int kPrime = 929;

// Textbook Reed-Solomon over the integers modulo 929 on plain integer
// arithmetic, sharing nothing with the tables under test: the generator
// polynomial is the product of (x - 3^i) for i = 1 .. k, and a codeword is
// data * x^k minus its remainder by the generator.
int mod(long long v) {
    return static_cast<int>(((v % kPrime) + kPrime) % kPrime);
}

int power(int base, int e) {
    long long r = 1;
    for (int i = 0; i < e; i++) {
        r = r * base % kPrime;
    }
    return static_cast<int>(r);
}

std::vector<int> generatorPolynomial(int k) {
    std::vector<int> g{1};
    for (int i = 1; i <= k; i++) {
        const int root = power(3, i);
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); j++) {
            next[j] = mod(next[j] + g[j]);
            next[j + 1] = mod(next[j + 1] - static_cast<long long>(g[j]) * root);
        }
        g = next;
    }
    return g;
}

std::vector<int> encode(const std::vector<int>& data, int k) {
    const std::vector<int> g = generatorPolynomial(k);
    std::vector<int> work(data);
    work.resize(data.size() + static_cast<size_t>(k), 0);
    // g is monic: long division needs no inverse.
    for (size_t i = 0; i < data.size(); i++) {
        const int factor = work[i];
        for (size_t j = 0; j < g.size(); j++) {
            work[i + j] = mod(work[i + j] - static_cast<long long>(factor) * g[j]);
        }
    }
    std::vector<int> codeword(data);
    for (size_t i = data.size(); i < work.size(); i++) {
        codeword.push_back(mod(-work[i]));
    }
    return codeword;
}

bool isCodeword(const std::vector<int>& word, int k) {
    for (int i = 1; i <= k; i++) {
        const int x = power(3, i);
        long long v = 0;
        for (int c : word) {
            v = (v * x + c) % kPrime;
        }
        if (v != 0) {
            return false;
        }
    }
    return true;
}

// `count` distinct positions of the word changed to other values.
std::vector<int> corrupt(std::vector<int> word, int count, std::mt19937& rng, std::vector<int>* positions = nullptr) {
    std::vector<int> order(word.size());
    for (size_t i = 0; i < order.size(); i++) {
        order[i] = static_cast<int>(i);
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::uniform_int_distribution<int> delta(1, kPrime - 1);
    for (int i = 0; i < count; i++) {
        const size_t p = static_cast<size_t>(order[static_cast<size_t>(i)]);
        word[p] = mod(word[p] + delta(rng));
        if (positions != nullptr) {
            positions->push_back(order[static_cast<size_t>(i)]);
        }
    }
    return word;
}

struct Outcome {
    std::vector<int> codewords;
    int errorCode;
    std::string message;
};

Outcome correct(const std::vector<int>& received, int k, const std::vector<int>& erasures = {}) {
    Ref<ErrorCorrection> ec(new ErrorCorrection());
    ArrayRef<int> words = arrayOf(received);
    ErrorHandler err;
    ec->decode(words, k, arrayOf(erasures), err);
    return {valuesOf(words), err.getErrorCode(), err.getErrorMessage()};
}

TEST(PDF417ErrorCorrectionTest, TextbookCodewordsAreCheckedByTheReference) {
    // The reference is only worth trusting if its codewords are codewords
    // and a change breaks that.
    std::mt19937 rng(1);
    const std::vector<int> word = encode({1, 2, 3, 900, 0, 928}, 8);
    EXPECT_TRUE(isCodeword(word, 8));
    EXPECT_FALSE(isCodeword(corrupt(word, 1, rng), 8));
}

// Every error-correction level, 2 to 512 check codewords: up to k / 2 wrong
// codewords anywhere come back exactly; no error leaves the array as it is.
TEST(PDF417ErrorCorrectionTest, CorrectsUpToHalfTheCheckCodewordsAtEveryLevel) {
    std::mt19937 rng(929);
    std::uniform_int_distribution<int> element(0, kPrime - 1);
    for (int level = 0; level <= 8; level++) {
        const int k = 2 << level;
        for (int dataLength : {1, 30, 928 - k}) {
            if (dataLength > 300 && k < 64) {
                continue;  // long words at low levels add time, not coverage
            }
            std::vector<int> data;
            for (int i = 0; i < dataLength; i++) {
                data.push_back(element(rng));
            }
            const std::vector<int> codeword = encode(data, k);
            ASSERT_TRUE(isCodeword(codeword, k));
            for (int errors : {0, 1, k / 4, k / 2}) {
                SCOPED_TRACE("k=" + std::to_string(k) + " n=" + std::to_string(codeword.size()) +
                             " errors=" + std::to_string(errors));
                const Outcome out = correct(corrupt(codeword, errors, rng), k);
                EXPECT_EQ(out.errorCode, 0) << out.message;
                EXPECT_EQ(out.codewords, codeword);
            }
        }
    }
}

TEST(PDF417ErrorCorrectionTest, ErrorsAtTheEndsOfDataAndCheckCodewords) {
    const int k = 8;
    const std::vector<int> codeword = encode({17, 0, 928, 5, 5, 5, 300}, k);
    const std::vector<std::vector<int>> positionSets = {
        {0}, {static_cast<int>(codeword.size()) - 1}, {0, 1, 2, 3}, {7, 8, 13, 14}, {0, 6, 7, 14}};
    for (const std::vector<int>& positions : positionSets) {
        std::vector<int> received = codeword;
        for (int p : positions) {
            received[static_cast<size_t>(p)] = mod(received[static_cast<size_t>(p)] + 1 + p);
        }
        const Outcome out = correct(received, k);
        EXPECT_EQ(out.errorCode, 0) << out.message;
        EXPECT_EQ(out.codewords, codeword) << "first wrong position " << positions[0];
    }
}

// One error more than the code corrects: a reported error with the array
// untouched, or a different codeword; never a non-codeword passed as
// corrected, never a value outside the field.
TEST(PDF417ErrorCorrectionTest, BeyondCapacityFailsOrGivesAnotherCodeword) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> element(0, kPrime - 1);
    int reported = 0;
    for (int level = 0; level <= 8; level++) {
        const int k = 2 << level;
        const int trials = level < 3 ? 60 : 4;
        for (int trial = 0; trial < trials; trial++) {
            std::vector<int> data;
            for (int i = 0; i < 40; i++) {
                data.push_back(element(rng));
            }
            const std::vector<int> codeword = encode(data, k);
            const int errors = k / 2 + 1 + (trial % 3 == 2 ? k / 2 : 0);
            const std::vector<int> received = corrupt(codeword, std::min<int>(errors, static_cast<int>(codeword.size())), rng);
            const Outcome out = correct(received, k);
            SCOPED_TRACE("k=" + std::to_string(k) + " trial " + std::to_string(trial));
            for (int c : out.codewords) {
                ASSERT_GE(c, 0);
                ASSERT_LT(c, kPrime);
            }
            if (out.errorCode != 0) {
                reported++;
                EXPECT_EQ(out.codewords, received);
            } else {
                EXPECT_TRUE(isCodeword(out.codewords, k));
                EXPECT_NE(out.codewords, codeword);
            }
        }
    }
    EXPECT_GT(reported, 0);
}

TEST(PDF417ErrorCorrectionTest, ErasureListChangesNothing) {
    std::mt19937 rng(77);
    const int k = 16;
    const std::vector<int> codeword = encode({100, 200, 300, 400, 500, 600, 700, 800, 900, 1, 2, 3}, k);
    for (int errors : {3, 8, 9, 12}) {
        std::vector<int> positions;
        const std::vector<int> received = corrupt(codeword, errors, rng, &positions);
        const Outcome plain = correct(received, k);
        std::vector<int> unrelated = {0, 1, 2};
        for (const std::vector<int>& erasures : {positions, unrelated, std::vector<int>{}}) {
            const Outcome withErasures = correct(received, k, erasures);
            EXPECT_EQ(withErasures.codewords, plain.codewords) << errors << " errors";
            EXPECT_EQ(withErasures.errorCode, plain.errorCode);
            EXPECT_EQ(withErasures.message, plain.message);
        }
    }
}

// Input the tables cannot index is refused before any arithmetic, with the
// codewords untouched.
TEST(PDF417ErrorCorrectionTest, OutOfFieldInputIsRefused) {
    const std::vector<int> codeword = encode({1, 2, 3}, 4);
    struct Case {
        std::vector<int> received;
        int k;
    };
    std::vector<int> high = codeword;
    high[1] = kPrime;
    std::vector<int> negative = codeword;
    negative[5] = -1;
    const Case cases[] = {{high, 4}, {negative, 4}, {codeword, -1}, {codeword, kPrime}, {codeword, 5000}};
    for (const Case& c : cases) {
        ReedSolomonErrorHandler err;
        Ref<ErrorCorrection> ec(new ErrorCorrection());
        ArrayRef<int> words = arrayOf(c.received);
        ec->decode(words, c.k, ArrayRef<int>(0), err);
        EXPECT_EQ(err.getErrorCode(), -1) << "k=" << c.k;
        EXPECT_EQ(err.getHandlerType(), ReedSolomonErrorHandler::TYPE);
        EXPECT_EQ(valuesOf(words), c.received);
    }
    const Outcome empty = correct({}, 0);
    EXPECT_EQ(empty.errorCode, -1);
    EXPECT_EQ(empty.message, "no coefficients!");
}

TEST(PDF417ErrorCorrectionTest, StepsReportTheirFailures) {
    Ref<ErrorCorrection> ec(new ErrorCorrection());
    ErrorHandler sink;
    ModulusGF field(kPrime, 3, sink);

    // x^2 - 3 has no root: 3 generates the group, so it is no square.
    ErrorHandler chienErr;
    EXPECT_TRUE(ec->chienSearch(Ref<ModulusPoly>(new ModulusPoly(field, arrayOf({1, 0, kPrime - 3}), sink)), chienErr)
                    .empty());
    EXPECT_EQ(chienErr.getErrorMessage(), "Error number inconsistency!");

    // x^2 - 4 = (x - 2)(x + 2): the locators are the inverses of the roots.
    ErrorHandler err;
    ArrayRef<int> roots = ec->chienSearch(Ref<ModulusPoly>(new ModulusPoly(field, arrayOf({1, 0, kPrime - 4}), sink)), err);
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(field.multiply(roots[0], 2), 1);
    EXPECT_EQ(field.multiply(roots[1], kPrime - 2), 1);
    EXPECT_EQ(err.getErrorCode(), 0);

    // A locator of degree 0 has no derivative to divide by.
    ErrorHandler forneyErr;
    EXPECT_TRUE(ec->forneyErrorValues(field.getOne(), field.getOne(), arrayOf({1}), forneyErr).empty());
    EXPECT_EQ(forneyErr.getErrorMessage(), "no coefficients!");

    // The remainder runs out before the degree bound is reached.
    ErrorHandler euclidErr;
    EXPECT_TRUE(ec->euclideanLocatorEvaluator(field.buildMonomial(2, 1, sink), field.getZero(), 0, euclidErr).empty());
    EXPECT_EQ(euclidErr.getErrorMessage(), "Euclidean algorithm already terminated?");
}

}  // namespace
}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
