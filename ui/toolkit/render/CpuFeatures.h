// The processor's feature flags as the render engine asks for them (the
// SSE2 path of text tinting), read once per process. Tests can force the
// answer so that both paths run on one machine.
#pragma once

#include <cstdint>

namespace UiLib {

class CpuFeatures {
 public:
  // First set (leaf 1).
  static constexpr uint32_t kMmx = 0x1, kSse = 0x2, kSse2 = 0x4, kSse3 = 0x8, kSsse3 = 0x10, kSse41 = 0x20,
                            kSse42 = 0x40, kAes = 0x80, kAvx = 0x100;
  // Second set (leaf 0x80000001).
  static constexpr uint32_t kMmxExt = 0x1, k3dNow = 0x2, k3dNowExt = 0x4, kSse4a = 0x8, kXop = 0x10;

  static CpuFeatures& GetInstance();
  bool HasSSE2() const;
  uint32_t GetFeatures() const { return features_; }
  uint32_t GetExtendedFeatures() const { return extended_; }

  // Test switch: 1 answers SSE2, 0 denies it, -1 asks the processor again.
  static void ForceSse2ForTesting(int state);

 private:
  CpuFeatures();
  uint32_t features_ = 0;
  uint32_t extended_ = 0;
};

}  // namespace UiLib
