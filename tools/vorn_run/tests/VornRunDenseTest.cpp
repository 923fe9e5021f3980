// vorn_run on the dense layers: InnerProduct's table of output and input
// counts and input shapes (within bound B of numpy, exactly on integer
// data), with packing and float16 weights on and off, at every level and at
// 1 and 3 threads; Embed against numpy's take; and networks the layers
// refuse, which end with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::ThreadBits;

TEST(VornRunDense, InnerProductMatchesNumpy) {
  vorn_run_test::run_against_numpy("make_inner_product_cases.py", 200, ThreadBits::identical);
}

TEST(VornRunDense, InnerProductMatchesNumpyWithPackingOff) {
  vorn_run_test::run_against_numpy("make_inner_product_cases.py", 200, ThreadBits::identical, {}, {"--packing=off"});
}

// Float16 weights against the reference of the same weights rounded toward
// zero to float16, packed and unpacked.
TEST(VornRunDense, InnerProductMatchesNumpyWithFloat16Weights) {
  vorn_run_test::run_against_numpy_each("make_inner_product_cases.py", 80, ThreadBits::identical, {"--fp16-weights"},
                                        {{"--fp16-weights=on"}, {"--fp16-weights=on", "--packing=off"}});
}

// The int8 path: exactly the numpy int8 simulation, with the forms'
// dequantization and activation layer as the level runs them on the result
// packed by 8, by 4 or not at all.
TEST(VornRunDense, InnerProductInt8EqualsTheInt8Simulation) {
  vorn_run_test::run_against_numpy("make_inner_product_int8_cases.py", 10, ThreadBits::identical);
  vorn_run_test::run_against_numpy("make_inner_product_int8_cases.py", 10, ThreadBits::identical, {"--packing-off"},
                                   {"--packing=off"});
}

// Indexes as int32 bit patterns, clamped, against numpy's take.
TEST(VornRunDense, EmbedMatchesNumpyTake) {
  vorn_run_test::run_against_numpy("make_embed_cases.py", 5, ThreadBits::identical);
}

std::string tagged_values(const std::vector<float>& values, bool as_int8 = false) {
  const uint32_t tag = as_int8 ? 0x000D4B38 : 0x0002C056;
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &tag, 4);
  if (as_int8) {
    for (float v : values) bytes.push_back(static_cast<char>(static_cast<signed char>(v)));
    bytes.resize(4 + (values.size() + 3) / 4 * 4, '\0');
  } else {
    bytes.append(reinterpret_cast<const char*>(values.data()), 4 * values.size());
  }
  return bytes;
}

// The input blob `data` (10 floats, 0 .. 9) into one layer.
#define VORN_RUN_DENSE_NET(layer) "7767517\n2 2\nInput in 0 1 data\n" layer "\n"

TEST(VornRunDense, RefusedLayersFailWithTheirMessage) {
  expect_each_run_fails({
      {"no outputs", VORN_RUN_DENSE_NET("InnerProduct ip 1 1 data out 0=0 2=10"), tagged_values({}),
       "InnerProduct output_count 0: must be at least 1"},
      {"weights for 4 inputs", VORN_RUN_DENSE_NET("InnerProduct ip 1 1 data out 0=2 2=8"),
       tagged_values(std::vector<float>(8, 1.f)),
       "InnerProduct input holds 10 values (1-D, 10 x 1 x 1 x 1 packed by 1), weights are for 4"},
      {"int8 weights without scales", VORN_RUN_DENSE_NET("InnerProduct ip 1 1 data out 0=1 2=10"),
       tagged_values(std::vector<float>(10, 1.f), true), "InnerProduct has int8 weights but no int8 scales"},
      {"hard-swish with one argument", VORN_RUN_DENSE_NET("InnerProduct ip 1 1 data out 0=1 2=10 9=6 -23310=1,0.2"),
       tagged_values(std::vector<float>(10, 1.f)), "InnerProduct activation 6 takes 2 arguments, not 1"},
      {"scales missing", VORN_RUN_DENSE_NET("InnerProduct ip 1 1 data out 0=1 2=10 8=1"),
       tagged_values(std::vector<float>(10, 1.f)),
       "InnerProduct int8 weight scales (1 values) or input scale is missing"},
      {"empty dictionary", VORN_RUN_DENSE_NET("Embed e 1 1 data out 0=2 1=0 3=0"), tagged_values({}),
       "Embed output_count 2 and dictionary_size 0: both must be at least 1"},
      {"short table", VORN_RUN_DENSE_NET("Embed e 1 1 data out 0=2 1=3 3=4"), tagged_values({1.f, 2.f, 3.f, 4.f}),
       "Embed weight_count 4 is smaller than the table: 3 rows x 2 values need 6"},
  });
}

#undef VORN_RUN_DENSE_NET

}  // namespace
