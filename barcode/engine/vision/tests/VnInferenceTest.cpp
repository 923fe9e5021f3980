// The inference wrapper on small models written by a Python script: load
// results, fp16 constants widened, the PriorBox kernel reached through the
// once-per-process device set-up (also from many threads after a failed
// first try), and the shape and index guards.
#include "barcode/engine/vision/VnInference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "barcode/engine/testing/NetReference.h"
#include "barcode/engine/vision/VnModel.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace ovrin_kemora {
namespace {

using drav::logging::LogLevel;
using ovrin::testing::readFloats;

// Runs `work` on `count` threads at once and waits for all of them.
template <class Work>
void onThreads(int count, Work work) {
    // Each thread gets its own copy of work, but what a lambda captured by reference stays shared,
    // so callers count in atomics. Joining before the return keeps those captured locals alive
    // long enough. An exception leaving work would end the process.
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
}

// The script writes the models and reference floats once, and the tests share them through the
// static dir, since googletest makes a new fixture object for each test.
class VnInferenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new vantel::testing::TempDir("vn-models-");
        const vantel::testing::ProcessResult run = vantel::testing::runProcess(
            {"/usr/bin/python3", std::string(OVRIN_VISION_TEST_SCRIPTS) + "/vn_models.py", dir->path()});
        // dir is assigned before this can return early, so the tear-down still has it to delete.
        ASSERT_EQ(run.status, 0) << run.describe();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Valid only between suite set-up and tear-down, while dir is set.
    static std::string file(const char* name) { return dir->path() + "/" + name; }

    static vantel::testing::TempDir* dir;
};

vantel::testing::TempDir* VnInferenceTest::dir = nullptr;

TEST_F(VnInferenceTest, LoadResults) {
    drav::testing::ScopedLogCapture log;
    VnModel model;
    EXPECT_EQ(model.Load(""), VnModel::LoadFailed);
    EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{"Model Path is NULL"});
    log.clear();
    EXPECT_EQ(model.Load(file("missing.drav")), VnModel::LoadFailed);
    const std::vector<std::string> lines = log.texts(LogLevel::Error);
    // More lines may come before these two, so only the last two are compared, and the size is
    // asserted before indexing from the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Failed to load model: " + file("missing.drav"));
    EXPECT_EQ(lines.back(), "Please check whether model file exit, or you have use git lfs to clone model file");
    EXPECT_FALSE(model.IsComplete());
    // The same object loads after two failures, so a failed load must not leave it unusable.
    EXPECT_EQ(model.Load(file("prior.drav")), VnModel::LoadOk);
    EXPECT_TRUE(model.IsComplete());
    // A second model re-registers the same operator without harm.
    VnModel again;
    EXPECT_EQ(again.Load(file("prior.drav")), VnModel::LoadOk);
}

// Both files hold the same weights, one as fp32 and one as fp16; after loading, both must report
// fp32 and agree with the script's floats.
TEST_F(VnInferenceTest, HalfConstantsAreWidenedAtLoad) {
    VnModel wide;
    VnModel half;
    ASSERT_EQ(wide.Load(file("prior.drav")), VnModel::LoadOk);
    ASSERT_EQ(half.Load(file("prior16.drav")), VnModel::LoadOk);
    const std::vector<float> reference = readFloats(file("weights.f32"));
    for (const VnModel* model : {&wide, &half}) {
        ASSERT_EQ(model->Model().readOnlyOperands.size(), 1u);
        const drav::DnnROOperand& w = model->Model().readOnlyOperands[0];
        EXPECT_EQ(w.tensorParams.dataKind, drav::StorageDataKind::Fp32);
        // The loop below reads as many floats as the reference holds, so the byte size must match
        // first.
        ASSERT_EQ(w.data.size, reference.size() * sizeof(float));
        const auto* values = reinterpret_cast<const float*>(w.data.Data());
        for (size_t k = 0; k < reference.size(); ++k) {
            // fp16 keeps 11 significant bits: half an ulp is 2^-11 of the value.
            const float tolerance = model == &wide ? 0.0f : std::ldexp(std::fabs(reference[k]), -11);
            EXPECT_NEAR(values[k], reference[k], tolerance) << k;
        }
    }
    // The widened model compiles and runs like the fp32 one.
    VnInferenceCPU net;
    EXPECT_TRUE(net.InitOnce(half, 1));
}

// The whole path in the order a caller needs: load, InitOnce, both input shapes, Run, and only
// then the output's shape and data.
TEST_F(VnInferenceTest, RunsThePriorBoxKernel) {
    VnModel model;
    ASSERT_EQ(model.Load(file("prior.drav")), VnModel::LoadOk);
    VnInferenceCPU net;
    ASSERT_TRUE(net.InitOnce(model, 1));
    ASSERT_EQ(net.InputCount(), 2u);
    ASSERT_EQ(net.OutputCount(), 1u);
    // A 4 x 5 feature map with 8 channels on a 40 x 50 image, so a cell covers 10 pixels each way.
    ASSERT_TRUE(net.SetInputShape(0, {1, 4, 5, 8}));
    ASSERT_TRUE(net.SetInputShape(1, {1, 40, 50, 3}));
    ASSERT_TRUE(net.Run());
    std::vector<int> dims;
    ASSERT_TRUE(net.GetOutputShape(0, dims));
    const std::vector<float> expected = readFloats(file("priors.f32"));
    // The file holds both output rows, so one row is half its floats. This has to hold before the
    // memcmp, which reads that many from the output.
    ASSERT_EQ(dims, (std::vector<int>{1, 2, static_cast<int>(expected.size() / 2)}));
    const float* got = net.GetOutputData(0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, expected.data(), expected.size() * sizeof(float)), 0);
}

TEST_F(VnInferenceTest, GuardsCountsShapesAndIndices) {
    VnModel model;
    ASSERT_EQ(model.Load(file("prior.drav")), VnModel::LoadOk);
    VnInferenceCPU net;
    // A refused InitOnce must leave the net uncompiled yet reusable: the same net compiles further
    // down.
    EXPECT_FALSE(net.InitOnce(model, 0));
    EXPECT_FALSE(net.IsCompiled());
    // Starts after the first refusal, so its messages are not in the list compared below.
    drav::testing::ScopedLogCapture log;
    VnModel empty;
    EXPECT_FALSE(net.InitOnce(empty, 1));
    EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{"Model not created."});
    ASSERT_TRUE(net.InitOnce(model, 1));
    log.clear();
    EXPECT_FALSE(net.SetInputShape(0, {1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(log.texts(LogLevel::Error), std::vector<std::string>{"Dimension of tensor shape too large: 9"});
    // Eight dims are handed on: the operand takes them.
    EXPECT_TRUE(net.SetInputShape(1, {1, 1, 1, 1, 1, 40, 50, 3}));
    log.clear();
    std::vector<int> dims{7};
    // The only output has index 0, so 1 is the first index past the end.
    EXPECT_FALSE(net.GetOutputShape(1, dims));
    EXPECT_EQ(log.texts(LogLevel::Error),
              (std::vector<std::string>{"Can't find output tensor with idx: 1", "Net output size is: 1"}));
    EXPECT_FALSE(net.GetInputShape(-1, dims));
    // Two inputs make 2 the first bad index; here the refusal is a null pointer instead of false.
    EXPECT_EQ(net.GetInputTensor(2), nullptr);
}

// The first set-up throws, and the exception has to reach its caller without marking the set-up as
// done.
TEST(DeviceSetUpOnceTest, AThrowingFirstSetUpLetsTheNextCallerRetry) {
    std::atomic<int> runs{0};
    DeviceSetUpOnce once([&runs] {
        // fetch_add returns the old value, so only the first run sees 0 and throws.
        if (runs.fetch_add(1) == 0) throw std::runtime_error("injected");
        return true;
    });
    EXPECT_THROW(once.Run(), std::runtime_error);
    std::atomic<int> ok{0};
    onThreads(8, [&] { ok += once.Run() ? 1 : 0; });
    EXPECT_EQ(ok.load(), 8);
    // One failed run and one good one. Eight callers share the good run: a count of 9 would mean
    // that each had repeated it.
    EXPECT_EQ(runs.load(), 2);
}

// The threads share one loaded model while each has its own net. The && chain keeps the call order
// and stops at the first failure, so a thread counts only if all four steps worked.
TEST_F(VnInferenceTest, EightThreadsCompileAtOnce) {
    VnModel model;
    ASSERT_EQ(model.Load(file("prior.drav")), VnModel::LoadOk);
    std::atomic<int> ran{0};
    onThreads(8, [&] {
        VnInferenceCPU net;
        if (net.InitOnce(model, 1) && net.SetInputShape(0, {1, 4, 5, 8}) && net.SetInputShape(1, {1, 40, 50, 3}) &&
            net.Run())
            ++ran;
    });
    EXPECT_EQ(ran.load(), 8);
}

}  // namespace
}  // namespace ovrin_kemora
