// The render manager with subtitles made in the test: which subtitles are on
// screen at a position, when a frame goes out, snapshots, and frames the
// player keeps.
#include "media/core/subtitle/RkSubtitleRenderManager.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/core/subtitle/RkSubtitleDecoder.h"
#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkTestFonts.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/ManualClock.h"

namespace {

using rk_test::RkReceivedSubtitleFrame;
using rk_test::RkSubtitlePlayerDouble;
using vantel::testing::ManualClock;

std::unique_ptr<RkSubtitle> makeTimedSubtitle(uint32_t startMs, uint32_t endMs, const char* text) {
  auto subtitle = std::make_unique<RkSubtitle>();
  AVSubtitle* av = subtitle->av();
  av->start_display_time = startMs;
  av->end_display_time = endMs;
  av->num_rects = 1;
  av->rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
  av->rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
  av->rects[0]->type = SUBTITLE_TEXT;
  av->rects[0]->text = av_strdup(text);
  RkSubtitleDecoder::cleanSubtitleRects(subtitle.get(), "");
  return subtitle;
}

bool isBlankFrame(const RkReceivedSubtitleFrame& frame) {
  return frame.width == 1 && frame.height == 1 && frame.pixels == std::vector<uint8_t>(4, 0);
}

class RkSubtitleRenderManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rkPinTestFonts();
    RkSubtitleRenderParams params;
    params.canvasWidth = 320;
    params.canvasHeight = 180;
    params.paramFlags = kRkSubtitleParamCanvasWidth | kRkSubtitleParamCanvasHeight;
    manager_.setRenderParams(params);
  }
  void TearDown() override { manager_.stop(); }

  // One evaluation at `positionMs`.
  void evaluateAt(int64_t positionMs) {
    player_.setPositionMs(positionMs);
    rk_test::advanceAndSettle(clock_, RkSubtitleRenderManager::kEvaluationIntervalUs);
  }
  void startWith(int trackId) {
    manager_.selectTrackAsync(trackId);
    manager_.start();
    clock_.waitForSleepers(1);
  }

  ManualClock clock_{0};
  RkSubtitlePlayerDouble player_{0, 1};
  RkSubtitleRenderManager manager_{0, &player_, &clock_};
};

TEST_F(RkSubtitleRenderManagerTest, RenderParamsBeforeStartGiveTheBlankFrameAtOnce) {
  ASSERT_EQ(player_.frameCount(), 1u);
  EXPECT_TRUE(isBlankFrame(player_.lastFrame()));
}

TEST_F(RkSubtitleRenderManagerTest, PositionsOutsideThe32BitRangeHitNothing) {
  manager_.pushSubtitle(1, makeTimedSubtitle(500, 4000000000u, "always"), true);
  startWith(1);
  const size_t before = player_.frameCount();
  evaluateAt(1000);
  ASSERT_EQ(player_.frameCount(), before + 1);
  EXPECT_EQ(player_.lastFrame().width, 320);
  struct Case {
    int64_t positionMs;
    bool text;
  };
  const Case cases[] = {{-1, false}, {2000, true}, {int64_t{1} << 32, false}, {3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positionMs);
    evaluateAt(c.positionMs);
    EXPECT_EQ(player_.lastFrame().width, c.text ? 320 : 1);
  }
  // A steady picture sends nothing new.
  const size_t steady = player_.frameCount();
  evaluateAt(3500);
  EXPECT_EQ(player_.frameCount(), steady);
}

// Position listeners may remove listeners (themselves included, and ones
// whose owners free them at once) and add new ones while they are told: each
// listener present when a position goes out hears it once, in order, unless
// removed before its turn; one added meanwhile hears the next position.
TEST_F(RkSubtitleRenderManagerTest, PositionListenersMayChangeTheListWhileTheyAreTold) {
  struct Listener final : IRkSubtitleRenderManager::IEventCallback {
    Listener(std::string name, std::vector<std::string>* heard) : name(std::move(name)), heard(heard) {}
    void OnPlayPositionUpdate(int64_t positionMs) override {
      heard->push_back(name + "@" + std::to_string(positionMs));
      if (onTold) onTold();
    }
    std::string name;
    std::vector<std::string>* heard;
    std::function<void()> onTold;
  };
  std::vector<std::string> heard;  // written on the manager's thread, read once it sleeps
  auto a = std::make_unique<Listener>("a", &heard);
  auto b = std::make_unique<Listener>("b", &heard);
  auto c = std::make_unique<Listener>("c", &heard);
  auto d = std::make_unique<Listener>("d", &heard);
  for (Listener* listener : {a.get(), b.get(), c.get()}) manager_.addEventCallback(listener);
  startWith(1);
  heard.clear();  // the first position, at the start
  a->onTold = [&] {
    manager_.removeEventCallback(a.get());
    manager_.removeEventCallback(b.get());
    b.reset();
    manager_.addEventCallback(d.get());
  };
  evaluateAt(1000);
  EXPECT_EQ(heard, (std::vector<std::string>{"a@1000", "c@1000"}));
  heard.clear();
  evaluateAt(2000);
  EXPECT_EQ(heard, (std::vector<std::string>{"c@2000", "d@2000"}));
  manager_.stop();
}

TEST_F(RkSubtitleRenderManagerTest, DuplicatesAreDrawnOnce) {
  manager_.pushSubtitle(1, makeTimedSubtitle(1000, 2000, "the same words"), false);
  manager_.pushSubtitle(2, makeTimedSubtitle(1000, 2000, "the same words"), false);
  manager_.pushSubtitle(2, makeTimedSubtitle(1000, 2000, "the same words"), true);
  startWith(1);
  evaluateAt(1500);
  const RkReceivedSubtitleFrame once = player_.lastFrame();
  // Track 2 pushed the same subtitle twice: its picture is the one above.
  manager_.deselectTrackAsync(1);
  manager_.selectTrackAsync(2);
  evaluateAt(1550);
  const RkReceivedSubtitleFrame twice = player_.lastFrame();
  ASSERT_EQ(once.width, 320);
  ASSERT_EQ(twice.width, 320);
  EXPECT_NE(once.frame, twice.frame);
  EXPECT_TRUE(once.pixels == twice.pixels);
}

TEST_F(RkSubtitleRenderManagerTest, BackwardSeekDeselectAndFlushWithoutRelease) {
  manager_.pushSubtitle(1, makeTimedSubtitle(1000, 2000, "one"), false);
  manager_.pushSubtitle(1, makeTimedSubtitle(3000, 4000, "two"), true);
  startWith(1);
  evaluateAt(3500);
  EXPECT_EQ(player_.lastFrame().width, 320);
  evaluateAt(1500);  // back: the search starts again at the first subtitle
  EXPECT_EQ(player_.lastFrame().width, 320);
  manager_.flush(1, false);  // keeps the subtitles
  evaluateAt(2500);
  EXPECT_TRUE(isBlankFrame(player_.lastFrame()));
  evaluateAt(3500);
  EXPECT_EQ(player_.lastFrame().width, 320);
  // Deselecting a track that is not selected still flushes it and repaints.
  const size_t before = player_.frameCount();
  manager_.deselectTrackAsync(7);
  evaluateAt(3500);
  EXPECT_EQ(player_.frameCount(), before + 1);
  manager_.deselectTrackAsync(1);
  evaluateAt(3500);
  EXPECT_TRUE(isBlankFrame(player_.lastFrame()));
  manager_.selectTrackAsync(1);
  evaluateAt(3600);
  EXPECT_TRUE(isBlankFrame(player_.lastFrame())) << "the deselected track's subtitles were released";
}

TEST_F(RkSubtitleRenderManagerTest, SnapshotsAndKeptFrames) {
  RkFrame* out = reinterpret_cast<RkFrame*>(0x1);
  RkSubtitleRenderManager fresh(1, nullptr, &clock_);
  EXPECT_EQ(fresh.getSubtitleSnapshot(&out, -1, 0, 0), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(out, nullptr) << "nothing to give: the caller's pointer is cleared";
  fresh.stop();

  manager_.pushSubtitle(1, makeTimedSubtitle(1000, 2000, "first"), false);
  manager_.pushSubtitle(1, makeTimedSubtitle(2000, 3000, "second"), true);
  startWith(1);
  evaluateAt(1500);
  ASSERT_EQ(manager_.getSubtitleSnapshot(&out, -1, 0, 0), 0);
  ASSERT_NE(out, nullptr);
  const RkReceivedSubtitleFrame first = player_.lastFrame();
  EXPECT_NE(out, first.frame) << "a clone, not the frame itself";
  EXPECT_EQ(memcmp(out->data[0], first.frame->data[0], first.pixels.size()), 0);
  rkFrameRelease(out);
  ASSERT_EQ(manager_.getSubtitleSnapshot(&out, RK_PIX_FMT_BGRA, 160, 90), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, 160);
  EXPECT_EQ(out->format, RK_PIX_FMT_BGRA);
  rkFrameRelease(out);

  // The player keeps the first frame: the next picture goes into another one.
  evaluateAt(2500);
  const RkReceivedSubtitleFrame second = player_.lastFrame();
  ASSERT_EQ(second.width, 320);
  EXPECT_NE(second.frame, first.frame);
  EXPECT_EQ(memcmp(first.frame->data[0], first.pixels.data(), first.pixels.size()), 0);
  EXPECT_NE(first.pixels, second.pixels);
}

}  // namespace
