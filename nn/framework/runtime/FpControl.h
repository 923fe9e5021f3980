// The calling thread's floating-point mode as one control word of three
// fields: denormal handling, exception masks and rounding. The word is
// carried out on the SSE control register (MXCSR), where the framework's
// arithmetic runs; rounding also goes to the C library (fesetround).
// Unmasking an exception makes it trap (SIGFPE); nothing in the framework
// unmasks.
#pragma once

#include <cstdint>

namespace drav {

namespace fp_word {
inline constexpr uint32_t DenormalMask = 0x03000000;
inline constexpr uint32_t DenormalFlush = 0x01000000;
// A set bit masks (silences) its exception.
inline constexpr uint32_t ExceptionMask = 0x0008001F;
inline constexpr uint32_t MaskInexact = 0x00000001;
inline constexpr uint32_t MaskUnderflow = 0x00000002;
inline constexpr uint32_t MaskOverflow = 0x00000004;
inline constexpr uint32_t MaskZeroDivide = 0x00000008;
inline constexpr uint32_t MaskInvalid = 0x00000010;
inline constexpr uint32_t MaskDenormal = 0x00080000;
inline constexpr uint32_t RoundingMask = 0x00000300;
inline constexpr uint32_t RoundNearest = 0x00000000;
inline constexpr uint32_t RoundDown = 0x00000100;
inline constexpr uint32_t RoundUp = 0x00000200;
inline constexpr uint32_t RoundTowardZero = 0x00000300;
// The three fields Apply installs.
inline constexpr uint32_t FieldsMask = DenormalMask | ExceptionMask | RoundingMask;
}  // namespace fp_word

// MXCSR with a word's three fields: flush sets flush-to-zero and
// denormals-are-zero (0x8040), each exception mask its mask bit, rounding
// the rounding field. Its other bits (the raised flags) stay.
uint32_t MxcsrWithControlWord(uint32_t mxcsr, uint32_t word);
// The word an MXCSR value stands for (flush when either denormal bit is set).
uint32_t ControlWordFromMxcsr(uint32_t mxcsr);

class FpControl {
 public:
  // The calling thread's current word.
  static uint32_t Save();
  // Edits a word: keep denormals, or flush them.
  static void SetDenormalsKept(uint32_t& word, bool keep);
  // Edits a word: enable (unmask) all six exceptions, or mask them.
  static void SetExceptionsEnabled(uint32_t& word, bool enable);
  // Installs the word's three fields on the calling thread.
  static void Apply(uint32_t word);
};

// Sets the rounding field (mode & 0x300) for its lifetime, then puts the
// previous one back.
class RoundingModeGuard {
 public:
  explicit RoundingModeGuard(uint32_t mode);
  ~RoundingModeGuard();
  RoundingModeGuard(const RoundingModeGuard&) = delete;
  RoundingModeGuard& operator=(const RoundingModeGuard&) = delete;

 private:
  uint32_t mSaved;
};

}  // namespace drav
