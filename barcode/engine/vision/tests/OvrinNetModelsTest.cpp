// The engine's nets on the models the test-model script writes, on both back
// ends, against the script's own float64 forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "barcode/engine/testing/NetReference.h"
#include "barcode/engine/testing/TestNets.h"
#include "barcode/engine/vision/OvrinNet.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/layers/core/Mat.h"
#include "support/testing/TempDir.h"

namespace {

using ovrin::testing::SymbolPageHeight;
using ovrin::testing::SymbolPageWidth;

// Both kinds of net run over one folder of generated models, and their output is held against
// reference values computed from the same pictures. The suite makes the folder once, while each
// test builds its own nets. Detection goes through DetectDrav or DetectVorn, which flatten the
// result to six floats a row, so ExpectSameRows can compare a back end with the reference or with
// the other back end. Super resolution is compared pixel by pixel, as fractions of 0..1.
class OvrinNetModelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new vantel::testing::TempDir("ovrin-models-");
        const vantel::testing::ProcessResult run = ovrin::testing::makeTestNets(dir->path());
        // A failed assertion returns from here with dir already set, so TearDownTestSuite still
        // has the folder to delete.
        ASSERT_EQ(run.status, 0) << run.describe();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // Reads dir at the time of the call, so it works only between the suite's set-up and
    // tear-down.
    static ovrin::testing::TestNetFiles nets(int backend) { return ovrin::testing::testNetFiles(dir->path(), backend); }

    static vantel::testing::TempDir* dir;
};

std::vector<uint8_t> BlankPage() {
    return std::vector<uint8_t>(static_cast<size_t>(SymbolPageWidth) * SymbolPageHeight, 255);
}

// The detection rows (label, score, box) of the nets' output.
std::vector<float> RowsOf(const vorn::Mat& rows) {
    std::vector<float> out;
    for (int r = 0; r < rows.h; ++r) {
        // Rows lie rows.w floats apart but only the first six are copied, so a row must hold at
        // least six values.
        const float* row = reinterpret_cast<const float*>(rows.data) + static_cast<size_t>(r) * rows.w;
        out.insert(out.end(), row, row + 6);
    }
    return out;
}

// An empty result means either a failed step or no detections; only status tells them apart. Each
// step runs only if the one before it returned 0.
std::vector<float> DetectDrav(OvrinNet& net, const std::vector<uint8_t>& gray, int& status) {
    status = net.PreProcessDet(gray.data(), SymbolPageWidth, SymbolPageHeight, SymbolPageWidth, SymbolPageHeight);
    if (status == 0) status = net.ForwardDravDet();
    vorn::Mat rows;
    if (status == 0) status = net.PostProcessDet(rows);
    if (status != 0 || rows.is_empty()) return {};
    return RowsOf(rows);
}

// Vorn: the picture scaled to 0..1 in three channels; the network ends in
// its own detection step.
std::vector<float> DetectVorn(OvrinNet& net, const std::vector<uint8_t>& gray, int& status) {
    vorn::Mat in(SymbolPageWidth, SymbolPageHeight, 3, sizeof(float), nullptr);
    for (int c = 0; c < 3; ++c) {
        // Each plane is reached through channel_data, so nothing is assumed about the spacing
        // between planes. The loop writes gray.size() floats, so gray must be exactly one page.
        float* plane = reinterpret_cast<float*>(in.channel_data(c));
        for (size_t i = 0; i < gray.size(); ++i) plane[i] = gray[i] / 255.0f;
    }
    vorn::Mat rows;
    status = net.ForwardVorn(in, rows, "data", "detection_out", 1);
    if (status != 0 || rows.is_empty()) return {};
    return RowsOf(rows);
}

// Both lists hold six floats a row: the label, which must match exactly, then the score and four
// box edges within 1e-4. On a page 240 pixels wide that is 0.024 of a pixel.
void ExpectSameRows(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    // Must come first, as the loop indexes got by the size of want. A failure leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i += 6) {
        EXPECT_EQ(got[i], want[i]) << what << ": label of row " << i / 6;
        for (size_t k = 1; k < 6; ++k) EXPECT_NEAR(got[i + k], want[i + k], 1e-4) << what << ": row " << i / 6;
    }
}

vantel::testing::TempDir* OvrinNetModelsTest::dir = nullptr;

// A picture with edges, flat parts and both extremes, of odd sizes so rows
// and columns cannot be swapped unnoticed.
std::vector<uint8_t> TestPicture(int width, int height) {
    // White falls where (x / 2 + y) % 3 is 0, in runs two pixels wide that shift from row to row;
    // other pixels stay below 200. For example (1, 0) gives 255, (2, 0) gives 74, and (3, 1) gives
    // 202 % 200 = 2.
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gray[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(((x / 2 + y) % 3 == 0) ? 255 : (x * 37 + y * 91) % 200);
    // The formula gives 255 here, since 0 % 3 is 0; the override guarantees one pure black pixel.
    gray[0] = 0;
    return gray;
}

TEST_F(OvrinNetModelsTest, InitChecksTheFormEachRoleReads) {
    // Each Drav model in the other's role: wrong counts of inputs, outputs or
    // ranks. The net is dropped with one line; the right pairs load.
    struct Case {
        const char* model;
        bool detector;
        int result;
    };
    using ovrin::testing::DetectorModel;
    using ovrin::testing::SuperResolutionModel;
    const Case cases[] = {{DetectorModel, true, 0},
                          {SuperResolutionModel, false, 0},
                          {SuperResolutionModel, true, 1},
                          {DetectorModel, false, 1}};
    for (const Case& c : cases) {
        // A new capture and a new net for each case, so the errors counted below belong to this
        // load alone.
        drav::testing::ScopedLogCapture log;
        OvrinNet net;
        const int result = c.detector ? net.InitDetector(OvrinNet::BackendDrav, dir->file(c.model), "")
                                      : net.InitSuperResolution(OvrinNet::BackendDrav, dir->file(c.model), "");
        EXPECT_EQ(result, c.result) << c.model << (c.detector ? " as detector" : " as super resolution");
        const std::vector<std::string> errors = log.texts(drav::logging::LogLevel::Error);
        if (c.result == 0) {
            EXPECT_TRUE(errors.empty()) << c.model << ": " << (errors.empty() ? "" : errors[0]);
            EXPECT_NE(net.Inference(), nullptr);
        } else {
            EXPECT_EQ(errors.size(), 1u) << c.model;
            EXPECT_EQ(net.Inference(), nullptr);
        }
    }
    // Vorn networks are read by blob name: both load in their roles.
    const ovrin::testing::TestNetFiles vornNets = nets(OvrinNet::BackendVorn);
    // One object takes both loads in turn, so the second also shows that a net can be initialised
    // again.
    OvrinNet vorn;
    EXPECT_EQ(vorn.InitDetector(OvrinNet::BackendVorn, vornNets.detector, vornNets.detectorParam), 0);
    EXPECT_EQ(vorn.InitSuperResolution(OvrinNet::BackendVorn, vornNets.superResolution, vornNets.superResolutionParam),
              0);
}

TEST_F(OvrinNetModelsTest, DetectorRowsMatchTheNumpyModel) {
    const std::vector<uint8_t> gray = ovrin::testing::symbolPage(dir->file("page.u8"));
    const std::vector<float> reference = ovrin::testing::referenceDetections(
        dir->path(), ovrin::testing::unitPicture(gray), SymbolPageWidth, SymbolPageHeight);
    // The symbol checks below need at least two rows, and stepping by six needs whole rows.
    ASSERT_GE(reference.size(), 2u * 6u);
    ASSERT_EQ(reference.size() % 6, 0u);
    // The best row of each label lies on its symbol: the QR Code's centre
    // (45, 51) inside the label-1 box, the Data Matrix's inside the label-5 box.
    struct Symbol {
        float label, x, y;
    };
    for (const Symbol& s : {Symbol{1, 45, 51}, Symbol{5, 174, 104}}) {
        // Steps by whole rows, so only labels are compared, and stops at the first match. With no
        // match i reaches the size, and the assertion below prevents a read past the end.
        size_t i = 0;
        while (i < reference.size() && reference[i] != s.label) i += 6;
        ASSERT_LT(i, reference.size()) << "no row of label " << s.label;
        EXPECT_GT(reference[i + 1], 0.9f) << s.label;
        // Values 2 to 5 of a row are left, top, right and bottom as fractions of the page. For the
        // QR Code, 45 / 240 = 0.1875 must lie between left and right.
        EXPECT_LT(reference[i + 2] * SymbolPageWidth, s.x);
        EXPECT_GT(reference[i + 4] * SymbolPageWidth, s.x);
        EXPECT_LT(reference[i + 3] * SymbolPageHeight, s.y);
        EXPECT_GT(reference[i + 5] * SymbolPageHeight, s.y);
    }

    OvrinNet drav;
    ASSERT_EQ(drav.InitDetector(OvrinNet::BackendDrav, nets(OvrinNet::BackendDrav).detector, ""), 0);
    // Starts at a value other than 0, so the 0 expected below has to come from the calls.
    int status = -9;
    const std::vector<float> dravRows = DetectDrav(drav, gray, status);
    ASSERT_EQ(status, 0);
    ExpectSameRows(dravRows, reference, "drav");

    OvrinNet vorn;
    ASSERT_EQ(vorn.Init(OvrinNet::BackendVorn, nets(OvrinNet::BackendVorn).detector,
                        nets(OvrinNet::BackendVorn).detectorParam),
              0);
    const std::vector<float> vornRows = DetectVorn(vorn, gray, status);
    ASSERT_EQ(status, 0);
    ExpectSameRows(vornRows, reference, "vorn");
    // Two results each within 1e-4 of the reference could still be 2e-4 apart; this holds the back
    // ends to 1e-4 of each other.
    ExpectSameRows(vornRows, dravRows, "vorn against drav");
}

TEST_F(OvrinNetModelsTest, NoCodeGivesNoRows) {
    const std::vector<uint8_t> blank = BlankPage();
    OvrinNet drav;
    ASSERT_EQ(drav.InitDetector(OvrinNet::BackendDrav, nets(OvrinNet::BackendDrav).detector, ""), 0);
    int status = -9;
    // Emptiness alone would also pass after a failed run, so status is checked as well.
    EXPECT_TRUE(DetectDrav(drav, blank, status).empty());
    EXPECT_EQ(status, 0);

    OvrinNet vorn;
    ASSERT_EQ(vorn.Init(OvrinNet::BackendVorn, nets(OvrinNet::BackendVorn).detector,
                        nets(OvrinNet::BackendVorn).detectorParam),
              0);
    status = -9;
    EXPECT_TRUE(DetectVorn(vorn, blank, status).empty());
    EXPECT_EQ(status, 0);
}

TEST_F(OvrinNetModelsTest, SuperResolutionOnBothBackendsMatchesTheNumpyModel) {
    const int width = 9, height = 7;
    const std::vector<uint8_t> gray = TestPicture(width, height);
    const std::vector<float> picture = ovrin::testing::unitPicture(gray);
    const std::vector<float> reference = ovrin::testing::referenceDoubling(dir->path(), picture, width, height);
    const int w2 = 2 * width, h2 = 2 * height;
    // The loops below index by the reference's size: 18 x 14 = 252 values for the 9 x 7 picture.
    ASSERT_EQ(reference.size(), static_cast<size_t>(w2) * h2);

    // Drav: the grey picture in three channels, each doubled alike.
    OvrinNet drav;
    ASSERT_EQ(drav.Init(OvrinNet::BackendDrav, nets(OvrinNet::BackendDrav).superResolution, ""), 0);
    ASSERT_EQ(drav.PreProcessSR(gray.data(), width, height), 0);
    // Set by ForwardDravSR and never freed here. The last loop reads it again, so drav stays in
    // scope and runs no other picture meanwhile.
    const float* data = nullptr;
    int outHeight = 0, outWidth = 0, channels = 0;
    ASSERT_EQ(drav.ForwardDravSR(data, outHeight, outWidth, channels), 0);
    ASSERT_EQ(outHeight, h2);
    ASSERT_EQ(outWidth, w2);
    ASSERT_EQ(channels, 3);
    // The channels are interleaved, so channel c of pixel i is at i * 3 + c.
    for (size_t i = 0; i < reference.size(); ++i)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(data[i * 3 + c], reference[i], 1e-5) << i << " channel " << c;
    std::vector<uint8_t> doubled(reference.size());
    // The output bytes are compared with the reference clamped to 0..1, within one grey level,
    // which leaves room for rounding.
    ASSERT_EQ(drav.PostProcessSR(data, outHeight, outWidth, doubled.data()), 0);
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_NEAR(doubled[i] / 255.0, std::clamp(reference[i], 0.0f, 1.0f), 1.0 / 255) << i;

    // Vorn: three equal channels into "data", one out of "fc".
    OvrinNet vorn;
    ASSERT_EQ(vorn.Init(OvrinNet::BackendVorn, nets(OvrinNet::BackendVorn).superResolution,
                        nets(OvrinNet::BackendVorn).superResolutionParam),
              0);
    vorn::Mat in(width, height, 3, sizeof(float), nullptr);
    for (int c = 0; c < 3; ++c) std::copy(picture.begin(), picture.end(), reinterpret_cast<float*>(in.channel_data(c)));
    vorn::Mat out;
    ASSERT_EQ(vorn.ForwardVorn(in, out, "data", "fc", 1), 0);
    // The shape is checked before fc is indexed by the reference's size.
    ASSERT_EQ(out.w, w2);
    ASSERT_EQ(out.h, h2);
    ASSERT_EQ(out.c, 1);
    const float* fc = reinterpret_cast<const float*>(out.channel_data(0));
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(fc[i], reference[i], 1.0 / 255) << i;
        // The first channel is enough, as all three were matched to the reference above. This
        // bound is far tighter than the 1 / 255 on the line before, so it is the one that really
        // ties Vorn to the expected values.
        EXPECT_NEAR(fc[i], data[i * 3], 1e-5) << "the back ends differ at " << i;
    }
}

}  // namespace
