// Two-input broadcasting of unpacked tensors against numpy: one shape pair
// per handled case and the edge shapes (tests/broadcast_cases.py), for the
// seven operations and the exchanged subtraction and division. Then the
// pairs the kernel refuses: no case, or extents that break what the case
// reads by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/Mat.h"
#include "nn/layers/core/Results.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/NumpyReference.h"
#include "nn/layers/eltwise/BroadcastPlan.h"
#include "nn/layers/eltwise/BroadcastUnpacked.h"
#include "nn/layers/eltwise/ElementOperations.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "support/testing/FileBytes.h"

namespace vorn {
namespace {

// Written and checked as bits through memcpy, never as a float: all exponent bits are set and the
// mantissa is not zero, so as a float it is a NaN and would compare unequal even to itself.
constexpr unsigned kSentinel = 0x7FA5A5A5u;

// The extents stand in the order used by the lines of cases.txt and by the refusal table, and
// ndims decides which of them count: {2, 4, 3, 1, 1} is a matrix with w = 4 and h = 3. In the
// refusal table ndims 0 means a Mat that is never created.
struct Shape5 {
  int ndims, w, h, d, c;
};

// Float32 storage for the shape. The default branch takes every ndims outside 2..4, 0 included, so
// a caller that wants an empty Mat must not call this.
void create(Mat& m, const Shape5& s) {
  switch (s.ndims) {
    case 4: m.create(s.w, s.h, s.d, s.c, 4u, nullptr); break;
    case 3: m.create(s.w, s.h, s.c, 4u, nullptr); break;
    case 2: m.create(s.w, s.h, 4u, nullptr); break;
    default: m.create(s.w, 4u, nullptr);
  }
}

// Floats in one channel without its gap, or in the whole tensor below three dimensions. With h = 1
// for a 1-D Mat, the product is then just w.
size_t plane_of(const Mat& m) { return static_cast<size_t>(m.w) * m.h * (m.ndims == 4 ? m.d : 1); }
int channels_of(const Mat& m) { return m.ndims >= 3 ? m.c : 1; }

// Every float of the storage, gaps included, set to the sentinel.
void fill_sentinel(Mat& m) {
  // channel_step is counted in floats and includes the gap, so step times channels covers the
  // storage from the first channel to the end of the last one's gap.
  const size_t floats = m.ndims >= 3 ? m.channel_step * m.c : plane_of(m);
  for (size_t i = 0; i < floats; ++i) std::memcpy(static_cast<float*>(m.data) + i, &kSentinel, 4);
}

Mat from_dense(const Shape5& s, const std::vector<float>& values) {
  Mat m;
  create(m, s);
  // The sentinel has to go in before the values: the copy below then overwrites the elements and
  // leaves it in the gaps alone, so a kernel that read a gap as input would bring a NaN into its
  // result.
  fill_sentinel(m);
  const size_t plane = plane_of(m);
  // The source has no gaps, so channel q starts at q * plane there but at its aligned address in
  // m. For w = 5, h = 3 channel 2 is read from float 30 of values.
  for (int q = 0; q < channels_of(m); ++q) std::memcpy(m.channel_data(q), values.data() + q * plane, plane * 4);
  return m;
}

// The reverse of from_dense: elements channel after channel with the gaps dropped, which is the
// layout of numpy's output files.
std::vector<float> dense_of(const Mat& m) {
  std::vector<float> out;
  const size_t plane = plane_of(m);
  for (int q = 0; q < channels_of(m); ++q) {
    const float* p = reinterpret_cast<const float*>(m.channel_data(q));
    out.insert(out.end(), p, p + plane);
  }
  return out;
}

// The alignment floats after each channel's elements still hold the sentinel.
bool gaps_kept(const Mat& m) {
  if (m.ndims < 3) return true;
  for (int q = 0; q < m.c; ++q)
    for (size_t i = plane_of(m); i < m.channel_step; ++i) {
      unsigned bits;
      std::memcpy(&bits, reinterpret_cast<const float*>(m.channel_data(q)) + i, 4);
      if (bits != kSentinel) return false;
    }
  return true;
}

// Raw float32 in the machine's own byte order; the division drops a trailing part of fewer than
// four bytes.
std::vector<float> read_floats(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// Codes 7 and 8 run the plain subtraction and division, so the caller must already have exchanged
// the inputs: for a = 1 and b = 10, code 7 is called with (10, 1) and gives 9. Any code not listed
// runs the power.
int run_op(int op, const Mat& a, const Mat& b, Mat& out, const RunOptions& opt) {
  switch (op) {
    case 0: return broadcast_unpacked<ElementAdd>(a, b, out, opt);
    case 1:
    case 7: return broadcast_unpacked<ElementSub>(a, b, out, opt);
    case 2: return broadcast_unpacked<ElementMul>(a, b, out, opt);
    case 3:
    case 8: return broadcast_unpacked<ElementDiv>(a, b, out, opt);
    case 4: return broadcast_unpacked<ElementMax>(a, b, out, opt);
    case 5: return broadcast_unpacked<ElementMin>(a, b, out, opt);
    default: return broadcast_unpacked<ElementPow>(a, b, out, opt);
  }
}

// Bit for bit; two NaNs count as equal whatever their payloads.
bool same_float(float x, float y) {
  if (std::isnan(x) && std::isnan(y)) return true;
  // Comparing bytes tells 0 from -0, which == would treat as equal.
  return std::memcmp(&x, &y, 4) == 0;
}

TEST(BroadcastUnpacked, EveryHandledCaseEqualsNumpyAtOneAndThreeThreads) {
  test::NumpyReference numpy;
  std::ifstream script_file(VORN_ELTWISE_TEST_SCRIPTS "/broadcast_cases.py");
  const std::string script((std::istreambuf_iterator<char>(script_file)), std::istreambuf_iterator<char>());
  // Stops the test here if the script fails, since the loop below depends on the files it writes.
  ASSERT_TRUE(numpy.run(script));
  std::ifstream cases(numpy.path("cases.txt"));
  std::string line;
  int runs = 0;
  while (std::getline(cases, line)) {
    std::istringstream in(line);
    // Eighteen integers per line, in the order the script must write them: run number, expected
    // case, operation code, then five extents each for a, b and the output.
    int id, expected_case, op;
    Shape5 as, bs, os;
    in >> id >> expected_case >> op >> as.ndims >> as.w >> as.h >> as.d >> as.c >> bs.ndims >> bs.w >> bs.h >> bs.d >>
        bs.c >> os.ndims >> os.w >> os.h >> os.d >> os.c;
    SCOPED_TRACE("run " + line);
    const Mat a = from_dense(as, read_floats(numpy.path("a" + std::to_string(id) + ".f32")));
    const Mat b = from_dense(bs, read_floats(numpy.path("b" + std::to_string(id) + ".f32")));
    const bool exchanged = op >= 7;
    const Mat& left = exchanged ? b : a;
    const Mat& right = exchanged ? a : b;
    // The case is planned on the exchanged pair, so for codes 7 and 8 the expected number belongs
    // to (b, a), not (a, b).
    EXPECT_EQ(plan_broadcast(shape_of(left), shape_of(right)).case_number, expected_case);

    RunOptions one;
    one.thread_count = 1;
    Mat fresh;
    ASSERT_EQ(run_op(op, left, right, fresh, one), 0);
    EXPECT_EQ(fresh.ndims, os.ndims);
    EXPECT_EQ(fresh.w, os.w);
    // Extents a shape does not use must come back as 1, whatever the case line lists for them.
    EXPECT_EQ(fresh.h, os.ndims >= 2 ? os.h : 1);
    EXPECT_EQ(fresh.d, os.ndims == 4 ? os.d : 1);
    EXPECT_EQ(fresh.c, os.ndims >= 3 ? os.c : 1);
    EXPECT_EQ(fresh.elem_bytes, 4u);
    const std::vector<float> expected = read_floats(numpy.path("out" + std::to_string(id) + ".f32"));
    const std::vector<float> got = dense_of(fresh);
    // Has to stop the test on a mismatch, because the loop indexes both vectors by got's size.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(same_float(got[i], expected[i])) << "element " << i << ": " << got[i] << " vs " << expected[i];

    // Made beforehand in the final shape: kept, its gaps untouched, and the
    // same bytes with three threads.
    Mat prepared;
    create(prepared, os);
    fill_sentinel(prepared);
    // Remembered so that the check after the run can tell a reused allocation from a new one.
    const void* storage = prepared.data;
    RunOptions three;
    three.thread_count = 3;
    ASSERT_EQ(run_op(op, left, right, prepared, three), 0);
    EXPECT_EQ(prepared.data, storage);
    EXPECT_TRUE(gaps_kept(prepared));
    const std::vector<float> threaded = dense_of(prepared);
    // Stricter than same_float: even NaN payloads must not depend on the thread count.
    EXPECT_EQ(std::memcmp(threaded.data(), got.data(), got.size() * 4), 0);
    ++runs;
  }
  // Without this an empty or cut-off cases.txt would pass, as the loop would simply run fewer
  // times.
  EXPECT_GT(runs, 300);
}

TEST(BroadcastUnpacked, PartExamples) {
  RunOptions opt;
  Mat five;
  five.create(1, 4u, nullptr);
  *static_cast<float*>(five.data) = 5.f;
  Mat ones;
  ones.create(2, 2, 3, 4u, nullptr);
  // Filled channel by channel through channel_data, so the writes hold for any channel_step.
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < 4; ++i) reinterpret_cast<float*>(ones.channel_data(q))[i] = 1.f;
  // 5 - ones in ones' shape; exchanged, ones - 5 (code 7's call).
  for (const auto& [left, right, value] : {std::tuple<const Mat*, const Mat*, float>{&five, &ones, 4.f},
                                           std::tuple<const Mat*, const Mat*, float>{&ones, &five, -4.f}}) {
    Mat out;
    ASSERT_EQ(broadcast_unpacked<ElementSub>(*left, *right, out, opt), 0);
    ASSERT_EQ(out.ndims, 3);
    EXPECT_EQ(out.c, 3);
    for (float v : dense_of(out)) EXPECT_EQ(v, value);
  }
  // Maximum and minimum keep a on NaN and equal zeros; the base is a.
  struct Pair {
    float a, b, max, min;
  };
  const float nan = std::nanf("");
  // Every row expects the first operand back, so the result depends on argument order: (NaN, 1)
  // gives NaN but (1, NaN) gives 1.
  for (const Pair& p :
       {Pair{nan, 1.f, nan, nan}, Pair{1.f, nan, 1.f, 1.f}, Pair{0.f, -0.f, 0.f, 0.f}, Pair{-0.f, 0.f, -0.f, -0.f}}) {
    EXPECT_TRUE(same_float(ElementMax()(p.a, p.b), p.max));
    EXPECT_TRUE(same_float(ElementMin()(p.a, p.b), p.min));
    // Adds the sign of the NaN row, which same_float ignores when both sides are NaN.
    EXPECT_EQ(std::signbit(ElementMax()(p.a, p.b)), std::signbit(p.a));
  }
  EXPECT_EQ(ElementPow()(2.f, 10.f), 1024.f);
}

TEST(BroadcastUnpacked, RefusedPairsGiveFailureAndNoOutput) {
  struct Refused {
    const char* what;
    Shape5 a, b;
    int result;
  };
  // In the case 5 row, a has w = 3, h = 2, d = 2, c = 3 and b is a vector of 7; 7 differs from a's
  // 3 channels, so the pair is refused. The last row differs in kind: its shapes do pair up, but w
  // = 0 leaves nothing to compute, hence its own result code.
  const Refused table[] = {
      {"case 1, unequal extents", {4, 3, 2, 2, 3}, {4, 3, 2, 2, 4}, kFailed},
      {"case 2, b's rows", {4, 3, 2, 2, 3}, {3, 2, 3, 1, 3}, kFailed},
      {"case 3, b's matrix", {4, 3, 2, 2, 3}, {2, 3, 3, 1, 1}, kFailed},
      {"case 5, b.w against a.c", {4, 3, 2, 2, 3}, {1, 7, 1, 1, 1}, kFailed},
      {"case 7, a's rows", {3, 2, 2, 1, 2}, {4, 4, 2, 3, 2}, kFailed},
      {"case 16, (1,1,1) against (4,3,2)", {3, 1, 1, 1, 1}, {3, 4, 3, 1, 2}, kFailed},
      {"case 16, unequal planes", {3, 5, 3, 1, 4}, {3, 5, 2, 1, 4}, kFailed},
      {"case 17, b's matrix", {3, 5, 3, 1, 4}, {2, 4, 3, 1, 1}, kFailed},
      {"case 19, b.w against a.c", {3, 5, 3, 1, 4}, {1, 9, 1, 1, 1}, kFailed},
      {"case 21, a's matrix", {2, 2, 2, 1, 1}, {4, 4, 2, 3, 2}, kFailed},
      {"case 22, a's matrix", {2, 3, 3, 1, 1}, {3, 5, 3, 1, 4}, kFailed},
      {"case 23, unequal", {2, 4, 3, 1, 1}, {2, 3, 4, 1, 1}, kFailed},
      {"case 25, b.w against a.h", {2, 4, 3, 1, 1}, {1, 4, 1, 1, 1}, kFailed},
      {"case 31, a.w against b.c", {1, 3, 1, 1, 1}, {4, 4, 2, 3, 2}, kFailed},
      {"case 32, a.w against b.c", {1, 3, 1, 1, 1}, {3, 5, 3, 1, 4}, kFailed},
      {"case 33, a.w against b.h", {1, 4, 1, 1, 1}, {2, 4, 3, 1, 1}, kFailed},
      {"case 35, unequal lengths", {1, 5, 1, 1, 1}, {1, 4, 1, 1, 1}, kFailed},
      {"case 6, empty b", {4, 3, 2, 2, 3}, {0, 0, 0, 0, 0}, kFailed},
      {"case 20, empty b", {3, 5, 3, 1, 4}, {0, 0, 0, 0, 0}, kFailed},
      {"case 26, empty b", {2, 4, 3, 1, 1}, {0, 0, 0, 0, 0}, kFailed},
      {"case 36, empty b", {1, 4, 1, 1, 1}, {0, 0, 0, 0, 0}, kFailed},
      {"case 37, empty a", {0, 0, 0, 0, 0}, {3, 5, 3, 1, 4}, kFailed},
      {"a zero extent, output empty", {3, 0, 3, 1, 4}, {1, 1, 1, 1, 1}, kEmptyTensor},
  };
  for (const Refused& r : table) {
    SCOPED_TRACE(r.what);
    Mat a, b;
    if (r.a.ndims) create(a, r.a);
    if (r.b.ndims) create(b, r.b);
    // Only tensors that have storage are filled, since fill_sentinel writes through data.
    if (!a.is_empty()) fill_sentinel(a);
    if (!b.is_empty()) fill_sentinel(b);
    Mat out;
    out.create(2, 4u, nullptr);  // a stale output is not handed on
    // A fresh capture for each row, so the count of one message below belongs to this call alone.
    test::DiagnosticCapture capture;
    EXPECT_EQ(broadcast_unpacked<ElementAdd>(a, b, out, RunOptions()), r.result);
    // The kEmptyTensor row is checked by its return code only; the released output and the message
    // are demanded of refusals.
    if (r.result == kFailed) {
      EXPECT_EQ(out.data, nullptr);
      EXPECT_EQ(out.ndims, 0);
      ASSERT_EQ(capture.lines().size(), 1u);
      EXPECT_NE(capture.lines()[0].find("case"), std::string::npos) << capture.lines()[0];
    }
  }
  // Inputs that are not unpacked float32 are refused with their own message.
  Mat half;
  // Two bytes per element but the same length as b, so the element size is the only thing that can
  // cause the refusal.
  half.create(4, 2u, nullptr);
  Mat b, out;
  b.create(4, 4u, nullptr);
  test::DiagnosticCapture capture;
  EXPECT_EQ(broadcast_unpacked<ElementAdd>(half, b, out, RunOptions()), kFailed);
  EXPECT_EQ(capture.lines().size(), 1u);
}

}  // namespace
}  // namespace vorn
