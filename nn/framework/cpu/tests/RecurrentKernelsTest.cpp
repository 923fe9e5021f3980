// The recurrent reference routine on hand-made tensors: every kind and
// direction against a float64 cell loop in numpy, a one-unit Rnn worked by
// hand, and the refusals that must come before the first write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/cpu/ImplRefCnnRecurrent.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/StorageManager.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav::cpu {
namespace {

// The fields are kind, constA and constB. The kind is the row number in the activation table: 17
// is Tanh, 13 Sigmoid, 3 HardSigmoid and 10 ReLU.
constexpr ActivationParams kTanh{17, 1.0f, 1.0f};
constexpr ActivationParams kSigmoid{13, 0.0f, 0.0f};
constexpr ActivationParams kHardSigmoid{3, 0.2f, 0.5f};
constexpr ActivationParams kRelu{10, 0.0f, 0.0f};

// Allocates a float tensor on the CPU device and copies the values in from its first byte. The
// vector must not hold more elements than the shape; an empty one leaves the storage unfilled.
CpuBufferTensor recTensor(const TensorShape& shape, const std::vector<float>& values) {
  CpuBufferTensor t;
  EXPECT_TRUE(t.Allocate(GetCpuDevice(), shape, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64));
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * sizeof(float));
  return t;
}

// Every element gets the same value. The tests fill outputs with 9 this way, so that an element
// nobody wrote can be recognised.
CpuBufferTensor recFilled(const TensorShape& shape, float value) {
  return recTensor(shape, std::vector<float>(static_cast<size_t>(shape.Count()), value));
}

// Copies the elements out as one contiguous run of floats, so the result stays valid when the
// tensor is later replaced.
std::vector<float> recValues(const CpuBufferTensor& t) {
  const auto* p = reinterpret_cast<const float*>(t.Data());
  return std::vector<float>(p, p + t.mShape.Count());
}

// One case: the settings and every operand, made from a seeded generator.
struct RecurrentCase {
  std::string name;
  uref::RecurrentSettings s;
  int32_t T = 4, B = 2, I = 3;
  std::vector<int32_t> lengths;
  CpuBufferTensor x, w, r, p, bias, h0, c0, y, yh, yc;

  int32_t G() const { return s.Gates(); }
  int32_t D() const { return s.Directions(); }

  // Builds the operands from the settings, so the flags, kind, direction and hidden size must be
  // final before the call. Optional operands whose flag is off stay unallocated. All values come
  // from one generator in a fixed order, so adding or moving a draw changes every operand after
  // it.
  void make(uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const int32_t H = s.hiddenSize;
    auto random = [&](const TensorShape& shape, float scale) {
      std::vector<float> v(static_cast<size_t>(shape.Count()));
      for (float& e : v) e = normal(rng) * scale;
      return recTensor(shape, v);
    };
    // Dividing by the square root of the hidden size keeps the spread of a sum over the hidden
    // units from growing with their number; for 5 units the factor is about 0.447.
    const float weightScale = 1.0f / std::sqrt(static_cast<float>(H));
    x = random({T, B, I}, 1.0f);
    w = random({D(), G() * H, I}, weightScale);
    r = random({D(), G() * H, H}, weightScale);
    if (s.hasPeephole) p = random({D(), 3 * H}, 0.5f);
    if (s.hasBias) {
      // A Gru bias takes 6 * H values per direction whatever its gate count, 30 for hidden size 5;
      // the other kinds take one value per gate and hidden unit.
      const int32_t perSlot = s.kind == OperatorKind::Gru ? 6 * H : G() * H;
      bias = random({D(), perSlot}, 0.5f);
    }
    if (s.hasInitialH) h0 = random({D(), B, H}, 1.0f);
    if (s.hasInitialC) c0 = random({D(), B, H}, 1.0f);
    // The outputs start at 9, so a skipped element shows up against the reference and a refused
    // call can be shown to have written nothing. Only Lstm gets a Y_c.
    y = recFilled({T, D(), B, H}, 9.0f);
    yh = recFilled({D(), B, H}, 9.0f);
    if (s.kind == OperatorKind::Lstm) yc = recFilled({D(), B, H}, 9.0f);
  }

  // Compile sees the settings and the weights, Execute the data, the bias and the initial states.
  // Either may refuse, and both refusals come back as the same false. The lengths are passed as
  // null unless the settings ask for them, even when the vector is filled.
  bool execute(DnnCpuTempStorageManager& temp) {
    uref::ImplRefCnnRecurrent impl;
    if (!impl.Compile(s, w, r, p)) return false;
    return impl.Execute(y, yh, yc, x, bias, s.hasSequenceLens ? lengths.data() : nullptr, h0, c0, temp);
  }
};

// Adds a shape key and a flat value key to an open JSON object. Each begins with a comma, so at
// least one field must already have been written. An unallocated tensor adds no keys at all, which
// is how the script can tell that an operand is absent.
void recPutArray(std::ostream& out, const char* name, const CpuBufferTensor& t) {
  if (!t.IsAllocated()) return;
  out << ",\"" << name << "_shape\":[";
  for (int32_t d = 0; d < t.mShape.Dim(); ++d) out << (d > 0 ? "," : "") << t.mShape[d];
  out << "],\"" << name << "\":[";
  const std::vector<float> v = recValues(t);
  // Nine significant digits are enough to bring any finite float32 back exactly, so the text form
  // adds no error to the comparison.
  out.precision(9);
  for (size_t i = 0; i < v.size(); ++i) out << (i > 0 ? "," : "") << v[i];
  out << "]";
}

void recPutActivation(std::ostream& out, const ActivationParams& a) {
  out << "[" << a.activationKind << "," << a.constA << "," << a.constB << "]";
}

// Puts one case, with its settings, operands and computed outputs, on a single line of JSON. Clip
// and lengths appear only when enabled, and the closing newline separates the cases. It must run
// after execute, or the outputs would still hold their fill value.
std::string recJsonLine(const RecurrentCase& c) {
  std::ostringstream out;
  out.precision(9);
  const char* kinds[] = {"Rnn", "Gru", "Lstm"};
  const int kindIndex = c.s.kind == OperatorKind::Rnn ? 0 : c.s.kind == OperatorKind::Gru ? 1 : 2;
  out << "{\"name\":\"" << c.name << "\",\"kind\":\"" << kinds[kindIndex] << "\",\"direction\":" << c.s.direction
      << ",\"hidden\":" << c.s.hiddenSize << ",\"linearBeforeReset\":" << (c.s.linearBeforeReset ? "true" : "false")
      << ",\"inputForget\":" << (c.s.inputForget ? "true" : "false") << ",\"acts\":[";
  // Activation groups in use by kind: one for Rnn, two for Gru, three for Lstm. Each is written as
  // a pair, forward first and backward second, whatever the direction.
  const int groups = kindIndex == 0 ? 1 : kindIndex == 1 ? 2 : 3;
  for (int g = 0; g < groups; ++g) {
    out << (g > 0 ? "," : "") << "[";
    recPutActivation(out, c.s.fw[g]);
    out << ",";
    recPutActivation(out, c.s.bw[g]);
    out << "]";
  }
  out << "]";
  if (c.s.clipEnabled) out << ",\"clip\":" << c.s.clip;
  if (c.s.hasSequenceLens) {
    out << ",\"lengths\":[";
    for (size_t i = 0; i < c.lengths.size(); ++i) out << (i > 0 ? "," : "") << c.lengths[i];
    out << "]";
  }
  recPutArray(out, "X", c.x);
  recPutArray(out, "W", c.w);
  recPutArray(out, "R", c.r);
  recPutArray(out, "P", c.p);
  recPutArray(out, "bias", c.bias);
  recPutArray(out, "h0", c.h0);
  recPutArray(out, "c0", c.c0);
  recPutArray(out, "Y", c.y);
  recPutArray(out, "Yh", c.yh);
  recPutArray(out, "Yc", c.yc);
  out << "}\n";
  return out.str();
}

// Base settings for a kind with its usual activations. Both directions start out equal and the
// unused groups hold tanh; fields not set here keep the defaults of the settings type, and the
// tests switch options on afterwards.
uref::RecurrentSettings recSettings(OperatorKind kind, uint32_t direction, int32_t hidden) {
  uref::RecurrentSettings s;
  s.kind = kind;
  s.direction = direction;
  s.hiddenSize = hidden;
  // Groups: Rnn {h}; Gru {z and r, candidate}; Lstm {candidate, gates, cell output}.
  const ActivationParams rnn[3] = {kTanh, kTanh, kTanh};
  const ActivationParams gru[3] = {kSigmoid, kTanh, kTanh};
  const ActivationParams lstm[3] = {kTanh, kSigmoid, kTanh};
  const ActivationParams* groups = kind == OperatorKind::Rnn ? rnn : kind == OperatorKind::Gru ? gru : lstm;
  for (int g = 0; g < 3; ++g) s.fw[g] = s.bw[g] = groups[g];
  return s;
}

// The scratch storage is set up afresh for each test, then shared by all the cases that test runs.
class RecurrentKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override { temp.Setup(GetCpuDevice()); }
  DnnCpuTempStorageManager temp;
};

// Runs each row's case, checks the padded steps directly where lengths are used, and appends the
// case to a file that the numpy script checks once at the end. A failed execute stops the test
// before the script runs.
TEST_F(RecurrentKernelsTest, EveryKindAndDirectionMatchesAFloat64CellLoop) {
  struct Row {
    const char* name;
    OperatorKind kind;
    uint32_t direction;
    std::function<void(uref::RecurrentSettings&)> tweak;
  };
  const auto lengths = [](uref::RecurrentSettings& s) { s.hasSequenceLens = true; };
  const std::vector<Row> rows = {
      {"rnn_forward", OperatorKind::Rnn, 0, [](uref::RecurrentSettings& s) { s.hasBias = true; }},
      {"rnn_backward_lengths_relu", OperatorKind::Rnn, 1,
       [&](uref::RecurrentSettings& s) {
         lengths(s);
         // Only the backward activation changes, so the forward and backward settings differ and
         // using the wrong set would alter the result.
         s.bw[0] = kRelu;
       }},
      {"rnn_both_initial", OperatorKind::Rnn, 2,
       [&](uref::RecurrentSettings& s) {
         lengths(s);
         s.hasInitialH = true;
         s.hasBias = true;
       }},
      {"gru_forward", OperatorKind::Gru, 0, [](uref::RecurrentSettings& s) { s.hasBias = true; }},
      {"gru_linear_before_reset_both", OperatorKind::Gru, 2,
       [&](uref::RecurrentSettings& s) {
         s.hasBias = true;
         s.linearBeforeReset = true;
         s.hasInitialH = true;
         lengths(s);
       }},
      {"gru_backward_hard_sigmoid", OperatorKind::Gru, 1,
       [](uref::RecurrentSettings& s) {
         s.bw[0] = kHardSigmoid;
         s.bw[1] = kRelu;
       }},
      {"lstm_forward", OperatorKind::Lstm, 0, [](uref::RecurrentSettings& s) { s.hasBias = true; }},
      {"lstm_peephole_both_states", OperatorKind::Lstm, 2,
       [&](uref::RecurrentSettings& s) {
         s.hasBias = true;
         s.hasPeephole = true;
         s.hasInitialH = true;
         s.hasInitialC = true;
         lengths(s);
       }},
      {"lstm_input_forget_clip_backward", OperatorKind::Lstm, 1,
       [](uref::RecurrentSettings& s) {
         s.inputForget = true;
         s.clipEnabled = true;
         s.clip = 0.5f;
         s.hasInitialC = true;
         s.bw[1] = kHardSigmoid;
       }},
  };
  vantel::testing::TempDir dir;
  std::ofstream out(dir.file("cases.json"));
  uint32_t seed = 7;
  for (const Row& row : rows) {
    RecurrentCase c;
    c.name = row.name;
    c.s = recSettings(row.kind, row.direction, 5);
    // The tweak has to come before make, which reads the flags to decide which operands exist.
    row.tweak(c.s);
    // Batch item 0 runs all 4 steps and item 1 stops after 2. Cases without the lengths flag
    // ignore these values and run both items in full.
    c.lengths = {4, 2};
    c.make(seed++);
    ASSERT_TRUE(c.execute(temp)) << row.name;
    if (c.s.hasSequenceLens) {
      // Steps past the short item's length are written as +0.
      for (int32_t t = 2; t < c.T; ++t) {
        for (int32_t d = 0; d < c.D(); ++d) {
          for (int32_t j = 0; j < c.s.hiddenSize; ++j) {
            // Y is laid out as step, direction, batch, hidden, and the + 1 picks the short item.
            // With two directions, t = 2, d = 0 and j = 0 give ((2*2 + 0)*2 + 1)*5 = 45.
            const float v = recValues(c.y)[static_cast<size_t>(((t * c.D() + d) * c.B + 1) * c.s.hiddenSize + j)];
            EXPECT_EQ(v, 0.0f) << row.name;
            // Negative zero compares equal to 0, so the sign needs its own check.
            EXPECT_FALSE(std::signbit(v)) << row.name;
          }
        }
      }
    }
    out << recJsonLine(c);
  }
  // The script opens the file by name, so the buffered lines must be on disk first.
  out.close();
  const auto check = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_CPU_TEST_SCRIPTS) + "/recurrent_reference.py", dir.file("cases.json")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(RecurrentKernelsTest, OneUnitRnnByHand) {
  // h1 = tanh(0.5 * 1 + 0.25 * 0.2 + 0.1), h2 = tanh(0.5 * -2 + 0.25 * h1 + 0.1).
  RecurrentCase c;
  c.s = recSettings(OperatorKind::Rnn, 0, 1);
  c.s.hasBias = true;
  c.s.hasInitialH = true;
  c.T = 2;
  c.B = 1;
  c.I = 1;
  c.x = recTensor({2, 1, 1}, {1.0f, -2.0f});
  c.w = recTensor({1, 1, 1}, {0.5f});
  c.r = recTensor({1, 1, 1}, {0.25f});
  c.bias = recTensor({1, 1}, {0.1f});
  c.h0 = recTensor({1, 1, 1}, {0.2f});
  c.y = recFilled({2, 1, 1, 1}, 9.0f);
  c.yh = recFilled({1, 1, 1}, 9.0f);
  ASSERT_TRUE(c.execute(temp));
  // The exact steps are tanh(0.65), about 0.572, and tanh(-0.757), about -0.639.
  const double h1 = std::tanh(0.5 + 0.25 * 0.2 + 0.1);
  const double h2 = std::tanh(-1.0 + 0.25 * h1 + 0.1);
  EXPECT_NEAR(recValues(c.y)[0], h1, 1e-6);
  EXPECT_NEAR(recValues(c.y)[1], h2, 1e-6);
  // Exact equality is meant: the final state is the last output step, not a second computation.
  EXPECT_EQ(recValues(c.yh)[0], recValues(c.y)[1]);

  // A zero length: Y all +0, the last state is the initial one.
  c.s.hasSequenceLens = true;
  c.lengths = {0};
  ASSERT_TRUE(c.execute(temp));
  EXPECT_EQ(recValues(c.y), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(recValues(c.yh)[0], 0.2f);

  // Without Y_h the state lives in scratch and goes back to the storage.
  CpuBufferTensor none;
  c.yh = none;
  c.s.hasSequenceLens = false;
  ASSERT_TRUE(c.execute(temp));
  EXPECT_NEAR(recValues(c.y)[1], h2, 1e-6);
}

// Each row spoils one thing in an otherwise valid forward Lstm case with hidden size 4, batch 2,
// input size 3 and 4 steps. The call must return false and leave every output at its fill value.
TEST_F(RecurrentKernelsTest, RefusesBeforeWriting) {
  struct Row {
    const char* name;
    std::function<void(RecurrentCase&)> spoil;
  };
  const std::vector<Row> rows = {
      {"Y of another shape",
       [](RecurrentCase& c) {
         // The direction and batch axes are swapped: {4, 2, 1, 4} holds 32 elements just like the
         // right {4, 1, 2, 4}, so comparing element counts alone would not catch it.
         c.y = recFilled({c.T, c.B, 1, c.s.hiddenSize}, 9.0f);
       }},
      {"Y one step short",
       [](RecurrentCase& c) {
         c.y = recFilled({c.T - 1, 1, c.B, c.s.hiddenSize}, 9.0f);
       }},
      {"W of another input size",
       [](RecurrentCase& c) {
         c.w = recFilled({1, 4 * c.s.hiddenSize, c.I + 1}, 0.1f);
       }},
      {"W short of a gate",
       [](RecurrentCase& c) {
         // Lstm has four gates, so 16 rows are needed here and 12 are given.
         c.w = recFilled({1, 3 * c.s.hiddenSize, c.I}, 0.1f);
       }},
      {"R not square per gate",
       [](RecurrentCase& c) {
         c.r = recFilled({1, 4 * c.s.hiddenSize, 2}, 0.1f);
       }},
      {"peephole short",
       [](RecurrentCase& c) {
         c.s.hasPeephole = true;
         // Three peephole vectors of 4 values are needed, 12 in all; this gives 8.
         c.p = recFilled({1, 2 * c.s.hiddenSize}, 0.1f);
       }},
      {"bias short",
       [](RecurrentCase& c) {
         c.bias = recFilled({1, 3 * c.s.hiddenSize}, 0.1f);
       }},
      {"initial h of another batch",
       [](RecurrentCase& c) {
         c.s.hasInitialH = true;
         c.h0 = recFilled({1, c.B + 1, c.s.hiddenSize}, 0.1f);
       }},
      {"initial c missing", [](RecurrentCase& c) { c.s.hasInitialC = true; }},
      {"Y_c of another shape",
       [](RecurrentCase& c) {
         c.yc = recFilled({1, c.B, c.s.hiddenSize + 1}, 9.0f);
       }},
      {"length above T",
       [](RecurrentCase& c) {
         c.s.hasSequenceLens = true;
         // The lengths become 5 and 1 against 4 steps, so only the first is out of range.
         c.lengths = {c.T + 1, 1};
       }},
      {"hidden size 0", [](RecurrentCase& c) { c.s.hiddenSize = 0; }},
  };
  for (const Row& row : rows) {
    RecurrentCase c;
    c.s = recSettings(OperatorKind::Lstm, 0, 4);
    c.s.hasBias = true;
    c.make(3);
    // Spoiling comes after make, so the other operands keep their valid shapes. A flag raised here
    // without a tensor, as for the missing initial c, leaves that operand unallocated.
    row.spoil(c);
    EXPECT_FALSE(c.execute(temp)) << row.name;
    // Replaced outputs are also filled with 9, so one check serves every row.
    for (const CpuBufferTensor* t : {&c.y, &c.yh, &c.yc}) {
      for (float v : recValues(*t)) ASSERT_EQ(v, 9.0f) << row.name;
    }
  }
}

}  // namespace
}  // namespace drav::cpu
