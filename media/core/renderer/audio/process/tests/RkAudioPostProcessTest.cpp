/*
 * Checks how the post-processing chain runs its stages and hands the results to the next writer.
 * Parameters reach the stages through applyParams, a frame enters through writeFrame, and a
 * recording writer at the end keeps a copy of what arrives and plays back scripted answers. One
 * input may give several deliveries, one, or none, and the tests follow the audio, the events and
 * the return code in each case. A counting chain wraps the real stages to show how often each one
 * ran, which tells a resend from a second processing.
 */
#include "media/core/renderer/audio/process/RkAudioPostProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "media/core/renderer/audio/process/RkAudioFixedVolume.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/testing/RkAudioTestSupport.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

// What the next writer saw of each delivery.
struct Delivery {
  // False for a delivery that carries only events.
  bool hasFrame;
  // A copy, because the frame's data may change or be freed once the write returns.
  std::vector<int16_t> samples;
  uint32_t startFlags;
  uint32_t endFlags;
};

class RecordingWriter : public IRkFrameWrite {
 public:
  int32_t writeFrame(RkFrameWrapper* w) override {
    Delivery d{w->frame != nullptr, {}, w->startingEvent.typeFlags, w->endingEvent.typeFlags};
    // linesize is in bytes, so half of it is the number of 16-bit samples over all channels. A
    // missing or empty plane leaves the list empty.
    if (w->frame && w->frame->data[0] && w->frame->linesize[0] >= 2) {
      const int n = w->frame->linesize[0] / 2;
      d.samples.resize(n);
      memcpy(d.samples.data(), w->frame->data[0], static_cast<size_t>(n) * 2);
    }
    deliveries.push_back(d);
    // Kept for comparing the pointer only; the frame may be gone by the time a test looks at it.
    lastFrame = w->frame;
    // Each call uses up one scripted answer; once they run out, every write succeeds.
    if (answers.empty()) return RK_OK;
    const int32_t r = answers.front();
    answers.pop_front();
    return r;
  }
  void unblockCurrentWrite() override { ++unblocks; }
  std::vector<Delivery> deliveries;
  std::deque<int32_t> answers;
  RkFrame* lastFrame = nullptr;
  int unblocks = 0;
};

// Counts the passes of each stage type, around the real stages.
class CountingStage : public RkAudioPostProcBase {
 public:
  CountingStage(std::unique_ptr<RkAudioPostProcBase> inner, int& count) : inner_(std::move(inner)), count_(count) {}
  int32_t process(RkFrameWrapper* w) override {
    // Counted before the inner stage runs, so passes that fail or give no output count too.
    ++count_;
    return inner_->process(w);
  }
  void setParams(RkAudioPostProcessParams p) override { inner_->setParams(p); }
  void flush() override { inner_->flush(); }

 private:
  std::unique_ptr<RkAudioPostProcBase> inner_;
  int& count_;
};

class CountingChain : public RkAudioPostProcess {
 public:
  CountingChain() : RkAudioPostProcess(3, 0, 1) {}
  std::map<int32_t, int> passes;

 protected:
  std::unique_ptr<RkAudioPostProcBase> createStage(int32_t type) override {
    std::unique_ptr<RkAudioPostProcBase> real = RkAudioPostProcess::createStage(type);
    // A type without a stage must stay null, since nodeHasStage and the chain see the difference.
    if (!real) return real;
    // The stage keeps a reference into the map. That holds while other types are added, because
    // std::map does not move its entries.
    return std::make_unique<CountingStage>(std::move(real), passes[type]);
  }
};

RkAudioPostProcessParams param(int32_t target, int32_t type) {
  RkAudioPostProcessParams p;
  p.postProcType = target;
  p.paramType = type;
  return p;
}

// An interleaved s16 frame of the given samples (all channels in one run).
RkFrame* s16Frame(const std::vector<int16_t>& samples, int channels, int64_t pts = 0) {
  std::string bytes(samples.size() * 2, '\0');
  memcpy(bytes.data(), samples.data(), bytes.size());
  // The vector counts samples over all channels, so {100, -100} with two channels is a frame of
  // one sample per channel.
  return rk_test::makeAudioFrame(bytes, 0, static_cast<int>(samples.size()) / channels, channels, RK_SAMPLE_FMT_S16,
                                 44100, channels == 2 ? RK_CH_LAYOUT_STEREO : RK_CH_LAYOUT_MONO, pts);
}

TEST(AudioPostProcess, AllGivesNineNodesOfWhichFourWork) {
  RkAudioPostProcess chain(1, 0, 1);
  chain.addPostProcessor(RK_AUDIO_POSTPROC_ALL, true);
  EXPECT_EQ(chain.nodeTypes(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(chain.nodeHasStage(),
            (std::vector<bool>{true, true, false, true, false, false, true, false, false}));
  chain.addPostProcessor(RK_AUDIO_POSTPROC_ALL, true);  // starts over, no duplicates
  EXPECT_EQ(chain.nodeTypes().size(), 9u);
  // The speed type has the value 1, so only that entry leaves the list and the others keep their
  // order.
  chain.removePostProcessor(RK_AUDIO_POSTPROC_SPEED);
  EXPECT_EQ(chain.nodeTypes(), (std::vector<int32_t>{0, 2, 3, 4, 5, 6, 7, 8}));
  chain.addPostProcessor(RK_AUDIO_POSTPROC_SPEED, false);  // no such node: a converter is appended
  EXPECT_EQ(chain.nodeTypes().back(), RK_AUDIO_POSTPROC_FORMAT_CONVERTER);
  chain.removePostProcessor(RK_AUDIO_POSTPROC_ALL);
  EXPECT_TRUE(chain.nodeTypes().empty());
}

TEST(AudioPostProcess, GainTable) {
  struct Case {
    float gain, volume;
    bool mute;
    std::vector<int16_t> in, out;
  };
  // Results are rounded with halves away from zero, then clamped: 3 * 0.5 = 1.5 gives 2, -1.5
  // gives -2, and 20000 * 2 = 40000 gives 32767.
  const Case cases[] = {
      {2.0f, 1.0f, false, {20000, -20000, 1000, -3}, {32767, -32768, 2000, -6}},
      {0.5f, 1.0f, false, {3, -3, 2, 32767}, {2, -2, 1, 16384}},
      {1.0f, 1.0f, false, {20000, -5}, {20000, -5}},     // exactly 1: untouched
      {-2.0f, 1.0f, false, {20000, -5}, {20000, -5}},    // negative: untouched
      {2.0f, 0.25f, false, {1000, -1000}, {500, -500}},  // the two factors multiply
      {2.0f, 1.0f, true, {1000, -1000}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain * c.volume);
    // Gain, volume and mute stay set in a stage, so each case needs its own chain.
    RkAudioPostProcess chain(1, 0, -1);
    RecordingWriter next;
    chain.setFrameWrite(&next);
    chain.addPostProcessor(RK_AUDIO_POSTPROC_FIXED_VOLUME, true);
    RkAudioPostProcessParams p = param(RK_AUDIO_POSTPROC_FIXED_VOLUME, RK_AUDIO_POSTPROC_PARAM_GAIN);
    p.floatValue = c.gain;
    chain.applyParams(p);
    p.paramType = RK_AUDIO_POSTPROC_PARAM_VOLUME;
    p.floatValue = c.volume;
    chain.applyParams(p);
    p.paramType = RK_AUDIO_POSTPROC_PARAM_MUTE;
    p.boolValue = c.mute;
    chain.applyParams(p);
    RkFrameWrapper w;
    w.frame = s16Frame(c.in, 2);
    EXPECT_EQ(chain.writeFrame(&w), RK_OK);
    ASSERT_EQ(next.deliveries.size(), 1u);
    EXPECT_EQ(next.deliveries[0].samples, c.out);
  }
  RkAudioFixedVolume gain;
  RkFrameWrapper empty;
  EXPECT_EQ(gain.process(&empty), RK_ERROR_GENERAL_FAILED);
}

TEST(AudioPostProcess, RawAudioPassesUnchanged) {
  RkAudioPostProcess chain(1, 0, 1);
  RecordingWriter next;
  chain.setFrameWrite(&next);
  chain.addPostProcessor(RK_AUDIO_POSTPROC_ALL, true);
  RkAudioPostProcessParams p = param(RK_AUDIO_POSTPROC_FIXED_VOLUME, RK_AUDIO_POSTPROC_PARAM_GAIN);
  // With a gain of 2 in place, the volume stage would have work to do if the raw frame reached it.
  p.floatValue = 2.0f;
  chain.applyParams(p);
  RkFrameWrapper w;
  w.frame = rkFrameAlloc();
  rkFrameReset(w.frame);
  w.frame->format = RK_SAMPLE_FMT_AUDIO_RAW;
  RkFrame* raw = w.frame;
  // An unusual code shows that the chain returns the writer's own result instead of a plain RK_OK.
  next.answers = {RK_ERROR_GENERAL_USER_INTERRUPT};
  EXPECT_EQ(chain.writeFrame(&w), RK_ERROR_GENERAL_USER_INTERRUPT);  // the next writer's answer
  EXPECT_EQ(next.lastFrame, raw);
  EXPECT_EQ(w.frame, raw);
}

TEST(AudioPostProcess, RefusedOutputIsResentWithoutProcessingTheInput) {
  CountingChain chain;
  RecordingWriter next;
  chain.setFrameWrite(&next);
  chain.addPostProcessor(RK_AUDIO_POSTPROC_FIXED_VOLUME, true);
  RkAudioPostProcessParams p = param(RK_AUDIO_POSTPROC_FIXED_VOLUME, RK_AUDIO_POSTPROC_PARAM_GAIN);
  p.floatValue = 2.0f;
  chain.applyParams(p);
  // Only the first write is refused. The samples are doubled to 200 once, held by the chain, and
  // sent again on the second call; another pass would make them 400.
  next.answers = {RK_ERROR_GENERAL_TRY_AGAIN};
  RkFrameWrapper w;
  w.frame = s16Frame({100, -100}, 2);
  EXPECT_EQ(chain.writeFrame(&w), RK_ERROR_GENERAL_TRY_AGAIN);
  // The decoder writes the same wrapper again (its frame already processed).
  EXPECT_EQ(chain.writeFrame(&w), RK_OK);
  ASSERT_EQ(next.deliveries.size(), 2u);
  EXPECT_EQ(next.deliveries[1].samples, (std::vector<int16_t>{200, -200}));  // not 400
  EXPECT_EQ(chain.passes[RK_AUDIO_POSTPROC_FIXED_VOLUME], 1);
  // Then processing goes on as normal.
  RkFrameWrapper w2;
  w2.frame = s16Frame({7, 8}, 2);
  EXPECT_EQ(chain.writeFrame(&w2), RK_OK);
  EXPECT_EQ(next.deliveries.back().samples, (std::vector<int16_t>{14, 16}));
}

// Chain set up as the player does: frame size and mode, all stages, target.
void setUpAsPlayer(RkAudioPostProcess& chain, int32_t frameSizeBytes) {
  // The speed settings go in before the stages are added, so the chain has to remember them for
  // the stage it creates later. The converter target follows once its node exists.
  RkAudioPostProcessParams p = param(RK_AUDIO_POSTPROC_SPEED, RK_AUDIO_POSTPROC_PARAM_SPEED_FRAME_SIZE);
  p.intValues[0] = frameSizeBytes;
  chain.applyParams(p);
  p = param(RK_AUDIO_POSTPROC_SPEED, RK_AUDIO_POSTPROC_PARAM_SPEED_USE_SONIC);
  p.boolValue = true;
  chain.applyParams(p);
  chain.addPostProcessor(RK_AUDIO_POSTPROC_ALL, true);
  p = param(RK_AUDIO_POSTPROC_FORMAT_CONVERTER, RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET);
  p.intValues[0] = 44100;
  p.intValues[1] = 2;
  // -1 leaves the sample format as the input has it.
  p.setInt64(2, -1);
  p.setInt64(4, RK_CH_LAYOUT_STEREO);
  chain.applyParams(p);
}

TEST(AudioPostProcess, BufferedSpeedOutputGivesSeveralDeliveriesWithTheEventsAtTheEnds) {
  CountingChain chain;
  RecordingWriter next;
  chain.setFrameWrite(&next);
  // 4 samples * 2 channels * 2 bytes = 16 bytes. The 12 stereo samples made below are 48 bytes,
  // hence three frames.
  setUpAsPlayer(chain, 16);  // frames of 4 stereo samples
  // A mono input of 12 samples becomes 12 stereo samples: three output frames.
  std::vector<int16_t> mono;
  for (int i = 1; i <= 12; ++i) mono.push_back(static_cast<int16_t>(i * 100));
  RkFrameWrapper w;
  w.frame = s16Frame(mono, 1);
  w.startingEvent.typeFlags = RkAVDataStartingEvent::DEF_SWITCH_POINT;
  w.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
  EXPECT_EQ(chain.writeFrame(&w), RK_OK);
  ASSERT_EQ(next.deliveries.size(), 3u);
  // The input is converted once. The speed stage is then called again until its buffer has no
  // whole frame left, and each of its outputs goes through the volume stage.
  EXPECT_EQ(chain.passes[RK_AUDIO_POSTPROC_FORMAT_CONVERTER], 1);
  EXPECT_EQ(chain.passes[RK_AUDIO_POSTPROC_SPEED], 3);
  EXPECT_EQ(chain.passes[RK_AUDIO_POSTPROC_FIXED_VOLUME], 3);
  // The starting event belongs to the first output and the ending event to the last; a repeat on
  // the middle one would signal a switch or an end twice.
  EXPECT_EQ(next.deliveries[0].startFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(next.deliveries[0].endFlags, 0u);
  EXPECT_EQ(next.deliveries[1].startFlags | next.deliveries[1].endFlags, 0u);
  EXPECT_EQ(next.deliveries[2].startFlags, 0u);
  EXPECT_EQ(next.deliveries[2].endFlags, RkAVDataEndingEvent::EOS);
  EXPECT_EQ(next.deliveries[2].samples.size(), 8u);
  // The converter made stereo; the speed stage cut it in order.
  std::vector<int16_t> all;
  for (const Delivery& d : next.deliveries) all.insert(all.end(), d.samples.begin(), d.samples.end());
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(all[0], all[1]);
  // Index 22 is the left sample of the last pair, made from 1200, while index 0 comes from 100; a
  // wrong order of frames would break the rise.
  EXPECT_LT(all[0], all[22]);
  // The caller's wrapper keeps its events.
  EXPECT_EQ(w.startingEvent.typeFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(w.endingEvent.typeFlags, RkAVDataEndingEvent::EOS);
}

TEST(AudioPostProcess, EventsAreDeliveredWhenTheSpeedStageKeepsTheAudio) {
  RkAudioPostProcess chain(1, 0, 1);
  RecordingWriter next;
  chain.setFrameWrite(&next);
  setUpAsPlayer(chain, 4096);
  RkFrameWrapper w;
  // 100 values are 50 stereo samples, or 200 bytes, against the 4096 bytes of a whole frame.
  w.frame = s16Frame(std::vector<int16_t>(100, 5), 2);  // far less than a frame
  w.startingEvent.typeFlags = RkAVDataStartingEvent::LOOPBACK_START;
  EXPECT_EQ(chain.writeFrame(&w), RK_OK);  // the next writer's answer to the event
  ASSERT_EQ(next.deliveries.size(), 1u);
  EXPECT_FALSE(next.deliveries[0].hasFrame);  // the audio waits for a whole frame
  EXPECT_EQ(next.deliveries[0].startFlags, RkAVDataStartingEvent::LOOPBACK_START);
  // Without an event the same case is a dropped frame and nothing is delivered.
  RkFrameWrapper quiet;
  quiet.frame = s16Frame(std::vector<int16_t>(100, 5), 2);
  // The stage now holds 400 bytes, still too few, so the delivery count stays at one.
  EXPECT_EQ(chain.writeFrame(&quiet), RK_ERROR_GENERAL_SKIP_FRAME);
  EXPECT_EQ(next.deliveries.size(), 1u);
  // An ending event is not lost either.
  RkFrameWrapper last;
  last.frame = s16Frame(std::vector<int16_t>(100, 5), 2);
  last.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
  // The return code is left unchecked; what matters is that the event arrives although the 600
  // buffered bytes do not fill a frame.
  chain.writeFrame(&last);
  ASSERT_EQ(next.deliveries.size(), 2u);
  EXPECT_EQ(next.deliveries[1].endFlags, RkAVDataEndingEvent::EOS);
}

TEST(AudioPostProcess, UnblockAndFlushReachTheirTargets) {
  RkAudioPostProcess chain(1, 0, 1);
  chain.unblockCurrentWrite();  // no next writer: nothing to do
  RecordingWriter next;
  chain.setFrameWrite(&next);
  chain.unblockCurrentWrite();
  EXPECT_EQ(next.unblocks, 1);
  // A flush forgets a refused output: the next input is processed.
  chain.addPostProcessor(RK_AUDIO_POSTPROC_FIXED_VOLUME, true);
  // {1, 2} is refused and held for a resend. Without the flush the next call would send it again
  // in place of {3, 4}. No gain is set, so the values arrive as they went in.
  next.answers = {RK_ERROR_GENERAL_TRY_AGAIN};
  RkFrameWrapper w;
  w.frame = s16Frame({1, 2}, 2);
  EXPECT_EQ(chain.writeFrame(&w), RK_ERROR_GENERAL_TRY_AGAIN);
  chain.flush();
  RkFrameWrapper w2;
  w2.frame = s16Frame({3, 4}, 2);
  EXPECT_EQ(chain.writeFrame(&w2), RK_OK);
  EXPECT_EQ(next.deliveries.back().samples, (std::vector<int16_t>{3, 4}));
}

}  // namespace
