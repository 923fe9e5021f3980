// The engine's AI pass end to end through bcode_scan: the test-made detector
// and super-resolution nets on both back ends against the same scan without
// AI and against the reference readers (zbarimg, dmtxread), on pictures the
// reference encoders drew (barcode/engine/testing/code_pictures.py). The
// counts are printed and recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/engine/testing/CodePictures.h"
#include "barcode/engine/testing/TestNets.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/TempDir.h"
#include "support/testing/AsyncCall.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

namespace {

using bcode::testing::ToolRun;

// One picture of a set: its file and the texts of the symbols on it.
using Picture = ovrin::testing::CodePicture;

// The texts of the driver's result lines ("FORMAT<TAB>TEXT").
std::set<std::string> readTexts(const std::string& out) {
    std::set<std::string> texts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) texts.insert(line.substr(tab + 1));
    }
    return texts;
}

// The texts of a reference reader that prints one text per line.
std::set<std::string> readLines(const std::string& out) {
    std::set<std::string> texts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) texts.insert(line);
    return texts;
}

enum Mode { kPlain, kDrav, kVorn, kModes };
const char* const kModeNames[kModes] = {"without AI", "AI on drav", "AI on vorn"};

// The reference readers, the picture's file to follow.
const std::vector<std::string> kZbarQr = {"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable"};
const std::vector<std::string> kDmtxRead = {"dmtxread", "-N1"};

class BcodeScanAiE2E : public ::testing::Test {
protected:
    // The nets only, once for the suite's process: each test draws its own
    // picture set.
    static void SetUpTestSuite() {
        dir_ = new bcode::testing::TempDir();
        const ToolRun run = ovrin::testing::makeTestNets(dir_->path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Draws the named set of pictures (code_pictures.py) and reads its list.
    static std::vector<Picture> drawPictures(const std::string& set) {
        const std::string dir = dir_->path() + "/" + set;
        const ToolRun run = ovrin::testing::drawCodePictures(set, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        return ovrin::testing::readCodePictures(dir);
    }

    // The runs of one picture: the three engine scans and the reference
    // reader.
    struct PictureRuns {
        std::vector<ToolRun> scans;
        ToolRun reference;
    };

    // Scans every picture in each mode, one driver run per mode for all the
    // pictures (a fresh engine per picture, as a run of its own would have;
    // a sanitized start-up costs about as much as a plain scan), the three
    // side by side while this thread runs the reference reader on each
    // picture; then hands each picture's runs to `check` in the pictures'
    // order.
    template <class Check>
    static void forEachPicture(const std::vector<Picture>& pictures, const std::string& classes,
                               const std::vector<std::string>& reference, Check check) {
        std::vector<std::string> files;
        for (const Picture& picture : pictures) files.push_back(picture.file);
        std::vector<std::future<std::vector<ToolRun>>> modes;
        for (int mode = 0; mode < kModes; ++mode) {
            std::vector<std::string> options = {"--engine", "--classes=" + classes};
            if (mode != kPlain) options.push_back("--ai=" + dir_->path());
            if (mode == kVorn) options.push_back("--ai-backend=vorn");
            modes.push_back(
                vantel::testing::asyncCall([options, files] { return scan_test::scanEach(options, files); }));
        }
        std::vector<ToolRun> references;
        for (const Picture& picture : pictures) {
            std::vector<std::string> argv = reference;
            argv.push_back(picture.file);
            references.push_back(bcode::testing::runTool(argv));
        }
        std::vector<std::vector<ToolRun>> scans;
        for (std::future<std::vector<ToolRun>>& mode : modes) scans.push_back(mode.get());
        for (size_t i = 0; i < pictures.size(); ++i) {
            PictureRuns runs;
            for (const std::vector<ToolRun>& mode : scans) runs.scans.push_back(mode[i]);
            runs.reference = references[i];
            check(pictures[i], runs);
        }
    }

    // The texts each engine scan read; every text must be one of the
    // picture's (never a wrong one) and the driver must end normally.
    static std::vector<std::set<std::string>> checkScans(const Picture& picture, const PictureRuns& runs) {
        const std::set<std::string> truth(picture.texts.begin(), picture.texts.end());
        std::vector<std::set<std::string>> read;
        for (int mode = 0; mode < kModes; ++mode) {
            const ToolRun& run = runs.scans[static_cast<size_t>(mode)];
            EXPECT_TRUE(run.status == 0 || run.status == 1) << kModeNames[mode] << ": " << run.err;
            EXPECT_EQ(run.err.find("model not loaded"), std::string::npos) << kModeNames[mode] << ": " << run.err;
            if (mode != kPlain) {
                EXPECT_NE(run.err.find("det "), std::string::npos) << kModeNames[mode] << run.err;
            }
            read.push_back(readTexts(run.out));
            for (const std::string& text : read.back())
                EXPECT_TRUE(truth.count(text) != 0) << kModeNames[mode] << " read a wrong text: " << text;
        }
        return read;
    }

    static size_t countOf(const std::set<std::string>& read, const Picture& picture) {
        size_t n = 0;
        for (const std::string& text : picture.texts) n += read.count(text);
        return n;
    }

    static bcode::testing::TempDir* dir_;
};

bcode::testing::TempDir* BcodeScanAiE2E::dir_ = nullptr;

// Twenty 800x600 pictures with one to four QR Codes: the scan without AI
// decodes the whole picture and finds one code; the detector's crops find
// the others.
// Over 10 s under the sanitizers: twenty 800x600 pictures through the nets
// of both back ends (their reference kernels, instrumented), besides the
// plain scan and zbarimg.
TEST_F(BcodeScanAiE2E, CorpusReadsMoreCodesWithTheDetector) {
    const std::vector<Picture> corpus = drawPictures("corpus");
    ASSERT_EQ(corpus.size(), 20u);
    size_t symbols = 0, zbar = 0;
    size_t total[kModes] = {}, multi[kModes] = {};
    forEachPicture(corpus, "2", kZbarQr, [&](const Picture& picture, const PictureRuns& runs) {
        SCOPED_TRACE(picture.file);
        const std::vector<std::set<std::string>> read = checkScans(picture, runs);
        for (int mode = 0; mode < kModes; ++mode) {
            const size_t n = countOf(read[static_cast<size_t>(mode)], picture);
            total[mode] += n;
            if (picture.texts.size() > 1) multi[mode] += n;
        }
        EXPECT_GE(countOf(read[kDrav], picture), countOf(read[kPlain], picture));
        EXPECT_GE(countOf(read[kVorn], picture), countOf(read[kPlain], picture));
        if (picture.texts.size() == 1) {
            EXPECT_EQ(read[kDrav], read[kPlain]);
            EXPECT_EQ(read[kVorn], read[kPlain]);
        }
        zbar += countOf(readLines(runs.reference.out), picture);
        symbols += picture.texts.size();
    });
    std::printf(
        "corpus: %zu pictures, %zu QR Codes; read without AI %zu, AI on drav %zu, AI on vorn %zu, "
        "zbarimg %zu (multi-code pictures: %zu, %zu, %zu)\n",
        corpus.size(), symbols, total[kPlain], total[kDrav], total[kVorn], zbar, multi[kPlain], multi[kDrav],
        multi[kVorn]);
    RecordProperty("symbols", static_cast<int>(symbols));
    RecordProperty("without_ai", static_cast<int>(total[kPlain]));
    RecordProperty("ai_drav", static_cast<int>(total[kDrav]));
    RecordProperty("ai_vorn", static_cast<int>(total[kVorn]));
    RecordProperty("zbarimg", static_cast<int>(zbar));
    EXPECT_GT(multi[kDrav], multi[kPlain]);
    EXPECT_GT(multi[kVorn], multi[kPlain]);
}

// One symbol per 640x480 picture at a random place: the Data Matrix reader
// grows its search from the picture's centre and misses symbols away from
// it; the detector's crop puts the symbol in the middle.
// Over 10 s under the sanitizers: 80 pictures, each scanned without AI and
// through both back ends' nets (their reference convolutions, instrumented)
// and read by the reference reader.
TEST_F(BcodeScanAiE2E, OffCentreSymbolsAreFoundThroughTheDetector) {
    const std::vector<Picture> all = drawPictures("offcentre");
    ASSERT_EQ(all.size(), 80u);
    struct Set {
        const char* name;
        const char* prefix;
        const char* classes;
        size_t count[kModes] = {};
        size_t reference = 0;
        size_t symbols = 0;
    };
    Set sets[] = {{"Data Matrix", "/dm", "5"}, {"QR Code", "/qr", "2"}};
    for (Set& set : sets) {
        std::vector<Picture> pictures;
        for (const Picture& picture : all)
            if (picture.file.find(set.prefix) != std::string::npos) pictures.push_back(picture);
        const bool dataMatrix = set.classes == std::string("5");
        forEachPicture(pictures, set.classes, dataMatrix ? kDmtxRead : kZbarQr,
                       [&](const Picture& picture, const PictureRuns& runs) {
                           SCOPED_TRACE(picture.file);
                           const std::vector<std::set<std::string>> read = checkScans(picture, runs);
                           for (int mode = 0; mode < kModes; ++mode)
                               set.count[mode] += countOf(read[static_cast<size_t>(mode)], picture);
                           set.reference += countOf(readLines(runs.reference.out), picture);
                           ++set.symbols;
                       });
        std::printf("off-centre %s: %zu pictures; read without AI %zu, AI on drav %zu, AI on vorn %zu, %s %zu\n",
                    set.name, set.symbols, set.count[kPlain], set.count[kDrav], set.count[kVorn],
                    set.classes == std::string("5") ? "dmtxread" : "zbarimg", set.reference);
        EXPECT_EQ(set.symbols, 40u);
        EXPECT_GE(set.count[kDrav], set.count[kPlain]) << set.name;
        EXPECT_GE(set.count[kVorn], set.count[kPlain]) << set.name;
    }
    RecordProperty("dm_without_ai", static_cast<int>(sets[0].count[kPlain]));
    RecordProperty("dm_ai_drav", static_cast<int>(sets[0].count[kDrav]));
    RecordProperty("dm_ai_vorn", static_cast<int>(sets[0].count[kVorn]));
    RecordProperty("dmtxread", static_cast<int>(sets[0].reference));
    RecordProperty("qr_without_ai", static_cast<int>(sets[1].count[kPlain]));
    RecordProperty("qr_ai_drav", static_cast<int>(sets[1].count[kDrav]));
    RecordProperty("qr_ai_vorn", static_cast<int>(sets[1].count[kVorn]));
    RecordProperty("zbarimg", static_cast<int>(sets[1].reference));
    // Most symbols away from the centre are out of the plain scan's reach;
    // the detector brings them back.
    EXPECT_GT(sets[0].count[kDrav], sets[0].count[kPlain]);
    EXPECT_GT(sets[0].count[kVorn], sets[0].count[kPlain]);
}

}  // namespace
