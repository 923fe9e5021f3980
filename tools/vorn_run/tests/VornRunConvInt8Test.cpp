// vorn_run on chains through the convolution layer's int8 path (a float
// layer, an int8-output layer, a layer reading its int8 input as it is):
// every output exactly the integer reference at every level and at 1 and
// 3 threads; and int8 networks with scales or weights the layer refuses,
// which end with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

TEST(VornRunConvInt8, Int8ChainsMatchTheIntegerReferenceAtEveryLevelAndThreadCount) {
  vorn_run_test::run_against_numpy("make_conv_int8_cases.py", 5);
}

// Weight file arrays: a tagged float32 or int8 array, raw float32 values.
std::string int8_tagged(const std::vector<float>& values, bool as_int8) {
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

std::string raw_floats(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), 4 * values.size());
}

// The input blob `data` holds 10 floats; Reshape makes it 5 x 1 x 2.
#define VORN_RUN_INT8_NET(layers) "7767517\n3 3\nInput in 0 1 data\nReshape r 1 1 data d 0=5 1=1 2=2\n" layers "\n"

TEST(VornRunConvInt8, BadScalesAndInt8WeightsWithoutInt8ModeFailWithTheirMessage) {
  const std::string weights = int8_tagged({1.f, 2.f}, false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  vorn_run_test::expect_each_run_fails({
      {"input scale 0", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=1"), weights + raw_floats({4.f, 0.f}),
       "Convolution int8 input scale is 0; it must be a positive normal finite number"},
      {"input scale NaN", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=101"),
       weights + raw_floats({4.f, nan, 1.f}),
       "Convolution int8 input scale is nan; it must be a positive normal finite number"},
      // A subnormal scale made every output NaN, an infinite one gave the bias alone.
      {"input scale subnormal", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=1"),
       weights + raw_floats({4.f, 1e-40f}),
       "Convolution int8 input scale is 9.99995e-41; it must be a positive normal"},
      {"input scale infinite", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=1"),
       weights + raw_floats({4.f, std::numeric_limits<float>::infinity()}),
       "Convolution int8 input scale is inf; it must be a positive normal"},
      {"output scale subnormal", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=101"),
       weights + raw_floats({4.f, 2.f, 1e-40f}),
       "Convolution int8 output scale is 9.99995e-41; it must be a positive normal"},
      {"output scale missing", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2 8=101"),
       weights + raw_floats({4.f, 2.f}), "Convolution int8 output scale is missing"},
      {"int8 weights with int8_mode 0", VORN_RUN_INT8_NET("Convolution c 1 1 d out 0=1 1=1 6=2"),
       int8_tagged({1.f, 2.f}, true), "Convolution has int8 weights but int8_mode is 0"},
  });
}

#undef VORN_RUN_INT8_NET

}  // namespace
