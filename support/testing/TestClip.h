// A short clip made by FFmpeg at test time, for tests that play or decode
// media: FFmpeg's test picture (testsrc2) and a 440 Hz tone, H.264 (yuv420p)
// and AAC in MP4. The reference tool makes it, so no media code of ours is
// needed to have one.
#pragma once

#include <string>

#include "support/testing/RunProcess.h"

namespace vantel::testing {

struct TestClip {
  // Default initialisers let callers name only the fields they set
  // ({.size = "322x240"}) without a missing-initialiser warning.
  std::string size{"320x240"};  // WIDTHxHEIGHT
  int frameRate{25};
  int seconds{2};
  int keyInterval{0};  // frames from one key frame to the next; 0: the encoder's own choice
  int sampleRate{0};   // of the tone; 0: FFmpeg's default
};

// Writes `clip` to `path` (an .mp4 name, usually in a TempDir); FFmpeg's run
// says whether it worked.
ProcessResult makeTestClip(const std::string& path, const TestClip& clip = {});

}  // namespace vantel::testing
