// What the driver's end-to-end tests share: where the driver is, a run of it,
// what a sanitizer said in it, one player's lines of it and what frames a
// run must bring. The clip they play comes from vantel::testing::makeTestClip.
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

// The pts in milliseconds of one player's "frame pts_ms=" lines, in order.
std::vector<long long> framePtsOfPlayer(const std::string& out, int player);

// The core shows a clip's first picture while the player is still preparing,
// and the SDK hands frames to its listener only from the prepared state on,
// so that picture reaches sdk_play only when the SDK had handled the prepared
// report first: the core's threads and the SDK's scheduler race for it. Every
// later frame waits for Start. A run with the sync off therefore brings every
// frame of the clip in order, the first perhaps left out.
// Empty when `ptsMs` is that for a clip of `count` frames `frameMs` apart;
// else what differs.
std::string frameListFault(const std::vector<long long>& ptsMs, int count, int frameMs);

}  // namespace sdk_play_test
