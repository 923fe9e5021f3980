#include "media/core/renderer/audio/process/RkAudioSpeedEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/testing/RkAudioTestSupport.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSampleFrameBytes = 4;

const std::string& sine440() {
  static const std::string audio =
      rk_test::ffmpegRaw({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=4", "-ac", "2", "-f", "s16le", "-"});
  return audio;
}

struct Output {
  std::string bytes;
  std::vector<int64_t> pts;
  std::vector<int64_t> positions;
  std::vector<int> samples;
  std::vector<int> rates;
};

void setRate(RkAudioSpeedEffect& effect, float rate, int32_t id) {
  RkAudioPostProcessParams p;
  p.postProcType = RK_AUDIO_POSTPROC_SPEED;
  p.paramType = RK_AUDIO_POSTPROC_PARAM_PLAYBACK_RATE;
  p.floatValue = rate;
  p.intValues[0] = id;
  effect.setParams(p);
}

// Feeds `audio` in input frames of `inSamples` starting at `firstPts`, and
// drains every output the way the chain does.
void feed(RkAudioSpeedEffect& effect, const std::string& audio, int inSamples, int64_t firstPts, Output& out) {
  const size_t inBytes = static_cast<size_t>(inSamples) * kSampleFrameBytes;
  for (size_t off = 0; off + inBytes <= audio.size(); off += inBytes) {
    RkFrameWrapper w;
    const int64_t pts = firstPts + static_cast<int64_t>(off / kSampleFrameBytes) * 1000000 / kRate;
    w.frame = rk_test::makeAudioFrame(audio, off, inSamples, kChannels, RK_SAMPLE_FMT_S16, kRate, RK_CH_LAYOUT_STEREO,
                                      pts);
    w.unscaledPtsUs = pts;
    int32_t r = effect.process(&w);
    while (r == RK_OK || r == RK_ERROR_AUDIO_EFFECT_MORE_OUTPUT) {
      ASSERT_NE(w.frame, nullptr);
      out.bytes += rk_test::frameBytes(w.frame);
      out.pts.push_back(w.frame->pts);
      out.positions.push_back(w.unscaledPtsUs);
      out.samples.push_back(w.frame->samples);
      out.rates.push_back(w.frame->sampleRate);
      if (r == RK_OK) break;
      r = effect.process(&w);
    }
    ASSERT_TRUE(r == RK_OK || r == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) << r;
    if (r == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) {
      EXPECT_EQ(w.frame, nullptr);
    }
  }
}

TEST(AudioSpeedEffect, SonicAtRateTwoHalvesTheAudioAndKeepsThePitch) {
  RkAudioSpeedEffect effect(true, 4096);
  setRate(effect, 2.0f, 3);
  Output out;
  feed(effect, sine440(), 1024, 0, out);
  const double inSamples = sine440().size() / kSampleFrameBytes;
  const double outSamples = out.bytes.size() / kSampleFrameBytes;
  EXPECT_NEAR(outSamples, inSamples / 2, 0.050 * kRate);
  // Time-stretching shifts the peak by a bin or two, far from the 880 Hz of a
  // plain resampling.
  EXPECT_NEAR(rk_test::peakFrequency(out.bytes, kChannels, kRate), 440.0, 5.0);
  for (int s : out.samples) EXPECT_EQ(s, 1024);
  // Output pts run on the scaled timeline, the position on the unscaled one.
  ASSERT_GT(out.pts.size(), 10u);
  for (size_t i = 0; i < out.pts.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(out.positions[i]), 2.0 * static_cast<double>(out.pts[i]), 100.0) << i;
  }
  // Each output is stamped from the input that released it, so the stamps run
  // ahead of the audio by sonic's own latency (about 12 ms here).
  EXPECT_NEAR(static_cast<double>(out.pts.back()), (outSamples - 1024) * 1e6 / kRate, 20000.0);
}

TEST(AudioSpeedEffect, ResamplingAtRateTwoDoublesThePitch) {
  RkAudioSpeedEffect effect(false, 4096);
  setRate(effect, 2.0f, 1);
  Output out;
  feed(effect, sine440(), 1024, 0, out);
  const double inSamples = sine440().size() / kSampleFrameBytes;
  EXPECT_NEAR(out.bytes.size() / kSampleFrameBytes, inSamples / 2, 0.050 * kRate);
  EXPECT_NEAR(rk_test::peakFrequency(out.bytes, kChannels, kRate), 880.0, 1.0);
  for (int rate : out.rates) EXPECT_EQ(rate, kRate);
}

TEST(AudioSpeedEffect, RateOneRecutsIntoTheFrameSizeWithContinuousPts) {
  RkAudioSpeedEffect effect(true, 4096);
  Output out;
  feed(effect, sine440().substr(0, 40000 * 4), 1000, 5000000, out);
  ASSERT_EQ(out.bytes, sine440().substr(0, out.bytes.size()));  // untouched audio
  ASSERT_EQ(out.bytes.size(), 39 * 4096u);  // whole frames only; the rest waits
  for (size_t i = 0; i < out.pts.size(); ++i) {
    // Input stamps and the consumed time are whole microseconds, rounded down.
    EXPECT_NEAR(static_cast<double>(out.pts[i]), 5000000 + i * 1024 * 1e6 / kRate, 3.0) << i;
    EXPECT_EQ(out.samples[i], 1024);
  }
  // After a flush the buffered remainder is gone and pts restart from the input.
  effect.flush();
  Output again;
  feed(effect, sine440().substr(0, 4096 * 2), 1024, 90000000, again);
  ASSERT_EQ(again.pts.size(), 2u);
  EXPECT_EQ(again.pts[0], 90000000);
  EXPECT_EQ(again.bytes, sine440().substr(0, 8192));
}

TEST(AudioSpeedEffect, WithoutAFrameSizeEachInputIsOneFrameOfItsOwnSize) {
  RkAudioSpeedEffect effect(true, 0);
  Output out;
  feed(effect, sine440().substr(0, 3000 * 4), 1000, 0, out);
  EXPECT_EQ(out.samples, (std::vector<int>{1000, 1000, 1000}));
}

TEST(AudioSpeedEffect, BadFramesPassUnchanged) {
  RkAudioSpeedEffect effect(true, 4096);
  setRate(effect, 2.0f, 1);
  setRate(effect, 0.0f, 2);  // refused: the rate stays 2.0
  RkFrameWrapper empty;
  EXPECT_EQ(effect.process(&empty), RK_OK);
  // A frame without a channel layout cannot be cut: it passes as it is.
  RkFrameWrapper w;
  w.frame = rk_test::makeAudioFrame(sine440(), 0, 1024, 2, RK_SAMPLE_FMT_S16, kRate, 0, 0);
  RkFrame* before = w.frame;
  EXPECT_EQ(effect.process(&w), RK_OK);
  EXPECT_EQ(w.frame, before);
}

TEST(AudioSpeedEffect, RateChangesFromAnotherThreadTakeEffectAtTheNextFrame) {
  // The player thread sets rates while the decoder thread processes.
  RkAudioSpeedEffect effect(true, 4096);
  std::atomic<bool> done{false};
  std::thread player([&] {
    for (int i = 0; !done.load(); ++i) setRate(effect, i % 2 ? 2.0f : 0.5f, i);
  });
  Output out;
  feed(effect, sine440().substr(0, 4096 * 40), 1024, 0, out);
  done = true;
  player.join();
  EXPECT_FALSE(out.bytes.empty());
  // Once settled, the last rate set is the one the next frames are made at.
  setRate(effect, 1.5f, 99);
  RkFrameWrapper w;
  w.frame = rk_test::makeAudioFrame(sine440(), 0, 1024, 2, RK_SAMPLE_FMT_S16, kRate, RK_CH_LAYOUT_STEREO, 0);
  const int32_t r = effect.process(&w);
  if (r == RK_OK || r == RK_ERROR_AUDIO_EFFECT_MORE_OUTPUT) {
    EXPECT_EQ(w.playingRateId, 99);
  }
}

}  // namespace
