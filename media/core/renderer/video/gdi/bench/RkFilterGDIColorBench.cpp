// The GDI colour filter's per-pixel work on a 1920 x 1080 picture: the SSE2
// form (four pixels a step) and the scalar form side by side.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "media/core/renderer/video/gdi/RkFilterGDIColor.h"
#include "media/core/renderer/video/gdi/RkFilterGDIColorKernel.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

template <void (*Row)(const uint8_t*, uint8_t*, int, const RkGdiColorCoefficients&)>
void BM_ColourFilter1080p(benchmark::State& state) {
  std::vector<uint8_t> in(size_t(kWidth) * kHeight * 4), out(in.size());
  std::mt19937 rng(1);
  for (auto& v : in) v = static_cast<uint8_t>(rng());
  const RkGdiColorCoefficients k = RkFilterGDIColor::coefficients(20, 30, -40, 25);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) Row(in.data() + size_t(y) * kWidth * 4, out.data() + size_t(y) * kWidth * 4, kWidth, k);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

BENCHMARK(BM_ColourFilter1080p<rkGdiColorRowSSE2>)->Name("BM_ColourFilter1080p/sse2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourFilter1080p<rkGdiColorRowScalar>)->Name("BM_ColourFilter1080p/scalar")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
