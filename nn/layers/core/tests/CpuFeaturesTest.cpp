/*
 * Checks how processor words turn into AVX and AVX2 answers, how processor counts and denormal
 * modes are bounded, what a default RunOptions holds, and how a forced level changes the class the
 * layer registry makes. The first test feeds hand-made words to the two deciding functions, so no
 * row depends on the machine. The last one works on the real processor: it forces one level after
 * another, then compares the live answers with those computed from freshly read words.
 */
#include "nn/layers/core/CpuFeatures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "nn/layers/testing/LayerClassName.h"

namespace vorn {
namespace {


// Bit positions as CPUID leaf 1 reports them in ECX; kAvx2 below is bit 5 of EBX in leaf 7.
constexpr uint32_t kFma = 1u << 12, kXsave = 1u << 26, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
constexpr uint32_t kAllLeaf1 = kFma | kXsave | kOsxsave | kAvx | kF16c;
constexpr uint32_t kAvx2 = 1u << 5;

TEST(CpuFeaturesTest, ChecksFromProcessorWords) {
  struct Case {
    const char* what;
    // In order: highest leaf, leaf 1 bits, XCR0, leaf 7 bits. AVX needs XCR0 bits 1 (SSE state)
    // and 2 (AVX state) together: 0x7 has both, 0x3 lacks bit 2, 0x5 lacks bit 1, and the extra
    // high bits of 0xE7 change nothing.
    CpuidWords words;
    bool avx;
    bool avx2;
  };
  const Case cases[] = {
      {"full AVX2 processor", {13, kAllLeaf1, 0x7, kAvx2}, true, true},
      {"highest leaf 6 though leaf 1 reports AVX", {6, kAllLeaf1, 0x7, kAvx2}, false, false},
      {"AVX state off in the OS", {13, kAllLeaf1, 0x3, kAvx2}, false, false},
      {"SSE state off in the OS", {13, kAllLeaf1, 0x5, kAvx2}, false, false},
      {"no OSXSAVE", {13, kAllLeaf1 & ~kOsxsave, 0x7, kAvx2}, false, false},
      {"no XSAVE", {13, kAllLeaf1 & ~kXsave, 0x7, kAvx2}, false, false},
      {"no AVX", {13, kAllLeaf1 & ~kAvx, 0x7, kAvx2}, false, false},
      {"AVX without AVX2", {13, kAllLeaf1, 0x7, 0}, true, false},
      {"AVX2 without FMA", {13, kAllLeaf1 & ~kFma, 0x7, kAvx2}, true, false},
      {"AVX2 without F16C", {13, kAllLeaf1 & ~kF16c, 0x7, kAvx2}, true, false},
      {"higher XCR0 bits do not matter", {13, kAllLeaf1, 0xE7, kAvx2}, true, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(avx_from_words(k.words), k.avx) << k.what;
    EXPECT_EQ(avx2_from_words(k.words), k.avx2) << k.what;
  }
}

TEST(CpuFeaturesTest, CountAndDenormalMode) {
  test::DiagnosticCapture capture;
  EXPECT_EQ(cpu_count_from(0), 1);
  EXPECT_EQ(cpu_count_from(-3), 1);
  EXPECT_EQ(cpu_count_from(6), 6);
  EXPECT_GE(cpu_count(), 1);

  for (int mode : {0, 1, 2, 3}) EXPECT_EQ(set_denormal_mode(mode), 0);
  // The nearest values outside the accepted range 0 to 3, one on each side. The capture is cleared
  // per mode so that the text compared comes from this call alone.
  for (int mode : {4, -1}) {
    capture.clear();
    EXPECT_EQ(set_denormal_mode(mode), -1);
    EXPECT_EQ(capture.take_text(), "denormals_zero " + std::to_string(mode) + " not supported\n");
  }
}

TEST(CpuFeaturesTest, RunOptionDefaults) {
  const RunOptions o;
  EXPECT_TRUE(o.release_intermediates);
  EXPECT_EQ(o.thread_count, cpu_count());
  EXPECT_EQ(o.tensor_allocator, nullptr);
  EXPECT_EQ(o.scratch_allocator, nullptr);
  EXPECT_EQ(o.spin_wait_ms, 20);
  EXPECT_TRUE(o.enable_winograd_conv && o.enable_gemm_conv && o.enable_int8_inference);
  EXPECT_TRUE(o.enable_fp16_storage && o.enable_packed_layout && o.create_local_pools);
  EXPECT_FALSE(o.enable_bf16_storage || o.enable_fp16_weights || o.spare_compute_mode || o.spare_storage_mode);
  EXPECT_EQ(o.denormal_mode, 3);
}

// Each forced level makes its own class, and the checks answer as on a
// processor of that level; a level above the processor's is refused.
TEST(CpuFeaturesTest, ForcedLevels) {
  struct Case {
    CpuLevel level;
    const char* packing_class;
    bool avx;
    bool avx2;
  };
  const Case cases[] = {
      {CpuLevel::avx2, "vorn::Packing_final_avx2", true, true},
      {CpuLevel::avx, "vorn::Packing_final_avx", true, false},
      {CpuLevel::sse2, "vorn::Packing_final", false, false},
      {CpuLevel::base, "vorn::Packing", false, false},
  };
  // Taken before the loop forces anything, so it is the yardstick for which levels can be
  // accepted.
  const CpuLevel processor = processor_cpu_level();
  for (const Case& k : cases) {
    SCOPED_TRACE(test::cpu_level_name(k.level));
    test::ScopedCpuLevel forced(k.level);
    // Relies on CpuLevel values rising with capability. On an AVX processor without AVX2 the first
    // row must be refused and is then skipped, while the other three run in full.
    if (static_cast<int>(k.level) > static_cast<int>(processor)) {
      EXPECT_FALSE(forced.accepted());
      continue;
    }
    ASSERT_TRUE(forced.accepted());
    EXPECT_EQ(cpu_has_avx(), k.avx);
    EXPECT_EQ(cpu_has_avx2(), k.avx2);
    std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Packing));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(test::layer_class_name(*layer), k.packing_class);
    EXPECT_EQ(layer->type_index, LayerType::Packing);
    // The variants accept packed tensors; the generic class alone does not.
    EXPECT_EQ(layer->accepts_packed, k.level != CpuLevel::base);
    EXPECT_TRUE(layer->single_io);
  }
  // Cleared: the processor's own answers again.
  const CpuidWords words = read_cpuid_words();
  // The last ScopedCpuLevel ended with its loop iteration, so a level that stayed forced would
  // show here.
  EXPECT_EQ(cpu_has_avx2(), avx2_from_words(words));
  EXPECT_EQ(cpu_has_avx(), avx_from_words(words));
}

}  // namespace
}  // namespace vorn
