// Helpers of the audio post-processing tests: reference audio from ffmpeg,
// frames cut from raw bytes, and spectra measured by numpy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace rk_test {

// Raw output of an ffmpeg command line (arguments after "ffmpeg -v error").
inline std::string ffmpegRaw(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  vantel::testing::ProcessResult r = vantel::testing::runProcess(argv);
  EXPECT_EQ(r.status, 0) << r.describe();
  return r.out;
}

// An interleaved or planar frame holding `bytes` (all planes one after another).
inline RkFrame* makeAudioFrame(const std::string& bytes, size_t offset, int samples, int channels, int format,
                               int rate, uint64_t layout, int64_t pts) {
  RkFrame* f = rkFrameAllocAudio(format, samples, channels);
  if (!f) return nullptr;
  f->sampleRate = rate;
  f->channelLayout = layout;
  f->pts = pts;
  const int planes = f->planeCount;
  const size_t planeBytes = static_cast<size_t>(f->linesize[0]);
  for (int p = 0; p < planes; ++p) memcpy(f->planes[p], bytes.data() + offset + p * planeBytes, planeBytes);
  return f;
}

// Bytes of plane 0 of a frame, `linesize[0]` of them.
inline std::string frameBytes(const RkFrame* f) {
  return std::string(reinterpret_cast<const char*>(f->data[0]), static_cast<size_t>(f->linesize[0]));
}

// Frequency of the strongest FFT bin of channel 0 of interleaved s16 audio.
inline double peakFrequency(const std::string& s16, int channels, int rate) {
  vantel::testing::TempDir dir;
  const std::string path = dir.file("audio.raw");
  std::ofstream(path, std::ios::binary).write(s16.data(), static_cast<std::streamsize>(s16.size()));
  const std::string script =
      "import sys, numpy as np\n"
      "a = np.fromfile(sys.argv[1], dtype='<i2').reshape(-1, int(sys.argv[2]))[:, 0].astype(float)\n"
      "s = np.abs(np.fft.rfft(a * np.hanning(len(a))))\n"
      "print(np.argmax(s) * float(sys.argv[3]) / len(a))\n";
  vantel::testing::ProcessResult r = vantel::testing::runProcess(
      {"/usr/bin/python3", "-c", script, path, std::to_string(channels), std::to_string(rate)});
  EXPECT_EQ(r.status, 0) << r.describe();
  return std::stod(r.out.empty() ? "0" : r.out);
}

}  // namespace rk_test
