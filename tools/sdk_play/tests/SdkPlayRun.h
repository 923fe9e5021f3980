// What the driver's end-to-end tests share: the clip they play, made by
// FFmpeg at test time, a run of the driver, and one player's lines of it.
#pragma once

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace sdk_play_test {

// A two-second clip of FFmpeg's test picture and a 440 Hz tone at `size`
// ("320x240"), 25 frames a second, H.264 and AAC in MP4; empty when FFmpeg failed.
std::string makeClip(const std::string& folder, const std::string& size);

// sdk_play (beside the test programs) with `arguments`.
vantel::testing::ProcessResult runSdkPlay(const std::vector<std::string>& arguments);

// What a sanitizer reported in `err`: the first such line, else empty. A
// report on a thread still running while the process exits may not change
// the exit status, so the tests read the text as well.
std::string sanitizerReport(const std::string& err);

// One player's output lines without their "player <i>: " prefix, in order;
// with or without its frame lines.
std::vector<std::string> linesOfPlayer(const std::string& out, int player, bool withFrames);

}  // namespace sdk_play_test
