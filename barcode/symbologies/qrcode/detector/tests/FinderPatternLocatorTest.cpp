#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternLocator.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/TempDir.h"

using namespace bcode;
using namespace bcode::qrcode;

namespace {

Ref<BitMatrix> blankImage(int width, int height) {
    ErrorHandler err;
    return Ref<BitMatrix>(new BitMatrix(width, height, err));
}

// Draws a 7x7 finder pattern with its top-left module at (mx, my) in modules of `scale` pixels.
void drawFinder(BitMatrix& image, int mx, int my, int scale) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
            if (ring == 2) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    image.set((mx + x) * scale + dx, (my + y) * scale + dy);
                }
            }
        }
    }
}

FinderPatternLocator locatorOver(Ref<BitMatrix> image) {
    Ref<UnicomBlock> block(new UnicomBlock(image->getHeight(), image->getWidth()));
    block->init();
    block->reset(image);
    return FinderPatternLocator(image, block, Ref<Counted>());
}

Ref<FinderPattern> centerNear(const FinderPatternLocator& locator, float x, float y) {
    for (const Ref<FinderPattern>& c : locator.getCenters()) {
        if (std::abs(c->getX() - x) <= 2.0f && std::abs(c->getY() - y) <= 2.0f) return c;
    }
    return Ref<FinderPattern>();
}

TEST(FinderPatternLocator, RatioTestDropsAtMostTheOuterRuns) {
    FinderPatternLocator locator = locatorOver(blankImage(10, 10));
    struct Case {
        int runs[5];
        bool accepted;
        int dropState;
    };
    const Case cases[] = {
        {{4, 4, 12, 4, 4}, true, 0},
        {{20, 4, 12, 4, 4}, true, 1},   // first outer run merged with neighbouring black
        {{4, 4, 12, 4, 1}, true, 2},
        {{30, 4, 12, 4, 30}, true, 3},
        {{4, 4, 4, 4, 4}, false, -1},   // centre not three modules
        {{4, 8, 12, 4, 4}, false, -1},  // white ring not one module
        {{0, 4, 12, 4, 4}, false, -1},
        {{1, 1, 2, 1, 1}, false, -1},   // fewer than 7 pixels
        {{1, 1, 3, 1, 1}, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locator.isFinderRatio(c.runs), c.accepted) << c.runs[0] << " " << c.runs[4];
        if (c.accepted) {
            EXPECT_EQ(locator.dropState, c.dropState) << c.runs[0] << " " << c.runs[4];
        }
    }
}

TEST(FinderPatternLocator, FindsDrawnPatternsAndMergesSightings) {
    Ref<BitMatrix> image = blankImage(200, 200);
    drawFinder(*image, 4, 4, 4);   // centre (30, 30)
    drawFinder(*image, 34, 4, 4);  // centre (150, 30)
    drawFinder(*image, 4, 34, 4);  // centre (30, 150)
    FinderPatternLocator locator = locatorOver(image);
    ErrorHandler err;
    std::vector<Ref<FinderPatternInfo>> infos = locator.locate(ReaderHints::DEFAULT_HINT, err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    ASSERT_EQ(locator.getCenters().size(), 3u);
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{30, 30}, {150, 30}, {30, 150}}) {
        Ref<FinderPattern> p = centerNear(locator, x, y);
        ASSERT_TRUE(p) << x << "," << y;
        EXPECT_GE(p->getCount(), 2);
        EXPECT_NEAR(p->getModuleSize(), 4.0f, 0.3f);
        EXPECT_EQ(p->getLabelA(), 0);
        EXPECT_EQ(p->getLabelB(), 3);
    }
    // Exactly three candidates give exactly one triple, corners arranged.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NEAR(infos[0]->getTopLeft()->getX(), 30.0f, 2.0f);
    EXPECT_NEAR(infos[0]->getTopRight()->getX(), 150.0f, 2.0f);
    EXPECT_NEAR(infos[0]->getBottomLeft()->getY(), 150.0f, 2.0f);
}

TEST(FinderPatternLocator, MergedOuterRunAndRightBorder) {
    Ref<BitMatrix> image = blankImage(120, 120);
    // A black bar joined to the left outer run of the pattern: the row test
    // drops that run and records it in labelA.
    drawFinder(*image, 8, 4, 4);  // x 32..59
    for (int y = 16; y < 44; ++y) {
        for (int x = 12; x < 32; ++x) image->set(x, y);
    }
    // A pattern whose right outer run ends on the image border.
    drawFinder(*image, 23, 20, 4);  // x 92..119
    FinderPatternLocator locator = locatorOver(image);
    ErrorHandler err;
    locator.locate(ReaderHints::DEFAULT_HINT, err);
    Ref<FinderPattern> merged = centerNear(locator, 46.0f, 30.0f);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->getLabelA(), 1);
    Ref<FinderPattern> border = centerNear(locator, 106.0f, 94.0f);
    ASSERT_TRUE(border);
    EXPECT_GE(border->getCount(), 2);
}

TEST(FinderPatternLocator, NothingToFind) {
    for (int size : {1, 7, 50}) {
        FinderPatternLocator locator = locatorOver(blankImage(size, size));
        ErrorHandler err;
        EXPECT_TRUE(locator.locate(ReaderHints::DEFAULT_HINT, err).empty());
        EXPECT_EQ(err.getErrorMessage(), "Could not find three finder patterns");
    }
}

TEST(FinderPatternLocator, ComponentPassRunsOnlyWithTheAiFlagOutsideVideoMode) {
    std::string error;
    auto symbol = bcode::testing::qrencodeModules("component pass", {"-8", "-v", "3", "-l", "M"}, &error);
    ASSERT_TRUE(symbol) << error;
    Ref<BitMatrix> image = bcode::testing::toBitMatrix(*symbol, 4, 6);
    auto totalCount = [&](const ReaderHints& hints) {
        FinderPatternLocator locator = locatorOver(image);
        ErrorHandler err;
        locator.locate(hints, err);
        int total = 0;
        for (const Ref<FinderPattern>& c : locator.getCenters()) total += c->getCount();
        return total;
    };
    ReaderHints plain;
    ReaderHints ai;
    ai.setAiFlag(true);
    ReaderHints aiVideo = ai;
    aiVideo.setVideoMode(true);
    const int base = totalCount(plain);
    EXPECT_GT(totalCount(ai), base);
    EXPECT_EQ(totalCount(aiVideo), base);
}

// Observations clustered round a few hundred spots of mixed module sizes
// merge into the first near candidate in list order, exactly as a walk over
// the whole list merges them, also once the selection has reordered the list;
// and the row skip finds the same first pair of confirmed candidates of like
// size as a walk over every pair.
TEST(FinderPatternLocator, AddCandidateAndRowSkipAnswerAsWalksOverTheWholeList) {
    FinderPatternLocator locator = locatorOver(blankImage(800, 600));
    std::vector<Ref<FinderPattern>> walked;
    auto walk = [&](float row, float column, float size, int rowState, int columnState) {
        for (Ref<FinderPattern>& existing : walked) {
            if (existing->isNear(size, row, column)) {
                Ref<FinderPattern> merged = existing->mergeEstimate(row, column, size);
                merged->setLabelA(rowState != 0 ? rowState : existing->getLabelA());
                merged->setLabelB(columnState != 0 ? columnState : existing->getLabelB() - 3);
                existing = merged;
                return false;
            }
        }
        Ref<FinderPattern> added(new FinderPattern(column, row, size));
        added->setLabelA(rowState);
        added->setLabelB(columnState);
        walked.push_back(added);
        return true;
    };
    size_t walkedChecked = 0;
    auto walkRowSkip = [&]() {
        const size_t n = walked.size();
        if (n <= 1 || n <= walkedChecked) return 0;
        for (size_t a = 0; a + 1 < n; ++a) {
            if (walked[a]->getCount() < 2) continue;
            for (size_t b = std::max(walkedChecked, a + 1); b < n; ++b) {
                if (walked[b]->getCount() >= 2 &&
                    std::fabs(walked[a]->getModuleSize() - walked[b]->getModuleSize()) < 1.0f) {
                    return static_cast<int>(std::fabs(walked[a]->getX() - walked[b]->getX()) -
                                            std::fabs(walked[a]->getY() - walked[b]->getY())) /
                           2;
                }
            }
        }
        walkedChecked = n;
        return 0;
    };
    auto sameLists = [&](const char* when) {
        ASSERT_EQ(locator.getCenters().size(), walked.size()) << when;
        for (size_t i = 0; i < walked.size(); ++i) {
            const FinderPattern& a = *locator.getCenters()[i];
            const FinderPattern& b = *walked[i];
            ASSERT_TRUE(a.getX() == b.getX() && a.getY() == b.getY() && a.getCount() == b.getCount() &&
                        a.getModuleSize() == b.getModuleSize() && a.getLabelA() == b.getLabelA() &&
                        a.getLabelB() == b.getLabelB())
                << when << ": candidate " << i;
        }
    };
    std::mt19937 random(74);
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
    auto observe = [&](int count) {
        for (int n = 0; n < count; ++n) {
            const int spot = static_cast<int>(random() % 300);
            const float row = static_cast<float>(20 + (spot / 20) * 37 % 560) + jitter(random);
            const float column = static_cast<float>(20 + (spot % 20) * 39) + jitter(random);
            const float size = 1.0f + static_cast<float>(spot % 6) + jitter(random) / 6.0f;
            const int rowState = static_cast<int>(random() % 3);
            const int columnState = static_cast<int>(random() % 3);
            ASSERT_EQ(locator.addCandidate(row, column, size, rowState, columnState),
                      walk(row, column, size, rowState, columnState))
                << "observation " << n;
            // Sizes spread over whole modules, so the first pairs come late.
            if (n % 7 == 0) {
                ASSERT_EQ(locator.rowSkip(), walkRowSkip()) << "observation " << n;
            }
        }
    };
    observe(3000);
    sameLists("after the scan");
    ErrorHandler err;
    locator.chooseTriples(ReaderHints::DEFAULT_HINT, err);
    walked = locator.getCenters();
    observe(500);
    sameLists("after the selection");
}

// Builds a candidate list by hand: one entry per (x, y, size, count).
struct Seed {
    float x, y, size;
    int count;
};
void seed(FinderPatternLocator& locator, const std::vector<Seed>& seeds) {
    for (const Seed& s : seeds) {
        for (int i = 0; i < s.count; ++i) locator.addCandidate(s.y, s.x, s.size, 0, 0);
    }
}

TEST(FinderPatternSelection, PreselectionsByCount) {
    {
        // Counts 5, 5, 5, 1: the three confirmed ones.
        FinderPatternLocator locator = locatorOver(blankImage(400, 400));
        seed(locator, {{300, 300, 4, 1}, {20, 20, 4, 5}, {220, 20, 4, 5}, {20, 220, 4, 5}});
        ErrorHandler err;
        std::vector<Ref<FinderPattern>> picked = locator.pickByCount(err);
        ASSERT_EQ(picked.size(), 3u);
        for (const auto& p : picked) EXPECT_EQ(p->getCount(), 5);
    }
    {
        // Counts 3, 3, 3, 3: the one whose size is farthest from the mean goes.
        FinderPatternLocator locator = locatorOver(blankImage(400, 400));
        seed(locator, {{20, 20, 4, 3}, {220, 20, 4.2f, 3}, {20, 220, 3.9f, 3}, {300, 300, 7, 3}});
        ErrorHandler err;
        std::vector<Ref<FinderPattern>> picked = locator.pickByCount(err);
        ASSERT_EQ(picked.size(), 3u);
        for (const auto& p : picked) EXPECT_LT(p->getModuleSize(), 5.0f);
    }
    {
        // Two confirmed and no third of similar size: the whole search fails.
        FinderPatternLocator locator = locatorOver(blankImage(400, 400));
        seed(locator, {{20, 20, 4, 4}, {220, 20, 4, 3}, {20, 220, 9, 1}, {300, 300, 0.5f, 1}});
        ErrorHandler err;
        EXPECT_TRUE(locator.pickByCount(err).empty());
        EXPECT_EQ(err.getErrorMessage(), "Not find any available possibleThirdCenter");
        ErrorHandler chooseErr;
        FinderPatternLocator again = locatorOver(blankImage(400, 400));
        seed(again, {{20, 20, 4, 4}, {220, 20, 4, 3}, {20, 220, 9, 1}, {300, 300, 0.5f, 1}});
        EXPECT_TRUE(again.chooseTriples(ReaderHints::DEFAULT_HINT, chooseErr).empty());
        EXPECT_EQ(chooseErr.getErrorCode(), -1);
    }
}

TEST(FinderPatternSelection, NothingToChooseBetweenDropsTheLeastTrustworthy) {
    // Four candidates of one count and size; one was only accepted with an
    // outer run dropped (like a finder-like pattern in the data). Whatever the
    // order they were found in, that one goes.
    for (int irregular = 0; irregular < 4; ++irregular) {
        FinderPatternLocator locator = locatorOver(blankImage(400, 400));
        const Seed seeds[] = {{30, 30, 4, 6}, {86, 30, 4, 6}, {30, 86, 4, 6}, {72, 82, 4, 6}};
        for (int k = 0; k < 4; ++k) {
            const Seed& s = seeds[(k + irregular) % 4];
            const bool odd = (k + irregular) % 4 == 3;
            for (int i = 0; i < s.count; ++i) locator.addCandidate(s.y, s.x, s.size, odd ? 2 : 0, odd ? 1 : 0);
        }
        ErrorHandler err;
        std::vector<Ref<FinderPattern>> picked = locator.pickByCount(err);
        ASSERT_EQ(picked.size(), 3u);
        for (const auto& p : picked) {
            EXPECT_EQ(p->getLabelA(), 0) << irregular;
            EXPECT_NE(p->getX(), 72.0f) << irregular;
        }
    }
}

TEST(FinderPatternSelection, TriangleShapeAndDuplicates) {
    FinderPatternLocator locator = locatorOver(blankImage(10, 10));
    auto p = [](float x, float y, float size) { return Ref<FinderPattern>(new FinderPattern(x, y, size)); };
    float longest = 0.0f;
    // A right isosceles triangle well over 21 modules a side.
    EXPECT_TRUE(locator.checkTriangle(p(0, 0, 4), p(200, 0, 4), p(0, 200, 4), longest));
    EXPECT_FLOAT_EQ(longest, 80000.0f);
    // Version 2: finder centres 18 modules apart fail the 21-module side test.
    EXPECT_FALSE(locator.checkTriangle(p(0, 0, 4), p(72, 0, 4), p(0, 72, 4), longest));
    // A 60-degree corner is no right angle.
    EXPECT_FALSE(locator.checkTriangle(p(0, 0, 2), p(200, 0, 2), p(100, 173.2f, 2), longest));
    // Too different in module size to be one symbol.
    EXPECT_FALSE(locator.isPlausibleTriple(p(0, 0, 3), p(200, 0, 4), p(0, 200, 4.5f)));
    EXPECT_TRUE(locator.isPlausibleTriple(p(0, 0, 4), p(200, 0, 4.2f), p(0, 200, 3.9f)));

    // Corners: top-left opposite the longest side, then by the turn.
    std::vector<Ref<FinderPattern>> corners =
        FinderPatternLocator::arrangeCorners(p(200, 0, 4), p(0, 200, 4), p(0, 0, 4));
    EXPECT_FLOAT_EQ(corners[0]->getY(), 200.0f);  // bottom-left
    EXPECT_FLOAT_EQ(corners[1]->getX(), 0.0f);    // top-left
    EXPECT_FLOAT_EQ(corners[2]->getX(), 200.0f);  // top-right

    // Two triples whose corners differ by at most one pixel make one entry.
    std::vector<Ref<FinderPatternInfo>> list;
    FinderPatternLocator::appendInfo(p(0, 0, 4), p(200, 0, 4), p(0, 200, 4), list);
    FinderPatternLocator::appendInfo(p(0.9f, 1, 4), p(199, 0.5f, 4), p(1, 200.9f, 4), list);
    EXPECT_EQ(list.size(), 1u);
    FinderPatternLocator::appendInfo(p(3, 0, 4), p(200, 0, 4), p(0, 200, 4), list);
    EXPECT_EQ(list.size(), 2u);
}

TEST(FinderPatternSelection, LongListsAreClusteredBySize) {
    // Eleven confirmed candidates: three of a symbol with size 4, eight
    // scattered decoys of size 8 in no right-angled arrangement.
    FinderPatternLocator locator = locatorOver(blankImage(1000, 1000));
    std::vector<Seed> seeds = {{100, 100, 4, 2}, {400, 100, 4, 2}, {100, 400, 4, 2}};
    for (int i = 0; i < 8; ++i) seeds.push_back({600.0f + 40.0f * i, 500.0f + 5.0f * i, 8, 2});
    seed(locator, seeds);
    ErrorHandler err;
    std::vector<Ref<FinderPatternInfo>> infos = locator.chooseTriples(ReaderHints::DEFAULT_HINT, err);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    bool found = false;
    for (const auto& info : infos) {
        found = found || (std::abs(info->getTopLeft()->getX() - 100.0f) < 1.0f &&
                          std::abs(info->getTopLeft()->getY() - 100.0f) < 1.0f);
    }
    EXPECT_TRUE(found);

    // Fewer than three candidates after the filter.
    FinderPatternLocator few = locatorOver(blankImage(400, 400));
    seed(few, {{20, 20, 4, 1}, {220, 20, 4, 1}, {20, 220, 4, 1}, {300, 300, 4, 1}});
    ErrorHandler fewErr;
    EXPECT_TRUE(few.chooseTriples(ReaderHints::DEFAULT_HINT, fewErr).empty());
    EXPECT_EQ(fewErr.getErrorMessage(), "Could not find three finder patterns");
}

// The tunables come from "./global.ini", parsed once per process: the test
// runs itself again as a fresh process inside a scratch folder, where that
// second run only prints what a locator read.
TEST(FinderPatternSelection, TunablesComeFromTheIniFileWithDefaults) {
    if (std::getenv("BCODE_TUNABLES_CHILD") != nullptr) {
        FinderPatternLocator locator = locatorOver(blankImage(10, 10));
        std::printf("TUNABLES %d %.2f %d %d %d %.4f\n", locator.fpInputMaxNum, locator.fpsMsVal, locator.kFactor,
                    locator.blockAccept, locator.fpsResultMax, locator.fpRightAngle);
        return;
    }
    bcode::testing::TempDir dir;
    bcode::testing::writeFileBytes(dir.file("global.ini"),
                                   "[fp_select]\n"
                                   "FP_INPUT_MAX_NUM = 0x20\n"
                                   "FPS_MS_VAL = 2.5\n"
                                   "K_FACTOR = seven\n"
                                   "BLOCK_ACCEPT = 6.9\n");
    const bcode::testing::ToolRun run = bcode::testing::runTool(
        {"env", "-C", dir.path(), "BCODE_TUNABLES_CHILD=1", std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=FinderPatternSelection.TunablesComeFromTheIniFileWithDefaults"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Section and keys match without regard to case, hexadecimal integers are
    // read, a non-numeric value keeps its default, a real read into an integer
    // is truncated, missing keys keep theirs.
    EXPECT_NE(run.out.find("TUNABLES 32 2.50 2 6 12 0.3420\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// Tunables that would keep one scan running for minutes or overflow: every
// one is held to its range, reported once, and a long candidate list is still
// clustered (k held to the candidate count) in no time.
TEST(FinderPatternSelection, OutOfRangeTunablesAreClampedAndReportedOnce) {
    if (std::getenv("BCODE_TUNABLES_CHILD") != nullptr) {
        bcode::setDiagnosticSink([](std::string_view line) { std::printf("DIAG %.*s\n", int(line.size()), line.data()); });
        for (int round = 0; round < 2; ++round) {
            FinderPatternLocator locator = locatorOver(blankImage(600, 600));
            std::printf("TUNABLES %d %d %d %d %.3f %d\n", locator.kFactor, locator.fpInputMaxNum,
                        locator.fpsResultMax, locator.fpsClusterMax, locator.fpRightAngle, locator.blockAccept);
            // 60 candidates on a grid: the cluster path runs.
            std::vector<Seed> seeds;
            for (int i = 0; i < 60; ++i) seeds.push_back({40.0f + 60.0f * (i % 8), 40.0f + 60.0f * (i / 8), 4, 3});
            seed(locator, seeds);
            ErrorHandler err;
            std::printf("TRIPLES %zu\n", locator.chooseTriples(ReaderHints::DEFAULT_HINT, err).size());
        }
        return;
    }
    bcode::testing::TempDir dir;
    bcode::testing::writeFileBytes(dir.file("global.ini"),
                                   "[FP_SELECT]\n"
                                   "K_FACTOR = 1000000\n"
                                   "FP_INPUT_MAX_NUM = 2147483647\n"
                                   "FPS_RESULT_MAX = 99999999\n"
                                   "FPS_CLUSTER_MAX = 2147483600\n"
                                   "FP_RIGHT_ANGLE = nan\n"
                                   "BLOCK_ACCEPT = 1e300\n"
                                   "KMEANS_MS_FACTOR = 1e308\n"
                                   "KMEANS_COUNT_FACTOR = -3\n");
    const bcode::testing::ToolRun run = bcode::testing::runTool(
        {"env", "-C", dir.path(), "BCODE_TUNABLES_CHILD=1", std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=FinderPatternSelection.OutOfRangeTunablesAreClampedAndReportedOnce"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // BLOCK_ACCEPT no int holds keeps its default, as before.
    EXPECT_NE(run.out.find("TUNABLES 64 256 64 64 0.342 4\n"), std::string::npos) << run.out;
    for (const char* line : {
             "DIAG ./global.ini: FP_SELECT K_FACTOR = 1000000 is outside [0, 64]; 64 is used\n",
             "DIAG ./global.ini: FP_SELECT FP_INPUT_MAX_NUM = 2147483647 is outside [-2147483648, 256]; 256 is used\n",
             "DIAG ./global.ini: FP_SELECT FPS_RESULT_MAX = 99999999 is outside [-2147483648, 64]; 64 is used\n",
             "DIAG ./global.ini: FP_SELECT FP_RIGHT_ANGLE = nan is outside [-2, 2]; 0.342 is used\n",
             "DIAG ./global.ini: FP_SELECT KMEANS_MS_FACTOR = 1e+308 is outside [0, 1e+06]; 1e+06 is used\n",
             "DIAG ./global.ini: FP_SELECT KMEANS_COUNT_FACTOR = -3 is outside [0, 1e+06]; 0 is used\n",
         }) {
        const size_t first = run.out.find(line);
        EXPECT_NE(first, std::string::npos) << line << run.out;
        EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << "reported once: " << line;
    }
}

}  // namespace
