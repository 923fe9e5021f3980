// The codec parameters a track decoder decodes with (or has been told of),
// with the clip's extra information, the DRM manager and the HDR type.
// Copying deep-copies the parameters and shares the DRM manager.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/utils/RkCodecParametersWrapper.h"

class RkDrmManager;
struct RkCodecParameters;

// HDR Vivid: the one HDR type that changes which decoders may be used.
inline constexpr int32_t kRkHdrTypeVivid = 4;

class RkDecCodecParamsHolder {
 public:
  RkDecCodecParamsHolder() = default;
  RkDecCodecParamsHolder(const RkDecCodecParamsHolder& other);
  RkDecCodecParamsHolder& operator=(const RkDecCodecParamsHolder& other);
  ~RkDecCodecParamsHolder();

  // Replaces the parameters with a copy of `params` (null frees them).
  // False when memory runs out (the parameters are then none).
  bool setCodecParameters(const RkCodecParameters* params);
  void freeCodecParameters();
  // The DRM manager's type, -1 without one.
  int32_t drmType() const;

  RkCodecParameters* codecParameters = nullptr;  // owned
  std::shared_ptr<RkDrmManager> drmManager;
  ExtraInfos extraInfos;
  int32_t hdrType = -1;
};
