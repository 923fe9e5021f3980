// Chooses, creates, opens and switches the low-level decoder of one track.
// A track decoder owns one selector: it keeps the strategy list (the decoder
// types still to try, front first), the current decoder type and the open
// decoder. Opening walks the list and consumes the types it tries, so what
// is left is the fall-back order for when the running decoder fails for
// good. Runs on the owning decoder thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/RkDecCodecParamsHolder.h"
#include "media/core/decoder/RkDecoderStrategy.h"
#include "media/core/decoder/RkTrackDecoderConfig.h"

class IRkTrackDecoderEventCallback;

class RkDecoderSelector {
 public:
  // What the owning track decoder decides (its audio or video overrides).
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // 0 video, 1 audio.
    virtual int32_t selectorMediaType() const = 0;
    // The configured preference for this media type (empty: recommended list).
    virtual std::vector<int32_t> configDecoderTypeList(const RkTrackDecoderConfig&) { return {}; }
    // The answer when no decoder type is left before any attempt.
    virtual int32_t noDecoderError();
    virtual RkLowLevelDecoderConfigs lowLevelDecoderConfigs(int32_t /*type*/, const RkDecCodecParamsHolder&,
                                                            const RkTrackDecoderConfig&) {
      return {};
    }
    virtual void dealWithDecOpenSuccess(IRkTrackDecoderEventCallback*, const RkTrackDecoderConfig&,
                                        const RkLowLevelDecoderConfigs&) {}
    virtual float operateRate() { return 0.0f; }
  };

  // Built for each walk of the list.
  struct InitParams {
    RkDecCodecParamsHolder holder;
    RkTrackDecoderConfig config;
    int32_t referenceLevel = -17;
    IRkTrackDecoderEventCallback* events = nullptr;  // may be null: events are skipped
  };

  // `tag` is the owner's log tag; `hooks` must outlive the selector.
  RkDecoderSelector(std::string tag, Hooks& hooks);
  ~RkDecoderSelector();
  RkDecoderSelector(const RkDecoderSelector&) = delete;
  RkDecoderSelector& operator=(const RkDecoderSelector&) = delete;

  // The list for the holder: empty without codec parameters; the configured
  // types that are supported, in configured order; or the recommended list.
  RkDecoderTypeList getDecoderStrategy(const RkDecCodecParamsHolder& holder, const RkTrackDecoderConfig& config);
  void rebuildStrategy(const RkDecCodecParamsHolder& holder, const RkTrackDecoderConfig& config) {
    strategyList_ = getDecoderStrategy(holder, config);
  }

  // Opens the first type of the list that works, consuming the types tried.
  // 0; the no-decoder error for an empty list; else the last attempt's code.
  int initDecoderFromStrategy(const InitParams& params);
  // Creates, configures and opens one decoder of `type` as the current decoder.
  int createAndOpenDecoder(int32_t type, const InitParams& params);
  // Always 0.
  int closeAndReleaseDecoder();

  // Before the next read: RE_USE_CURRENT tries the current type again first,
  // RE_GET_STRATEGY rebuilds the list, then the list is walked; NONE and
  // TRY_NEXT do nothing (0).
  int applyRestartScheme(int32_t scheme, const InitParams& params);
  // The running decoder failed for good: with no type left the error comes back
  // unchanged; otherwise the rest of the list is walked, giving its failure
  // code or RK_ERROR_GENERAL_TRY_AGAIN (go on reading) on success. The owner
  // resets its error count and send-again state before, and marks the decoder
  // clear and reports TRY_NEXT after a success.
  int switchToNextDecoder(int error, const InitParams& params);

  // Whether some decoder type would take the current stream at another size.
  // Nothing of the selector changes.
  bool bDecoderSupportWithResolution(const RkDecCodecParamsHolder& current, const RkTrackDecoderConfig& config,
                                     int32_t width, int32_t height);

  IRkDecoder* decoder() const { return decoder_.get(); }
  int32_t currentType() const { return currentType_; }
  const RkDecoderTypeList& strategyList() const { return strategyList_; }
  void setStrategyList(RkDecoderTypeList list) { strategyList_ = std::move(list); }

 private:
  RkDecoderTypeList listFor(const RkCodecParameters* params, const RkDecoderStrategyCriteria& criteria,
                            const RkTrackDecoderConfig& config);

  std::string tag_;
  Hooks& hooks_;
  RkDecoderTypeList strategyList_;
  int32_t currentType_ = -1;
  std::unique_ptr<IRkDecoder> decoder_;
};
