/*
 * Checks the regrouping of a tensor's outermost axis into packed elements against numpy. The
 * script writes dense inputs and expected outputs into one blob, with a text list that gives
 * shape, offsets and lengths for each case. The helpers turn a slice of that blob into a tensor
 * and flatten the result again, so channel padding takes no part in the comparison. Every case
 * runs through the layer at each CPU level the machine accepts, and smaller tests then cover
 * hand-computed values, failures and in-place use.
 */
#include "nn/layers/core/Packing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/NumpyReference.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/EmptyAllocator.h"
#include "nn/layers/testing/ForceCpuLevel.h"

namespace vorn {
namespace {

using test::EmptyAllocator;

// numpy regroups the outer axis of random unpacked tensors: every pair of 1,
// 4 and 8; float32, float16 and int8; one to four dimensions; outer sizes
// that divide the target count and some that do not; with and without
// padding (numpy pads with zeros). For each case it writes the input packed
// by p_in and the expected output packed by p_out, each dense (no channel
// padding), or marks the case as "unchanged".
const char* kRegroup = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(11)
inner_shapes = {1: (), 2: (11,), 3: (3, 3), 4: (2, 3, 2)}  # (w,), (h, w), (d, h, w) inside a unit
types = {4: np.float32, 2: np.float16, 1: np.int8}
blob = open(d + '/packing.bin', 'wb')
cases = open(d + '/packing.txt', 'w')
offset = 0
def pack(a, p):
    n = a.shape[0]
    return np.moveaxis(a.reshape((n // p, p) + a.shape[1:]), 1, -1)
for dims in (1, 2, 3, 4):
    inner = inner_shapes[dims]
    for s, t in types.items():
        for p_in in (1, 4, 8):
            for p_out in (1, 4, 8):
                for n in sorted({24, 3 * p_in, 5 * p_in}):
                    for pad in (0, 1):
                        if t == np.int8:
                            a = rng.integers(-128, 128, (n,) + inner).astype(t)
                        else:
                            a = rng.standard_normal((n,) + inner).astype(t)
                        src = pack(a, p_in).tobytes()
                        changed = p_in != p_out and (pad or n % p_out == 0)
                        if changed:
                            m = -(-n // p_out) * p_out
                            padded = np.concatenate([a, np.zeros((m - n,) + inner, dtype=t)])
                            dst = pack(padded, p_out).tobytes()
                        else:
                            dst = src
                        blob.write(src)
                        blob.write(dst)
                        shape = (list(reversed(inner)) + [1, 1, 1])[:3]
                        cases.write('%d %d %d %d %d %d %d %d %d %d %d %d %d\n' % (
                            dims, shape[0], shape[1], shape[2], s, p_in, p_out, n, pad, int(changed),
                            offset, len(src), len(dst)))
                        offset += len(src) + len(dst)
)";

// One line of packing.txt, in the order the script prints it. s is the bytes of one scalar and n
// the outer size counted in scalars before packing. The input begins at offset, and the expected
// output follows it directly at offset + in_len.
struct Case {
  int dims, w, h, d, s, p_in, p_out, n, pad, changed;
  size_t offset, in_len, out_len;
  std::string describe() const {
    std::ostringstream o;
    o << dims << "-D, " << s * 8 << "-bit, " << p_in << "->" << p_out << ", outer " << n << (pad ? ", padded" : "");
    return o.str();
  }
};

// The extent of the outer unit and the bytes of one unit, by ndims.
int outer_of(const Mat& m) { return m.ndims == 1 ? m.w : m.ndims == 2 ? m.h : m.c; }
// Counts packed elements, not scalars, and leaves out channel padding; multiply by elem_bytes to
// get the dense size of a unit.
size_t unit_elements(const Mat& m) {
  return m.ndims == 1 ? 1 : m.ndims == 2 ? static_cast<size_t>(m.w) : static_cast<size_t>(m.w) * m.h * m.d;
}
// Units of 1-D and 2-D tensors lie back to back, so plain arithmetic finds them. From 3-D on,
// channels may be padded and channel_data has to supply the start.
const unsigned char* unit(const Mat& m, int i) {
  if (m.ndims <= 2) return static_cast<const unsigned char*>(m.data) + i * unit_elements(m) * m.elem_bytes;
  return m.channel_data(i);
}

// The division by p_in is exact because the script picks n from 24, 3 * p_in and 5 * p_in. For
// example, n = 20 with p_in = 4 and float32 gives 5 outer units of 16-byte elements.
Mat make_input(const Case& k, const unsigned char* dense) {
  const int outer = k.n / k.p_in;
  const size_t eb = static_cast<size_t>(k.s) * k.p_in;
  Mat m;
  if (k.dims == 1) m.create(outer, eb, k.p_in, nullptr);
  if (k.dims == 2) m.create(k.w, outer, eb, k.p_in, nullptr);
  if (k.dims == 3) m.create(k.w, k.h, outer, eb, k.p_in, nullptr);
  if (k.dims == 4) m.create(k.w, k.h, k.d, outer, eb, k.p_in, nullptr);
  const size_t unit_bytes = unit_elements(m) * eb;
  // Copies unit by unit because the blob is dense while the tensor's channels may not be: 3x3
  // float32 has 36 bytes of data in a 48-byte channel.
  for (int i = 0; i < outer; ++i) std::memcpy(const_cast<unsigned char*>(unit(m, i)), dense + i * unit_bytes, unit_bytes);
  return m;
}

// The reverse of make_input: appends the units without their padding, which gives the same byte
// order as numpy's tobytes().
std::vector<unsigned char> dense_bytes(const Mat& m) {
  const size_t unit_bytes = unit_elements(m) * m.elem_bytes;
  std::vector<unsigned char> out;
  for (int i = 0; i < outer_of(m); ++i) out.insert(out.end(), unit(m, i), unit(m, i) + unit_bytes);
  return out;
}

// 1-D outputs that the packing makes as views of the input.
bool one_d_shares(const Case& k, CpuLevel level) {
  // In one dimension packing only groups neighbouring scalars, so the bytes keep their order and a
  // view is possible at all. Unpacking shares at every level and for every scalar size.
  if (k.p_out == 1) return true;
  // Past this point p_out is 4 or 8. The base level copies, and so does a layer with padding
  // switched on, even when n divides evenly.
  if (level == CpuLevel::base || k.pad) return false;
  if (k.s == 4) return true;  // every pair of 1, 4 and 8 has a fast path
  // As p_out is not 1 here, this leaves just int8 from 1 to 8. float16 is always copied when
  // packing.
  return k.s == 1 && (k.p_in == 8 || k.p_out == 8) && (k.p_in == 1 || k.p_out == 1);
}

TEST(PackingTest, EqualsNumpyAtEveryForcedLevel) {
  test::NumpyReference ref;
  ASSERT_TRUE(ref.run(kRegroup));
  const std::vector<unsigned char> blob = ref.read("packing.bin");
  std::ifstream list(ref.path("packing.txt"));
  std::vector<Case> cases;
  Case k;
  // The extraction order must match both the script's format string and the fields of Case; a
  // mismatch would shift every later number.
  while (list >> k.dims >> k.w >> k.h >> k.d >> k.s >> k.p_in >> k.p_out >> k.n >> k.pad >> k.changed >> k.offset >>
         k.in_len >> k.out_len)
    cases.push_back(k);
  // The script yields 576 cases: 8 combinations of p_in and n, times 3 targets, 2 padding
  // settings, 3 types and 4 dimensions. The bound catches a list that was cut short or stopped
  // parsing.
  ASSERT_GT(cases.size(), 400u);

  RunOptions opt;
  opt.thread_count = 4;
  int levels_run = 0;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    // A level this machine cannot run is skipped, not failed; levels_run at the end makes sure
    // that at least two were really tested.
    if (!forced.accepted()) continue;
    ++levels_run;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::cpu_level_name(level)) + ": " + c.describe());
      // Built anew for each case while the level is forced, so creation, setup and the run all see
      // the same level.
      std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
      ASSERT_NE(layer, nullptr);
      ParamDict pd;
      // Parameter 0 is the target pack count, parameter 1 switches zero padding on.
      pd.set_int(0, c.p_out);
      pd.set_int(1, c.pad);
      ASSERT_EQ(layer->load_param(pd), 0);
      ASSERT_EQ(layer->create_pipeline(opt), 0);

      const Mat bottom = make_input(c, blob.data() + c.offset);
      Mat top;
      ASSERT_EQ(layer->forward(bottom, top, opt), 0);
      // Covers equal pack counts as well as an outer size that does not divide with padding off.
      // Both must return the input's own storage with its old pack count, and not report an error.
      if (!c.changed) {
        EXPECT_EQ(top.data, bottom.data);
        EXPECT_EQ(top.pack_count, c.p_in);
        continue;
      }
      EXPECT_EQ(top.ndims, c.dims);
      EXPECT_EQ(top.pack_count, c.p_out);
      EXPECT_EQ(top.elem_bytes, static_cast<size_t>(c.s) * c.p_out);
      // Rounds up: 5 scalars packed by 4 give (5 + 3) / 4 = 2 units. Without padding, n divides
      // evenly in these cases and the rounding has no effect.
      EXPECT_EQ(outer_of(top), (c.n + c.p_out - 1) / c.p_out);
      const std::vector<unsigned char> got = dense_bytes(top);
      ASSERT_EQ(got.size(), c.out_len);
      EXPECT_EQ(std::memcmp(got.data(), blob.data() + c.offset + c.in_len, c.out_len), 0);
      if (c.dims == 1) {
        // Pins the sharing as well as the values, since a needless copy would still pass the
        // comparison above.
        EXPECT_EQ(top.data == bottom.data, one_d_shares(c, level));
      }
      EXPECT_EQ(layer->destroy_pipeline(opt), 0);
    }
  }
  EXPECT_GE(levels_run, 2);
}

TEST(PackingTest, WorkedExamples) {
  RunOptions opt;
  // Float32, 2-D, w 3, h 8, 1 -> 4: output row 1 holds input rows 4 to 7.
  Mat rows(3, 8, static_cast<size_t>(4), nullptr);
  for (int i = 0; i < 24; ++i) static_cast<float*>(rows.data)[i] = static_cast<float>(i);
  Mat packed;
  repack_tensor(rows, packed, 4, opt);
  ASSERT_EQ(packed.h, 2);
  EXPECT_EQ(packed.elem_bytes, 16u);
  // Output row 1 starts after 3 packed elements of 4 floats each. At x = 2, lane 1 is input row 5,
  // column 2: 5 * 3 + 2 = 17.
  const float* row1 = static_cast<const float*>(packed.data) + 3 * 4;
  for (int x = 0; x < 3; ++x)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(row1[x * 4 + k], static_cast<float>((4 + k) * 3 + x));

  // To its own pack count: the same storage.
  Mat same;
  repack_tensor(rows, same, 1, opt);
  EXPECT_EQ(same.data, rows.data);

  // h 6 without padding: the input unchanged; with padding two rows whose
  // extra lanes are zero.
  Mat six(3, 6, static_cast<size_t>(4), nullptr);
  // Values start at 1, so a zero in the padded result can only be filler and not input data.
  for (int i = 0; i < 18; ++i) static_cast<float*>(six.data)[i] = static_cast<float>(i + 1);
  Mat unchanged;
  // repack_tensor does not pad, so 6 rows that cannot be split by 4 come back as they were.
  // Callers must look at pack_count instead of assuming the request was met.
  repack_tensor(six, unchanged, 4, opt);
  EXPECT_EQ(unchanged.data, six.data);
  EXPECT_EQ(unchanged.pack_count, 1);
  EXPECT_EQ(unchanged.h, 6);

  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
  ParamDict pd;
  pd.set_int(0, 4);
  pd.set_int(1, 1);
  ASSERT_EQ(layer->load_param(pd), 0);
  Mat padded;
  ASSERT_EQ(layer->forward(six, padded, opt), 0);
  ASSERT_EQ(padded.h, 2);
  const float* second = static_cast<const float*>(padded.data) + 3 * 4;
  // Lanes 0 and 1 hold input rows 4 and 5, so x = 0 gives 13 and 16; lanes 2 and 3 stand for rows
  // 6 and 7, which the input does not have.
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(second[x * 4 + 0], static_cast<float>(4 * 3 + x + 1));
    EXPECT_EQ(second[x * 4 + 1], static_cast<float>(5 * 3 + x + 1));
    EXPECT_EQ(second[x * 4 + 2], 0.f);
    EXPECT_EQ(second[x * 4 + 3], 0.f);
  }
}

TEST(PackingTest, Failures) {
  test::DiagnosticCapture capture;
  // out_pack below 1 fails load_param (no division by zero later).
  for (int bad : {0, -4}) {
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
    ParamDict pd;
    pd.set_int(0, bad);
    capture.clear();
    EXPECT_EQ(layer->load_param(pd), -1);
    EXPECT_EQ(capture.take_text(), "Packing out_pack " + std::to_string(bad) + " must be at least 1\n");
  }
  // The one-off run stops at the failed parameters and leaves the output empty.
  Mat in(4, 4, 8, static_cast<size_t>(4), nullptr);
  // out starts as a second owner of in's storage, so being empty afterwards proves that the failed
  // call cleared it and did not just leave it untouched.
  Mat out = in;
  capture.clear();
  repack_tensor(in, out, 0, RunOptions());
  capture.clear();
  EXPECT_TRUE(out.is_empty());

  // No storage for the output: -100 at every level, and an empty output.
  EmptyAllocator empty;
  RunOptions opt;
  // Only the output's storage is made to fail; in was allocated before and stays valid for each
  // level.
  opt.tensor_allocator = &empty;
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
    ParamDict pd;
    pd.set_int(0, 4);
    ASSERT_EQ(layer->load_param(pd), 0);
    Mat top;
    // 8 channels divide by 4, so a real repack is attempted and has to allocate; an unchanged
    // input would be passed through without needing storage.
    EXPECT_EQ(layer->forward(in, top, opt), -100);
    EXPECT_TRUE(top.is_empty());
    // Again preset to a non-empty tensor, so that stale contents cannot pass for a result.
    Mat helper_out = in;
    repack_tensor(in, helper_out, 4, opt);
    EXPECT_TRUE(helper_out.is_empty());
  }

  // A cleared tensor is left alone.
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
  ParamDict pd;
  pd.set_int(0, 8);
  ASSERT_EQ(layer->load_param(pd), 0);
  Mat top;
  // An empty input is not an error: the call returns 0 and the output stays without a shape.
  EXPECT_EQ(layer->forward(Mat(), top, RunOptions()), 0);
  EXPECT_EQ(top.ndims, 0);
}

TEST(PackingTest, RepackIntoItsOwnInput) {
  Mat m(2, 2, 8, static_cast<size_t>(4), nullptr);
  for (int q = 0; q < 8; ++q)
    for (int i = 0; i < 4; ++i) reinterpret_cast<float*>(m.channel_data(q))[i] = static_cast<float>(q * 10 + i);
  // Input and output are the same object, so the old storage has to stay alive until every lane
  // has been read, although the output is replaced on the way.
  repack_tensor(m, m, 8, RunOptions());
  ASSERT_EQ(m.pack_count, 8);
  ASSERT_EQ(m.c, 1);
  // Spatial element 3, lane 5, at float 8 * 3 + 5 = 29: it comes from channel 5, element 3, so 5 *
  // 10 + 3 = 53.
  EXPECT_EQ(static_cast<float*>(m.data)[8 * 3 + 5], 53.f);
}

}  // namespace
}  // namespace vorn
