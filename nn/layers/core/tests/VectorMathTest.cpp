// The vector exponential, logarithm, power, logistic, tanh and Mish at 4 and 8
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
using PowFunction = bool (*)(int, const float*, const float*, float*, long);

struct VectorBuild {
  std::string name;  // "avx_8": the build and its lane count
  LanesFunction run;
  int lanes;
  PowFunction pow;
};

// The builds and widths this processor can run.
std::vector<VectorBuild> vector_builds_here() {
  std::vector<VectorBuild> builds = {{"sse2_4", level_sse2::vector_math_lanes, 4, level_sse2::vector_pow_lanes}};
  const CpuLevel level = processor_cpu_level();
  if (level == CpuLevel::avx || level == CpuLevel::avx2) {
    builds.push_back({"avx_4", level_avx::vector_math_lanes, 4, level_avx::vector_pow_lanes});
    builds.push_back({"avx_8", level_avx::vector_math_lanes, 8, level_avx::vector_pow_lanes});
  }
  if (level == CpuLevel::avx2) {
    builds.push_back({"avx2_4", level_avx2::vector_math_lanes, 4, level_avx2::vector_pow_lanes});
    builds.push_back({"avx2_8", level_avx2::vector_math_lanes, 8, level_avx2::vector_pow_lanes});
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
      {VectorRoutine::log, 0.5f, 0xBF317218},
      {VectorRoutine::log, 10.f, 0x40135D8E},
      {VectorRoutine::log, std::bit_cast<float>(0x402DF854), 0x3F800000},
      {VectorRoutine::log, -0.f, 0xFFFFFFFF},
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
      {VectorRoutine::mish, -1.f, 0xBE9B5770},
      {VectorRoutine::mish, 20.f, 0x41A00000},
      {VectorRoutine::mish, 8.5f, 0x4107FFFF},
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

// x^y for out-of-range x, to pad the arrays to whole groups with.
std::vector<float> run_pow(const VectorBuild& build, std::vector<float> x, std::vector<float> y) {
  const size_t n = x.size();
  x.resize((n + 7) / 8 * 8, 1.f);
  y.resize(x.size(), 1.f);
  std::vector<float> out(x.size(), -1.f);
  EXPECT_TRUE(build.pow(build.lanes, x.data(), y.data(), out.data(), static_cast<long>(x.size())));
  out.resize(n);
  return out;
}

// The power's documented values, all pairs side by side in one array so
// that neighbouring lanes hold different operands.
TEST(VectorMath, PowEdgeValuesAtEveryBuildAndWidth) {
  struct Edge {
    float x, y;
    uint32_t bits;
  };
  const float nan = std::bit_cast<float>(0x7FC00000);
  const float inf = std::bit_cast<float>(0x7F800000);
  constexpr uint32_t kLargest = 0x7F3504A4;  // the clamped exponential, 2.4061436e38
  const Edge edges[] = {
      {2.f, 10.f, 0x44800000},
      {3.f, 2.f, 0x41100000},
      {4.f, 0.5f, 0x40000000},
      {2.f, -1.f, 0x3F000000},
      {2.f, 0.5f, 0x3FB504F3},
      {10.f, 2.f, 0x42C80001},
      {2.f, 127.f, 0x7F00000E},
      {2.f, 128.f, kLargest},
      {2.f, -126.f, 0x007FFFE6},
      // A base that is not positive: its logarithm is NaN, clamped to the
      // largest value whatever the exponent.
      {0.f, 2.f, kLargest},
      {-0.f, 2.f, kLargest},
      {-2.f, 2.f, kLargest},
      {0.f, 0.f, kLargest},
      {-inf, 1.f, kLargest},
      {-2.f, nan, kLargest},
      // NaN and subnormal bases act as the smallest normal number.
      {nan, 1.f, 0x007FFFE6},
      {nan, 2.f, 0x00000000},
      {nan, -1.f, 0x7E80001A},
      {1e-40f, 1.f, 0x007FFFE6},
      {inf, 0.5f, 0x5F800001},
      {inf, 1.f, kLargest},
      {inf, -1.f, 0x00000000},
      {std::bit_cast<float>(0x7F7FFFFF), 1.f, kLargest},
      {2.f, nan, kLargest},
      {2.f, inf, kLargest},
      {0.5f, -inf, kLargest},
      {1.f, inf, kLargest},
      {2.f, -inf, 0x00000000},
      {0.5f, inf, 0x00000000},
      // Exactly one for an exponent of 0 or a base of 1.
      {5.f, 0.f, 0x3F800000},
      {inf, 0.f, 0x3F800000},
      {nan, 0.f, 0x3F800000},
      {1.f, 37.5f, 0x3F800000},
      {1.f, -1e30f, 0x3F800000},
  };
  std::vector<float> x, y;
  for (const Edge& edge : edges) {
    x.push_back(edge.x);
    y.push_back(edge.y);
  }
  for (const VectorBuild& build : vector_builds_here()) {
    SCOPED_TRACE(build.name);
    const std::vector<float> out = run_pow(build, x, y);
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), edges[i].bits)
          << "pow(" << edges[i].x << ", " << edges[i].y << ") = " << std::hex << std::bit_cast<uint32_t>(out[i]);
  }
}

// Seeded pairs: 10^5 over [-100, 100], every pair of the special values, and
// 10^5 positive bases whose powers stay normal and below the clamp; raw
// float32 in x.f32 and y.f32.
constexpr const char* kPowInputs = R"(
import sys
import numpy as np
rng = np.random.default_rng(104)
n = 100000
special = np.array([0, -0.0, np.inf, -np.inf, np.nan, 1e-45, -1e-45, 1e-40, 1.17549435e-38, 1, -1, 2, 0.5, 10,
                    -100, 100, 3.4028235e38], np.float32)
sx, sy = np.meshgrid(special, special)
bases = np.exp(rng.uniform(-20, 20, n))
powers = rng.uniform(-80, 80, n) / np.maximum(np.abs(np.log(bases)), 1)
x = np.concatenate([sx.ravel(), rng.uniform(-100, 100, n), bases]).astype(np.float32)
y = np.concatenate([sy.ravel(), rng.uniform(-100, 100, n), powers]).astype(np.float32)
x.tofile(sys.argv[1] + '/x.f32')
y.tofile(sys.argv[1] + '/y.f32')
)";

// Every build's powers (BUILD_pow.f32) against the replay bit for bit; then
// the first build's within 2^-22 (1 + |y ln x|) relative of float64 where
// the base is positive and the result normal and below the clamp.
constexpr const char* kPowCheck = R"(
import sys
import numpy as np
folder, replay_dir, builds = sys.argv[1], sys.argv[2], sys.argv[3:]
sys.path.insert(0, replay_dir)
import vector_replay as vr
np.seterr(all='ignore')
x = np.fromfile(folder + '/x.f32', np.float32)
y = np.fromfile(folder + '/y.f32', np.float32)
want = vr.packed_pow(x, y)
bad = 0
for build in builds:
    got = np.fromfile('%s/%s_pow.f32' % (folder, build), np.float32)
    wrong = np.nonzero(got.view(np.uint32) != want.view(np.uint32))[0]
    if wrong.size:
        i = wrong[0]
        print('%s: %d powers differ from the replay, first (%r, %r): 0x%08x, want 0x%08x' % (
            build, wrong.size, float(x[i]), float(y[i]), got.view(np.uint32)[i], want.view(np.uint32)[i]))
        bad += 1
got = np.fromfile('%s/%s_pow.f32' % (folder, builds[0]), np.float32).astype(np.float64)
vx, vy = x.astype(np.float64), y.astype(np.float64)
t = vy * np.log(vx)
ref = np.power(vx, vy)
where = (vx >= 2.0 ** -126) & np.isfinite(vx) & np.isfinite(vy) & (ref >= 2.0 ** -126) & (t < 88.3)
ratio = np.abs(got - ref) / ref / (2.0 ** -22 * (1 + np.abs(t)))
worst = ratio[where].max()
print('pow: worst %.3g of the bound over %d values' % (worst, int(where.sum())))
sys.exit(1 if bad or not worst <= 1 else 0)
)";

TEST(VectorMath, PowSweepEqualsTheReplayAndStaysNearFloat64) {
  test::NumpyReference numpy;
  ASSERT_TRUE(numpy.run(kPowInputs));
  auto floats = [&](const char* name) {
    const std::vector<unsigned char> bytes = numpy.read(name);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
  };
  const std::vector<float> x = floats("x.f32");
  const std::vector<float> y = floats("y.f32");
  ASSERT_EQ(x.size(), y.size());
  ASSERT_GT(x.size(), 200000u);
  std::vector<std::string> args = {VORN_REPLAY_DIR};
  for (const VectorBuild& build : vector_builds_here()) {
    args.push_back(build.name);
    const std::vector<float> out = run_pow(build, x, y);
    std::ofstream file(numpy.path(build.name + "_pow.f32"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  }
  EXPECT_TRUE(numpy.run(kPowCheck, args));
  std::printf("%s", numpy.output().c_str());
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
