#include "nn/framework/runtime/FpControl.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>

#include "nn/framework/runtime/PerformanceCounter.h"

namespace drav {
namespace {

namespace w = fp_word;

// Each field of the word on its MXCSR bits; the other bits pass through.
TEST(FpControlTest, WordFieldsMapOntoMxcsr) {
  struct Case {
    uint32_t word;
    uint32_t mxcsr;
  };
  const Case cases[] = {
      {w::DenormalFlush, 0x8040},
      {w::MaskInvalid, 0x0080},
      {w::MaskDenormal, 0x0100},
      {w::MaskZeroDivide, 0x0200},
      {w::MaskOverflow, 0x0400},
      {w::MaskUnderflow, 0x0800},
      {w::MaskInexact, 0x1000},
      {w::RoundDown, 0x2000},
      {w::RoundUp, 0x4000},
      {w::RoundTowardZero, 0x6000},
      {w::ExceptionMask, 0x1F80},
      {w::RoundNearest, 0x0000},
      {w::ExceptionMask | w::DenormalFlush | w::RoundUp, 0xDFC0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(MxcsrWithControlWord(0, k.word), k.mxcsr) << std::hex << k.word;
    EXPECT_EQ(ControlWordFromMxcsr(k.mxcsr), k.word) << std::hex << k.mxcsr;
    // The six raised-exception flags and every bit the word has no field for stay.
    EXPECT_EQ(MxcsrWithControlWord(0xFFFFu, k.word) & 0x003F, 0x003Fu);
    EXPECT_EQ(MxcsrWithControlWord(0xFFFFu & ~0x3Fu, k.word) & 0x003F, 0u);
    EXPECT_EQ(MxcsrWithControlWord(0xFFFF0000u, k.word) & 0xFFFF0000u, 0xFFFF0000u);
  }
  EXPECT_EQ(ControlWordFromMxcsr(0x0040), w::DenormalFlush) << "denormals-are-zero alone reads as flush";
  // Bits outside the three fields do not reach MXCSR.
  EXPECT_EQ(MxcsrWithControlWord(0, 0x80000000u | 0x00000020u), 0u);
}

TEST(FpControlTest, SettersEditTheirField) {
  uint32_t word = w::ExceptionMask | w::RoundUp;
  FpControl::SetDenormalsKept(word, false);
  EXPECT_EQ(word, w::ExceptionMask | w::RoundUp | w::DenormalFlush);
  FpControl::SetDenormalsKept(word, true);
  EXPECT_EQ(word, w::ExceptionMask | w::RoundUp);
  FpControl::SetExceptionsEnabled(word, true);
  EXPECT_EQ(word, w::RoundUp);
  FpControl::SetExceptionsEnabled(word, false);
  EXPECT_EQ(word, w::ExceptionMask | w::RoundUp);
}

// Apply installs the word on this thread's MXCSR and rounding mode; the
// saved word puts everything back, raised flags untouched throughout.
TEST(FpControlTest, ApplyAndRestoreThroughMxcsr) {
  const uint32_t savedCsr = _mm_getcsr();
  const uint32_t saved = FpControl::Save();
  EXPECT_EQ(saved, ControlWordFromMxcsr(savedCsr));
  // Raise the inexact flag; it must survive every change below.
  volatile float third = 1.0f;
  third = third / 3.0f;
  const uint32_t flags = _mm_getcsr() & 0x3F;
  ASSERT_NE(flags & 0x20, 0u);

  uint32_t word = saved;
  FpControl::SetDenormalsKept(word, false);
  word = (word & ~w::RoundingMask) | w::RoundTowardZero;
  FpControl::Apply(word);
  const uint32_t applied = _mm_getcsr();
  const int cRounding = std::fegetround();
  // Denormals flush: the smallest normal halved becomes 0.
  volatile float tiny = 1.17549435e-38f;
  const float halved = tiny * 0.5f;
  FpControl::Apply(saved);

  EXPECT_EQ(applied & 0x8040, 0x8040u);
  EXPECT_EQ(applied & 0x6000, 0x6000u);
  EXPECT_EQ(applied & 0x1F80, savedCsr & 0x1F80) << "masks kept";
  EXPECT_EQ(applied & flags, flags) << "raised flags not cleared";
  EXPECT_EQ(cRounding, FE_TOWARDZERO);
  EXPECT_EQ(halved, 0.0f);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, savedCsr & ~0x3Fu);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);

  // An exception unmasked reaches its MXCSR bit (read back at once, before
  // any arithmetic could trap).
  uint32_t unmasked = saved;
  FpControl::SetExceptionsEnabled(unmasked, true);
  unmasked |= w::ExceptionMask & ~w::MaskZeroDivide;
  FpControl::Apply(unmasked);
  const uint32_t unmaskedCsr = _mm_getcsr();
  FpControl::Apply(saved);
  EXPECT_EQ(unmaskedCsr & 0x1F80, 0x1F80u & ~0x0200u);
  EXPECT_EQ(_mm_getcsr() & 0x1F80, savedCsr & 0x1F80);
}

TEST(FpControlTest, RoundingGuardRestores) {
  const uint32_t before = _mm_getcsr();
  {
    RoundingModeGuard up(w::RoundUp | w::DenormalFlush);
    EXPECT_EQ(_mm_getcsr() & 0x6000, 0x4000u);
    EXPECT_EQ(_mm_getcsr() & 0x8040, before & 0x8040) << "only the rounding field changes";
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    volatile float one = 1.0f;
    EXPECT_GT(one / 3.0f * 3.0f, 1.0f) << "rounding up";
    {
      RoundingModeGuard nearest(w::RoundNearest);
      EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    }
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
  }
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

class SteppingCounter : public PerformanceCounter {
 public:
  int64_t Ticks() override { return mTicks += 250; }
  int64_t Frequency() override { return 1000; }

 private:
  int64_t mTicks = 0;
};

TEST(FpControlTest, PerformanceCounterIsMonotonicAndReplaceable) {
  PerformanceCounter& monotonic = GetPerformanceCounter();
  EXPECT_EQ(monotonic.Frequency(), 1000000000);
  const int64_t first = monotonic.Ticks();
  EXPECT_GE(monotonic.Ticks(), first);
  SteppingCounter stepping;
  SetPerformanceCounter(&stepping);
  EXPECT_EQ(GetPerformanceCounter().Ticks(), 250);
  EXPECT_EQ(GetPerformanceCounter().Frequency(), 1000);
  SetPerformanceCounter(nullptr);
  EXPECT_EQ(&GetPerformanceCounter(), &monotonic);
}

}  // namespace
}  // namespace drav
