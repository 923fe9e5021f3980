/*
 * Translates between the framework's control word and the MXCSR layout, and installs a word on the
 * calling thread. The usual path is Save, then edits to the word with the Set functions, then
 * Apply; the edits touch only the caller's copy until Apply runs. RoundingModeGuard bypasses Apply
 * and changes rounding alone. The mode belongs to the thread, so a word applied on one thread does
 * not affect another.
 */
#include "nn/framework/runtime/FpControl.h"

#include <cfenv>

#include <xmmintrin.h>

namespace drav {

namespace {

constexpr uint32_t kMxcsrDaz = 0x0040;
constexpr uint32_t kMxcsrFtz = 0x8000;
constexpr uint32_t kMxcsrRoundingShift = 13;
constexpr uint32_t kMxcsrRounding = 0x6000;

struct MaskBit {
  uint32_t word;
  uint32_t mxcsr;
};
// Pairs are listed because no single shift maps them: inexact is the lowest mask bit in the word
// but the highest in MXCSR, and the denormal mask sits apart from the others.
constexpr MaskBit kMasks[] = {
    {fp_word::MaskInvalid, 0x0080},  {fp_word::MaskDenormal, 0x0100},  {fp_word::MaskZeroDivide, 0x0200},
    {fp_word::MaskOverflow, 0x0400}, {fp_word::MaskUnderflow, 0x0800}, {fp_word::MaskInexact, 0x1000},
};
constexpr uint32_t kMxcsrMasks = 0x1F80;

// The rounding field counts the same way in both: nearest, down, up, toward zero.
int cRoundingOf(uint32_t word) {
  switch (word & fp_word::RoundingMask) {
    case fp_word::RoundDown: return FE_DOWNWARD;
    case fp_word::RoundUp: return FE_UPWARD;
    case fp_word::RoundTowardZero: return FE_TOWARDZERO;
    default: return FE_TONEAREST;
  }
}

void install(uint32_t word) {
  std::fesetround(cRoundingOf(word));
  // MXCSR is read after fesetround, so the value written back builds on what that call left there.
  _mm_setcsr(MxcsrWithControlWord(_mm_getcsr(), word));
}

}  // namespace

// Flush, all six masks and rounding toward zero give 0x8040 | 0x1F80 | 0x6000 = 0xFFC0.
uint32_t MxcsrWithControlWord(uint32_t mxcsr, uint32_t word) {
  mxcsr &= ~(kMxcsrDaz | kMxcsrFtz | kMxcsrMasks | kMxcsrRounding);
  // The denormal field is two bits wide and only the exact flush value flushes; its other values
  // keep denormals.
  if ((word & fp_word::DenormalMask) == fp_word::DenormalFlush) mxcsr |= kMxcsrDaz | kMxcsrFtz;
  for (const MaskBit& m : kMasks) {
    if (word & m.word) mxcsr |= m.mxcsr;
  }
  mxcsr |= ((word & fp_word::RoundingMask) >> 8) << kMxcsrRoundingShift;
  return mxcsr;
}

// 0x1F80, with every exception masked, becomes 0x0008001F. The round trip is not exact: a register
// with only one denormal bit set reads as flush, and applying that word sets both.
uint32_t ControlWordFromMxcsr(uint32_t mxcsr) {
  uint32_t word = 0;
  if (mxcsr & (kMxcsrDaz | kMxcsrFtz)) word |= fp_word::DenormalFlush;
  for (const MaskBit& m : kMasks) {
    if (mxcsr & m.mxcsr) word |= m.word;
  }
  word |= ((mxcsr & kMxcsrRounding) >> kMxcsrRoundingShift) << 8;
  return word;
}

uint32_t FpControl::Save() { return ControlWordFromMxcsr(_mm_getcsr()); }

void FpControl::SetDenormalsKept(uint32_t& word, bool keep) {
  word &= ~fp_word::DenormalMask;
  if (!keep) word |= fp_word::DenormalFlush;
}

void FpControl::SetExceptionsEnabled(uint32_t& word, bool enable) {
  if (enable) {
    word &= ~fp_word::ExceptionMask;
  } else {
    word |= fp_word::ExceptionMask;
  }
}

void FpControl::Apply(uint32_t word) { install(word); }

// Only the rounding field changes, on MXCSR and the x87 unit alike.
RoundingModeGuard::RoundingModeGuard(uint32_t mode) : mSaved(FpControl::Save() & fp_word::RoundingMask) {
  // mSaved was filled in the initializer list, before this line changes the mode.
  std::fesetround(cRoundingOf(mode));
}

// Only rounding is restored, so other mode changes made during the guard's lifetime persist.
// Nested guards must end in reverse order, on the thread that made them.
RoundingModeGuard::~RoundingModeGuard() { std::fesetround(cRoundingOf(mSaved)); }

}  // namespace drav
