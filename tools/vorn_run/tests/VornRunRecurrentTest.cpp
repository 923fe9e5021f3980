// vorn_run on the recurrent layers and Gemm: LSTM, RNN and GRU against numpy's
// float64 references at every level, 1 and 3 threads, float16 weights on
// and off; LSTM's state phase bit for bit; and networks the
// layers refuse, which end with status 1 and the layer's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn_run/tests/VornRunHarness.h"

namespace {

using vorn_run_test::expect_each_run_fails;
using vorn_run_test::ThreadBits;

// LSTM's AVX2 pass with float16 weights within its own bound; the other
// layers and levels as without them.
TEST(VornRunRecurrent, RecurrentLayersMatchNumpy) {
  vorn_run_test::run_against_numpy("make_recurrent_cases.py", 30, ThreadBits::identical);
  vorn_run_test::run_against_numpy("make_recurrent_cases.py", 30, ThreadBits::identical, {"--fp16-weights"},
                                   {"--fp16-weights=on"});
}

// Every transpose pair and broadcast shape of the addend, two scales.
TEST(VornRunRecurrent, GemmMatchesNumpy) {
  vorn_run_test::run_against_numpy("make_gemm_cases.py", 70, ThreadBits::identical);
}

// Heads 1, 2, 4, one and three inputs, equal scores.
TEST(VornRunRecurrent, MultiHeadAttentionMatchesNumpy) {
  vorn_run_test::run_against_numpy("make_attention_cases.py", 6, ThreadBits::identical);
}

std::string recurrent_tagged_floats(size_t count, bool as_int8 = false) {
  const uint32_t tag = as_int8 ? 0x000D4B38 : 0x0002C056;
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &tag, 4);
  if (as_int8) {
    bytes.append((count + 3) / 4 * 4, '\1');
  } else {
    const std::vector<float> values(count, 0.25f);
    bytes.append(reinterpret_cast<const char*>(values.data()), 4 * count);
  }
  return bytes;
}

// The input blob `data` (10 floats) split three ways: `seq` 2 steps of 5
// values, and `d2`, `d3` the same 10 values in one row.
#define VORN_RUN_RECURRENT_NET(count, layer)          \
  "7767517\n" count                                   \
  "\nInput in 0 1 data\nSplit sp 1 3 data d1 d2 d3\n" \
  "Reshape rs 1 1 d1 seq 0=5 1=2\n" layer "\n"

TEST(VornRunRecurrent, RefusedLayersFailWithTheirMessage) {
  expect_each_run_fails({
      {"no units", VORN_RUN_RECURRENT_NET("4 6", "LSTM l 1 1 seq out 0=0 1=20"), recurrent_tagged_floats(20),
       "LSTM unit_count 0: at least 1 unit"},
      {"direction 3", VORN_RUN_RECURRENT_NET("4 6", "RNN r 1 1 seq out 0=2 1=10 2=3"), recurrent_tagged_floats(10),
       "RNN direction_mode 3: 0 forward, 1 reverse or 2 both"},
      {"input width 5 for weights of 4", VORN_RUN_RECURRENT_NET("4 6", "GRU g 1 1 seq out 0=1 1=12"),
       recurrent_tagged_floats(12) + recurrent_tagged_floats(4) + recurrent_tagged_floats(3),
       "GRU input rows hold 5 values, the weights are for 4"},
      {"one-row states of a bidirectional layer",
       VORN_RUN_RECURRENT_NET("4 6", "LSTM l 3 1 seq d2 d3 out 0=2 1=80 2=2"),
       recurrent_tagged_floats(80) + recurrent_tagged_floats(16) + recurrent_tagged_floats(32),
       "LSTM state input 1 holds 10 x 1 values (1-D, 4-byte elements); it needs 2 rows of 2 float32 values"},
      {"int8 weights", VORN_RUN_RECURRENT_NET("4 6", "RNN r 1 1 seq out 0=1 1=5"), recurrent_tagged_floats(5, true),
       "RNN input weights are stored as int8"},
      {"Gemm of 5 values a row times rows of 2",
       VORN_RUN_RECURRENT_NET("5 7", "Reshape rb 1 1 d2 b 0=2 1=5\nGemm g 2 1 seq b out 3=1"), "",
       "Gemm: A holds 2 rows of 5 values, B is for 2 values a row"},
      {"attention of 10 features in 4 heads",
       VORN_RUN_RECURRENT_NET("4 6", "MultiHeadAttention a 1 1 seq out 0=10 1=4 2=100"), "",
       "MultiHeadAttention embedding_size 10 does not split into 4 heads"},
      {"short projections", VORN_RUN_RECURRENT_NET("4 6", "MultiHeadAttention a 1 1 seq out 0=5 1=1 2=20"), "",
       "MultiHeadAttention projections of 20 weights: 5 x 5 need 25"},
      {"attention with two inputs", VORN_RUN_RECURRENT_NET("4 6", "MultiHeadAttention a 2 1 seq d2 out 0=5 1=1 2=25"),
       recurrent_tagged_floats(25) + std::string(20, '\0') + recurrent_tagged_floats(25) + std::string(20, '\0') +
           recurrent_tagged_floats(25) + std::string(20, '\0') + recurrent_tagged_floats(25) + std::string(20, '\0'),
       "MultiHeadAttention takes one input (self-attention) or three (query, key, value), not 2"},
      {"keys of one row for a query of two",
       VORN_RUN_RECURRENT_NET("5 7",
                              "Reshape rk 1 1 d2 key 0=10 1=1\nMultiHeadAttention a 3 1 seq key d3 out 0=5 1=1 2=25"),
       recurrent_tagged_floats(25) + std::string(20, '\0') + recurrent_tagged_floats(25) + std::string(20, '\0') +
           recurrent_tagged_floats(25) + std::string(20, '\0') + recurrent_tagged_floats(25) + std::string(20, '\0'),
       "MultiHeadAttention key holds 1 rows of 10 values; the query needs 2 rows of 5"},
      {"Gemm with one input", VORN_RUN_RECURRENT_NET("4 6", "Gemm g 1 1 seq out"), "",
       "Gemm multiplies two inputs (and adds an optional third): it has 1"},
  });
}

#undef VORN_RUN_RECURRENT_NET

}  // namespace
