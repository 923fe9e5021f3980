/*
 * Keeps one owned deep copy of the codec parameters beside a shared DRM manager; copying,
 * replacing and destruction all go through the same free and clone helpers.
 */
#include "media/core/decoder/RkDecCodecParamsHolder.h"

#include "media/core/drm/RkDrmManager.h"
#include "media/core/utils/RkMediaRecords.h"

RkDecCodecParamsHolder::RkDecCodecParamsHolder(const RkDecCodecParamsHolder& other)
    : drmManager(other.drmManager), extraInfos(other.extraInfos), hdrType(other.hdrType) {
  setCodecParameters(other.codecParameters);
}

RkDecCodecParamsHolder& RkDecCodecParamsHolder::operator=(const RkDecCodecParamsHolder& other) {
  // Without this test, self-assignment would free the parameters before cloning them.
  if (this == &other) return *this;
  setCodecParameters(other.codecParameters);
  drmManager = other.drmManager;
  extraInfos = other.extraInfos;
  hdrType = other.hdrType;
  return *this;
}

RkDecCodecParamsHolder::~RkDecCodecParamsHolder() { freeCodecParameters(); }

// `params` must not be this holder's own `codecParameters`, which is freed before the clone is
// taken.
bool RkDecCodecParamsHolder::setCodecParameters(const RkCodecParameters* params) {
  freeCodecParameters();
  if (!params) return true;
  codecParameters = rkCodecParametersClone(params);
  return codecParameters != nullptr;
}

void RkDecCodecParamsHolder::freeCodecParameters() { rkCodecParametersFree(&codecParameters); }

int32_t RkDecCodecParamsHolder::drmType() const { return drmManager ? drmManager->getDrmType() : -1; }
