// Finding and sampling the round code: bullseye finders on still images and
// video frames, triple selection, alignment candidates, the grid sampler's
// checks and the detector's sampled grids, against pictures whose geometry
// is known exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/NearnessGrid.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/ResultPointObserver.h"
#include "barcode/symbologies/vqcode/AlignmentPatternFinder.h"
#include "barcode/symbologies/vqcode/Detector.h"
#include "barcode/symbologies/vqcode/FileFinderPatternFinder.h"
#include "barcode/symbologies/vqcode/FinderPatternFinder.h"
#include "barcode/symbologies/vqcode/FinderPatternSelection.h"
#include "barcode/symbologies/vqcode/GridSampler.h"
#include "barcode/testing/RoundSymbolDrawing.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/GreyRaster.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/TempDir.h"

namespace {

using bcode::BitMatrix;
using bcode::ByteMatrix;
using bcode::ErrorHandler;
using bcode::PerspectiveTransform;
using bcode::ReaderHints;
using bcode::Ref;
using bcode::vqcode::Detector;
using bcode::vqcode::FinderPattern;
using bcode::vqcode::FinderPatternInfo;
using bcode::vqcode::GridSampler;
using bcode::vqcode::PatternList;
using bcode::vqcode::SelectionTunables;
using vqtest::Placement;

// Everything a detector needs for one picture, kept alive together.
struct Scene {
    bcode::testing::GreyRaster picture;
    Ref<bcode::BinaryBitmap> bitmap;
    Ref<BitMatrix> black;
    Ref<bcode::UnicomBlock> block;
    ReaderHints hints;
    Ref<Detector> detector;

    Scene(const bcode::testing::GreyRaster& image, bool video) : picture(image) {
        bitmap = vqtest::bitmapOf(picture);
        ErrorHandler err;
        black = bitmap->getBlackMatrix(err);
        block = bitmap->getUnicomBlock();
        block->init();
        block->reset(black);
        hints.setVideoMode(video);
        detector = new Detector(&hints, black, block);
        detector->setGreyImage(bitmap->getLuminanceSource()->getByteMatrix());
    }
};

void expectNear(const Ref<FinderPattern>& found, const Placement& p, vqtest::ModulePoint ref, double tolerance,
                const char* role) {
    double x = 0.0, y = 0.0;
    vqtest::toImage(p, ref.u, ref.v, x, y);
    EXPECT_NEAR(found->getX(), x, tolerance) << role;
    EXPECT_NEAR(found->getY(), y, tolerance) << role;
}

// Share of data modules whose sampled centre cell has the drawn colour,
// over the module centres that lie at least 0.3 modules from every ring and
// sector edge (closer ones may rightly read either way).
double gridAgreement(const Ref<BitMatrix>& grid, int factor, unsigned seed) {
    int agree = 0;
    int total = 0;
    for (int v = 0; v < 54; ++v) {
        for (int u = 0; u < 54; ++u) {
            const double du = u + 0.5 - 27.0, dv = v + 0.5 - 27.0;
            const double r = std::hypot(du, dv);
            if (r < 12.3 || r > 25.7 || std::fabs(r - std::round(r)) < 0.3) {
                continue;
            }
            double angle = std::atan2(-dv, -du) * 180.0 / vqtest::kPi;
            if (angle < 0.0) angle += 360.0;
            const double edge = std::fabs(std::fmod(angle + 2.5, 5.0) - 2.5);  // degrees to the nearest edge
            if ((2.5 - edge) * vqtest::kPi / 180.0 * r < 0.3) {
                continue;
            }
            const bool drawn = vqtest::darkAt(u + 0.5, v + 0.5, seed);
            const bool sampled = grid->get(u * factor + factor / 2, v * factor + factor / 2);
            agree += drawn == sampled ? 1 : 0;
            ++total;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(agree) / total;
}

TEST(VqFinderRatios, FixedPointRunTest) {
    struct Case {
        int runs[5];
        bool match;
    };
    const Case cases[] = {
        {{4, 6, 5, 6, 4}, true},    // the pattern's own ratios, 5 pixels a module
        {{8, 6, 5, 6, 4}, false},   // first outer run outside the variance
        {{1, 1, 1, 1, 0}, false},   // an empty run
        {{1, 1, 1, 1, 1}, true},    // total 5, the smallest that can match
        {{1, 1, 1, 1, -1}, false},  // a negative run
        {{16, 24, 20, 24, 16}, true},
        {{16, 24, 20, 24, 40}, false},
        {{2, 4, 3, 4, 2}, true},  // the pattern at 3 pixels a module
        {{5, 5, 20, 5, 5}, false},  // a centre far too wide
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bcode::vqcode::FinderPatternFinder::matchesRatios(c.runs), c.match)
            << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3] << " " << c.runs[4];
    }
}

// Both finders find the three bullseyes where they were drawn, in the roles
// of the symbol's own frame, at every rotation and at several scales.
TEST(VqFinders, FindTheThreeBullseyesAtTheirDrawnPositions) {
    struct Case {
        double module;
        double degrees;
    };
    const Case cases[] = {{8, 0}, {8, 90}, {6, 180}, {6, 270}, {6, 30}, {5, 45}, {4, 0}, {4, 30}, {8, 300}};
    for (const Case& c : cases) {
        Placement p;
        p.module = c.module;
        p.degrees = c.degrees;
        const int size = static_cast<int>(62 * c.module);
        p.cx = p.cy = size / 2.0;
        const auto picture = vqtest::drawSymbol(size, size, p, 7);
        for (bool video : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "module " << c.module << " angle " << c.degrees << (video ? " video" : " still"));
            Scene scene(picture, video);
            bcode::vqcode::TripleList triples;
            if (video) {
                bcode::vqcode::FinderPatternFinder finder(scene.black, Ref<bcode::Counted>());
                triples = finder.find(scene.hints);
            } else {
                bcode::vqcode::FileFinderPatternFinder finder(scene.black, scene.block, Ref<bcode::Counted>());
                triples = finder.find(scene.hints);
            }
            ASSERT_FALSE(triples.empty());
            const double tolerance = 0.25 * c.module + 1.0;
            expectNear(triples[0]->getTopLeft(), p, vqtest::topLeftRef(), tolerance, "top-left");
            expectNear(triples[0]->getTopRight(), p, vqtest::topRightRef(), tolerance, "top-right");
            expectNear(triples[0]->getBottomLeft(), p, vqtest::bottomLeftRef(), tolerance, "bottom-left");
            EXPECT_NEAR(triples[0]->getTopLeft()->getModuleSize(), c.module, 0.2 * c.module);
        }
    }
}

// The detector's sampled grid carries the drawn modules at their places,
// and its points are the patterns' image positions; still images also get
// the grey grid.
TEST(VqDetector, SampledGridMatchesTheDrawnSymbol) {
    struct Case {
        double module;
        double degrees;
    };
    const Case cases[] = {{8, 0}, {6, 90}, {6, 180}, {6, 270}, {6, 30}, {5, 15}, {4, 0}};
    for (const Case& c : cases) {
        Placement p;
        p.module = c.module;
        p.degrees = c.degrees;
        const int size = static_cast<int>(64 * c.module);
        p.cx = p.cy = size / 2.0 + 3.0;
        const unsigned seed = static_cast<unsigned>(c.degrees) + 11;
        const auto picture = vqtest::drawSymbol(size, size, p, seed);
        for (bool video : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "module " << c.module << " angle " << c.degrees << (video ? " video" : " still"));
            Scene scene(picture, video);
            scene.detector->findPatternResults();
            ASSERT_FALSE(scene.detector->getPatternResults().empty());
            ASSERT_GT(scene.detector->getAlignmentCount(0), 0);
            EXPECT_NEAR(scene.detector->getPatternResults()[0]->moduleSize, c.module, 0.15 * c.module);
            EXPECT_EQ(scene.detector->getPatternResults()[0]->dimension, 12);
            // The reader tries the alignment candidates in order; one of them
            // must give the drawn grid (a video frame's block search may first
            // pick a blob of data modules of the disc's size).
            Ref<bcode::DetectorResult> result;
            double best = -1.0;
            for (int j = 0; j < scene.detector->getAlignmentCount(0); ++j) {
                Ref<bcode::DetectorResult> sampled = scene.detector->detect(0, j);
                ASSERT_TRUE(sampled);
                const double agreement = gridAgreement(sampled->getBits(), 5, seed);
                if (agreement > best) {
                    best = agreement;
                    result = sampled;
                }
            }
            ASSERT_EQ(result->getBits()->getWidth(), 270);
            EXPECT_EQ(result->moduleSize, 5.0f);
            EXPECT_EQ(result->dimension, 12);
            // Still images take the bullseye's centre from the integer middle
            // of its bounding box, up to a pixel and a half off at small module
            // sizes; video frames refine it from the runs.
            EXPECT_GE(best, video ? 0.97 : 0.88);
            ASSERT_EQ(result->getPoints()->size(), 4);
            double x = 0.0, y = 0.0;
            vqtest::toImage(p, vqtest::alignmentRef().u, vqtest::alignmentRef().v, x, y);
            EXPECT_NEAR(result->getPoints()[3]->getX(), x, c.module);
            EXPECT_NEAR(result->getPoints()[3]->getY(), y, c.module);
            Ref<ByteMatrix> grey(dynamic_cast<ByteMatrix*>(result->getAuxiliary().get()));
            if (video) {
                EXPECT_FALSE(grey);
            } else {
                ASSERT_TRUE(grey);
                EXPECT_EQ(grey->getWidth(), 270);
                // The grey grid agrees with the binary one at module centres.
                int agree = 0;
                for (int v = 0; v < 54; ++v) {
                    for (int u = 0; u < 54; ++u) {
                        const int gx = u * 5 + 2, gy = v * 5 + 2;
                        const bool darkGrey = grey->getData()[gy * 270 + gx] < 128;
                        agree += darkGrey == result->getBits()->get(gx, gy) ? 1 : 0;
                    }
                }
                EXPECT_GE(agree, 54 * 54 * 97 / 100);
            }
        }
    }
}

TEST(VqDetector, IndicesOutsideTheListsGiveNothing) {
    const auto picture = vqtest::drawSymbol(400, 400, Placement{}, 3);
    Scene scene(picture, false);
    scene.detector->findPatternResults();
    const int count = static_cast<int>(scene.detector->getPatternResults().size());
    ASSERT_GT(count, 0);
    EXPECT_FALSE(scene.detector->detect(count, 0));
    EXPECT_FALSE(scene.detector->detect(-1, 0));
    EXPECT_FALSE(scene.detector->detect(0, scene.detector->getAlignmentCount(0)));
    EXPECT_FALSE(scene.detector->detect(0, -1));
    EXPECT_EQ(scene.detector->getAlignmentCount(count), -1);
    EXPECT_EQ(scene.detector->getAlignmentCount(-1), -1);
}

// Pictures without the symbol. A blank picture gives neither finder a
// candidate, and neither does noise the still-image finder, whose component
// labels and areas a speckle does not pass. The video-frame finder checks
// run ratios only, and chance runs in binarized noise pass them: it finds
// triples in every noisy picture tried (noise of 30 to 120 grey levels, a
// dozen seeds each), so for it the noise only has to be sampled safely.
TEST(VqDetector, BlankPicturesAndNoiseInStillImagesGiveNoCandidates) {
    const bcode::testing::GreyRaster blank = bcode::testing::uniformRaster(120, 120, 255);
    bcode::testing::GreyRaster noise = blank;
    bcode::testing::addNoise(noise, 120.0, 5);
    struct Case {
        const char* name;
        const bcode::testing::GreyRaster* picture;
        bool video;
    };
    for (const Case& c :
         {Case{"blank still", &blank, false}, Case{"blank video", &blank, true}, Case{"noise still", &noise, false}}) {
        Scene scene(*c.picture, c.video);
        scene.detector->findPatternResults();
        EXPECT_TRUE(scene.detector->getPatternResults().empty())
            << c.name << ": " << scene.detector->getPatternResults().size() << " candidates";
    }
    Scene video(noise, true);
    video.detector->findPatternResults();
    for (int i = 0; i < static_cast<int>(video.detector->getPatternResults().size()); ++i) {
        for (int j = 0; j < video.detector->getAlignmentCount(i); ++j) {
            video.detector->detect(i, j);
        }
    }
}

// Three bullseyes in a line: the selection still hands the triple over (it
// tests nothing for exactly three), and the detector's transform for it is
// degenerate. Whatever it maps to, nothing non-finite reaches a pixel index
// and the sampling simply fails.
TEST(VqDetector, CollinearTripleSamplesNothingAndNeverCrashes) {
    const auto picture = vqtest::drawBullseyes(360, 120, {{60, 60, 6}, {180, 60, 6}, {300, 60, 6}});
    for (bool video : {false, true}) {
        Scene scene(picture, video);
        scene.detector->findPatternResults();
        const int results = static_cast<int>(scene.detector->getPatternResults().size());
        for (int i = 0; i < results; ++i) {
            for (int j = 0; j < scene.detector->getAlignmentCount(i); ++j) {
                EXPECT_FALSE(scene.detector->detect(i, j)) << (video ? "video" : "still");
            }
        }
    }
}

// Bullseyes drawn alone are found by both finders at their drawn centres;
// the still-image finder takes the middle of the ring's box from module
// size 4 on and the centre run below it.
TEST(VqFinders, LoneBullseyesAtKnownCentres) {
    for (double module : {3.0, 6.0}) {
        const std::vector<vqtest::Bullseye> targets = {{50.5, 50.5, module}, {150.5, 50.5, module},
                                                       {50.5, 150.5, module}};
        const auto picture = vqtest::drawBullseyes(220, 220, targets);
        for (bool video : {false, true}) {
            if (video && module < 4.0) {
                continue;  // below the video finder's smallest cross-checked size at this scale
            }
            Scene scene(picture, video);
            PatternList found;
            if (video) {
                bcode::vqcode::FinderPatternFinder finder(scene.black, Ref<bcode::Counted>());
                finder.find(scene.hints);
                found = finder.getPossibleCenters();
            } else {
                bcode::vqcode::FileFinderPatternFinder finder(scene.black, scene.block, Ref<bcode::Counted>());
                finder.find(scene.hints);
                found = finder.getPossibleCenters();
            }
            ASSERT_EQ(found.size(), 3u) << module << (video ? " video" : " still");
            for (const vqtest::Bullseye& t : targets) {
                bool near = false;
                for (const auto& p : found) {
                    near = near || (std::fabs(p->getX() - t.x) <= 1.0 && std::fabs(p->getY() - t.y) <= 1.0);
                }
                EXPECT_TRUE(near) << module << " " << t.x << "," << t.y << (video ? " video" : " still");
            }
            for (const auto& p : found) {
                EXPECT_NEAR(p->getModuleSize(), module, 0.1 * module + 0.2);
            }
        }
    }
}

struct PointCounter : bcode::ResultPointObserver {
    int seen = 0;
    void foundPossibleResultPoint(const bcode::ResultPoint&) override { ++seen; }
};

TEST(VqFinders, ReportEachNewCandidateToTheAttachedObserver) {
    const auto picture = vqtest::drawSymbol(400, 400, Placement{}, 3);
    for (bool video : {false, true}) {
        Scene scene(picture, video);
        Ref<PointCounter> counter(new PointCounter);
        scene.hints.setAttachedObject(Ref<bcode::Counted>(counter));
        Ref<Detector> detector(new Detector(&scene.hints, scene.black, scene.block));
        detector->findPatternResults();
        EXPECT_GE(counter->seen, 3) << (video ? "video" : "still");
    }
}

// Still images: the estimate first, then the ray search's component (the
// drawn disc). Video frames: the block-shape hit, then the ray search.
TEST(VqAlignment, CandidatesPerMode) {
    Placement p;
    const auto picture = vqtest::drawSymbol(400, 400, p, 3);
    double ax = 0.0, ay = 0.0;
    vqtest::toImage(p, vqtest::alignmentRef().u, vqtest::alignmentRef().v, ax, ay);
    for (bool video : {false, true}) {
        Scene scene(picture, video);
        scene.detector->findPatternResults();
        ASSERT_FALSE(scene.detector->getPatternResults().empty());
        const auto& candidates = scene.detector->getPatternResults()[0]->alignmentCandidates;
        ASSERT_EQ(candidates.size(), 2u) << (video ? "video" : "still");
        for (const auto& c : candidates) {
            EXPECT_NEAR(c->getX(), ax, 2.0);
            EXPECT_NEAR(c->getY(), ay, 2.0);
        }
        if (video) {
            // The block search measures the disc: 5 modules in radius.
            EXPECT_NEAR(candidates[0]->getEstimatedModuleSize(), p.module, 0.5);
        }
        EXPECT_EQ(scene.detector->getPatternResults()[0]->chosenAlignment.get(), candidates[0].get());
    }
}

// A triple whose fourth corner lies outside the picture gets no alignment
// candidate, and the ray search falls back to the estimate when the only
// component lies too far away.
TEST(VqAlignment, OutsideCornerAndFarComponents) {
    bcode::testing::GreyRaster blank;
    blank.width = blank.height = 200;
    blank.pixels.assign(200 * 200, 255);
    // A small square 40 pixels right of the estimate (at 100, 100).
    for (int y = 96; y < 104; ++y) {
        for (int x = 136; x < 144; ++x) {
            blank.pixels[y * 200 + x] = 0;
        }
    }
    Scene scene(blank, false);
    auto triple = [](float tlx, float tly, float trx, float try_, float blx, float bly) {
        PatternList ordered = {Ref<FinderPattern>(new FinderPattern(blx, bly, 4.0f)),
                               Ref<FinderPattern>(new FinderPattern(tlx, tly, 4.0f)),
                               Ref<FinderPattern>(new FinderPattern(trx, try_, 4.0f))};
        return Ref<FinderPatternInfo>(new FinderPatternInfo(ordered));
    };
    {
        bcode::vqcode::AlignmentPatternFinder finder(scene.black, triple(20, 20, 199, 20, 20, 199), scene.block);
        EXPECT_TRUE(finder.find(scene.hints).empty());
    }
    // Estimate about (100.4, 100.4): module size 4 lets the rays reach the
    // square (within 40 pixels) but DIST_LIMIT 5 * 4 = 20 rejects it.
    bcode::vqcode::AlignmentPatternFinder finder(scene.black, triple(10, 10, 100, 10, 10, 100), scene.block);
    Ref<bcode::vqcode::AlignmentPattern> rays = finder.findByRays(100.0f, 100.0f, 4.0f);
    EXPECT_EQ(rays->getX(), 100.0f);
    EXPECT_EQ(rays->getY(), 100.0f);
    // With a module size of 8 the square is within reach and within the limit.
    rays = finder.findByRays(100.0f, 100.0f, 8.0f);
    EXPECT_EQ(rays->getX(), 140.0f);
    EXPECT_EQ(rays->getY(), 100.0f);
}

Ref<FinderPattern> vqPattern(float x, float y, float size, int observations = 1) {
    Ref<FinderPattern> p(new FinderPattern(x, y, size));
    for (int i = 1; i < observations; ++i) {
        p = p->mergeEstimate(y, x, size);
    }
    return p;
}

TEST(VqSelection, TripleAndTriangleTests) {
    const SelectionTunables t;
    struct Case {
        float a, b, c;
        bool ok;
    };
    // Module-size spread: the root of the summed squares must stay below 1.
    for (const Case& c : {Case{4, 4, 5.5f, false}, Case{4, 4, 5, true}, Case{6, 6, 6, true}}) {
        EXPECT_EQ(
            bcode::vqcode::checkTriple(*vqPattern(0, 0, c.a), *vqPattern(100, 0, c.b), *vqPattern(0, 100, c.c), t),
            c.ok)
            << c.a << " " << c.b << " " << c.c;
    }
    EXPECT_TRUE(bcode::vqcode::checkTriangle(*vqPattern(0, 0, 4), *vqPattern(100, 0, 4), *vqPattern(0, 100, 4), t));
    // Equilateral.
    EXPECT_FALSE(bcode::vqcode::checkTriangle(*vqPattern(0, 0, 4), *vqPattern(100, 0, 4), *vqPattern(50, 86.6f, 4), t));
    EXPECT_FALSE(bcode::vqcode::checkTriangle(*vqPattern(0, 0, 4), *vqPattern(0, 0, 4), *vqPattern(0, 100, 4), t));
}

TEST(VqSelection, OrderAndDuplicates) {
    // Image coordinates, y downwards: bottom-left, corner, top-right.
    Ref<FinderPattern> corner = vqPattern(10, 10, 4);
    Ref<FinderPattern> right = vqPattern(110, 10, 4);
    Ref<FinderPattern> below = vqPattern(10, 110, 4);
    for (const PatternList& order : {PatternList{corner, right, below}, PatternList{right, below, corner},
                                     PatternList{below, corner, right}}) {
        const PatternList ordered = bcode::vqcode::orderTriple(order);
        EXPECT_EQ(ordered[0].get(), below.get());
        EXPECT_EQ(ordered[1].get(), corner.get());
        EXPECT_EQ(ordered[2].get(), right.get());
    }
    bcode::vqcode::TripleList list;
    bcode::vqcode::addPatternSet(corner, right, below, list);
    bcode::vqcode::addPatternSet(below, vqPattern(10.5f, 10.5f, 4), right, list);
    EXPECT_EQ(list.size(), 1u);
    bcode::vqcode::addPatternSet(below, vqPattern(12, 10, 4), right, list);
    EXPECT_EQ(list.size(), 2u);

    // Exactly three candidates give one triple, even collinear ones; on a
    // line the middle point is the corner and the outer two change places.
    PatternList three = {vqPattern(0, 0, 4), vqPattern(50, 0, 4), vqPattern(100, 0, 4)};
    const bcode::vqcode::TripleList collinear = bcode::vqcode::selectPatternSets(three, SelectionTunables());
    ASSERT_EQ(collinear.size(), 1u);
    EXPECT_EQ(collinear[0]->getBottomLeft()->getX(), 100.0f);
    EXPECT_EQ(collinear[0]->getTopLeft()->getX(), 50.0f);
    EXPECT_EQ(collinear[0]->getTopRight()->getX(), 0.0f);
    PatternList two = {vqPattern(0, 0, 4), vqPattern(50, 0, 4)};
    EXPECT_TRUE(bcode::vqcode::selectPatternSets(two, SelectionTunables()).empty());
}

// Many candidates: the best triple comes first, clusters add the right
// triangles they hold, and the list stays within its limits.
TEST(VqSelection, ManyCandidatesGiveTheBestTripleFirstAndABoundedList) {
    PatternList candidates;
    // The symbol: three well-confirmed patterns of one size.
    candidates.push_back(vqPattern(100, 100, 6, 3));
    candidates.push_back(vqPattern(200, 100, 6, 3));
    candidates.push_back(vqPattern(100, 200, 6, 3));
    // Clutter seen once, of other sizes, on a grid.
    for (int i = 0; i < 150; ++i) {
        candidates.push_back(vqPattern(300.0f + 17.0f * (i % 12), 40.0f + 23.0f * (i / 12), 2.0f + (i % 5)));
    }
    const bcode::vqcode::TripleList triples = bcode::vqcode::selectPatternSets(candidates, SelectionTunables());
    ASSERT_FALSE(triples.empty());
    EXPECT_LE(triples.size(), 17u);
    EXPECT_EQ(triples[0]->getTopLeft()->getX(), 100.0f);
    EXPECT_EQ(triples[0]->getTopLeft()->getY(), 100.0f);
    EXPECT_EQ(triples[0]->getTopRight()->getX(), 200.0f);
    EXPECT_EQ(triples[0]->getBottomLeft()->getY(), 200.0f);
}

// k = trunc(K_FACTOR * ln(N) - 1), at least 1, at most N; holding it to N is
// reported, the ordinary values are not.
TEST(VqSelection, ClusterCountValuesAndTheirCap) {
    struct Case {
        int kFactor;
        size_t n;
        unsigned k;
        bool reported;
    };
    const Case cases[] = {
        {2, 3, 1, false},    // 1.197
        {2, 4, 1, false},    // 1.773
        {2, 5, 2, false},    // 2.219
        {2, 12, 3, false},   // 3.970
        {2, 13, 4, false},   // 4.130
        {2, 101, 8, false},  // 8.230, the most kept candidates
        {1, 7, 1, false},    // 0.946: at least one
        {0, 50, 1, false},   // -1
        {-3, 50, 1, false},  // negative
        {3, 3, 2, false},    // 2.296
        {10, 3, 3, true},    // 9.99 held to 3
        {1000, 101, 101, true},
    };
    for (const Case& c : cases) {
        bcode::testing::DiagnosticCapture capture;
        EXPECT_EQ(bcode::vqcode::clusterCount(c.kFactor, c.n), c.k) << c.kFactor << ", " << c.n;
        ASSERT_EQ(capture.lines().size(), c.reported ? 1u : 0u) << c.kFactor << ", " << c.n;
        if (c.reported) {
            EXPECT_NE(capture.lines()[0].find("K_FACTOR " + std::to_string(c.kFactor)), std::string::npos)
                << capture.lines()[0];
        }
    }
}

// Clusters of fewer than three join the next one when that is small too,
// in cluster order, so that two small ones can make up an examined one; the
// last one joins none.
TEST(VqSelection, SmallClustersJoinTheNextSmallOne) {
    struct Case {
        std::vector<size_t> sizes;
        std::vector<size_t> after;
    };
    const Case cases[] = {
        {{2, 1}, {2, 3}},        // two small ones make one of three
        {{1, 1, 1}, {1, 2, 3}},  // a chain: the second grows, then joins the third
        {{1, 2, 2}, {1, 3, 2}},  // the grown second is no longer small
        {{2, 5}, {2, 5}},        // the next one is not small
        {{0, 2}, {0, 2}},        // an empty cluster gives nothing
        {{4, 2}, {4, 2}},        // the last one joins none
        {{2, 2, 4, 1, 1}, {2, 4, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<bcode::KMeansCluster> clusters;
        int next = 0;
        for (size_t size : c.sizes) {
            bcode::KMeansCluster cluster;
            for (size_t m = 0; m < size; ++m) cluster.members.push_back(next++);
            clusters.push_back(cluster);
        }
        bcode::vqcode::mergeSmallClusters(clusters);
        std::vector<size_t> after;
        for (const auto& cluster : clusters) after.push_back(cluster.members.size());
        EXPECT_EQ(after, c.after) << ::testing::PrintToString(c.sizes);
    }
    // Members move in order, after the next cluster's own.
    std::vector<bcode::KMeansCluster> pair(2);
    pair[0].members = {4, 7};
    pair[1].members = {1};
    bcode::vqcode::mergeSmallClusters(pair);
    EXPECT_EQ(pair[1].members, (std::vector<int>{1, 4, 7}));
}

// Over FP_FILTER_SIZE candidates, those below FP_MS_MIN are dropped before
// clustering: the still-image finder's 4.0 drops a symbol of module size 3.5
// that the video-frame finder's 1.0 keeps. Up to FP_FILTER_SIZE, nothing is.
TEST(VqSelection, TheStillImageModuleSizeFilter) {
    auto candidates = [](int clutter) {
        // First the clutter's own right triangle, which the best-triple pass
        // takes, then more clutter in a row, then the symbol, all seen once.
        PatternList list = {vqPattern(600, 600, 6), vqPattern(700, 600, 6), vqPattern(600, 700, 6)};
        for (int i = 3; i < clutter; ++i) list.push_back(vqPattern(20.0f + 9.0f * i, 900.0f, 6));
        list.push_back(vqPattern(100, 100, 3.5f));
        list.push_back(vqPattern(200, 100, 3.5f));
        list.push_back(vqPattern(100, 200, 3.5f));
        return list;
    };
    auto holdsSymbol = [](const bcode::vqcode::TripleList& triples) {
        for (const auto& t : triples) {
            if (t->getTopLeft()->getX() == 100.0f && t->getTopLeft()->getY() == 100.0f &&
                t->getTopRight()->getX() == 200.0f && t->getBottomLeft()->getY() == 200.0f) {
                return true;
            }
        }
        return false;
    };
    SelectionTunables still;
    still.fpMsMin = 4.0f;
    SelectionTunables video;
    video.fpMsMin = 1.0f;
    // 98 + 3 = 101 candidates: over the filter size, and all within the
    // FP_INPUT_MAX_NUM + 1 kept, so only the module size decides.
    PatternList many = candidates(98);
    ASSERT_GT(many.size(), static_cast<size_t>(still.fpFilterSize));
    EXPECT_FALSE(holdsSymbol(bcode::vqcode::selectPatternSets(many, still)));
    many = candidates(98);
    EXPECT_TRUE(holdsSymbol(bcode::vqcode::selectPatternSets(many, video)));
    // 97 + 3 = 100: not over the filter size, so the still finder keeps it too.
    PatternList fewer = candidates(97);
    EXPECT_TRUE(holdsSymbol(bcode::vqcode::selectPatternSets(fewer, still)));
}

// The row skip as a walk over the whole list: every confirmed a, then every
// confirmed b > a from checkedCount on.
int walkRowSkip(const PatternList& candidates, unsigned& checkedCount, bool& hasSkipped) {
    const size_t n = candidates.size();
    if (n < 2 || n <= checkedCount) {
        return 0;
    }
    for (size_t a = 0; a + 1 < n; ++a) {
        for (size_t b = std::max<size_t>(checkedCount, a + 1); b < n; ++b) {
            const FinderPattern& pa = *candidates[a];
            const FinderPattern& pb = *candidates[b];
            if (pa.getCount() >= 2 && pb.getCount() >= 2 && std::fabs(pa.getModuleSize() - pb.getModuleSize()) < 1.0f) {
                hasSkipped = true;
                return static_cast<int>(std::fabs(pa.getX() - pb.getX()) - std::fabs(pa.getY() - pb.getY())) / 2;
            }
        }
    }
    checkedCount = static_cast<unsigned>(n);
    return 0;
}

TEST(VqSelection, RowSkipAndConfirmedTriple) {
    PatternList candidates = {vqPattern(10, 10, 4, 2), vqPattern(110, 14, 4.5f, 2)};
    unsigned checked = 0;
    bool skipped = false;
    EXPECT_EQ(bcode::vqcode::rowSkip(candidates, {0, 1}, checked, skipped), (100 - 4) / 2);
    EXPECT_TRUE(skipped);
    // Module sizes 1.0 apart never skip.
    PatternList apart = {vqPattern(10, 10, 4, 2), vqPattern(110, 14, 5, 2)};
    checked = 0;
    skipped = false;
    EXPECT_EQ(bcode::vqcode::rowSkip(apart, {0, 1}, checked, skipped), 0);
    EXPECT_FALSE(skipped);
    EXPECT_EQ(checked, 2u);

    // Observations as a finder makes them (merges, confirmations, module
    // sizes that drift): the kept confirmed list gives the whole-list walk's
    // answer after every one, and stays the list of confirmed indices, also
    // after the list was changed behind the grid's back.
    std::srand(131);
    PatternList list;
    bcode::NearnessGrid grid(400, 400);
    bcode::vqcode::ConfirmedList confirmed;
    unsigned checkedKept = 0, checkedWalk = 0;
    bool skippedKept = false, skippedWalk = false;
    for (int n = 0; n < 3000; ++n) {
        if (n == 2000) {
            list.erase(list.begin() + 3);
            grid.clear();
            checkedKept = checkedWalk = 0;
        }
        const float row = static_cast<float>(std::rand() % 400);
        const float column = static_cast<float>(std::rand() % 400);
        const float size = 2.0f + static_cast<float>(std::rand() % 40) / 10.0f;
        bcode::vqcode::addObservation(list, grid, confirmed, row, column, size);
        ASSERT_EQ(bcode::vqcode::rowSkip(list, confirmed, checkedKept, skippedKept),
                  walkRowSkip(list, checkedWalk, skippedWalk))
            << "observation " << n;
        ASSERT_EQ(checkedKept, checkedWalk);
        ASSERT_EQ(skippedKept, skippedWalk);
    }
    bcode::vqcode::ConfirmedList expected;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->getCount() >= 2) expected.push_back(static_cast<uint32_t>(i));
    }
    EXPECT_EQ(confirmed, expected);
    EXPECT_GT(expected.size(), 100u);

    EXPECT_TRUE(
        bcode::vqcode::hasConfirmedTriple({vqPattern(0, 0, 4, 2), vqPattern(9, 0, 4, 2), vqPattern(0, 9, 4, 2)}));
    EXPECT_FALSE(
        bcode::vqcode::hasConfirmedTriple({vqPattern(0, 0, 4, 2), vqPattern(9, 0, 6, 2), vqPattern(0, 9, 4, 2)}));
    EXPECT_FALSE(bcode::vqcode::hasConfirmedTriple({vqPattern(0, 0, 4, 2), vqPattern(9, 0, 4, 2)}));
}

TEST(VqFinderPattern, MergingAveragesTheFirstThreeObservations) {
    Ref<FinderPattern> p = vqPattern(10, 20, 4);
    p = p->mergeEstimate(22, 12, 6);  // row 22, column 12
    EXPECT_EQ(p->getCount(), 2);
    EXPECT_FLOAT_EQ(p->getX(), 11.0f);
    EXPECT_FLOAT_EQ(p->getY(), 21.0f);
    EXPECT_FLOAT_EQ(p->getModuleSize(), 5.0f);
    p = p->mergeEstimate(21, 11, 5);
    p = p->mergeEstimate(100, 100, 50);  // fourth: only the count grows
    EXPECT_EQ(p->getCount(), 4);
    EXPECT_FLOAT_EQ(p->getX(), 11.0f);
    EXPECT_FLOAT_EQ(p->getModuleSize(), 5.0f);
    EXPECT_TRUE(p->isNear(5, 25, 15));
    EXPECT_FALSE(p->isNear(5, 27, 15));
}

Ref<PerspectiveTransform> squareOnto(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                                     float side) {
    // Grid corners (0,0), (side,0), (side,side), (0,side) onto the four points.
    return PerspectiveTransform::fromQuads(0, 0, side, 0, side, side, 0, side, x0, y0, x1, y1, x2, y2, x3, y3);
}

Ref<BitMatrix> blackImage(int width, int height) {
    ErrorHandler err;
    Ref<BitMatrix> m(new BitMatrix(width, height, err));
    return m;
}

TEST(VqGridSampler, ShapeAndOutlineChecks) {
    struct Case {
        float w, h;
        const char* message;  // null: accepted
    };
    // 100 x 100 and 100 x 80 pass (area over squared mean side 1.0, 0.988);
    // 100 x 50 does not (0.889).
    const Case cases[] = {{100, 100, nullptr}, {100, 80, nullptr}, {100, 50, "shape not valid"}};
    for (const Case& c : cases) {
        ErrorHandler err;
        Ref<BitMatrix> grid = GridSampler::getInstance().sampleGrid(
            blackImage(200, 200), 100, squareOnto(50, 50, 50 + c.w, 50, 50 + c.w, 50 + c.h, 50, 50 + c.h, 99), 4.0f,
            err);
        if (c.message == nullptr) {
            EXPECT_TRUE(grid) << c.w << "x" << c.h << ": " << err.getErrorMessage();
        } else {
            EXPECT_FALSE(grid);
            EXPECT_EQ(err.getErrorMessage(), c.message);
            EXPECT_EQ(err.getErrorCode(), -1);
        }
    }
    // The outline (radius 50 of a 100 grid mapped 1:1) overshoots the left edge
    // by 8 and by 10 module sizes of 4 pixels.
    for (int modules : {8, 10}) {
        ErrorHandler err;
        const float left = -4.0f * modules;
        Ref<BitMatrix> grid = GridSampler::getInstance().sampleGrid(
            blackImage(400, 400), 100, squareOnto(left, 100, left + 99, 100, left + 99, 199, left, 199, 99), 4.0f,
            err);
        if (modules == 8) {
            EXPECT_NE(err.getErrorMessage(), "width out of bounds.");
        } else {
            EXPECT_FALSE(grid);
            EXPECT_EQ(err.getErrorMessage(), "width out of bounds.");
        }
    }
    // A transform that sends everything to infinity is refused, not sampled.
    ErrorHandler err;
    EXPECT_FALSE(GridSampler::getInstance().sampleGrid(blackImage(50, 50), 20,
                                                       squareOnto(0, 0, 0, 0, 0, 0, 0, 0, 19), 1.0f, err));
    EXPECT_NE(err.getErrorCode(), 0);
}

TEST(VqGridSampler, NudgingAndTheOutOfBoundsLimit) {
    ErrorHandler err;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> points = {-1.0f, 5.0f, -2.0f, 5.0f, 10.0f, 9.5f, 3.0f, 11.0f, nan, 2.0f, 1e30f, -1e30f};
    EXPECT_EQ(GridSampler::checkAndNudgePoints(10, 10, points, err), 4);
    const std::vector<float> nudged = {0, 5, 0, 5, 9, 9.5f, 3, 11 > 10 ? 9 : 11, 0, 2, 9, 0};
    EXPECT_EQ(points, nudged);
    std::vector<float> none;
    EXPECT_EQ(GridSampler::checkAndNudgePoints(10, 10, none, err), -1);
    EXPECT_EQ(err.getErrorMessage(), "checkAndNudgePoints:: no points!");

    // 270 cells a side: the grid fails once 21869 sample points fell outside.
    // The picture covers the grid's top 80 rows (21600 cells) fully outside
    // the image and the rest inside: 21600 + 270 = 21870 fails at row 80.
    err.reset();
    Ref<ByteMatrix> grey(new ByteMatrix(270));
    auto shifted = [](float rowsOutside) {
        return PerspectiveTransform::fromQuads(0, 0, 270, 0, 270, 270, 0, 270, 0, -rowsOutside - 2, 270,
                                               -rowsOutside - 2, 270, 270 - rowsOutside - 2, 0,
                                               270 - rowsOutside - 2);
    };
    EXPECT_TRUE(GridSampler::getInstance().sampleGridGray(grey, 270, shifted(80), err)) << err.getErrorMessage();
    EXPECT_FALSE(GridSampler::getInstance().sampleGridGray(grey, 270, shifted(81), err));
    EXPECT_EQ(err.getErrorMessage(), "Over 30% points out of bounds.");
}

// The tunables come from "./global.ini", parsed once per process: the test
// runs itself again in a scratch folder, where the second run prints what
// the detection chain did.
std::string runChild(const std::string& test, const std::string& ini) {
    bcode::testing::TempDir dir;
    bcode::testing::writeFileBytes(dir.file("global.ini"), ini);
    const bcode::testing::ToolRun run = bcode::testing::runTool(
        {"env", "-C", dir.path(), "VQ_TUNABLES_CHILD=1", std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=" + test});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
}

TEST(VqTunables, GridFactorAndAlignmentMethods) {
    if (std::getenv("VQ_TUNABLES_CHILD") != nullptr) {
        const auto picture = vqtest::drawSymbol(400, 400, Placement{}, 3);
        for (bool video : {false, true}) {
            Scene scene(picture, video);
            scene.detector->findPatternResults();
            const int n = static_cast<int>(scene.detector->getPatternResults().size());
            std::printf("%s results %d alignments %d", video ? "video" : "still", n,
                        n > 0 ? scene.detector->getAlignmentCount(0) : -1);
            Ref<bcode::DetectorResult> r = n > 0 ? scene.detector->detect(0, 0) : Ref<bcode::DetectorResult>();
            if (r) {
                std::printf(" grid %d factor %.1f", r->getBits()->getWidth(), r->moduleSize);
            }
            std::printf("\n");
        }
        return;
    }
    // Default AP_METHOD 11: two candidates each; F = 5: 270-cell grids.
    std::string out = runChild("VqTunables.GridFactorAndAlignmentMethods", "");
    EXPECT_NE(out.find("still results 1 alignments 2 grid 270 factor 5.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video results 1 alignments 2 grid 270 factor 5.0\n"), std::string::npos) << out;
    // Lower-case section and keys, a hexadecimal value: F = 3 gives 162-cell
    // grids; AP_METHOD 10 leaves the still image its estimate alone and the
    // video frame the block search.
    out = runChild("VqTunables.GridFactorAndAlignmentMethods",
                   "[vqcode_detect]\nsample_grid_factor = 0x3\nap_method = 10\n");
    EXPECT_NE(out.find("still results 1 alignments 1 grid 162 factor 3.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video results 1 alignments 1 grid 162 factor 3.0\n"), std::string::npos) << out;
    // AP_METHOD 0: a video frame gets no candidate; a factor of 0 samples
    // nothing.
    out = runChild("VqTunables.GridFactorAndAlignmentMethods",
                   "[VQCODE_DETECT]\nSAMPLE_GRID_FACTOR = 0\nAP_METHOD = 0\n");
    EXPECT_NE(out.find("still results 1 alignments 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video results 1 alignments 0\n"), std::string::npos) << out;
    // A factor whose grids would take gigabytes samples nothing either.
    out = runChild("VqTunables.GridFactorAndAlignmentMethods", "[VQCODE_DETECT]\nSAMPLE_GRID_FACTOR = 100000\n");
    EXPECT_NE(out.find("still results 1 alignments 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video results 1 alignments 2\n"), std::string::npos) << out;
    // A value that does not begin with a number keeps the default; AP_METHOD 1
    // runs the ray search alone (still images keep the estimate first).
    out = runChild("VqTunables.GridFactorAndAlignmentMethods",
                   "[VQCODE_DETECT]\nSAMPLE_GRID_FACTOR = many\nAP_METHOD = 1\n");
    EXPECT_NE(out.find("still results 1 alignments 2 grid 270 factor 5.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("video results 1 alignments 1 grid 270 factor 5.0\n"), std::string::npos) << out;
}

}  // namespace
