// Decoder choice and switching with scripted low-level decoders: which
// types are listed, which are tried in which order, what is reported for
// each attempt, what is left of the list and which code comes back.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/decoder/RkDecoderSelector.h"
#include "media/core/decoder/RkLowLevelDecoderFactory.h"
#include "media/core/drm/RkDrmManager.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// What the scripted decoders were asked, shared by all of them.
struct DecoderScript {
  std::map<int, int> openResults;  // type -> result of open (0 when absent)
  // Every type the factory was asked for, including those it refused to make.
  std::vector<int> created;
  std::vector<std::pair<int, RkDecoderParameterValue>> parameters;
  std::vector<RkLowLevelDecoderConfigs> configured;
  // Counts calls of close, whether or not the decoder was open.
  int closed = 0;
};

// Succeeds at everything the selector needs, apart from open, whose result the script sets per
// type. It keeps a reference to the script, so the script must outlive the selector that holds the
// decoder; the tests declare the script first for that reason.
class ScriptedDecoder : public IRkDecoder {
 public:
  ScriptedDecoder(DecoderScript& script, int type) : script_(script), type_(type) {}
  void setDecoderCallback(IRkDecoderCallback*) override {}
  int setParameter(int key, RkDecoderParameterValue value) override {
    script_.parameters.emplace_back(key, value);
    return 0;
  }
  int getParameter(int, RkDecoderParameterValue*) override { return 0; }
  int configure(RkLowLevelDecoderConfigs config) override {
    script_.configured.push_back(config);
    return 0;
  }
  int open() override {
    // A type missing from the script opens successfully, so a test lists just the types that are
    // to fail.
    auto it = script_.openResults.find(type_);
    const int result = it == script_.openResults.end() ? 0 : it->second;
    opened_ = result == 0;
    return result;
  }
  int close() override {
    ++script_.closed;
    opened_ = false;
    return 0;
  }
  bool isOpened() override { return opened_; }
  int flush() override { return 0; }
  int sendOnePacket(RkPacket*) override { return 0; }
  int receiveOneFrame(RkFrame**) override { return RK_ERROR_GENERAL_TRY_AGAIN; }
  int setMediaCodecSurface(void*, int) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int renderFrame(RkFrame*, bool) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int optionalOperation(int) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

 private:
  DecoderScript& script_;
  int type_;
  bool opened_ = false;
};

// Makes scripted decoders of the types the real factory knows.
class ScriptedFactory {
 public:
  // Replaces the maker for the whole process until the destructor removes it again. The lambda
  // refers to the script, so the factory object must be destroyed before the script, which the
  // order of declaration in the tests ensures.
  explicit ScriptedFactory(DecoderScript& script) {
    rkSetLowLevelDecoderMakerForTesting([&script](int type) -> IRkDecoder* {
      // Recorded before the type is checked, so a refused type still shows up as tried: 102 in the
      // HDR Vivid case does.
      script.created.push_back(type);
      if (type != 1 && type != 101 && type != 105 && type != 106) return nullptr;
      return new ScriptedDecoder(script, type);
    });
  }
  ~ScriptedFactory() { rkSetLowLevelDecoderMakerForTesting(nullptr); }
};

// Supplies what differs between audio and video: the configured type list and the error for
// finding no decoder. One class serves both, switched by the media type. The selector refers to
// it, so it is declared before the selector.
class Hooks : public RkDecoderSelector::Hooks {
 public:
  explicit Hooks(int mediaType) : mediaType_(mediaType) {}
  int32_t selectorMediaType() const override { return mediaType_; }
  std::vector<int32_t> configDecoderTypeList(const RkTrackDecoderConfig& config) override {
    return mediaType_ == RK_MEDIA_TYPE_VIDEO ? config.videoDecoderTypes : config.audioDecoderTypes;
  }
  // The selector returns this when no type is left to try from the start or when the factory makes
  // none, and not when a decoder was made but failed to open; then the decoder's own code comes
  // back.
  int32_t noDecoderError() override {
    return mediaType_ == RK_MEDIA_TYPE_VIDEO ? RK_ERROR_PLAYER_CREATE_VIDEO_DECODER_FAILED
                                             : RK_ERROR_PLAYER_CREATE_AUDIO_DECODER_FAILED;
  }
  // Ignores the type, so every decoder of a test is configured alike.
  RkLowLevelDecoderConfigs lowLevelDecoderConfigs(int32_t, const RkDecCodecParamsHolder& holder,
                                                  const RkTrackDecoderConfig& config) override {
    RkLowLevelDecoderConfigs configs;
    configs.codecParameters = holder.codecParameters;
    configs.surface = config.surface;
    return configs;
  }
  float operateRate() override { return rate; }
  float rate = 0.0f;

 private:
  int mediaType_;
};

// Writes the events as text, so that one comparison covers their order and both types. A -1 as the
// old type means that no decoder had been tried before.
class Events : public IRkTrackDecoderEventCallback {
 public:
  void onDecoderTypeWillChange(int oldType, int newType) override {
    log.push_back("will(" + std::to_string(oldType) + "," + std::to_string(newType) + ")");
  }
  void onDecoderTypeChanged(int oldType, int newType) override {
    log.push_back("changed(" + std::to_string(oldType) + "," + std::to_string(newType) + ")");
  }
  void onPassThroughStateChanged(int) override {}
  std::vector<std::string> log;
};

// Builds the input of one selector call. An empty configured list makes the selector use its
// recommended types; a list that is given goes to the audio or video configuration according to
// the media type.
RkDecoderSelector::InitParams params(int mediaType, int codecId, std::vector<int32_t> configured = {},
                                     int hdrType = -1) {
  RkDecoderSelector::InitParams init;
  RkCodecParameters* codec = rkCodecParametersAlloc();
  codec->mediaType = mediaType;
  codec->codecId = codecId;
  codec->width = 1280;
  codec->height = 720;
  codec->sampleRate = 48000;
  codec->channels = 2;
  init.holder.setCodecParameters(codec);
  // Freed right after being handed over, so the holder must have its own copy by now; the tests go
  // on reading the parameters through it.
  rkCodecParametersFree(&codec);
  init.holder.hdrType = hdrType;
  if (mediaType == RK_MEDIA_TYPE_VIDEO)
    init.config.videoDecoderTypes = std::move(configured);
  else
    init.config.audioDecoderTypes = std::move(configured);
  return init;
}

// One row of the walk test: the input, the scripted open results and the state expected
// afterwards. The types tried and the types left are separate, since an attempt takes its type off
// the list even when it fails.
struct WalkCase {
  const char* name;
  int mediaType;
  int codecId;
  std::vector<int32_t> configured;
  int hdrType;
  std::map<int, int> openResults;
  int expectedResult;
  std::vector<int> expectedTried;  // types handed to the factory, in order
  std::vector<std::string> expectedEvents;
  RkDecoderTypeList expectedLeft;
  // The last type tried, also when it failed to open, and -1 when nothing was tried.
  int expectedCurrent;
};

TEST(RkDecoderSelector, WalksTheListAsConfiguredAndRecommended) {
  const int kFail = RK_ERROR_GENERAL_FAILED;
  // A "will" event precedes each attempt, while "changed" follows only a successful open. A failed
  // type still becomes the current one: when 105 and 106 fail, the next events start from them,
  // "will(105,106)" and "will(106,101)", and the end is "changed(106,101)". With HDR type 4 the
  // unsupported 102 gets onto the list; the factory makes no such decoder, so the walk goes on to
  // 101. Without it the list is empty and the no-decoder error comes back with no event.
  const WalkCase cases[] = {
      {"recommended video list, DXVA2 opens", 0, RK_CODEC_ID_H264, {}, -1, {}, 0, {105},
       {"will(-1,105)", "changed(-1,105)"}, {106, 101}, 105},
      {"hardware fails, FFmpeg opens", 0, RK_CODEC_ID_H264, {}, -1, {{105, kFail}, {106, kFail}}, 0,
       {105, 106, 101}, {"will(-1,105)", "will(105,106)", "will(106,101)", "changed(106,101)"}, {}, 101},
      {"every type fails: the last code", 0, RK_CODEC_ID_HEVC, {}, -1,
       {{105, kFail}, {106, kFail}, {101, RK_ERROR_DECODE_OPEN_CODEC_FAILED}}, RK_ERROR_DECODE_OPEN_CODEC_FAILED,
       {105, 106, 101}, {"will(-1,105)", "will(105,106)", "will(106,101)"}, {}, 101},
      {"AV1 is FFmpeg only", 0, RK_CODEC_ID_AV1, {}, -1, {}, 0, {101}, {"will(-1,101)", "changed(-1,101)"}, {}, 101},
      {"AVS3 is FFmpeg only, whatever is configured", 0, RK_CODEC_ID_AVS3, {105, 101}, -1, {}, 0, {101},
       {"will(-1,101)", "changed(-1,101)"}, {}, 101},
      {"configured order", 0, RK_CODEC_ID_H264, {106, 105}, -1, {{106, kFail}}, 0, {106, 105},
       {"will(-1,106)", "will(106,105)", "changed(106,105)"}, {}, 105},
      {"standalone and toolbox are never supported", 0, RK_CODEC_ID_H264, {104, 103},
       -1, {}, RK_ERROR_PLAYER_CREATE_VIDEO_DECODER_FAILED, {}, {}, {}, -1},
      {"HDR Vivid admits any configured type", 0, RK_CODEC_ID_HEVC, {102, 101}, 4, {},
       RK_OK, {102, 101}, {"will(-1,102)", "will(102,101)", "changed(102,101)"}, {}, 101},
      {"without HDR Vivid the same type is refused", 0, RK_CODEC_ID_HEVC, {102}, -1, {},
       RK_ERROR_PLAYER_CREATE_VIDEO_DECODER_FAILED, {}, {}, {}, -1},
      {"audio list", 1, RK_CODEC_ID_AAC, {}, -1, {}, 0, {1}, {"will(-1,1)", "changed(-1,1)"}, {}, 1},
      {"audio without a usable type", 1, RK_CODEC_ID_AAC, {4, 5}, -1, {},
       RK_ERROR_PLAYER_CREATE_AUDIO_DECODER_FAILED, {}, {}, {}, -1},
      {"audio open failure", 1, RK_CODEC_ID_AAC, {}, -1, {{1, RK_ERROR_DECODE_OPEN_CODEC_FAILED}},
       RK_ERROR_DECODE_OPEN_CODEC_FAILED, {1}, {"will(-1,1)"}, {}, 1},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderScript script;
    script.openResults = c.openResults;
    ScriptedFactory factory(script);
    Hooks hooks(c.mediaType);
    Events events;
    RkDecoderSelector selector("selector", hooks);
    RkDecoderSelector::InitParams init = params(c.mediaType, c.codecId, c.configured, c.hdrType);
    init.events = &events;
    // Fills the list that initDecoderFromStrategy then works through from the front; the strategy
    // must be rebuilt first.
    selector.rebuildStrategy(init.holder, init.config);
    EXPECT_EQ(selector.initDecoderFromStrategy(init), c.expectedResult);
    EXPECT_EQ(script.created, c.expectedTried);
    EXPECT_EQ(events.log, c.expectedEvents);
    EXPECT_EQ(selector.strategyList(), c.expectedLeft);
    EXPECT_EQ(selector.currentType(), c.expectedCurrent);
    // A failed walk leaves no decoder behind, even though currentType still names the last type
    // tried.
    EXPECT_EQ(selector.decoder() != nullptr, c.expectedResult == RK_OK);
    if (selector.decoder()) {
      EXPECT_TRUE(selector.decoder()->isOpened());
    }
  }
}

TEST(RkDecoderSelector, ConfiguredTypesAreLoggedWithTheirSupport) {
  RkCoreLogCapture capture;
  Hooks hooks(RK_MEDIA_TYPE_VIDEO);
  RkDecoderSelector selector("selector", hooks);
  RkDecoderSelector::InitParams init = params(0, RK_CODEC_ID_H264, {106, 104});
  // The unsupported 104 is dropped from the result but still logged, at its place in the
  // configured list.
  EXPECT_EQ(selector.getDecoderStrategy(init.holder, init.config), RkDecoderTypeList({106}));
  EXPECT_TRUE(capture.contains("Config decoder type[0]:RK_VIDEO_DECODER_D3D11, support:true."));
  EXPECT_TRUE(capture.contains("Config decoder type[1]:RK_VIDEO_DECODER_STANDALONE, support:false."));
  // No codec parameters: no list at all.
  RkDecCodecParamsHolder empty;
  // The configuration still names 106, so the empty result comes from the missing parameters
  // alone.
  EXPECT_TRUE(selector.getDecoderStrategy(empty, init.config).empty());
}

TEST(RkDecoderSelector, OpenHandsOverConfigurationAndParameters) {
  DecoderScript script;
  ScriptedFactory factory(script);
  Hooks hooks(RK_MEDIA_TYPE_VIDEO);
  hooks.rate = 2.0f;
  RkDecoderSelector selector("selector", hooks);
  RkDecoderSelector::InitParams init = params(0, RK_CODEC_ID_H264);
  int surface = 0;
  // The address serves as a recognisable value to compare later; the scripted decoder never reads
  // through it.
  init.config.surface = &surface;
  init.referenceLevel = -23;
  // Opens type 101 directly, without a strategy list, and with no event callback set.
  ASSERT_EQ(selector.createAndOpenDecoder(101, init), RK_OK);
  ASSERT_EQ(script.configured.size(), 1u);
  EXPECT_EQ(script.configured[0].surface, &surface);
  EXPECT_EQ(script.configured[0].codecParameters->codecId, RK_CODEC_ID_H264);
  // Without the operate-rate switch only the reference level is passed.
  ASSERT_EQ(script.parameters.size(), 1u);
  EXPECT_EQ(script.parameters[0].first, RK_DECODER_PARAM_AUDIO_REFERENCE_LEVEL);
  EXPECT_EQ(script.parameters[0].second.intValue, -23);
  // The second open adds two parameters to the one already recorded, three in all, with the
  // operate rate first of the two, at index 1. The script is not cleared in between.
  init.config.bEnableMediaCodecOperateRate = true;
  ASSERT_EQ(selector.createAndOpenDecoder(101, init), RK_OK);
  EXPECT_EQ(script.closed, 1);  // the earlier decoder
  ASSERT_EQ(script.parameters.size(), 3u);
  EXPECT_EQ(script.parameters[1].first, RK_DECODER_PARAM_OPERATE_RATE);
  EXPECT_EQ(script.parameters[1].second.floatValue, 2.0f);
  // Without codec parameters nothing is created.
  RkDecoderSelector::InitParams none;
  EXPECT_EQ(selector.createAndOpenDecoder(101, none), RK_ERROR_GENERAL_INVALID_ARG);
  // The refused call has also let go of the decoder opened before it, so a caller cannot keep
  // using the old one after this error.
  EXPECT_EQ(selector.decoder(), nullptr);
  // Still the two openings of 101: the missing parameters are noticed before the factory is asked.
  EXPECT_EQ(script.created.size(), 2u);
  // A type the factory does not make gives the no-decoder error.
  EXPECT_EQ(selector.createAndOpenDecoder(103, init), RK_ERROR_PLAYER_CREATE_VIDEO_DECODER_FAILED);
}

TEST(RkDecoderSelector, SwitchingAndRestarting) {
  DecoderScript script;
  ScriptedFactory factory(script);
  Hooks hooks(RK_MEDIA_TYPE_VIDEO);
  Events events;
  RkDecoderSelector selector("selector", hooks);
  RkDecoderSelector::InitParams init = params(0, RK_CODEC_ID_H264);
  init.events = &events;
  selector.rebuildStrategy(init.holder, init.config);
  ASSERT_EQ(selector.initDecoderFromStrategy(init), RK_OK);
  // Opening 105 has taken it off the list; the rest is what the later switches draw on.
  ASSERT_EQ(selector.strategyList(), RkDecoderTypeList({106, 101}));
  events.log.clear();

  // A fatal error moves to the next type; the caller goes on reading.
  EXPECT_EQ(selector.switchToNextDecoder(11030008, init), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(selector.currentType(), 106);
  EXPECT_EQ(events.log, std::vector<std::string>({"will(105,106)", "changed(105,106)"}));
  // Re-using the current type opens the same type again, with no event.
  events.log.clear();
  EXPECT_EQ(selector.applyRestartScheme(RK_DECODER_RESTART_RE_USE_CURRENT, init), RK_OK);
  EXPECT_EQ(selector.currentType(), 106);
  EXPECT_TRUE(events.log.empty());
  // 106 left the list at the switch, and opening it again takes nothing more.
  EXPECT_EQ(selector.strategyList(), RkDecoderTypeList({101}));
  EXPECT_EQ(selector.applyRestartScheme(RK_DECODER_RESTART_NONE, init), RK_OK);
  // Unlike switchToNextDecoder, this scheme does not advance by itself: it reports RK_OK and 101
  // stays on the list.
  EXPECT_EQ(selector.applyRestartScheme(RK_DECODER_RESTART_TRY_NEXT, init), RK_OK);
  EXPECT_EQ(selector.strategyList(), RkDecoderTypeList({101}));

  // The last type fails to open: its code comes back and nothing is left.
  script.openResults[101] = RK_ERROR_DECODE_OPEN_CODEC_FAILED;
  // The result is the code from opening 101, not the error that was passed in.
  EXPECT_EQ(selector.switchToNextDecoder(11030008, init), RK_ERROR_DECODE_OPEN_CODEC_FAILED);
  EXPECT_EQ(selector.decoder(), nullptr);
  // With nothing left the error itself comes back.
  EXPECT_EQ(selector.switchToNextDecoder(11030108, init), 11030108);
  // A fresh strategy starts from the whole list again.
  script.openResults.clear();
  // Rebuilds the list from the parameters and configuration in init and opens its first type,
  // which is why 105 is current again although it was used up earlier.
  EXPECT_EQ(selector.applyRestartScheme(RK_DECODER_RESTART_RE_GET_STRATEGY, init), RK_OK);
  EXPECT_EQ(selector.currentType(), 105);
  EXPECT_EQ(selector.strategyList(), RkDecoderTypeList({106, 101}));

  EXPECT_STREQ(rkDecoderRestartSchemeName(2), "RE_USE_CURRENT");
  EXPECT_STREQ(rkDecoderRestartSchemeName(7), "UNKNOWN");
}

TEST(RkDecoderSelector, SupportAtAnotherResolutionChangesNothing) {
  Hooks hooks(RK_MEDIA_TYPE_VIDEO);
  RkDecoderSelector selector("selector", hooks);
  RkTrackDecoderConfig config;
  RkDecCodecParamsHolder none;
  EXPECT_FALSE(selector.bDecoderSupportWithResolution(none, config, 1920, 1080));
  RkDecoderSelector::InitParams init = params(0, RK_CODEC_ID_H264);
  // Differs from the recommended 105, 106, 101, so a query that rebuilt the stored list would show
  // up below.
  selector.setStrategyList({106});
  EXPECT_TRUE(selector.bDecoderSupportWithResolution(init.holder, config, 7680, 4320));
  // The query is about 7680x4320, yet the holder must keep its own 1280, because later openings
  // use the same parameters.
  EXPECT_EQ(init.holder.codecParameters->width, 1280);
  EXPECT_EQ(selector.strategyList(), RkDecoderTypeList({106}));
  config.videoDecoderTypes = {104};
  // A small picture, so the refusal comes from type 104 and not from the size.
  EXPECT_FALSE(selector.bDecoderSupportWithResolution(init.holder, config, 640, 480));
}

TEST(RkDecCodecParamsHolder, CopiesParametersAndSharesTheDrmManager) {
  RkDecoderSelector::InitParams init = params(0, RK_CODEC_ID_H264);
  init.holder.drmManager = std::make_shared<RkDrmManager>(2);
  init.holder.extraInfos.rotation = 90;
  RkDecCodecParamsHolder copy = init.holder;
  // Different pointers: each holder has its own parameters, so changing or releasing one does not
  // touch the other. The DRM manager below is the same object in both.
  EXPECT_NE(copy.codecParameters, init.holder.codecParameters);
  EXPECT_EQ(copy.codecParameters->codecId, RK_CODEC_ID_H264);
  EXPECT_EQ(copy.drmManager, init.holder.drmManager);
  EXPECT_EQ(copy.drmType(), 2);
  EXPECT_EQ(copy.extraInfos.rotation, 90);
  // Without a manager there is no type to ask for, and the holder answers -1.
  EXPECT_EQ(RkDecCodecParamsHolder().drmType(), -1);
}

}  // namespace
