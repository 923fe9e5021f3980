/*
 * Checks the two ways of quantizing constant weights: fake quantization, which snaps floats to the
 * grid and keeps them as floats, and conversion to signed 8-bit integers. Small helpers turn
 * vectors and strings into memory blobs and build a ready operand, which the tests then pass
 * through the operand methods or the per-tensor function. A reference script supplies expected
 * bytes for the broad comparison, while hand-worked numbers cover rounding, ranges, tiny scales,
 * refused input and blocks shared between copies. Failures are checked for what they leave
 * untouched as well as for their log lines.
 */
#include "nn/framework/runtime/WeightQuantization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/FpControl.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/ModelTestSupport.h"
#include "support/Hex.h"

namespace drav {
namespace {

// Copies the bytes into a new block aligned to 64. Empty input skips the allocation and gives a
// blob with no data pointer. The allocation is checked with EXPECT because ASSERT cannot be used
// in a function that returns a value.
MemBlob blobOf(const std::string& bytes) {
  MemBlob blob;
  if (!bytes.empty()) {
    EXPECT_TRUE(blob.Allocate(static_cast<uint32_t>(bytes.size()), 64));
    std::memcpy(blob.Data(), bytes.data(), bytes.size());
  }
  return blob;
}

// Gives the content of a blob as a string so that blobs compare by value; a blob without data
// becomes the empty string.
std::string bytesOf(const MemBlob& blob) {
  return blob.Data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(blob.Data()), blob.size);
}

// Takes the values' memory as it lies, in native byte order: two floats give 8 bytes, two int8_t
// give 2.
template <class T>
std::string bytesOfValues(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Builds an fp32 operand marked as quantized. The channel count comes from the scales alone, so
// zeroPoints must have as many entries. One scale means per tensor, and more mean one per index
// along axis.
DnnROOperand weights(const std::vector<int32_t>& shape, const std::vector<float>& values,
                     const std::vector<float>& scales, const std::vector<int8_t>& zeroPoints, int32_t axis = 0,
                     uint32_t bitDepth = 8, uint32_t fullRange = 1) {
  DnnROOperand operand;
  operand.tensorParams.dataKind = StorageDataKind::Fp32;
  operand.tensorParams.isQuantized = 1;
  operand.tensorParams.logicShape.Set(static_cast<int32_t>(shape.size()), shape.data());
  DnnQuantParams& quant = operand.tensorParams.quant;
  quant.bitDepth = bitDepth;
  quant.fullRange = fullRange;
  quant.axis = axis;
  quant.numScaleAndZeroPoints = static_cast<int32_t>(scales.size());
  quant.scales = blobOf(bytesOfValues(scales));
  quant.zeroPoints = blobOf(bytesOfValues(zeroPoints));
  operand.data = blobOf(bytesOfValues(values));
  return operand;
}

// Returns what stands between "name=" and the next space, or the end of the line. In "axis=0
// bits=4" the name bits is found at 7, the value starts at 7 + 4 + 1 = 12, and the result is "4".
// The name must be present in the line.
std::string field(const std::string& line, const std::string& name) {
  const size_t start = line.find(name + "=") + name.size() + 1;
  const size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Per tensor and per axis, 1 to 8 bits, both ranges, NaN, infinities,
// halfway values and values past the integer range: both quantizations
// equal the numpy replay bit for bit.
TEST(WeightQuantizationTest, EqualsTheNumpyReplay) {
  vantel::testing::TempDir dir("drav-quant-");
  // The script writes one case per line, each holding the input, the parameters and both expected
  // results in hex.
  const auto reference = test::runReferenceScript("quant_reference.py", {dir.file("cases.txt")});
  ASSERT_EQ(reference.status, 0) << reference.describe();
  const std::vector<std::string> lines = test::linesOf(test::readFile(dir.file("cases.txt")));
  // The exact count keeps a short or empty file from passing with fewer cases than intended.
  ASSERT_EQ(lines.size(), 60u);
  size_t perAxis = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 60));
    std::vector<int32_t> shape;
    std::istringstream dims(field(line, "shape"));
    // Splits the dims at commas, so "2,3" gives {2, 3}.
    for (std::string dim; std::getline(dims, dim, ',');) shape.push_back(std::stoi(dim));
    DnnROOperand operand;
    operand.tensorParams.dataKind = StorageDataKind::Fp32;
    operand.tensorParams.isQuantized = 1;
    operand.tensorParams.logicShape.Set(static_cast<int32_t>(shape.size()), shape.data());
    DnnQuantParams& quant = operand.tensorParams.quant;
    quant.axis = std::stoi(field(line, "axis"));
    quant.bitDepth = static_cast<uint32_t>(std::stoul(field(line, "bits")));
    quant.fullRange = static_cast<uint32_t>(std::stoul(field(line, "full")));
    quant.scales = blobOf(*support::decodeHex(field(line, "scales")));
    quant.zeroPoints = blobOf(*support::decodeHex(field(line, "zeroPoints")));
    // Zero points take one byte each, so the blob's size is also their count.
    quant.numScaleAndZeroPoints = static_cast<int32_t>(quant.zeroPoints.size);
    if (quant.numScaleAndZeroPoints > 1) ++perAxis;
    operand.data = blobOf(*support::decodeHex(field(line, "input")));

    DnnROOperand fake = operand;
    // Copying an operand shares its block, so the fake path gets bytes of its own here. The s8
    // path below keeps the shared block, which lets the last check show that its source is not
    // written.
    fake.data = blobOf(bytesOf(operand.data));
    ASSERT_TRUE(fake.ApplyFakeQuantization());
    // Comparing hex text compares bits, which float equality would not do: NaN differs from
    // itself, and -0 equals 0.
    EXPECT_EQ(support::encodeHexLower(bytesOf(fake.data)), field(line, "fake"));
    EXPECT_EQ(fake.tensorParams.dataKind, StorageDataKind::Fp32);
    // The result is a plain fp32 tensor again: the flag is cleared and the scales are gone, so the
    // values cannot be quantized a second time.
    EXPECT_EQ(fake.tensorParams.isQuantized, 0u);
    EXPECT_EQ(fake.tensorParams.quant.numScaleAndZeroPoints, 0);
    EXPECT_EQ(fake.tensorParams.quant.scales.Data(), nullptr);

    DnnROOperand s8 = operand;
    ASSERT_TRUE(s8.QuantizeToS8());
    EXPECT_EQ(support::encodeHexLower(bytesOf(s8.data)), field(line, "s8"));
    EXPECT_EQ(s8.tensorParams.dataKind, StorageDataKind::S8);
    EXPECT_EQ(s8.tensorParams.isQuantized, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s8.data.Data()) % 64, 0u);
    EXPECT_EQ(bytesOf(operand.data), *support::decodeHex(field(line, "input"))) << "the source stays";
  }
  // Ensures that the cases include enough with several channels, and not just the per-tensor path.
  EXPECT_GT(perAxis, 20u);
}

TEST(WeightQuantizationTest, TiesGoToEven) {
  const std::vector<float> in = {2.5f, 3.5f, -2.5f, 0.5f, 1.5f, -0.5f};
  std::vector<float> out(in.size());
  // With scale 1 and zero point 0 the output is simply the rounded input, so each halfway value
  // shows the tie rule: 2.5 goes down to 2 and 3.5 up to 4.
  ASSERT_TRUE(FakeQuantizePerTensor(out.data(), in.data(), in.size(), 1.0f, 0, -128, 127));
  // Float equality treats -0 and 0 as equal, so the sign of the last element is not tested here.
  EXPECT_EQ(out, (std::vector<float>{2.0f, 4.0f, -2.0f, 0.0f, 2.0f, -0.0f}));
  // Whatever rounding the caller had, it is nearest inside and back after.
  RoundingModeGuard up(fp_word::RoundUp);
  ASSERT_TRUE(FakeQuantizePerTensor(out.data(), in.data(), in.size(), 1.0f, 0, -128, 127));
  // Under the caller's upward rounding 2.5 would have become 3.
  EXPECT_EQ(out[0], 2.0f);
  // The mask picks out the rounding bits, so other bits of the control word do not matter.
  EXPECT_EQ(FpControl::Save() & fp_word::RoundingMask, fp_word::RoundUp);
}

TEST(WeightQuantizationTest, Ranges) {
  struct Case {
    uint32_t bits;
    bool full;
    int32_t qmin, qmax;
  };
  // Full range is -2^(bits-1) to 2^(bits-1) - 1, and the other form drops the lowest value to be
  // symmetric: 4 bits give -8 to 7 or -7 to 7. At 1 bit the symmetric form has only 0 left.
  for (const Case& k : {Case{8, true, -128, 127}, Case{8, false, -127, 127}, Case{4, true, -8, 7},
                        Case{4, false, -7, 7}, Case{1, true, -1, 0}, Case{1, false, 0, 0}}) {
    const QuantRange range = GetQuantRange(k.bits, k.full);
    EXPECT_EQ(range.qmin, k.qmin) << k.bits << k.full;
    EXPECT_EQ(range.qmax, k.qmax) << k.bits << k.full;
  }
  // Through the operand: 4 bits, not full range, clamps at -7 and 7.
  DnnROOperand operand = weights({4}, {-100.0f, -7.4f, 7.6f, 100.0f}, {1.0f}, {0}, 0, 4, 0);
  ASSERT_TRUE(operand.QuantizeToS8());
  // -7.4 rounds to -7 and needs no clamp, while 7.6 rounds to 8 and is clamped to 7. As a signed
  // byte -7 is 0xF9.
  EXPECT_EQ(bytesOf(operand.data), std::string("\xF9\xF9\x07\x07", 4));
}

TEST(WeightQuantizationTest, ScalesTooSmall) {
  testing::ScopedLogCapture capture;
  std::vector<float> values = {1.0f, 2.0f};
  // The scale is the smallest positive float. Source and target are the same buffer, so a write
  // before the refusal would show up in values.
  EXPECT_FALSE(FakeQuantizePerTensor(values.data(), values.data(), 2, 1.401298464324817e-45f, 0, -128, 127));
  EXPECT_FALSE(FakeQuantizePerTensor(values.data(), values.data(), 2, -0.0f, 0, -128, 127));
  EXPECT_EQ(values, (std::vector<float>{1.0f, 2.0f})) << "nothing written";
  EXPECT_EQ(capture.texts(logging::LogLevel::Error),
            (std::vector<std::string>{"Quantize scale: 1.4013e-45 is too small", "Quantize scale: -0 is too small"}));
  capture.clear();
  // Twice the smallest float is the first scale that is accepted, which places the limit exactly
  // between the two.
  EXPECT_TRUE(FakeQuantizePerTensor(values.data(), values.data(), 2, 2.802596928649634e-45f, 0, -128, 127));

  // Per axis, the second channel's scale is too small: the fake
  // quantization keeps the first channel written, the s8 one changes nothing.
  const std::vector<float> in = {1.3f, 2.6f, 3.3f, 4.4f};
  DnnROOperand fake = weights({2, 2}, in, {0.5f, 0.0f}, {0, 0}, 0);
  EXPECT_FALSE(fake.ApplyFakeQuantization());
  const float* data = reinterpret_cast<const float*>(fake.data.Data());
  // Each row is a channel. In the first, 1.3 / 0.5 = 2.6 rounds to 3 and becomes 1.5, and 2.6 /
  // 0.5 = 5.2 rounds to 5 and becomes 2.5. The second row keeps its input.
  EXPECT_EQ(std::vector<float>(data, data + 4), (std::vector<float>{1.5f, 2.5f, 3.3f, 4.4f}));
  // The operand still counts as quantized after the failure, although part of its data has been
  // rewritten.
  EXPECT_EQ(fake.tensorParams.isQuantized, 1u);
  DnnROOperand s8 = weights({2, 2}, in, {0.5f, 0.0f}, {0, 0}, 0);
  const uint8_t* before = s8.data.Data();
  EXPECT_FALSE(s8.QuantizeToS8());
  // The same pointer shows that the original block was not swapped for an s8 one.
  EXPECT_EQ(s8.data.Data(), before);
  EXPECT_EQ(s8.tensorParams.dataKind, StorageDataKind::Fp32);
  EXPECT_EQ(capture.texts(logging::LogLevel::Error),
            (std::vector<std::string>{"Quantize scale: 0 is too small", "Quantize scale: 0 is too small"}));
}

// What cannot be quantized is left as it is.
TEST(WeightQuantizationTest, Refusals) {
  // Each edit breaks one thing in an otherwise valid operand. errors holds the exact ERROR lines
  // expected, and an empty list means that the refusal is silent.
  struct Case {
    const char* what;
    void (*edit)(DnnROOperand&);
    std::vector<std::string> errors;
  };
  // The operand being edited has 6 floats (24 bytes), 8 bytes of scales and 2 zero-point bytes, so
  // the sizes 20, 4 and 1 are each one element short. Axis 0 has length 3 against 2 channels.
  const Case cases[] = {
      {"bit depth 0",
       [](DnnROOperand& o) { o.tensorParams.quant.bitDepth = 0; },
       {"Illegal parameter: Quantize bitDepth 0 has no integer range"}},
      {"bit depth 9",
       [](DnnROOperand& o) { o.tensorParams.quant.bitDepth = 9; },
       {"Illegal parameter: Quantize bitDepth MUST in [0, 8]"}},
      {"data shorter than the shape", [](DnnROOperand& o) { o.data.size = 20; }, {}},
      {"scales shorter than the count", [](DnnROOperand& o) { o.tensorParams.quant.scales.size = 4; }, {}},
      {"zero points shorter than the count", [](DnnROOperand& o) { o.tensorParams.quant.zeroPoints.size = 1; }, {}},
      {"no data", [](DnnROOperand& o) { o.data = MemBlob(); }, {}},
      {"not fp32", [](DnnROOperand& o) { o.tensorParams.dataKind = StorageDataKind::Fp16; }, {}},
      {"not quantized", [](DnnROOperand& o) { o.tensorParams.isQuantized = 0; }, {}},
      {"no scales", [](DnnROOperand& o) { o.tensorParams.quant.numScaleAndZeroPoints = 0; }, {}},
      {"rank 0", [](DnnROOperand& o) { o.tensorParams.logicShape = TensorShape(); }, {}},
      {"a negative dim", [](DnnROOperand& o) { o.tensorParams.logicShape[0] = -2; }, {}},
      {"axis length and count differ",
       [](DnnROOperand& o) { o.tensorParams.quant.axis = 0; },
       {"Quantization axis length 3 != numScaleAndZeroPoints 2"}},
      {"no elements", [](DnnROOperand& o) { o.tensorParams.logicShape[0] = 0; }, {"Quantization empty input"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const bool toS8 : {false, true}) {
      // [3, 2] with two channels along axis -1.
      DnnROOperand operand = weights({3, 2}, {1, 2, 3, 4, 5, 6}, {0.5f, 0.25f}, {1, -1}, -1);
      k.edit(operand);
      // The state is recorded after the edit, since the call must preserve what it was given and
      // not what the helper built.
      const std::string data = bytesOf(operand.data);
      const uint32_t isQuantized = operand.tensorParams.isQuantized;
      const StorageDataKind kind = operand.tensorParams.dataKind;
      testing::ScopedLogCapture capture;
      // Both methods have to refuse the same inputs with the same messages.
      EXPECT_FALSE(toS8 ? operand.QuantizeToS8() : operand.ApplyFakeQuantization());
      EXPECT_EQ(bytesOf(operand.data), data);
      EXPECT_EQ(operand.tensorParams.isQuantized, isQuantized);
      EXPECT_EQ(operand.tensorParams.dataKind, kind);
      EXPECT_EQ(capture.texts(logging::LogLevel::Error), k.errors);
    }
  }
}

// A model copy shares its weights' blocks: quantizing one copy in place
// leaves the other's values alone.
TEST(WeightQuantizationTest, SharedDataIsCopiedFirst) {
  const DnnROOperand original = weights({4}, {0.3f, 0.6f, 0.9f, 1.2f}, {0.5f}, {0});
  DnnROOperand copy = original;
  // The test rests on this: copying an operand shares the block and does not duplicate the bytes.
  ASSERT_EQ(copy.data.Data(), original.data.Data());
  ASSERT_TRUE(copy.ApplyFakeQuantization());
  EXPECT_NE(copy.data.Data(), original.data.Data());
  const float* kept = reinterpret_cast<const float*>(original.data.Data());
  const float* snapped = reinterpret_cast<const float*>(copy.data.Data());
  EXPECT_EQ(std::vector<float>(kept, kept + 4), (std::vector<float>{0.3f, 0.6f, 0.9f, 1.2f}));
  // The ratios to 0.5 are 0.6, 1.2, 1.8 and 2.4, which round to 1, 1, 2 and 2 steps of 0.5.
  EXPECT_EQ(std::vector<float>(snapped, snapped + 4), (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}));
  EXPECT_EQ(original.tensorParams.isQuantized, 1u);
  // Held once, it is rewritten where it is.
  DnnROOperand alone = weights({2}, {0.3f, 0.6f}, {0.5f}, {0});
  // No other operand refers to this block, so there is nobody to protect with a copy.
  const uint8_t* block = alone.data.Data();
  ASSERT_TRUE(alone.ApplyFakeQuantization());
  EXPECT_EQ(alone.data.Data(), block);
}

}  // namespace
}  // namespace drav
