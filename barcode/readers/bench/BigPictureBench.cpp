// The readers on big symbol-free pictures, one row per picture kind and format
// group: a blank page, uniform noise, a grid of square finder-like patterns
// (1:1:3:1:1 both ways) and a grid of round ones (disc, white ring, black
// ring). Nothing is read; the finder searches, the run caches and the
// component labelling do the most work. Counters: milliseconds per picture
// and the bytes the black matrix and its run caches hold afterwards, which
// stay near an eighth of a byte a pixel and a few rows. Peak resident sizes
// of whole scans at 8000 x 8000 come from big_pictures.py beside this file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/readers/MultiFormatReader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/GreyRaster.h"

namespace {

using namespace bcode;
using namespace bcode::testing;

constexpr int kSide = 2000;
constexpr int kModule = 4;

GreyRaster page(int side) {
    GreyRaster image;
    image.width = side;
    image.height = side;
    image.pixels.assign(static_cast<size_t>(side) * side, 255);
    return image;
}

GreyRaster noise(int side) {
    GreyRaster image = page(side);
    uint32_t state = 12345u;
    for (uint8_t& pixel : image.pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<uint8_t>(state >> 24);
    }
    return image;
}

// 7 x 7 modules: black ring, white ring, 3 x 3 black stone; two modules apart.
GreyRaster squares(int side) {
    GreyRaster image = page(side);
    const int size = 7 * kModule;
    for (int top = kModule; top + size < side; top += size + 2 * kModule) {
        for (int left = kModule; left + size < side; left += size + 2 * kModule) {
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const int ring = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y)) / kModule;
                    const bool black = ring == 0 || ring >= 2;
                    image.pixels[static_cast<size_t>(top + y) * side + left + x] = black ? 0 : 255;
                }
            }
        }
    }
    return image;
}

// Radii in modules: disc 0.5, white ring to 1.7, black ring to 2.5.
GreyRaster rings(int side) {
    GreyRaster image = page(side);
    const int span = static_cast<int>(std::ceil(2.5 * kModule)) + 1;
    const int pitch = 28;
    for (int cy = kModule + span; cy + span < side; cy += pitch) {
        for (int cx = kModule + span; cx + span < side; cx += pitch) {
            for (int dy = -span; dy <= span; ++dy) {
                for (int dx = -span; dx <= span; ++dx) {
                    const double r = std::hypot(dx, dy) / kModule;
                    const bool black = r <= 0.5 || (r > 1.7 && r <= 2.5);
                    image.pixels[static_cast<size_t>(cy + dy) * side + cx + dx] = black ? 0 : 255;
                }
            }
        }
    }
    return image;
}

const GreyRaster& picture(int kind) {
    static const std::vector<GreyRaster> pictures = {page(kSide), noise(kSide), squares(kSide), rings(kSide)};
    return pictures[static_cast<size_t>(kind)];
}

// Format groups as hint words (bit 1 << format value); the last is every
// format bit.
constexpr uint32_t kGroups[] = {
    1u << static_cast<int>(BarcodeFormat::QR_CODE), 1u << static_cast<int>(BarcodeFormat::VQ_CODE),
    1u << static_cast<int>(BarcodeFormat::DATA_MATRIX), 1u << static_cast<int>(BarcodeFormat::PDF_417), 0xFFFFEu};

void BM_BigPicture(benchmark::State& state) {
    const GreyRaster& image = picture(static_cast<int>(state.range(0)));
    const uint32_t group = kGroups[state.range(1)];
    double seconds = 0.0;
    long iterations = 0;
    size_t matrixBytes = 0;
    size_t runBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Ref<BinaryBitmap> bitmap = binarizedBitmap(image, 0);
        bitmap->setUnicomBlock(Ref<UnicomBlock>(new UnicomBlock(image.height, image.width)));
        ReaderHints hints;
        hints.setFlags(group);
        hints.setThorough(true);
        hints.setCheckFlag(true);
        MultiFormatReader reader;
        Ref<Result> result = reader.decode(bitmap, hints, nullptr);
        benchmark::DoNotOptimize(result);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
        ErrorHandler err;
        Ref<BitMatrix> matrix = bitmap->getBlackMatrix(err);
        if (matrix) {
            matrixBytes = matrix->storageBytes();
            runBytes = matrix->runCacheBytes();
        }
    }
    state.counters["ms_per_picture"] = 1000.0 * seconds / static_cast<double>(iterations);
    state.counters["matrix_bytes"] = static_cast<double>(matrixBytes);
    state.counters["run_cache_bytes"] = static_cast<double>(runBytes);
}

// Arguments: picture (0 blank, 1 noise, 2 squares, 3 rings), format group
// (0 QR Code, 1 the own round code, 2 Data Matrix, 3 PDF417, 4 all).
BENCHMARK(BM_BigPicture)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
