// Render mode end to end: an SRT or ASS file through the demuxer thread, the
// track worker, the decoder and the render manager to RGBA frames, with the
// play position stepped by the test.
#include <gtest/gtest.h>

#include "media/core/subtitle/RkSubtitleRenderManager.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_test::RkReceivedSubtitleFrame;
using rk_test::RkSubtitlePlayerDouble;
using vantel::testing::ManualClock;

// Rows of the frame that hold at least one pixel that is not transparent.
std::vector<bool> opaqueRows(const RkReceivedSubtitleFrame& frame) {
  std::vector<bool> rows(static_cast<size_t>(frame.height), false);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // The index assumes tightly packed rows of four bytes, alpha last: in a 640 wide frame the
      // pixel x = 2, y = 1 has its alpha at (640 + 2) * 4 + 3 = 2571.
      if (frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 4 + 3] != 0) {
        rows[static_cast<size_t>(y)] = true;
        break;
      }
    }
  }
  return rows;
}

// Runs of consecutive rows with text.
int bands(const std::vector<bool>& rows) {
  int count = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    // A run is counted at its first row, so rows 0 1 0 1 1 give 2. The test for y == 0 comes first
    // because row 0 has no row before it to read.
    if (rows[y] && (y == 0 || !rows[y - 1])) ++count;
  }
  return count;
}

// Gives -1 for a frame without ink, which fails the lower bounds the test puts on the result.
int firstOpaqueRow(const std::vector<bool>& rows) {
  for (size_t y = 0; y < rows.size(); ++y) {
    if (rows[y]) return static_cast<int>(y);
  }
  return -1;
}

// Only a 1x1 frame with all bytes zero counts as blank; a canvas-sized frame that is fully
// transparent does not.
bool isBlank(const RkReceivedSubtitleFrame& frame) {
  if (frame.width != 1 || frame.height != 1) return false;
  for (uint8_t byte : frame.pixels) {
    if (byte != 0) return false;
  }
  return true;
}

class RkSubtitleRenderModeTest : public rk_test::RkSubtitlePerFileSuite<rk_test::kDrawsText> {
 protected:
  // Steps the position to `targetMs` by 50 ms, one evaluation per step.
  void stepTo(int64_t targetMs) {
    // A target at or behind the current position makes no step at all, so going back needs
    // jumpTo().
    while (positionMs_ < targetMs) {
      positionMs_ += 50;
      // The position is set before the clock moves, so that the evaluation this advance triggers
      // sees the new value.
      player_.setPositionMs(positionMs_);
      rk_test::advanceAndSettle(renderClock_, RkSubtitleRenderManager::kEvaluationIntervalUs);
    }
  }
  // Moves in one leap, in either direction, with a single evaluation at the new position.
  void jumpTo(int64_t positionMs) {
    positionMs_ = positionMs;
    player_.setPositionMs(positionMs_);
    rk_test::advanceAndSettle(renderClock_, RkSubtitleRenderManager::kEvaluationIntervalUs);
  }

  // Both clocks are declared before the player, which is given their addresses: members are
  // destroyed in reverse order, so the clocks outlive it.
  ManualClock renderClock_{0};
  ManualClock trackClock_{0};
  RkSubtitlePlayerDouble player_{0, 1, &renderClock_, &trackClock_};
  int64_t positionMs_ = 0;
};

TEST_P(RkSubtitleRenderModeTest, DrawsEachCueAtItsTimeAndAgainAfterASeekBack) {
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  RkSubtitleRenderParams params;
  params.canvasWidth = 640;
  params.canvasHeight = 360;
  player_.setRenderParams(params);
  RkSubtitleLoadParams source;
  source.sourceType = RkSubtitleLoadParams::kExternal;
  source.url = dir_->file(GetParam());
  ASSERT_EQ(player_.addTrack(1, source), 0);
  ASSERT_EQ(player_.waitLoadResult(1), 0);
  player_.selectAndStart(1);
  EXPECT_EQ(player_.waitSelectResult(1), 0);
  // All three cues have to be with the render manager, and its thread asleep on the clock, before
  // the first step; otherwise a step could be evaluated too early.
  player_.countingRenderManager()->waitForPushes(3);
  renderClock_.waitForSleepers(1);

  stepTo(1500);
  RkReceivedSubtitleFrame frame = player_.lastFrame();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 360);
  std::vector<bool> rows = opaqueRows(frame);
  EXPECT_GE(firstOpaqueRow(rows), 270) << "text only in the bottom quarter";
  EXPECT_EQ(bands(rows), 1);

  stepTo(2700);
  EXPECT_TRUE(isBlank(player_.lastFrame()));

  stepTo(3500);
  frame = player_.lastFrame();
  ASSERT_EQ(frame.width, 640);
  rows = opaqueRows(frame);
  EXPECT_EQ(bands(rows), 2) << "two lines of text";
  // Two lines reach higher than one, so the bound is only the lower half of the 360 rows.
  EXPECT_GE(firstOpaqueRow(rows), 180);

  // Read before the jump, so that the wait below counts only pushes made after this point.
  const int pushes = player_.countingRenderManager()->pushes();
  jumpTo(500);
  EXPECT_TRUE(log.contains("[Sub]3.0 seek is detected"));
  player_.countingRenderManager()->waitForReleasingFlushes(1);
  player_.countingRenderManager()->waitForPushes(pushes + 2);
  EXPECT_TRUE(isBlank(player_.lastFrame()));
  // 950 is the last step before cue one starts and 1000 the first inside it, which pins the start
  // to one step.
  stepTo(950);
  EXPECT_TRUE(isBlank(player_.lastFrame()));
  stepTo(1000);
  frame = player_.lastFrame();
  ASSERT_EQ(frame.width, 640);
  EXPECT_GE(firstOpaqueRow(opaqueRows(frame)), 270);

  // Every frame the player kept still shows what it showed when it came.
  for (const RkReceivedSubtitleFrame& kept : player_.frames()) {
    // The rows are compared one at a time because the kept copy is packed while the frame's
    // linesize may include padding.
    const size_t row = static_cast<size_t>(kept.width) * 4;
    for (int y = 0; y < kept.height; ++y) {
      ASSERT_EQ(memcmp(kept.pixels.data() + row * y, kept.frame->data[0] + y * kept.frame->linesize[0], row), 0)
          << "a frame held by the player changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RkSubtitleRenderModeTest, ::testing::Values("a.srt", "a.ass"));

}  // namespace
