// The audio track decoder: reads audio packets, decodes them with the
// low-level audio decoder, turns dummy packets into silence of the packet's
// duration and decides when changed audio parameters need a new decoder.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/decoder/RkTrackDecoderBase.h"

// Told when the audio output starts or stops passing the stream through
// undecoded (no such output exists on this platform).
class IRkAudioPassThroughManagerCallback {
 public:
  virtual ~IRkAudioPassThroughManagerCallback() = default;
  virtual void onAudioPassThroughStateChanged(bool bPlugin) = 0;
};

// Silence for a dummy packet, with the holder's format (44.1 kHz stereo S16
// without parameters). 0; RK_ERROR_GENERAL_TRY_AGAIN when the duration gives no
// sample; RK_ERROR_GENERAL_NO_MEMORY when the sample count does not fit or
// memory runs out.
int rkMakeSilentAudioFrame(const RkDecCodecParamsHolder& holder, int64_t pts, int64_t dts, int64_t durationUs,
                           RkFrameWrapper* out);

class RkAudioTrackDecoder : public RkTrackDecoderBase, public IRkAudioPassThroughManagerCallback {
 public:
  RkAudioTrackDecoder(const std::string& name, const rk_utils::RkCoreContext& context);
  ~RkAudioTrackDecoder() override;

  void onAudioPassThroughStateChanged(bool bPlugin) override;

 protected:
  int subGetBufferedPacketCount(IRkPacketRead* reader) override;
  int subReadPacket(IRkPacketRead* reader, RkPacketWrapper& wrapper) override;
  int32_t subJudgePacketAction(const RkDecodingContext& ctx, bool& decoderClear, bool& sendAgain, RkPacket* packet,
                               IRkTrackDecoderInterruptCallback* interrupt) override;
  int subReceiveOneFrame(IRkDecoder* decoder, RkFrameWrapper* out) override;
  int subDecodeOneNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                               int32_t& skippedFrames, bool& sendAgain, bool& decoderClear) override;
  int subDecodeOneDummyPacket(const RkDecCodecParamsHolder& holder, RkPacket* packet, RkFrameWrapper* out) override;
  int subMakeDummyFrame(const RkDecCodecParamsHolder& holder, int64_t pts, int64_t dts, int64_t duration,
                        RkFrameWrapper* out) override;
  std::vector<int32_t> subGetConfigDecoderTypeList(const RkTrackDecoderConfig& config) override;
  int32_t subGetNoDecoderError() override;
  void subDealWithGotNewCodecParameters(const RkCodecParametersWrapper& wrapper,
                                        RkDecCodecParamsHolder& holder) override;
  bool subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters* current, const RkCodecParameters* next) override;
  bool subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager* currentDrm, const ExtraInfos& currentInfos,
                                                     const RkDrmManager* newDrm, const ExtraInfos& newInfos) override;
  void subApplyDecParams(RkDecCodecParamsHolder& current, RkDecCodecParamsHolder& next) override;
  RkLowLevelDecoderConfigs subGetLowLevelDecoderConfigs(int32_t type, const RkDecCodecParamsHolder& holder,
                                                        const RkTrackDecoderConfig& config) override;
  int32_t subGetDecoderRestartScheme(const RkDecodingContext& ctx, const RkTrackDecoderConfig& config,
                                     int32_t pendingScheme) override;
  void subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback* events, const RkTrackDecoderConfig& config,
                                 const RkLowLevelDecoderConfigs& configs) override;

 private:
  int decodeOneAudioNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                                 bool& sendAgain, bool& packetSent);

  int32_t sendTryAgainCount_ = 0;
  int32_t receiveTryAgainCount_ = 0;
  bool passThroughCapability_ = false;
  bool passThroughState_ = false;
};
