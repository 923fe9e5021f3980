// The decode loop shared by the audio and video track decoders. Each
// getOneFrame call reads at most one packet, decides from the events and
// codec parameters it carries whether the low-level decoder must be started,
// restarted, flushed or drained first, runs one send/receive step, attaches
// the stream events that belong to the produced frame and reports what
// happened. The audio and video classes fill in the protected hooks; the base
// answers them neutrally. Runs on the owning decoder thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/decoder/IRkTrackDecoder.h"
#include "media/core/decoder/RkDecCodecParamsHolder.h"
#include "media/core/decoder/RkDecoderSelector.h"
#include "media/core/decoder/RkPtsEventQueue.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkPacketWrapper.h"

class IRkDecoder;
class RkDrmManager;

// What one judgement asks of the decoder before the packet is decoded.
enum RkDecodeAction : uint32_t {
  // The values are separate bits, so one uint32_t mask can ask for several steps at once, for
  // example 0x10 | 0x1 = 0x11 for a pump together with a start.
  RK_DECODE_ACTION_START_DECODER = 0x1,
  RK_DECODE_ACTION_RESTART_DECODER = 0x2,
  RK_DECODE_ACTION_FLUSH_DECODER = 0x4,
  RK_DECODE_ACTION_PUMP_DECODER = 0x10,
};

// What is done once the decoder has been drained.
enum RkActAfterPumpFrames : uint32_t {
  // Restart and flush use the same bits, 0x2 and 0x4, as in RkDecodeAction, but 0x8, 0x20 and 0x40
  // exist only here. The two masks travel side by side as decodeAction and actAfterPump, so test
  // each one against its own enum.
  RK_ACT_AFTER_PUMP_RESTART_DECODER = 0x2,
  RK_ACT_AFTER_PUMP_FLUSH_DECODER = 0x4,
  RK_ACT_AFTER_PUMP_STOP_DECODER = 0x8,
  RK_ACT_AFTER_PUMP_RESEND_PACKET = 0x20,
  RK_ACT_AFTER_PUMP_SET_PARAMS = 0x40,
};

// These are plain values, not bits: a packet gets exactly one of them, so compare with == and
// don't combine them.
enum RkPacketAction : int32_t {
  ACTION_NONE = 0,                // decode it
  ACTION_SKIP_ONLY = 1,           // drop it
  ACTION_SKIP_AND_USE_DUMMY = 2,  // drop it, but output a dummy frame covering it
};
const char* rkPacketActionName(int32_t action);

// What the hooks see of the decoder: the decoder, its type, the parameters in use.
struct RkDecodingContext {
  // Can be null while no decoder is open; the video hooks check it before they call into it.
  IRkDecoder* decoder;
  int32_t decoderType;
  // A reference, not a copy: a change to the holder shows through a context made earlier, and the
  // context must not outlive the holder.
  const RkDecCodecParamsHolder& holder;
};

// The selector's hook interface is inherited as protected, so outside code can't use a track
// decoder as a selector hook object. Calls from the selector land in the private overrides below,
// and these pass them to the sub* hooks, which are what a derived class overrides.
class RkTrackDecoderBase : public IRkTrackDecoder, protected RkDecoderSelector::Hooks {
 public:
  RkTrackDecoderBase(const std::string& name, int32_t mediaType, const rk_utils::RkCoreContext& context);
  // When this destructor runs, the derived part is already gone, so a virtual call made from it
  // reaches only the base version of a hook. A derived class must therefore free its own resources
  // in its own destructor, as the video class does with its cached packets.
  ~RkTrackDecoderBase() override;
  // Copying is ruled out: the object holds raw pointers to its reader and callbacks and owns its
  // event queues through unique_ptr.
  RkTrackDecoderBase(const RkTrackDecoderBase&) = delete;
  RkTrackDecoderBase& operator=(const RkTrackDecoderBase&) = delete;

  int start(IRkPacketRead* reader, IRkTrackDecoderEventCallback* events, IRkTrackDecoderInterruptCallback* interrupt,
            const RkTrackDecoderConfig& config) override;
  int getOneFrame(RkFrameWrapper* out) override;
  int flush() override;
  int stop() override;
  int setPlaybackRate(float rate, int rateId) override;
  int setAudioOutputReferenceLevel(int level) override;
  int renderFrame(RkFrame* frame, bool render) override;
  int setMediaCodecSurface(void* surface, int surfaceType) override;
  int skipCurrentGOP() override;
  bool bDecoderSupportWithResolution(int width, int height) override;

  // For tests and logs.
  int32_t currentDecoderType() const { return selector_.currentType(); }
  IRkDecoder* decoder() const { return selector_.decoder(); }
  const RkDecCodecParamsHolder& currentHolder() const { return current_; }

 protected:
  virtual int subGetBufferedPacketCount(IRkPacketRead* reader);
  virtual int subReadPacket(IRkPacketRead* reader, RkPacketWrapper& wrapper);
  // Returns an RkPacketAction. Both flags are also outputs: the video class sets sendAgain
  // together with ACTION_SKIP_ONLY when an interrupt cuts its replay of cached packets short, and
  // may change decoderClear either way, to false by replaying packets or to true by flushing after
  // a failed replay.
  virtual int32_t subJudgePacketAction(const RkDecodingContext& ctx, bool& decoderClear, bool& sendAgain,
                                       RkPacket* packet, IRkTrackDecoderInterruptCallback* interrupt);
  virtual int subReceiveOneFrame(IRkDecoder* decoder, RkFrameWrapper* out);
  // sendAgain tells that the decoder did not take the packet, separately from the return value,
  // which can still report a received frame. skippedFrames is added to and not overwritten, so the
  // caller's count must hold a valid number on entry.
  virtual int subDecodeOneNormalPacket(const RkDecodingContext& ctx, RkPacket* packet, RkFrameWrapper* out,
                                       int32_t& skippedFrames, bool& sendAgain, bool& decoderClear);
  virtual int subDecodeOneDummyPacket(const RkDecCodecParamsHolder& holder, RkPacket* packet, RkFrameWrapper* out);
  virtual int subMakeDummyFrame(const RkDecCodecParamsHolder& holder, int64_t pts, int64_t dts, int64_t duration,
                                RkFrameWrapper* out);
  virtual void subStart(const RkTrackDecoderConfig& config);
  virtual void subFlush();
  virtual void subStop();
  virtual void subSetPlaybackRate(const RkDecodingContext& ctx, float rate, int rateId, bool setOperateRate);
  virtual int subRenderFrame(const RkDecodingContext& ctx, bool decoderClear, void* surface, RkFrame* frame,
                             bool render);
  // pendingScheme is an output: the hook writes a restart scheme there when the running decoder
  // can't take the new surface, and otherwise leaves it as it was.
  virtual void subSetMediaCodecSurface(const RkDecodingContext& ctx, void* surface, int surfaceType,
                                       const RkTrackDecoderConfig& config, int32_t& pendingScheme);
  virtual void subSkipCurrentGOP();
  virtual std::vector<int32_t> subGetConfigDecoderTypeList(const RkTrackDecoderConfig& config);
  virtual int32_t subGetNoDecoderError();
  virtual void subDealWithGotNewCodecParameters(const RkCodecParametersWrapper& wrapper,
                                                RkDecCodecParamsHolder& holder);
  // True means that the decoder can go on with its present parameters. The video class also
  // answers true when next is null, since nothing new has arrived then.
  virtual bool subJudgeNewDecParamsSameWithCurParams(const RkCodecParameters* current, const RkCodecParameters* next);
  virtual bool subJudgeNewDecOtherInfosSameWithCurOtherInfos(const RkDrmManager* currentDrm,
                                                             const ExtraInfos& currentInfos, const RkDrmManager* newDrm,
                                                             const ExtraInfos& newInfos);
  virtual void subOnDecoderCleared();
  // The video class treats the bounds as a half-open range, with the lower bound inside and the
  // upper one outside. An override that drops a frame must also hand back a decoder buffer tied to
  // it.
  virtual bool subShouldSkipFrame(IRkDecoder* decoder, RkFrame* frame, int64_t lowerBoundUs, int64_t upperBoundUs);
  virtual void subProcessDecodedFrame(RkFrameWrapper* out);
  virtual void subDealWithDecoderRestartScheme(int32_t scheme);
  // Both holders can be changed: the video class takes the parameters over into current and then
  // frees them in next, so that they are applied only once.
  virtual void subApplyDecParams(RkDecCodecParamsHolder& current, RkDecCodecParamsHolder& next);
  virtual RkLowLevelDecoderConfigs subGetLowLevelDecoderConfigs(int32_t type, const RkDecCodecParamsHolder& holder,
                                                                const RkTrackDecoderConfig& config);
  // The answer may differ from pendingScheme: the video class forces a restart when the decoder
  // still draws to another surface than the configured one.
  virtual int32_t subGetDecoderRestartScheme(const RkDecodingContext& ctx, const RkTrackDecoderConfig& config,
                                             int32_t pendingScheme);
  virtual void subDealWithDecOpenSuccess(IRkTrackDecoderEventCallback* events, const RkTrackDecoderConfig& config,
                                         const RkLowLevelDecoderConfigs& configs);
  // The video class answers 0 for a decoder that takes no operating rate.
  virtual float subGetOperateRate(const RkDecodingContext& ctx);
  // No class overrides it; kept for a decoder that reacts to changed HDR types.
  virtual void subJudgeActionOnParamsChanged(int32_t newHdrType, int32_t decoderType, uint32_t& decodeAction,
                                             uint32_t& actAfterPump);

  // Decoder and type are read from the selector at the moment of the call, while the holder is a
  // reference to current_. Take a new context after the selector has opened or closed a decoder,
  // or the old pointer may be stale.
  RkDecodingContext context() const { return {selector_.decoder(), selector_.currentType(), current_}; }
  const std::string& name() const { return name_; }
  // The pointer belongs to name_ and is valid only as long as this object lives.
  const char* tag() const { return name_.c_str(); }
  IRkPacketRead* reader() const { return reader_; }
  IRkTrackDecoderEventCallback* events() const { return events_; }
  const RkTrackDecoderConfig& config() const { return config_; }
  const rk_utils::RkCoreContext& coreContext() const { return coreContext_; }
  // Lets a derived class ask for a decoder restart outside the hooks that hand it a scheme to fill
  // in.
  void setPendingRestartScheme(int32_t scheme) { pendingRestartScheme_ = scheme; }

 private:
  // Hooks of the selector, forwarded to the sub* hooks.
  int32_t selectorMediaType() const override { return mediaType_; }
  std::vector<int32_t> configDecoderTypeList(const RkTrackDecoderConfig& config) override {
    return subGetConfigDecoderTypeList(config);
  }
  int32_t noDecoderError() override { return subGetNoDecoderError(); }
  RkLowLevelDecoderConfigs lowLevelDecoderConfigs(int32_t type, const RkDecCodecParamsHolder& holder,
                                                  const RkTrackDecoderConfig& config) override {
    return subGetLowLevelDecoderConfigs(type, holder, config);
  }
  void dealWithDecOpenSuccess(IRkTrackDecoderEventCallback* events, const RkTrackDecoderConfig& config,
                              const RkLowLevelDecoderConfigs& configs) override {
    subDealWithDecOpenSuccess(events, config, configs);
  }
  float operateRate() override { return subGetOperateRate(context()); }

  RkDecoderSelector::InitParams initParams() const;
  int processBeforeReadPacket();
  int readNextPacket();
  void judgeActionBeforeDecode(uint32_t& decodeAction, uint32_t& actAfterPump);
  void judgeActionBeforeDecodeForDataPacket(uint32_t& decodeAction, uint32_t& actAfterPump);
  void judgeActionFromContentAndCodecParams(bool same, bool otherSame, bool continuous, bool resetOnParamsChange,
                                            uint32_t& decodeAction, uint32_t& actAfterPump);
  int processBeforeDecode(uint32_t decodeAction, RkPacketWrapper& wrapper);
  int decodeOnePacket(RkPacketWrapper* wrapper, RkFrameWrapper* out);
  int processAfterDecode(int result, RkFrameWrapper* out);
  int processAfterPumpFrames(RkFrameWrapper* out);
  int tryToSwitchDecoder(int error);
  void flushDecoderAndClear();
  void applyNewHolder();
  void applyDrmManager();
  void clearEventQueues();
  void releaseAll();

  std::string name_;
  rk_utils::RkCoreContext coreContext_;
  int32_t mediaType_;
  // The reader and the two callbacks are plain pointers that start as null; the accessors return
  // them as they are, so a hook has to allow for null, as the video class does for its reader.
  IRkPacketRead* reader_ = nullptr;
  IRkTrackDecoderEventCallback* events_ = nullptr;
  IRkTrackDecoderInterruptCallback* interrupt_ = nullptr;
  RkTrackDecoderConfig config_;
  RkDecoderSelector selector_;
  // The parameters in use, which context() exposes to the hooks by reference. New ones are
  // gathered apart from them in new_, so that the two sets can be compared before the switch.
  RkDecCodecParamsHolder current_;
  RkDecCodecParamsHolder new_;
  uint32_t actAfterPump_ = 0;
  RkAVDataEndingEvent pendingEnding_;
  RkAVDataStartingEvent pendingStarting_;
  std::unique_ptr<RkStartingEventQueue> startingQueue_;
  std::unique_ptr<RkEndingEventQueue> endingQueue_;
  int32_t referenceLevel_ = -17;
  RkPacketWrapper currentPacket_;
  bool inited_ = false;
  bool stoppedAtEnd_ = false;
  bool pumping_ = false;
  bool sendPacketAgain_ = false;
  bool lastPacketWasDummy_ = false;
  int32_t errorCount_ = 0;
  bool receiveFirst_ = false;
  bool decoderStarved_ = false;
  int32_t frameCount_ = 0;
  int64_t totalDecodeCostUs_ = 0;
  bool decoderClear_ = false;
  int32_t pendingRestartScheme_ = 0;
  int32_t skippedFrames_ = 0;
  int32_t tryAgainCount_ = 0;
};
