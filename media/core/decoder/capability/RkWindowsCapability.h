// What the machine's adapter can decode in hardware, probed once per process
// through Direct3D 11 (the renderer library's probe) and Direct3D 9 / DXVA2,
// and turned into the largest picture per codec for the decoder types 101,
// 104, 105 and 106. Adapters known to decode badly are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/core/decoder/capability/RkCodecCapability.h"

class IRkCapabilityD3D;

class RkWindowsCapability {
 public:
  // Makes a probe for one check; null when it cannot be made (the maker logs
  // why).
  using ProbeMaker = std::function<std::unique_ptr<IRkCapabilityD3D>()>;
  struct Probes {
    ProbeMaker d3d11;
    ProbeMaker d3d9;
    uint32_t window = 0;
  };
  // The renderer library's probe, the core's Direct3D 9 probe, the desktop.
  static Probes defaultProbes();

  // The process-wide object, probed on the first call (once, whichever
  // threads call first).
  static RkWindowsCapability& getInstance();
  // Tests: the next getInstance probes again with these probes. References
  // from earlier calls become invalid.
  static void resetInstanceForTesting(Probes probes);

  // Runs both checks now.
  explicit RkWindowsCapability(const Probes& probes);

  RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t decoderType) const;
  // 30 when the type's map has the codec and its largest picture holds
  // width x height, else 0.
  uint8_t getHwMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width, int32_t height) const;

  static const std::vector<std::u16string>& refusedAdapters();
  // Pixels of a resolution level (0 to 5; others 0).
  static void getResolutionOfLevel(int level, int32_t* width, int32_t* height);

  int d3d9Caps() const { return d3d9Caps_; }
  int d3d11Caps() const { return d3d11Caps_; }
  int d3d9Hdr() const { return d3d9Hdr_; }
  int d3d11Hdr() const { return d3d11Hdr_; }
  const std::u16string& d3d9Adapter() const { return d3d9Adapter_; }
  const std::u16string& d3d11Adapter() const { return d3d11Adapter_; }
  bool d3d9Refused() const { return d3d9Refused_; }
  bool d3d11Refused() const { return d3d11Refused_; }

 private:
  // One probe's check; false when it failed (its answers stay 0).
  bool check(const ProbeMaker& maker, const char* resetFailure, int* caps, int* hdr, std::u16string* adapter,
             bool* refused);

  uint32_t window_ = 0;
  int d3d9Caps_ = 0;
  int d3d11Caps_ = 0;
  int d3d9Hdr_ = 0;
  int d3d11Hdr_ = 0;
  std::u16string d3d9Adapter_;
  std::u16string d3d11Adapter_;
  bool d3d9Refused_ = false;
  bool d3d11Refused_ = false;
};
