/*
 * Checks the loudness stage against ffmpeg's loudnorm filter, and its refusal of settings it
 * cannot use. A settings text goes in through setParams, then audio passes through process in
 * frames of 1024 samples; the stage answers with filtered audio, with no output yet, or with the
 * same frame untouched. The linear test measures a clip first, builds one values string from the
 * report and gives it to both ffmpeg and the stage, so that the two results can be compared sample
 * by sample.
 */
#include "media/core/renderer/audio/process/RkAudioNormalizeVolume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/testing/RkAudioTestSupport.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

RkAudioPostProcessParams settings(const std::string& text) {
  RkAudioPostProcessParams p;
  p.postProcType = RK_AUDIO_POSTPROC_NORMALIZE_VOLUME;
  p.paramType = RK_AUDIO_POSTPROC_PARAM_NORMALIZE_VOLUME;
  p.textValue = text;
  return p;
}

// A value of loudnorm's JSON report: "key" : "value".
double jsonValue(const std::string& report, const std::string& key) {
  // The quotes around the key keep it from matching part of a longer name. From "input_i" :
  // "-23.01" the search goes to the colon, then to the next quote, and strtod reads -23.01 and
  // stops at the closing quote.
  const size_t at = report.find("\"" + key + "\"");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return 0;
  const size_t quote = report.find('"', report.find(':', at) + 1);
  return strtod(report.c_str() + quote + 1, nullptr);
}

// ffmpeg and the stage both get this rounded text, so the rounding cannot make their results
// differ.
std::string oneDecimal(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Runs interleaved s16 audio through the stage in frames of 1024 samples.
std::string normalise(RkAudioNormalizeVolume& stage, const std::string& audio, int channels, int rate,
                      int* outRate = nullptr) {
  std::string out;
  const size_t chunk = 1024u * 2 * channels;
  for (size_t off = 0; off + chunk <= audio.size(); off += chunk) {
    RkFrameWrapper w;
    w.frame = rk_test::makeAudioFrame(audio, off, 1024, channels, RK_SAMPLE_FMT_S16, rate, RK_CH_LAYOUT_STEREO,
                                      static_cast<int64_t>(off));
    const int32_t r = stage.process(&w);
    // The filter may hold audio back, so no output is a normal answer; such a frame adds nothing
    // to the result and leaves outRate as it was.
    EXPECT_TRUE(r == RK_OK || r == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) << r;
    if (r == RK_OK) {
      out += rk_test::frameBytes(w.frame);
      if (outRate) *outRate = w.frame->sampleRate;
    }
  }
  return out;
}

TEST(AudioNormalizeVolume, LinearModeMatchesFfmpegLoudnorm) {
  vantel::testing::TempDir dir;
  // Two loudness levels: a pure tone alone has a loudness range of 0, which
  // the stage refuses as unmeasured.
  const std::string clip = rk_test::ffmpegRaw({"-f", "lavfi", "-i",
                                               "aevalsrc=if(lt(t\\,5)\\,0.1\\,0.5)*sin(2*PI*440*t):s=44100:d=10",
                                               "-ac", "2", "-f", "s16le", "-"});
  const std::string path = dir.file("clip.raw");
  std::ofstream(path, std::ios::binary).write(clip.data(), static_cast<std::streamsize>(clip.size()));
  const std::vector<std::string> input = {"-f", "s16le", "-ar", "44100", "-ac", "2", "-i", path};

  std::vector<std::string> measure = {"ffmpeg", "-nostdin", "-hide_banner"};
  measure.insert(measure.end(), input.begin(), input.end());
  measure.insert(measure.end(), {"-af", "loudnorm=print_format=json", "-f", "null", "-"});
  // loudnorm prints its report on stderr, which is why the values are read from err; the audio
  // itself is discarded.
  const vantel::testing::ProcessResult report = vantel::testing::runProcess(measure);
  ASSERT_EQ(report.status, 0) << report.describe();
  const double mI = jsonValue(report.err, "input_i");
  const double mTP = jsonValue(report.err, "input_tp");
  const double mLRA = jsonValue(report.err, "input_lra");
  const double mThresh = jsonValue(report.err, "input_thresh");
  const double offset = jsonValue(report.err, "target_offset");
  ASSERT_GT(mLRA, 0.0);
  // Targets that keep loudnorm linear: 2 LU quieter, a true peak with room
  // (inside the filter's range of -9 to 0).
  const std::string I = oneDecimal(mI - 2.0);
  const std::string TP = oneDecimal(std::min(0.0, std::max(-9.0, mTP - 1.0)));
  const std::string values = "I=" + I + ":TP=" + TP + ":LRA=20.0:measured_I=" + oneDecimal(mI) +
                             ":measured_TP=" + oneDecimal(mTP) + ":measured_LRA=" + oneDecimal(mLRA) +
                             ":measured_thresh=" + oneDecimal(mThresh) + ":offset=" + oneDecimal(offset);

  std::vector<std::string> args = input;
  args.insert(args.end(), {"-af", "loudnorm=" + values + ":linear=true", "-ar", "44100", "-f", "s16le", "-"});
  const std::string reference = rk_test::ffmpegRaw(args);

  RkAudioNormalizeVolume stage;
  stage.setParams(settings("enable:" + values));
  int outRate = 0;
  const std::string ours = normalise(stage, clip, 2, 44100, &outRate);
  EXPECT_EQ(outRate, 44100);
  const size_t common = std::min(ours.size(), reference.size()) / 2;
  ASSERT_GT(common, 44100u * 2 * 5);  // at least 5 s of the 10 s came out
  int maxDiff = 0;
  // Two silent outputs would match as well, so more than half of the samples have to be non-zero.
  size_t nonZero = 0;
  for (size_t i = 0; i < common; ++i) {
    int16_t a, b;
    memcpy(&a, &ours[i * 2], 2);
    memcpy(&b, &reference[i * 2], 2);
    maxDiff = std::max(maxDiff, std::abs(a - b));
    nonZero += a != 0;
  }
  EXPECT_LE(maxDiff, 1);
  EXPECT_GT(nonZero, common / 2);
}

TEST(AudioNormalizeVolume, TwoGraphsKeepTheirOwnRates) {
  // These numbers are not measured from the tones; they only have to be usable. The gain of 4
  // lifts the peak from -6 to -2, below the limit of -1.
  const std::string values =
      "enable:I=-16.0:TP=-1.0:LRA=20.0:measured_I=-20.0:measured_TP=-6.0:measured_LRA=5.0:measured_thresh=-30.0:"
      "offset=0.0";
  // Both stages are set up before either one runs, so a rate shared between them could show up in
  // the results.
  RkAudioNormalizeVolume first;
  RkAudioNormalizeVolume second;
  first.setParams(settings(values));
  second.setParams(settings(values));
  const std::string a = rk_test::ffmpegRaw(
      {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=5", "-ac", "2", "-f", "s16le", "-"});
  const std::string b = rk_test::ffmpegRaw(
      {"-f", "lavfi", "-i", "sine=f=440:r=48000:d=5", "-ac", "2", "-f", "s16le", "-"});
  int rateA = 0, rateB = 0;
  EXPECT_FALSE(normalise(first, a, 2, 44100, &rateA).empty());
  EXPECT_FALSE(normalise(second, b, 2, 48000, &rateB).empty());
  EXPECT_EQ(rateA, 44100);
  EXPECT_EQ(rateB, 48000);
}

TEST(AudioNormalizeVolume, UnusableOrMissingSettingsPassAudioUnchanged) {
  const std::string tone(4096, '\x11');
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  // The first text lacks the enable: prefix. In the true peak case the gain is -10 - (-20) = 10,
  // which would lift the peak from -6 to 4, far above the limit of -9.
  const Case cases[] = {
      {"never enabled", {"I=-16:TP=-1:LRA=20:measured_I=-20:measured_TP=-6:measured_LRA=5:measured_thresh=-30"}},
      {"no measured_I", {"enable:I=-16:TP=-1:LRA=20:measured_TP=-6:measured_LRA=5:measured_thresh=-30"}},
      {"LRA below the measured one", {"enable:I=-16:TP=-1:LRA=3:measured_I=-20:measured_TP=-6:measured_LRA=5"}},
      {"true peak too low for linear", {"enable:I=-10:TP=-9:LRA=20:measured_I=-20:measured_TP=-6:measured_LRA=5"}},
      {"disabled later", {"enable:I=-16:TP=-1:LRA=20:measured_I=-20:measured_TP=-6:measured_LRA=5", "disable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings add up over several texts, so each case starts from a fresh stage.
    RkAudioNormalizeVolume stage;
    for (const std::string& text : c.texts) stage.setParams(settings(text));
    RkFrameWrapper w;
    w.frame = rk_test::makeAudioFrame(tone, 0, 1024, 2, RK_SAMPLE_FMT_S16, 44100, RK_CH_LAYOUT_STEREO, 0);
    RkFrame* before = w.frame;
    EXPECT_EQ(stage.process(&w), RK_OK);
    EXPECT_EQ(w.frame, before);
  }
  // A later text without measured_I keeps the earlier value: still usable.
  RkAudioNormalizeVolume stage;
  stage.setParams(settings("enable:I=-16:TP=-1:LRA=20:measured_I=-20:measured_TP=-6:measured_LRA=5:measured_thresh=-30"));
  // Only TP changes. The peak after the gain is -6 + 4 = -2, still below -1.5, so the merged
  // settings stay linear.
  stage.setParams(settings("enable:TP=-1.5"));
  RkFrameWrapper w;
  w.frame = rk_test::makeAudioFrame(tone, 0, 1024, 2, RK_SAMPLE_FMT_S16, 44100, RK_CH_LAYOUT_STEREO, 0);
  RkFrame* before = w.frame;
  const int32_t r = stage.process(&w);
  EXPECT_TRUE(r == RK_OK || r == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT) << r;
  // A refusal would show as RK_OK with the same frame pointer, the one outcome ruled out here.
  EXPECT_TRUE(r == RK_ERROR_AUDIO_EFFECT_NO_OUTPUT || w.frame != before);  // the filter took it
}

}  // namespace
