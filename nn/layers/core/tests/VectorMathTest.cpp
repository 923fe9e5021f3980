// The vector exponential, logarithm, logistic, tanh and Mish at 4 and 8
// lanes in each level's build (SSE2; AVX, whose 8-lane integer steps run on
// 128-bit halves; AVX2): their documented edge values bit for bit, a seeded
// sweep equal to numpy's step-by-step replay, and, independently, their
// distance from numpy's float64 functions.
#include "nn/layers/core/tests/VectorMathLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using LanesFunction = bool (*)(VectorRoutine, int, const float*, float*, long);

struct VectorBuild {
  std::string name;  // "avx_8": the build and its lane count
  LanesFunction run;
  int lanes;
};

// The builds and widths this processor can run.
std::vector<VectorBuild> vector_builds_here() {
  std::vector<VectorBuild> builds = {{"sse2_4", level_sse2::vector_math_lanes, 4}};
  const CpuLevel level = processor_cpu_level();
  if (level == CpuLevel::avx || level == CpuLevel::avx2) {
    builds.push_back({"avx_4", level_avx::vector_math_lanes, 4});
    builds.push_back({"avx_8", level_avx::vector_math_lanes, 8});
  }
  if (level == CpuLevel::avx2) {
    builds.push_back({"avx2_4", level_avx2::vector_math_lanes, 4});
    builds.push_back({"avx2_8", level_avx2::vector_math_lanes, 8});
  }
  return builds;
}

const char* routine_name(VectorRoutine routine) {
  switch (routine) {
    case VectorRoutine::exp: return "exp";
    case VectorRoutine::log: return "log";
    case VectorRoutine::sigmoid: return "sigmoid";
    case VectorRoutine::tanh: return "tanh";
    case VectorRoutine::mish: return "mish";
  }
  return "?";
}

constexpr VectorRoutine kRoutines[] = {VectorRoutine::exp, VectorRoutine::log, VectorRoutine::sigmoid,
                                       VectorRoutine::tanh, VectorRoutine::mish};

// Runs `routine` over `in` (padded to whole groups with zeros).
std::vector<float> run_lanes(const VectorBuild& build, VectorRoutine routine, std::vector<float> in) {
  const size_t n = in.size();
  in.resize((n + 7) / 8 * 8, 0.f);
  std::vector<float> out(in.size(), -1.f);
  EXPECT_TRUE(build.run(routine, build.lanes, in.data(), out.data(), static_cast<long>(in.size())));
  out.resize(n);
  return out;
}

TEST(VectorMath, EdgeValuesAtEveryBuildAndWidth) {
  struct Edge {
    VectorRoutine routine;
    float input;
    uint32_t output;
  };
  const float nan = std::bit_cast<float>(0x7FC00000);
  const float inf = std::bit_cast<float>(0x7F800000);
  const Edge edges[] = {
      {VectorRoutine::exp, 0.f, 0x3F800000},
      {VectorRoutine::exp, 1.f, 0x402DF854},
      {VectorRoutine::exp, -1.f, 0x3EBC5AB2},
      // Every input at or above the upper clamp, and NaN, gives the largest
      // value; at -87.6831284 and below 2^k is 0.
      {VectorRoutine::exp, std::bit_cast<float>(0x42B0C0A5), 0x7F3504A4},
      {VectorRoutine::exp, 100.f, 0x7F3504A4},
      {VectorRoutine::exp, inf, 0x7F3504A4},
      {VectorRoutine::exp, nan, 0x7F3504A4},
      {VectorRoutine::exp, std::bit_cast<float>(0xC2AF5DC3), 0x00000000},
      {VectorRoutine::exp, -87.6831207f, 0x005A826C},  // subnormal, 8.31198e-39
      {VectorRoutine::exp, -inf, 0x00000000},
      {VectorRoutine::log, 2.f, 0x3F317218},
      {VectorRoutine::log, 1.f, 0x00000000},
      {VectorRoutine::log, 0.f, 0xFFFFFFFF},
      {VectorRoutine::log, -1.f, 0xFFFFFFFF},
      {VectorRoutine::log, nan, 0xC2AEAC50},
      {VectorRoutine::log, 1e-40f, 0xC2AEAC50},
      {VectorRoutine::log, inf, 0x42B17218},
      {VectorRoutine::sigmoid, 0.f, 0x3F000000},
      {VectorRoutine::sigmoid, 1.f, 0x3F3B26A8},
      {VectorRoutine::sigmoid, -1.f, 0x3E89B2B1},
      {VectorRoutine::sigmoid, 17.f, 0x3F800000},
      {VectorRoutine::sigmoid, -100.f, 0x002D4151},
      {VectorRoutine::sigmoid, std::bit_cast<float>(0xC2B0C0A5), 0x002D4151},
      {VectorRoutine::sigmoid, nan, 0x002D4151},
      {VectorRoutine::tanh, 0.f, 0x00000000},
      {VectorRoutine::tanh, 1e-8f, 0x00000000},
      {VectorRoutine::tanh, 1e-7f, 0x34000000},
      {VectorRoutine::tanh, 1.f, 0x3F42F7D4},
      {VectorRoutine::tanh, -1.f, 0xBF42F7D6},  // not odd
      {VectorRoutine::tanh, 8.5f, 0x3F800000},
      {VectorRoutine::tanh, -9.1f, 0xBF800000},
      {VectorRoutine::tanh, nan, 0xBF800000},
      {VectorRoutine::mish, 1.f, 0x3F5D7716},
      {VectorRoutine::mish, -1.f, 0xBE9B576C},
      {VectorRoutine::mish, 20.f, 0x41A00000},
      {VectorRoutine::mish, 8.5f, 0x41080000},
      {VectorRoutine::mish, -100.f, 0x80000000},
      {VectorRoutine::mish, nan, 0x7FC00000},
  };
  for (const VectorBuild& build : vector_builds_here()) {
    for (const Edge& edge : edges) {
      SCOPED_TRACE(build.name + " " + routine_name(edge.routine) + " of " + std::to_string(edge.input));
      // The value in every lane position.
      const std::vector<float> out = run_lanes(build, edge.routine, std::vector<float>(8, edge.input));
      for (float value : out)
        EXPECT_EQ(std::bit_cast<uint32_t>(value), edge.output) << std::hex << std::bit_cast<uint32_t>(value);
    }
  }
}

// Seeded values over [-100, 100] and over the whole float range, with the
// edges in front, written as raw float32 to in.f32.
constexpr const char* kSweepInputs = R"(
import sys
import numpy as np
rng = np.random.default_rng(120)
n = 100000
wide = np.exp(rng.uniform(np.log(1e-45), np.log(3.4e38), n - n // 2)) * rng.choice([-1, 1], n - n // 2)
values = np.concatenate([rng.uniform(-100, 100, n // 2), wide]).astype(np.float32)
edges = np.array([0, -0.0, np.inf, -np.inf, np.nan, 1e-45, -1e-45, 1e-40, 1.17549435e-38, -1.17549435e-38,
                  88.3762589, -88.3762589, -87.6831284, -87.6831207, 88.7228394, 17, 8.5, -9.1, 20, -20, 1, -1,
                  2, 0.5, 3.4028235e38, -3.4028235e38, 1e-8, 1e-7], np.float32)
np.concatenate([edges, values]).tofile(sys.argv[1] + '/in.f32')
)";

// Each build's outputs (BUILD_ROUTINE.f32) against the replay, bit for bit;
// then the first build's against float64 on the results that are normal.
constexpr const char* kSweepCheck = R"(
import sys
import numpy as np
folder, replay_dir, builds = sys.argv[1], sys.argv[2], sys.argv[3:]
sys.path.insert(0, replay_dir)
import vector_replay as vr
np.seterr(all='ignore')
x = np.fromfile(folder + '/in.f32', np.float32)
replays = {'exp': vr.exp_simd, 'log': vr.log_simd, 'sigmoid': vr.sigmoid_simd, 'tanh': vr.tanh_simd,
           'mish': vr.mish_simd}
bad = 0
outputs = {}
for name, replay in replays.items():
    want = replay(x)
    for build in builds:
        got = np.fromfile('%s/%s_%s.f32' % (folder, build, name), np.float32)
        outputs[name] = outputs.get(name, got)
        wrong = np.nonzero(got.view(np.uint32) != want.view(np.uint32))[0]
        if wrong.size:
            i = wrong[0]
            print('%s %s: %d values differ from the replay, first %r: 0x%08x, want 0x%08x' % (
                build, name, wrong.size, float(x[i]), got.view(np.uint32)[i], want.view(np.uint32)[i]))
            bad += 1

def ulps(got, ref):
    unit = 2.0 ** (np.floor(np.log2(np.abs(ref))) - 23)
    return np.abs(got - ref) / unit

def report(name, error, bound, where):
    global bad
    worst = np.nanmax(error[where]) if where.any() else 0
    print('%s: worst %.3g (bound %g) over %d values' % (name, worst, bound, int(where.sum())))
    if not worst <= bound:
        bad += 1

v = x.astype(np.float64)
finite = np.isfinite(v)
g = outputs['exp'].astype(np.float64)
ref = np.exp(v)
report('exp ulps', ulps(g, ref), 2, finite & (np.abs(v) <= 88.3762589) & (ref >= 2.0 ** -126))
g = outputs['log'].astype(np.float64)
ref = np.log(v)
report('log ulps', ulps(g, ref), 2, finite & (v >= 2.0 ** -126) & (ref != 0))
report('log(1)', np.abs(g - ref), 0, v == 1)
g = outputs['sigmoid'].astype(np.float64)
ref = 1 / (1 + np.exp(-v))
report('sigmoid relative', np.abs(g - ref) / ref, 2e-7, finite & (ref >= 2.0 ** -126))
g = outputs['tanh'].astype(np.float64)
report('tanh absolute', np.abs(g - np.tanh(v)), 2.5e-7, finite)
g = outputs['mish'].astype(np.float64)
ref = v * np.tanh(np.log1p(np.exp(v)))
report('mish absolute / max(1, |x|)', np.abs(g - ref) / np.maximum(1, np.abs(v)), 4e-7, finite)
sys.exit(1 if bad else 0)
)";

TEST(VectorMath, SweepEqualsTheReplayAndStaysNearFloat64) {
  test::NumpyReference numpy;
  ASSERT_TRUE(numpy.run(kSweepInputs));
  const std::vector<unsigned char> bytes = numpy.read("in.f32");
  std::vector<float> in(bytes.size() / 4);
  std::memcpy(in.data(), bytes.data(), in.size() * 4);
  ASSERT_GT(in.size(), 100000u);

  std::vector<std::string> args = {VORN_REPLAY_DIR};
  for (const VectorBuild& build : vector_builds_here()) {
    args.push_back(build.name);
    for (VectorRoutine routine : kRoutines) {
      const std::vector<float> out = run_lanes(build, routine, in);
      std::ofstream file(numpy.path(build.name + "_" + routine_name(routine) + ".f32"), std::ios::binary);
      file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    }
  }
  EXPECT_TRUE(numpy.run(kSweepCheck, args));
  // The worst errors against float64, for the record.
  std::printf("%s", numpy.output().c_str());
}

}  // namespace
}  // namespace vorn
