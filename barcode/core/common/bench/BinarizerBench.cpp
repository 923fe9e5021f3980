// Cost of one black matrix per binarizer kind, and of the finder searches'
// helpers over it, on a picture of the largest size the engine scans
// (1080 x 1080, 1,166,400 pixels): a grid of dark squares under a gradient
// with noise.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/GlobalHistogramBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace {

// Sets the picture size, the loop bounds and the item counts together, so changing it keeps the
// reported rates per pixel right.
constexpr int SIDE = 1080;

// Built on the first call and shared by every benchmark after that. The fixed seed gives all
// binarizers the same noise to work on.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(static_cast<size_t>(SIDE) * SIDE);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0.0, 6.0);
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE; ++x) {
                // Cells are 9 x 9 pixels and two of each five in a row are dark: along the top,
                // cells 0 to 4 give 0, 2, 4, 1 and 3, so cells 0 and 3 are dark.
                const bool dark = ((x / 9) * 7 + (y / 9) * 13) % 5 < 2;
                // Brightness rises from 0.55 at the left to almost 1 at the right, so before noise
                // dark goes from 16.5 to 30 and light from 126.5 to 230.
                const double light = 0.55 + 0.45 * x / SIDE;
                const double value = (dark ? 30.0 : 230.0) * light + noise(random);
                // Noise can push a value outside 0 to 255, and converting such a double to uint8_t
                // is undefined, hence the clamp first.
                p[static_cast<size_t>(y) * SIDE + x] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
        return p;
    }();
    return pixels;
}

bcode::Ref<bcode::LuminanceSource> source() {
    return bcode::Ref<bcode::LuminanceSource>(new bcode::testing::MemoryLuminanceSource(SIDE, SIDE, picture()));
}

// The grey source is made once outside the timed loop, while each iteration constructs its own
// binarizer, so its construction is part of the time.
template <typename Binarizer>
void BM_BlackMatrix(benchmark::State& state) {
    bcode::Ref<bcode::LuminanceSource> grey = source();
    for (auto _ : state) {
        bcode::Ref<Binarizer> binarizer(new Binarizer(grey));
        bcode::ErrorHandler err;
        bcode::Ref<bcode::BitMatrix> matrix = binarizer->getBlackMatrix(err);
        // Keeps the compiler from dropping a result nobody reads.
        benchmark::DoNotOptimize(matrix.get());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_BlackMatrix<bcode::GlobalHistogramBinarizer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackMatrix<bcode::HybridBinarizer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackMatrix<bcode::FastWindowBinarizer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackMatrix<bcode::SimpleAdaptiveBinarizer>)->Unit(benchmark::kMillisecond);

// Called before the timed loops below, so binarizing is not part of their cost.
bcode::Ref<bcode::BitMatrix> hybridMatrix() {
    bcode::Ref<bcode::HybridBinarizer> binarizer(new bcode::HybridBinarizer(source()));
    bcode::ErrorHandler err;
    return binarizer->getBlackMatrix(err);
}

// Runs are cached per row, so each iteration copies the matrix and starts with fresh caches. The
// time therefore includes the copy.
void BM_RunCachesAllRows(benchmark::State& state) {
    bcode::Ref<bcode::BitMatrix> matrix = hybridMatrix();
    for (auto _ : state) {
        bcode::ErrorHandler err;
        bcode::BitMatrix copy(1, err);
        copy.copyOf(matrix, err);
        copy.initRunCaches();
        int runs = 0;
        for (int y = 0; y < SIDE; ++y) {
            runs += copy.getRunCount(y);
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_RunCachesAllRows)->Unit(benchmark::kMillisecond);

// The block is allocated and initialised once; each iteration pays for reset and the queries.
void BM_LabelEveryRegion(benchmark::State& state) {
    bcode::Ref<bcode::BitMatrix> matrix = hybridMatrix();
    bcode::Ref<bcode::UnicomBlock> block(new bcode::UnicomBlock(SIDE, SIDE));
    block->init();
    for (auto _ : state) {
        block->reset(matrix);
        int sum = 0;
        // Every third row and column gives 360 x 360 = 129,600 queries, though the item count
        // below is still all pixels of the picture.
        for (int y = 0; y < SIDE; y += 3) {
            for (int x = 0; x < SIDE; x += 3) {
                sum += block->getBlockId(y, x);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BM_LabelEveryRegion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
