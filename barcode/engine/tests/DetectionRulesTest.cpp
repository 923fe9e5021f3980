// How the engine turns detector rows into detections and detections into
// packages: the detector's input size, the label table, the class mask, the
// video thresholds, margins, clamping and transposing, on hand-made rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "barcode/engine/DetectionPackages.h"
#include "barcode/engine/DetectionRows.h"
#include "barcode/engine/DetectorLabel.h"

namespace {

TEST(DetectionRules, DetectorInputSizes) {
    struct Case {
        int width, height;
        bool video, filter;
        int minInputSize;
        int inWidth, inHeight;
    };
    const Case cases[] = {
        // f = sqrt(1,600,000 / 160,000) = 3.1623: the area becomes about 400 x 400.
        {1600, 1000, false, true, 400, 505, 316},
        {1600, 1000, false, false, 400, 505, 316},
        // Smaller pictures are scaled up to the same area.
        {200, 100, false, true, 400, 565, 282},
        {800, 800, false, true, 200, 200, 200},
        // Video frames: 160,000 pixels with the filter flag whatever the
        // setting, 300 x 300 without it.
        {1600, 1000, true, true, 400, 505, 316},
        {800, 800, true, true, 200, 400, 400},
        {1600, 1000, true, false, 400, 300, 300},
        {7, 3, true, false, 400, 300, 300},
        // No input of a pixel each way: nothing to run.
        {1600, 1000, false, true, 0, 0, 0},
        {1600, 1000, false, true, -5, 0, 0},
        {300000, 1, false, true, 400, 0, 0},
        {0, 10, false, true, 400, 0, 0},
    };
    for (const Case& c : cases) {
        const DetectorInputSize size = detectorInputSize(c.width, c.height, c.video, c.filter, c.minInputSize);
        EXPECT_EQ(size.width, c.inWidth) << c.width << "x" << c.height << " video " << c.video << " filter " << c.filter
                                         << " m " << c.minInputSize;
        EXPECT_EQ(size.height, c.inHeight) << c.width << "x" << c.height << " video " << c.video;
    }
}

TEST(DetectionRules, LabelTable) {
    struct Case {
        int label, readerClass;
        double margin;
        bool transpose;
    };
    const Case cases[] = {
        {1, 2, 0.1, false}, {2, 3, 0.1, false}, {3, 4, 0.15, true}, {4, 1, 0.33, true}, {5, 5, 0.1, false}};
    for (const Case& c : cases) {
        const DetectorLabelRule* rule = detectorLabelRule(c.label);
        ASSERT_NE(rule, nullptr) << c.label;
        EXPECT_EQ(rule->readerClass, c.readerClass) << c.label;
        EXPECT_EQ(rule->marginFactor, c.margin) << c.label;
        EXPECT_EQ(rule->mayTranspose, c.transpose) << c.label;
        EXPECT_EQ(readerClassForLabel(c.label), c.readerClass);
    }
    for (int label : {0, 6, -1, 255}) {
        EXPECT_EQ(detectorLabelRule(label), nullptr) << label;
        EXPECT_EQ(readerClassForLabel(label), 0) << label;
    }
}

// Sizes of powers of two keep the fractions exact.
constexpr int kW = 1024;
constexpr int kH = 512;

using Row = std::vector<float>;

std::vector<VornInfo> fromRows(const std::vector<Row>& rows, const DetectionRowRules& rules = {}) {
    std::vector<float> flat;
    for (const Row& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    return detectionsFromRows(flat.data(), static_cast<int>(rows.size()), 6, kW, kH, rules);
}

TEST(DetectionRules, RowsBecomeDetectionsInPicturePixelsBestFirst) {
    const std::vector<VornInfo> hits = fromRows({
        {1, 0.5f, 0.125f, 0.25f, 0.375f, 0.5f},
        {5, 0.75f, 0.5f, 0.5f, 0.5625f, 0.625f},
        // Label fractions are cut; equal scores keep the detector's order.
        {4.75f, 0.5f, 0.0f, 0.0f, 0.25f, 0.125f},
        // Boxes may reach past the picture: they are cropped later.
        {3, 0.25f, -0.0625f, 0.875f, 1.0625f, 1.25f},
    });
    ASSERT_EQ(hits.size(), 4u);
    struct Want {
        int label;
        float score;
        int x, y, width, height;
    };
    const Want want[] = {{5, 0.75f, 512, 256, 64, 64},
                         {1, 0.5f, 128, 128, 256, 128},
                         {4, 0.5f, 0, 0, 256, 64},
                         {3, 0.25f, -64, 448, 1152, 192}};
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].label, want[i].label) << i;
        EXPECT_EQ(hits[i].score, want[i].score) << i;
        EXPECT_EQ(hits[i].x, want[i].x) << i;
        EXPECT_EQ(hits[i].y, want[i].y) << i;
        EXPECT_EQ(hits[i].width, want[i].width) << i;
        EXPECT_EQ(hits[i].height, want[i].height) << i;
    }
}

TEST(DetectionRules, RowsWithoutACodeKindOrWithBadNumbersAreSkipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Row good = {2, 0.9f, 0.25f, 0.25f, 0.5f, 0.5f};
    const std::vector<Row> bad = {
        {0, 0.9f, 0.25f, 0.25f, 0.5f, 0.5f},    // background
        {6, 0.9f, 0.25f, 0.25f, 0.5f, 0.5f},    // past the table
        {-1, 0.9f, 0.25f, 0.25f, 0.5f, 0.5f},   //
        {nan, 0.9f, 0.25f, 0.25f, 0.5f, 0.5f},  //
        {1, nan, 0.25f, 0.25f, 0.5f, 0.5f},     // would break the sort
        {1, 0.9f, nan, 0.25f, 0.5f, 0.5f},      // would make the int conversion undefined
        {1, 0.9f, 0.25f, 0.25f, 0.5f, nan},     //
        {1, 0.9f, 0.25f, -inf, 0.5f, 0.5f},     //
        {1, 0.9f, 0.25f, 0.25f, 3e9f, 0.5f},    // far past the int range
        {1, 0.9f, -1e12f, 0.25f, 0.5f, 0.5f},   //
        {1, 0.9f, 0.25f, 0.25f, 0.5f, 2.5f},    // far outside the picture
        {1, 0.9f, -1.5f, 0.25f, 0.5f, 0.5f},    //
    };
    for (const Row& row : bad) {
        const std::vector<VornInfo> hits = fromRows({row, good});
        ASSERT_EQ(hits.size(), 1u) << row[0] << " " << row[1] << " " << row[2] << " " << row[5];
        EXPECT_EQ(hits[0].label, 2);
    }
    // Rows of fewer than six floats are not read at all.
    const std::vector<float> flat = good;
    EXPECT_TRUE(detectionsFromRows(flat.data(), 1, 5, kW, kH, {}).empty());
    EXPECT_TRUE(detectionsFromRows(nullptr, 1, 6, kW, kH, {}).empty());
}

TEST(DetectionRules, FilteredVideoDropsRowsBelowTheScoreThreshold) {
    const std::vector<Row> rows = {{1, 0.29f, 0, 0, 0.5f, 0.5f}, {1, 0.3f, 0, 0, 0.5f, 0.5f}};
    EXPECT_EQ(fromRows(rows).size(), 2u);
    DetectionRowRules rules;
    rules.dropLowScores = true;
    const std::vector<VornInfo> hits = fromRows(rows, rules);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].score, 0.3f);
}

// A picture whose pixel (x, y) is (x + 3y) mod 256, so a crop shows where it
// came from.
struct Picture {
    int width, height;
    std::vector<unsigned char> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(x + 3 * y);
    }
    unsigned char at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

VornInfo hit(int label, float score, int x, int y, int width, int height) {
    VornInfo h;
    h.label = label;
    h.score = score;
    h.x = x;
    h.y = y;
    h.width = width;
    h.height = height;
    return h;
}

constexpr uint32_t kAllClasses = 0x3e;

std::vector<OvrinProcessPackage> packagesOf(const Picture& picture, const std::vector<VornInfo>& hits,
                                            uint32_t mask = kAllClasses, bool video = false) {
    DetectionPackageRules rules;
    rules.classMask = mask;
    rules.video = video;
    std::vector<OvrinProcessPackage> packages;
    const int added =
        packagesFromDetections(picture.pixels.data(), picture.width, picture.height, hits, rules, packages);
    EXPECT_EQ(added, static_cast<int>(packages.size()));
    return packages;
}

TEST(DetectionRules, CropsCarryMarginsByLabel) {
    const Picture picture(640, 480);
    struct Case {
        VornInfo hit;
        int cls, x0, y0, x1, y1;
        int boxX0, boxY0, boxX1, boxY1;
    };
    const Case cases[] = {
        // One-dimensional: margins 66 (200 x 0.33) and 15 (40 x 0.33 = 13.2 is
        // below 16): 333 x 71.
        {hit(4, 0.8f, 100, 100, 200, 40), 1, 34, 85, 366, 155, 100, 100, 300, 140},
        // QR Code: 10 % of 200 = 20.
        {hit(1, 0.8f, 200, 150, 200, 200), 2, 180, 130, 420, 370, 200, 150, 400, 350},
        // Data Matrix, small: 15 each way.
        {hit(5, 0.8f, 300, 300, 50, 50), 5, 285, 285, 365, 365, 300, 300, 350, 350},
        // PDF417: 15 % of 300 = 45, of 100 = 15.
        {hit(3, 0.8f, 100, 200, 300, 100), 4, 55, 185, 445, 315, 100, 200, 400, 300},
        // Own 2D code.
        {hit(2, 0.8f, 10, 400, 30, 30), 3, 0, 385, 60, 445, 10, 400, 40, 430},
        // Near the left and top edges the far edge is measured from the
        // clamped near one (x = 5, margin 15: 0 to 0 + 30 + 40).
        {hit(1, 0.8f, 5, 5, 40, 40), 2, 0, 0, 70, 70, 5, 5, 45, 45},
        // A box past the right and bottom edges is cut there.
        {hit(1, 0.8f, 600, 450, 100, 100), 2, 585, 435, 639, 479, 600, 450, 639, 479},
        // And one past the left and top edges.
        {hit(1, 0.8f, -20, -10, 60, 60), 2, 0, 0, 90, 90, 0, 0, 40, 50},
    };
    for (const Case& c : cases) {
        const std::vector<OvrinProcessPackage> packages = packagesOf(picture, {c.hit});
        ASSERT_EQ(packages.size(), 1u) << "label " << c.hit.label << " at " << c.hit.x;
        const OvrinProcessPackage& p = packages[0];
        EXPECT_EQ(p.cls, c.cls);
        EXPECT_EQ(p.cropX, c.x0) << "label " << c.hit.label << " at " << c.hit.x;
        EXPECT_EQ(p.cropY, c.y0) << "label " << c.hit.label << " at " << c.hit.x;
        EXPECT_EQ(p.width, c.x1 - c.x0 + 1) << "label " << c.hit.label << " at " << c.hit.x;
        EXPECT_EQ(p.height, c.y1 - c.y0 + 1) << "label " << c.hit.label << " at " << c.hit.x;
        EXPECT_EQ(p.boxX0, c.boxX0);
        EXPECT_EQ(p.boxY0, c.boxY0);
        EXPECT_EQ(p.boxX1, c.boxX1);
        EXPECT_EQ(p.boxY1, c.boxY1);
        EXPECT_EQ(p.score, 0.8f);
        EXPECT_TRUE(p.steps.empty());
        ASSERT_EQ(p.image.size(), p.width * p.height);
        EXPECT_EQ(p.image[0], picture.at(c.x0, c.y0));
        EXPECT_EQ(p.image[p.image.size() - 1], picture.at(c.x1, c.y1));
    }
}

TEST(DetectionRules, TallStackedAndLinearCropsAreTransposed) {
    // 300 x 200: a PDF417 box of 29 x 180 gets the crop 60 x 200 (cut at the
    // bottom); one of 69 x 89 the crop 100 x 120, not tall enough (120 <= 130).
    const Picture picture(300, 200);
    const std::vector<OvrinProcessPackage> tall = packagesOf(picture, {hit(3, 0.9f, 100, 10, 29, 180)});
    ASSERT_EQ(tall.size(), 1u);
    EXPECT_EQ(tall[0].width, 200);
    EXPECT_EQ(tall[0].height, 60);
    EXPECT_EQ(tall[0].cropX, 85);
    EXPECT_EQ(tall[0].cropY, 0);
    // Pixel (x, y) of the turned crop is pixel (y, x) of the crop.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(tall[0].image[y * 200 + x], picture.at(85 + y, 0 + x)) << x << "," << y;

    const std::vector<OvrinProcessPackage> squat = packagesOf(picture, {hit(3, 0.9f, 100, 40, 69, 89)});
    ASSERT_EQ(squat.size(), 1u);
    EXPECT_EQ(squat[0].width, 100);
    EXPECT_EQ(squat[0].height, 120);
    EXPECT_EQ(squat[0].image[1], picture.at(86, 25));

    // One-dimensional crops turn alike; QR Codes never do.
    const std::vector<OvrinProcessPackage> oned = packagesOf(picture, {hit(4, 0.9f, 100, 40, 20, 100)});
    ASSERT_EQ(oned.size(), 1u);
    EXPECT_GT(oned[0].width, oned[0].height);
    const std::vector<OvrinProcessPackage> qr = packagesOf(picture, {hit(1, 0.9f, 100, 10, 29, 180)});
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_LT(qr[0].width, qr[0].height);
}

TEST(DetectionRules, ClassMaskAndVideoThresholds) {
    const Picture picture(800, 600);
    const VornInfo oned = hit(4, 0.9f, 100, 100, 200, 40);
    const VornInfo qr = hit(1, 0.9f, 400, 100, 100, 100);
    // Only QR Codes enabled: the one-dimensional detection makes no package.
    const std::vector<OvrinProcessPackage> qrOnly = packagesOf(picture, {oned, qr}, 1u << 2);
    ASSERT_EQ(qrOnly.size(), 1u);
    EXPECT_EQ(qrOnly[0].cls, 2);
    EXPECT_EQ(packagesOf(picture, {oned, qr}, 1u << 1).size(), 1u);
    EXPECT_EQ(packagesOf(picture, {oned, qr}, 0).size(), 0u);

    // Video: a QR Code of 300 x 300 (above 250 x 250) needs a score of 0.9;
    // still pictures take it at any score.
    struct Case {
        VornInfo hit;
        bool video;
        bool kept;
    };
    const Case cases[] = {
        {hit(1, 0.85f, 100, 100, 300, 300), true, false},
        {hit(1, 0.95f, 100, 100, 300, 300), true, true},
        {hit(1, 0.85f, 100, 100, 300, 300), false, true},
        {hit(2, 0.85f, 100, 100, 300, 300), true, false},
        {hit(1, 0.85f, 100, 100, 250, 250), true, true},  // exactly 62,500: not above
        {hit(5, 0.85f, 100, 100, 300, 300), true, true},  // the rule is for QR and own codes
        // Below the probability threshold (0.3) only video drops it.
        {hit(5, 0.29f, 100, 100, 50, 50), true, false},
        {hit(5, 0.29f, 100, 100, 50, 50), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packagesOf(picture, {c.hit}, kAllClasses, c.video).size(), c.kept ? 1u : 0u)
            << "label " << c.hit.label << " score " << c.hit.score << " " << c.hit.width << " video " << c.video;
    }
}

TEST(DetectionRules, CropsThatMissThePictureMakeNoPackage) {
    const Picture picture(200, 100);
    const std::vector<VornInfo> misses = {
        hit(1, 0.9f, 250, 10, 20, 20),   // right of it
        hit(1, 0.9f, 10, 150, 20, 20),   // below it
        hit(1, 0.9f, 10, 10, -100, 20),  // a box of negative width
        hit(7, 0.9f, 10, 10, 20, 20),    // no label rule
    };
    for (const VornInfo& h : misses) EXPECT_TRUE(packagesOf(picture, {h}).empty()) << h.x << "," << h.y;
    // A box left of the picture still gets the crop measured from column 0.
    const std::vector<OvrinProcessPackage> left = packagesOf(picture, {hit(1, 0.9f, -400, 10, 20, 20)});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].width, 51);
    // The extremes of int do not overflow the margins or the box.
    EXPECT_TRUE(packagesOf(picture, {hit(1, 0.9f, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)}).empty());
    const std::vector<OvrinProcessPackage> wide = packagesOf(picture, {hit(1, 0.9f, INT32_MIN, 0, INT32_MAX, 50)});
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].boxX0, 0);
    EXPECT_EQ(wide[0].boxX1, -1);
}

}  // namespace
