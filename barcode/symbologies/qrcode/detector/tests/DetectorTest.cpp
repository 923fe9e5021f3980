#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/detector/Detector.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/ReferenceSymbols.h"

using namespace bcode;
using namespace bcode::qrcode;
using bcode::testing::ModuleMatrix;

namespace {

constexpr int kScale = 4;
constexpr int kMargin = 4;

// Pixel position of a module coordinate of a symbol drawn at kScale, kMargin.
float px(float module) { return (module + kMargin) * kScale; }

ModuleMatrix qrencode(const std::string& payload, int version) {
    std::string error;
    auto symbol = bcode::testing::qrencodeModules(payload, {"-8", "-v", std::to_string(version), "-l", "M"}, &error);
    if (!symbol) ADD_FAILURE() << error;
    return symbol ? *symbol : ModuleMatrix();
}

Ref<Detector> detectorFor(Ref<BitMatrix> image) {
    Ref<UnicomBlock> block(new UnicomBlock(image->getHeight(), image->getWidth()));
    block->init();
    block->reset(image);
    Ref<Detector> detector(new Detector(image, block));
    ErrorHandler err;
    detector->detect(ReaderHints::DEFAULT_HINT, err);
    EXPECT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    return detector;
}

Ref<FinderPattern> fp(float x, float y, float size = 4.0f) { return Ref<FinderPattern>(new FinderPattern(x, y, size)); }

TEST(QrDetector, DimensionEstimateSnapsToOneModFour) {
    struct Case {
        int across, down, expected;
    };
    // (a + b) / 2 + 7, rounded half to even, then 0 mod 4 -> +1, 2 mod 4 -> -1.
    const Case cases[] = {{14, 14, 21}, {14, 15, 21}, {13, 14, 21}, {16, 16, 23}, {10, 10, 17}, {18, 18, 25}, {17, 18, 25}};
    for (const Case& c : cases) {
        const ResultPoint tl(0.0f, 0.0f);
        const ResultPoint tr(c.across * 3.0f + 0.5f, 0.0f);
        const ResultPoint bl(0.0f, c.down * 5.0f + 0.5f);
        EXPECT_EQ(Detector::estimateDimension(tl, tr, bl, 3.0f, 5.0f), c.expected) << c.across << "," << c.down;
    }
}

TEST(QrDetector, CandidatesOfAnUprightSymbol) {
    const ModuleMatrix symbol = qrencode("detector v2", 2);
    Ref<Detector> detector = detectorFor(bcode::testing::toBitMatrix(symbol, kMargin, kScale));
    EXPECT_EQ(detector->getState(), Detector::STATE_FINDERS_FOUND);
    ASSERT_FALSE(detector->getCandidates().empty());
    const int count = detector->getAlignmentCandidateCount(0);
    ASSERT_GT(count, 1);
    EXPECT_EQ(detector->getState(), Detector::STATE_CANDIDATES_BUILT);
    const PatternResult& result = *detector->getCandidates()[0];
    EXPECT_EQ(result.dimension, 25);
    EXPECT_EQ(result.versionNumber, 2);
    EXPECT_NEAR(result.moduleSize, 4.0f, 0.3f);
    // The alignment search finds the pattern centred on module 18.
    EXPECT_NEAR(result.alignmentCandidates[0]->getX(), px(18.5f), 1.5f);
    EXPECT_NEAR(result.alignmentCandidates[0]->getY(), px(18.5f), 1.5f);
    // Always last: the candidate that stands for no fourth point.
    EXPECT_FLOAT_EQ(result.alignmentCandidates.back()->getX(), 0.0f);
    EXPECT_FLOAT_EQ(result.alignmentCandidates.back()->getY(), 0.0f);
    // No two candidates within a fifth of a module of each other.
    for (size_t i = 0; i + 1 < result.alignmentCandidates.size(); ++i) {
        for (size_t j = i + 1; j + 1 < result.alignmentCandidates.size(); ++j) {
            const float dx = result.alignmentCandidates[i]->getX() - result.alignmentCandidates[j]->getX();
            const float dy = result.alignmentCandidates[i]->getY() - result.alignmentCandidates[j]->getY();
            EXPECT_FALSE(std::fabs(dx) <= 1.0f && std::fabs(dy) <= 1.0f) << i << "," << j;
        }
    }

    // Each sampled candidate carries the four outer corners of the grid.
    ErrorHandler err;
    Ref<DetectorResult> sampled = detector->sampleCandidate(0, count - 1, 0, err);
    ASSERT_TRUE(sampled) << err.getErrorMessage();
    EXPECT_EQ(sampled->dimension, 25);
    ArrayRef<Ref<ResultPoint>> points = sampled->getPoints();
    ASSERT_EQ(points.size(), 4);
    const float corners[4][2] = {{0, 25}, {0, 0}, {25, 0}, {25, 25}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i]->getX(), px(corners[i][0]), 1.5f) << i;
        EXPECT_NEAR(points[i]->getY(), px(corners[i][1]), 1.5f) << i;
    }
    // Sampling at another dimension (the reader's retries) keeps the corners.
    Ref<DetectorResult> wider = detector->sampleCandidate(0, count - 1, 29, err);
    ASSERT_TRUE(wider);
    EXPECT_EQ(wider->getBits()->getWidth(), 29);

    // Invalid indices: nothing, and no error.
    ErrorHandler clean;
    EXPECT_EQ(detector->getAlignmentCandidateCount(-1), -1);
    EXPECT_EQ(detector->getAlignmentCandidateCount(99), -1);
    EXPECT_FALSE(detector->sampleCandidate(-1, 0, 0, clean));
    EXPECT_FALSE(detector->sampleCandidate(0, count, 0, clean));
    EXPECT_EQ(clean.getErrorCode(), 0);
}

TEST(QrDetector, EdgeLinesMeetNearTheBottomRightAlignmentCentre) {
    const ModuleMatrix symbol = qrencode("edge lines", 2);
    Ref<Detector> detector = detectorFor(bcode::testing::toBitMatrix(symbol, kMargin, kScale));
    const FinderPatternInfo& triple = *detector->getCandidates()[0]->finderPatternInfo;
    ErrorHandler err;
    Ref<AlignmentPattern> corner = detector->estimateCornerByEdgeLines(*triple.getTopLeft(), *triple.getTopRight(),
                                                                      *triple.getBottomLeft(), 4.0f, err);
    ASSERT_TRUE(corner) << err.getErrorMessage();
    // Module position (dimension - 6, dimension - 6): half a module right of
    // and below the centre of the alignment pattern, less the edge pixel.
    EXPECT_NEAR(corner->getX(), px(19.0f), 1.5f);
    EXPECT_NEAR(corner->getY(), px(19.0f), 1.5f);

    // A version-1 symbol has no alignment pattern: its list holds only the
    // copies of the fitted and estimated corners and the (0, 0) entry.
    Ref<Detector> v1 = detectorFor(bcode::testing::toBitMatrix(qrencode("v1", 1), kMargin, kScale));
    const int n = v1->getAlignmentCandidateCount(0);
    ASSERT_GE(n, 2);
    EXPECT_LE(n, 5);
    EXPECT_EQ(v1->getCandidates()[0]->dimension, 21);
}

TEST(QrDetector, LineFitNeedsAChainedEdge) {
    auto points = [](std::vector<std::pair<int, int>> list) {
        std::vector<Ref<ResultPoint>> out;
        for (const auto& [x, y] : list) out.push_back(Ref<ResultPoint>(new ResultPoint(x, y)));
        return out;
    };
    float k = 9, b = 9;
    int a = 9;
    // Three points keep at most one interior point.
    EXPECT_EQ(Detector::fitEdgeLine(points({{1, 1}, {1, 2}, {1, 3}}), k, b, a), -1);
    EXPECT_EQ(Detector::fitEdgeLine(points({}), k, b, a), -1);
    // All in one column: the vertical line x = -b.
    ASSERT_EQ(Detector::fitEdgeLine(points({{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}}), k, b, a), 1);
    EXPECT_EQ(a, 0);
    EXPECT_FLOAT_EQ(b, -7.0f);
    // Nearly flat: the slope snaps to 0; a point off the chain is left out.
    ASSERT_EQ(Detector::fitEdgeLine(points({{0, 4}, {1, 4}, {2, 4}, {3, 4}, {9, 30}, {4, 4}, {5, 4}}), k, b, a), 1);
    EXPECT_EQ(a, 1);
    EXPECT_FLOAT_EQ(k, 0.0f);
    EXPECT_FLOAT_EQ(b, 4.0f);
    ASSERT_EQ(Detector::fitEdgeLine(points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}), k, b, a), 1);
    EXPECT_FLOAT_EQ(k, 1.0f);
    EXPECT_NEAR(b, 0.0f, 1e-6);
}

TEST(QrDetector, TransformWithoutFourthPoint) {
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(400, 400, err));
    Ref<UnicomBlock> block(new UnicomBlock(400, 400));
    Detector detector(image, block);
    auto mapped = [](const Ref<PerspectiveTransform>& t, float x, float y) {
        std::vector<float> p = {x, y};
        t->mapPoints(p);
        return p;
    };
    // A square symbol seen at 30 degrees, 4-pixel modules, dimension 25: the
    // corner is the parallelogram's; no correction for a plain rotation.
    const float c = std::cos(0.5235988f) * 4.0f;
    const float s = std::sin(0.5235988f) * 4.0f;
    auto at = [&](float u, float v) { return fp(100.0f + u * c - v * s, 100.0f + u * s + v * c); };
    Ref<PerspectiveTransform> rotated = detector.buildTransform(at(3.5f, 3.5f), at(21.5f, 3.5f), at(3.5f, 21.5f),
                                                                Ref<ResultPoint>(), 25);
    const std::vector<float> corner = mapped(rotated, 21.5f, 21.5f);
    EXPECT_NEAR(corner[0], at(21.5f, 21.5f)->getX(), 0.01f);
    EXPECT_NEAR(corner[1], at(21.5f, 21.5f)->getY(), 0.01f);
    // The (0, 0) candidate means the same.
    Ref<PerspectiveTransform> zero = detector.buildTransform(at(3.5f, 3.5f), at(21.5f, 3.5f), at(3.5f, 21.5f),
                                                             Ref<ResultPoint>(new ResultPoint(0.0f, 0.0f)), 25);
    EXPECT_NEAR(mapped(zero, 12.0f, 17.0f)[0], at(12.0f, 17.0f)->getX(), 0.01f);

    // Upright and narrower at the top: the bottom-right corner mirrors the
    // bottom-left one's inset.
    Ref<PerspectiveTransform> keystone =
        detector.buildTransform(fp(110, 100), fp(190, 100), fp(100, 180), Ref<ResultPoint>(), 25);
    const std::vector<float> br = mapped(keystone, 21.5f, 21.5f);
    EXPECT_NEAR(br[0], 200.0f, 0.01f);
    EXPECT_NEAR(br[1], 180.0f, 0.01f);

    // With a fourth point, it stands three modules inside the finder centres.
    Ref<PerspectiveTransform> aligned =
        detector.buildTransform(fp(100, 100), fp(172, 100), fp(100, 172), fp(160, 160), 25);
    const std::vector<float> alignment = mapped(aligned, 18.5f, 18.5f);
    EXPECT_NEAR(alignment[0], 160.0f, 0.01f);
    EXPECT_NEAR(alignment[1], 160.0f, 0.01f);
}

TEST(QrDetector, SnapToDarkModule) {
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(50, 50, err));
    image->set(22, 18);
    Ref<UnicomBlock> block(new UnicomBlock(50, 50));
    Detector detector(image, block);
    float x = 20.0f, y = 20.0f;
    detector.snapToDarkModule(x, y, 2.0f);  // ring 2 holds (22, 18)
    EXPECT_FLOAT_EQ(x, 22.0f);
    EXPECT_FLOAT_EQ(y, 18.0f);
    float far = 10.0f, farY = 10.0f;
    detector.snapToDarkModule(far, farY, 2.0f);  // nothing dark within 4 pixels
    EXPECT_FLOAT_EQ(far, 10.0f);
    float nanX = std::numeric_limits<float>::quiet_NaN(), nanY = 5.0f;
    detector.snapToDarkModule(nanX, nanY, 2.0f);
    EXPECT_TRUE(std::isnan(nanX));
    float outside = 60.0f, outsideY = 5.0f;
    detector.snapToDarkModule(outside, outsideY, 2.0f);
    EXPECT_FLOAT_EQ(outside, 60.0f);
}

TEST(QrDetector, TriplesWithoutMeasurableRunsAreRefused) {
    // Finder centres on a blank image: no run can be measured, the module
    // size is not a number, and the triple is refused before any conversion.
    ErrorHandler err;
    Ref<BitMatrix> image(new BitMatrix(100, 100, err));
    Ref<UnicomBlock> block(new UnicomBlock(100, 100));
    Detector detector(image, block);
    Ref<FinderPatternInfo> triple(new FinderPatternInfo({fp(10, 90), fp(10, 10), fp(90, 10)}));
    ErrorHandler refused;
    EXPECT_FALSE(detector.buildPatternResult(triple, refused));
    EXPECT_EQ(refused.getErrorMessage(), "bad midule size");
    // Collinear centres, drawn dark: whatever is measured, nothing crashes.
    Ref<BitMatrix> dark(new BitMatrix(100, 100, err));
    dark->setRegion(0, 0, 100, 100, err);
    Detector onDark(dark, block);
    Ref<FinderPatternInfo> line(new FinderPatternInfo({fp(10, 10), fp(50, 10), fp(90, 10)}));
    ErrorHandler any;
    onDark.buildPatternResult(line, any);
    EXPECT_NE(any.getErrorCode(), 0);
}

TEST(QrDetector, VersionZeroGetsItsFixedFourthPoint) {
    const ModuleMatrix symbol = bcode::testing::versionZeroSymbol("v0", 'L', 3);
    Ref<Detector> detector = detectorFor(bcode::testing::toBitMatrix(symbol, kMargin, kScale));
    ASSERT_FALSE(detector->getCandidates().empty());
    ASSERT_GT(detector->getAlignmentCandidateCount(0), 0);
    const PatternResult& result = *detector->getCandidates()[0];
    EXPECT_EQ(result.dimension, 19);
    EXPECT_EQ(result.versionNumber, 0);
    // 11/14 of the way from the top-left centre to the opposite corner.
    bool fixedPoint = false;
    const float expected = px(3.5f) + 0.78571427f * (px(15.5f) - px(3.5f)) * 1.0f;
    for (const auto& candidate : result.alignmentCandidates) {
        fixedPoint = fixedPoint || (std::fabs(candidate->getX() - expected) <= 2.0f &&
                                    std::fabs(candidate->getY() - expected) <= 2.0f);
    }
    EXPECT_TRUE(fixedPoint);
}

}  // namespace
