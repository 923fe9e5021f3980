// The fused activation's forms in each level's build (SSE2; AVX; AVX2 with
// its two fused 8-lane steps) against numpy: the exponential and logarithm
// under them bit for bit against the step-by-step replay on their edge
// values; the 4- and 8-lane forms of every kind against a replay of their
// formulas (the AVX2 HardSwish ramp rounded once from the exact value); the
// scalar form against double-precision math from Python's `math`, with both
// written forms of HardSwish's lower bound; and the documented edge cases.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/FusedActivationForms.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/tests/FusedActivationLanes.h"
#include "nn/layers/core/tests/VectorMathLanes.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn {
namespace {

using LanesEntry = bool (*)(int, int, float, float, const float*, float*, long);
using ScalarsEntry = void (*)(bool, int, float, float, const float*, float*, long);
using MathEntry = bool (*)(VectorRoutine, int, const float*, float*, long);

// One row is one build at one lane width. The name starts every output file of the row and is
// passed to kCheck, which picks the once-rounded HardSwish replay by comparing it with "avx2_8",
// so renaming that row would change what it is checked against. Builds with two widths have two
// rows with the same entries, and their scalar forms therefore run once per row.
struct FormBuild {
  std::string name;  // "avx2_8": the build and its lane count
  int lanes;
  LanesEntry lanes_entry;
  ScalarsEntry scalars_entry;
  MathEntry math_entry;
};

// Lists the builds this processor can execute. The SSE2 row is unconditional; the others are
// guarded because calling code compiled for AVX or AVX2 on a processor without it stops the test
// with an illegal instruction. An AVX processor gives three rows and an AVX2 one gives five.
std::vector<FormBuild> form_builds_here() {
  std::vector<FormBuild> builds = {{"sse2_4", 4, level_sse2::fused_activation_lanes,
                                    level_sse2::fused_activation_scalars, level_sse2::vector_math_lanes}};
  const CpuLevel level = processor_cpu_level();
  // An AVX2 processor also runs the AVX build, so the 8-lane forms are checked there both with a
  // ramp rounded at each step and with the fused one.
  if (level == CpuLevel::avx || level == CpuLevel::avx2) {
    builds.push_back({"avx_4", 4, level_avx::fused_activation_lanes, level_avx::fused_activation_scalars,
                      level_avx::vector_math_lanes});
    builds.push_back({"avx_8", 8, level_avx::fused_activation_lanes, level_avx::fused_activation_scalars,
                      level_avx::vector_math_lanes});
  }
  if (level == CpuLevel::avx2) {
    builds.push_back({"avx2_4", 4, level_avx2::fused_activation_lanes, level_avx2::fused_activation_scalars,
                      level_avx2::vector_math_lanes});
    builds.push_back({"avx2_8", 8, level_avx2::fused_activation_lanes, level_avx2::fused_activation_scalars,
                      level_avx2::vector_math_lanes});
  }
  return builds;
}

// The activations under test: kind and arguments.
struct KindCase {
  // Goes into file names and into the case list, which kCheck splits at commas and colons, so a
  // name must contain neither.
  const char* name;
  int kind;
  float a, b;
};

// Some rows exist for one property. In "clip_crossed" the lower bound 6 lies above the upper bound
// 0, which shows which bound is applied last. "hswish_apart" has arguments for which (-1 / a) * b
// and -b / a round to different floats; kCheck finds this row by its name and fails if both scalar
// forms agree at that bound. "seven" and "minus_one" carry nonzero arguments to show that kinds
// without a formula return the input and ignore them.
const KindCase kKindCases[] = {
    {"none", 0, 0.f, 0.f},           {"relu", 1, 0.f, 0.f},         {"leaky", 2, 0.1f, 0.f},
    {"clip", 3, -0.75f, 1.5f},       {"clip_crossed", 3, 6.f, 0.f}, {"sigmoid", 4, 0.f, 0.f},
    {"mish", 5, 0.f, 0.f},           {"hswish", 6, 1.f / 6, 0.5f},  {"hswish_2", 6, 0.2f, 0.5f},
    {"hswish_apart", 6, 0.3f, 0.1f}, {"seven", 7, 1.f, 2.f},        {"minus_one", -1, 1.f, 2.f},
};

// The values every form runs on: edges first, then seeded ones.
constexpr const char* kInputs = R"(
import sys
import numpy as np
rng = np.random.default_rng(23105)
edges = np.array([0, -0.0, np.nan, np.inf, -np.inf, 1e-45, -1e-45, 1e-40, -1e-40, 1.17549435e-38, 88.3762626647949,
                  -88.3762626647949, 100, -100, 88.7228394, -87.6831207, 1, -1, 0.5, -0.5, 2, 10, -3, -4, 3, 4,
                  -2.5, 2.5, 6, -6, 20, -20, 0.1, -0.75, 1.5, 3.4028235e38, -3.4028235e38], np.float32)
# Around HardSwish's bounds, both written forms of the lower one included.
a, b = np.float32(0.3), np.float32(0.1)
bounds = np.array([(np.float32(-1) / a) * b, -b / a, np.float32(1) / a + (np.float32(-1) / a) * b], np.float32)
near = np.concatenate([np.nextafter(bounds, np.float32(-np.inf)), bounds, np.nextafter(bounds, np.float32(np.inf))])
values = np.concatenate([edges, near, rng.uniform(-10, 10, 400), rng.standard_normal(120) * 60]).astype(np.float32)
pad = (-values.size) % 8
np.concatenate([values, np.zeros(pad, np.float32)]).tofile(sys.argv[1] + '/in.f32')
)";

// Compares every form's outputs (BUILD_CASE.f32, BUILD_exp.f32, ...) with
// the replays; prints each mismatch and exits 1 when there is any.
constexpr const char* kCheck = R"(
import math
import sys
import numpy as np
folder, replay_dir = sys.argv[1], sys.argv[2]
builds = sys.argv[3].split(',')
cases = [c.split(':') for c in sys.argv[4].split(',')]
sys.path.insert(0, replay_dir)
import vector_replay as vr
np.seterr(all='ignore')
F32 = np.float32
x = np.fromfile(folder + '/in.f32', np.float32)
bad = 0

def compare(what, got, want):
    global bad
    wrong = np.nonzero(got.view(np.uint32) != want.view(np.uint32))[0]
    if wrong.size:
        i = wrong[0]
        print('%s: %d values differ, first at x=%r: 0x%08x, want 0x%08x' % (
            what, wrong.size, float(x[i]), got.view(np.uint32)[i], want.view(np.uint32)[i]))
        bad += 1

def load(name):
    return np.fromfile('%s/%s.f32' % (folder, name), np.float32)

# Algorithm 2, lane by lane; the 8-lane AVX2 form rounds HardSwish's ramp once.
def lanes(kind, a, b, fused):
    a, b = F32(a), F32(b)
    zero = np.zeros_like(x)
    if kind == 1:
        return vr.lane_max(x, zero)
    if kind == 2:
        return vr.lane_max(x, zero) + a * vr.lane_min(x, zero)
    if kind == 3:
        return vr.lane_min(vr.lane_max(x, np.full_like(x, a)), np.full_like(x, b))
    if kind == 4:
        return vr.sigmoid_simd(x)
    if kind == 5:
        return vr.mish_simd(x)
    if kind == 6:
        ramp = vr.fma32_lanes(x, a, b) if fused else x * a + b
        return x * vr.lane_min(vr.lane_max(ramp, zero), np.ones_like(x))
    return x.copy()

# Algorithm 1: double precision through `math` for kinds 4 and 5.
def scalar(v, kind, a, b, by_quotient):
    v, a, b = F32(v), F32(a), F32(b)
    if kind == 1:
        return v if v > 0 else F32(0)
    if kind == 2:
        return v if v > 0 else v * a
    if kind == 3:
        raised = v if v > a else a
        return raised if raised < b else b
    if kind == 4:
        return F32(1.0 / (1.0 + vr.dexp(-float(v))))
    if kind == 5:
        d = float(v)
        if d != d:
            return F32(d)
        return F32(d * math.tanh(vr.dlog(vr.dexp(d) + 1.0)))
    if kind == 6:
        lower = -b / a if by_quotient else (F32(-1) / a) * b
        upper = F32(1) / a + lower
        if v < lower:
            return F32(0)
        if v > upper:
            return v
        return v * (v * a + b)
    return v

for name, kind, a, b in cases:
    kind, a, b = int(kind), float(a), float(b)
    plain = lanes(kind, a, b, False)
    fused = lanes(kind, a, b, True)
    for build in builds:
        compare('%s %s lanes' % (build, name), load('%s_%s' % (build, name)), fused if build == 'avx2_8' else plain)
    for by_quotient in (False, True):
        want = np.array([scalar(v, kind, a, b, by_quotient) for v in x], np.float32)
        # kind 1 of -0: either zero (the C library's fmax may keep the sign)
        for build in builds:
            got = load('%s_%s_scalar%d' % (build, name, by_quotient))
            if kind == 1:
                got = np.where(got == 0, F32(0), got).astype(np.float32)
            compare('%s %s scalar%s' % (build, name, ' by quotient' if by_quotient else ''), got, want)
    if name == 'hswish_apart':
        # The two written lower bounds give different bits at the product's bound.
        at = np.nonzero(x == (F32(-1) / F32(a)) * F32(b))[0][0]
        if load('sse2_4_%s_scalar0' % name)[at].view(np.uint32) == load('sse2_4_%s_scalar1' % name)[at].view(np.uint32):
            print('the two lower bounds give the same value at the bound')
            bad += 1

for build in builds:
    compare(build + ' exp', load(build + '_exp'), vr.exp_simd(x))
    compare(build + ' log', load(build + '_log'), vr.log_simd(x))
print('compared %d values in %d builds and %d activations' % (x.size, len(builds), len(cases)))
sys.exit(1 if bad else 0)
)";

// Takes the full file name, extension included, unlike write_floats, which adds ".f32" itself.
std::vector<float> read_floats(const test::NumpyReference& numpy, const std::string& name) {
  const std::vector<unsigned char> bytes = numpy.read(name);
  std::vector<float> v(bytes.size() / 4);
  // Copying bytes keeps NaN payloads, signed zeros and denormals as numpy wrote them, which a
  // conversion through text might not.
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// Writes the bare float32 values with no header, the layout that np.fromfile in kCheck expects.
void write_floats(const test::NumpyReference& numpy, const std::string& name, const std::vector<float>& values) {
  std::ofstream file(numpy.path(name + ".f32"), std::ios::binary);
  file.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// Runs in three stages that share one folder: kInputs writes in.f32, the forms run on it and leave
// one file per build and case, then kCheck loads those files and compares bits. kCheck opens files
// by names built from the same build and case lists, so a file skipped here would make the script
// fail.
TEST(FusedActivationForms, EveryFormEqualsItsNumpyReplay) {
  test::NumpyReference numpy;
  ASSERT_TRUE(numpy.run(kInputs));
  const std::vector<float> in = read_floats(numpy, "in.f32");
  // The script makes 37 edge values, 9 around the HardSwish bounds and 520 random ones, 566 in
  // all, and pads them with two zeros to 568. The limit of 500 catches an empty or cut-off file,
  // which would otherwise compare very little and pass.
  ASSERT_GT(in.size(), 500u);
  // The lane entries handle whole groups only and leave a remainder of the output unwritten. A
  // multiple of 8 is also a multiple of 4, so both widths cover the full array.
  ASSERT_EQ(in.size() % 8, 0u);
  const long n = static_cast<long>(in.size());

  std::string builds, cases;
  for (const FormBuild& build : form_builds_here()) {
    builds += (builds.empty() ? "" : ",") + build.name;
    // Reused for every case of this build. That works because each call overwrites all n values.
    std::vector<float> out(in.size());
    for (const KindCase& c : kKindCases) {
      // A false result means that the build lacks this width and wrote nothing. Going on would
      // save the previous case's values under this case's name, hence the assertion that ends the
      // test.
      ASSERT_TRUE(build.lanes_entry(build.lanes, c.kind, c.a, c.b, in.data(), out.data(), n));
      write_floats(numpy, build.name + "_" + c.name, out);
      // The suffix 0 or 1 must match kCheck, which formats Python's False and True with %d. For
      // Clip and the other kinds without a HardSwish bound both runs have the same expected
      // values.
      for (bool by_quotient : {false, true}) {
        build.scalars_entry(by_quotient, c.kind, c.a, c.b, in.data(), out.data(), n);
        write_floats(numpy, build.name + "_" + c.name + "_scalar" + (by_quotient ? "1" : "0"), out);
      }
    }
    // The exponential and logarithm take no kind or arguments, so they run once per build, outside
    // the loop over cases.
    ASSERT_TRUE(build.math_entry(VectorRoutine::exp, build.lanes, in.data(), out.data(), n));
    write_floats(numpy, build.name + "_exp", out);
    ASSERT_TRUE(build.math_entry(VectorRoutine::log, build.lanes, in.data(), out.data(), n));
    write_floats(numpy, build.name + "_log", out);
  }
  for (const KindCase& c : kKindCases) {
    char text[96];
    // Nine significant digits are enough to bring a float back bit for bit, so the replay computes
    // with the same a and b as the C++ forms. For example, 1.f / 6 is written as 0.166666672;
    // fewer digits could name a neighbouring float and give false mismatches.
    std::snprintf(text, sizeof text, "%s:%d:%.9g:%.9g", c.name, c.kind, static_cast<double>(c.a),
                  static_cast<double>(c.b));
    cases += (cases.empty() ? "" : ",") + std::string(text);
  }
  // The script reads the working folder as its first argument and these three as the second to
  // fourth, so their order matters. EXPECT instead of ASSERT lets the output below be printed
  // after a mismatch too.
  EXPECT_TRUE(numpy.run(kCheck, {VORN_REPLAY_DIR, builds, cases})) << numpy.output();
  std::printf("%s", numpy.output().c_str());
}

// One value through the generic scalar form, as the layers outside the
// level files call it, and through the 4-lane form.
float scalar_form(float x, int kind, float a, float b) { return activate_scalar(x, FusedActivationArgs{kind, a, b}); }

// Has the same signature as scalar_form, so that one loop can run the same expectations on both.
// The value fills all four lanes and lane 0 is returned. The SSE2 entry is used because it needs
// no check of the processor, and it supports 4 lanes, so its result is not tested.
float lane_form(float x, int kind, float a, float b) {
  const float in[4] = {x, x, x, x};
  float out[4];
  level_sse2::fused_activation_lanes(4, kind, a, b, in, out, 4);
  return out[0];
}

// Needs no numpy: the expected results are exact and written out. Bits are compared where the sign
// of a zero matters, since EXPECT_EQ on floats treats 0 and -0 as equal.
TEST(FusedActivationForms, DocumentedEdgeCases) {
  const float nan = std::nanf("");
  const float sixth = 1.f / 6;
  for (auto form : {scalar_form, lane_form}) {
    SCOPED_TRACE(form == scalar_form ? "scalar" : "lanes");
    // The upper bound applies last: with (6, 0) everything becomes 0.
    for (float x : {-7.f, 0.f, 3.f, 7.f, nan}) EXPECT_EQ(std::bit_cast<uint32_t>(form(x, 3, 6.f, 0.f)), 0u) << x;
    // NaN > 0 is false, so ReLU takes its zero branch instead of passing the NaN on.
    EXPECT_EQ(std::bit_cast<uint32_t>(form(nan, 1, 0.f, 0.f)), 0u);
    // HardSwish with a = 1/6, b = 0.5: bounds -3 and 3, the lower one strict.
    EXPECT_EQ(form(-4.f, 6, sixth, 0.5f), 0.f);                                   // the lanes give -4 x 0 = -0
    // At the bound itself x < -3 is false, so the ramp is computed: -3 * (1/6) + 0.5 rounds to 0,
    // and -3 * 0 is -0. A bound that included -3 would return +0 and fail here.
    EXPECT_EQ(std::bit_cast<uint32_t>(form(-3.f, 6, sixth, 0.5f)), 0x80000000u);  // -0
    // The ramp 3 * (1/6) + 0.5 rounds to exactly 1, so the product is 3 with no rounding error.
    EXPECT_EQ(form(3.f, 6, sixth, 0.5f), 3.f);
    // Above the upper bound the input comes back unchanged; in the lanes the ramp of about 1.17 is
    // clamped to 1, which gives the same 4.
    EXPECT_EQ(form(4.f, 6, sixth, 0.5f), 4.f);
    // The arguments 1 and 2 would show in the result if one of these kinds used them.
    for (int kind : {7, -1, 0}) {
      EXPECT_EQ(form(-2.5f, kind, 1.f, 2.f), -2.5f);
      EXPECT_TRUE(std::isnan(form(nan, kind, 1.f, 2.f)));
    }
  }
  // The scalar form with HardSwish's lower bound as -b / a.
  EXPECT_EQ(std::bit_cast<uint32_t>(
                activate_scalar(-3.f, FusedActivationArgs{6, sixth, 0.5f}, HardSwishLowerBound::by_quotient)),
            0x80000000u);
}

TEST(FusedActivationForms, ArgumentsAndTheirCheck) {
  // Two floats of 4 bytes, read in order as a and b. Both values are exact in binary, so the
  // comparisons below can demand equality.
  Mat two(2, 4u, nullptr);
  static_cast<float*>(two.data)[0] = 0.25f;
  static_cast<float*>(two.data)[1] = -1.5f;
  const FusedActivationArgs act = fused_activation_args(6, two);
  EXPECT_EQ(act.kind, 6);
  EXPECT_EQ(act.a, 0.25f);
  EXPECT_EQ(act.b, -1.5f);
  // Kind 3 takes two arguments, yet an empty Mat is accepted here and gives zeros. Reporting the
  // missing values is left to check_fused_activation_args, tested below.
  const FusedActivationArgs none = fused_activation_args(3, Mat());
  EXPECT_EQ(none.a, 0.f);
  EXPECT_EQ(none.b, 0.f);
  // Indexed by kind: leaky ReLU (2) takes one value, Clip (3) and HardSwish (6) take two, the rest
  // none, including 7, which names no activation.
  const int counts[] = {0, 0, 1, 2, 0, 0, 2, 0};
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(fused_activation_arg_count(kind), counts[kind]) << kind;
  // Kind 6 needs two values and finds two. Kind 3 also needs two but gets an empty Mat, so the
  // check fails.
  EXPECT_EQ(check_fused_activation_args("Layer", 6, two, 2), 0);
  EXPECT_EQ(check_fused_activation_args("Layer", 3, Mat(), 2), kFailed);
}

}  // namespace
}  // namespace vorn
