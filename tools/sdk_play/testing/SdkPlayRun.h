// What the driver's end-to-end tests share: where the driver is, a run of it,
// what a sanitizer said in it and one player's lines of it. The clip they
// play comes from vantel::testing::makeTestClip.
#pragma once

#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace sdk_play_test {

// The path of sdk_play, built beside the test programs.
std::string sdkPlayPath();

// sdk_play with `arguments`, to its end.
vantel::testing::ProcessResult runSdkPlay(const std::vector<std::string>& arguments);

// What a sanitizer reported in `err`: the first such line, else empty. A
// report on a thread still running while the process exits may not change
// the exit status, so the tests read the text as well.
std::string sanitizerReport(const std::string& err);

// One player's output lines without their "player <i>: " prefix, in order;
// with or without its frame lines.
std::vector<std::string> linesOfPlayer(const std::string& out, int player, bool withFrames);

}  // namespace sdk_play_test
