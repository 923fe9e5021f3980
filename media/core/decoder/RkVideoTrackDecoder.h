// The video track decoder. Beyond sending packets and receiving frames it
// decides, packet by packet, whether a packet may be decoded at all: after a
// flush or a new decoder it waits for a key frame, it skips the rest of a
// group of pictures on request, it drops HEVC leading pictures that cannot be
// decoded after a clean start and disposable packets outside the stream's
// PTS bounds. It keeps the packets decoded since the last key frame (the GOP
// cache, references only, at most 300) so that a decoder created in the
// middle of a GOP can be primed without waiting for the next key frame, and
// it stamps every frame with the playing rate, rescaling its times for it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "media/core/decoder/RkTrackDecoderBase.h"

class RkPtsScaler;

inline constexpr int32_t kRkVideoGopCacheMaxCount = 300;

class RkVideoTrackDecoder : public RkTrackDecoderBase {
 public:
  // What the decoder does with packets until the next key frame.
  enum WaitingState : int32_t { kNotWaiting = 0, kWaitForKeyFrame = 1, kSkippingGop = 2 };

  RkVideoTrackDecoder(const std::string& name, const rk_utils::RkCoreContext& context);
  ~RkVideoTrackDecoder() override;

  // For tests.
  int32_t waitingState() const { return waitingState_; }
  size_t gopCacheSize() const { return gopCache_.size(); }

  // Whether a frame or packet at `ptsUs` lies outside [lower, upper)
  // (RK_NOPTS bounds are not set; an unknown pts is never outside).
  bool shouldSkipCurrentFrame(int64_t ptsUs, int64_t lowerUs, int64_t upperUs);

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
  void subStart(const RkTrackDecoderConfig& config) override;
  void subFlush() override;
  void subStop() override;
  void subSetPlaybackRate(const RkDecodingContext& ctx, float rate, int rateId, bool setOperateRate) override;
  int subRenderFrame(const RkDecodingContext& ctx, bool decoderClear, void* surface, RkFrame* frame,
                     bool render) override;
  void subSetMediaCodecSurface(const RkDecodingContext& ctx, void* surface, int surfaceType,
                               const RkTrackDecoderConfig& config, int32_t& pendingScheme) override;
  void subSkipCurrentGOP() override;
  std::vector<int32_t> subGetConfigDecoderTypeList(const RkTrackDecoderConfig& config) override;
  int32_t subGetNoDecoderError() override;
  void subDealWithGotNewCodecParameters(const RkCodecParametersWrapper& wrapper,
                                        RkDecCodecParamsHolder& holder) override;
  bool subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters* current, const RkCodecParameters* next) override;
  bool subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager* currentDrm, const ExtraInfos& currentInfos,
                                                     const RkDrmManager* newDrm, const ExtraInfos& newInfos) override;
  void subOnDecoderCleared() override;
  bool subShouldSkipFrame(IRkDecoder* decoder, RkFrame* frame, int64_t lowerBoundUs, int64_t upperBoundUs) override;
  void subProcessDecodedFrame(RkFrameWrapper* out) override;
  void subDealWithDecoderRestartScheme(int32_t scheme) override;
  void subApplyDecParams(RkDecCodecParamsHolder& current, RkDecCodecParamsHolder& next) override;
  RkLowLevelDecoderConfigs subGetLowLevelDecoderConfigs(int32_t type, const RkDecCodecParamsHolder& holder,
                                                        const RkTrackDecoderConfig& config) override;
  int32_t subGetDecoderRestartScheme(const RkDecodingContext& ctx, const RkTrackDecoderConfig& config,
                                     int32_t pendingScheme) override;
  void subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback* events, const RkTrackDecoderConfig& config,
                                 const RkLowLevelDecoderConfigs& configs) override;
  float subGetOperateRate(const RkDecodingContext& ctx) override;

 private:
  int decodeOneVideoNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                                 bool& sendAgain, bool& packetSent);
  int decodeGopCacheList(const RkDecodingContext& ctx, bool& decoderClear, IRkTrackDecoderInterruptCallback* interrupt);
  int32_t dealWithHevcLeadingPictures(const RkPacket* packet, const RkDecCodecParamsHolder& holder, bool decoderClear);
  int makeDummyFrame(int64_t pts, int64_t dts, int64_t duration, RkFrameWrapper* out);
  void releaseGopCache();
  RkPtsScaler& ptsScaler();

  int32_t waitingState_ = kNotWaiting;
  int32_t packetAct_ = ACTION_NONE;
  std::unique_ptr<RkPtsScaler> ptsScaler_;
  float playbackRate_ = 1.0f;
  int32_t rateId_ = 0;
  bool decodeGopCache_ = false;
  std::deque<RkPacket*> gopCache_;
  bool hevcFirstKeySeen_ = false;
  int64_t hevcFirstKeyPts_;
  float lastFrameRate_ = 0.0f;
  int32_t skippedGopFrameCount_ = 0;
  bool dropNonReference_ = false;
  bool mediaCodecOutputData_ = false;
};
