// End to end: an H.264 clip made by ffmpeg is decoded (libavcodec stands in
// for the core's decoder thread until it exists) into the video render
// manager, paced by the A/V sync manager on a manual clock, and drawn into a
// 640x480 window by each renderer; frame 50 on screen is compared with
// ffmpeg's own scaling of that frame.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/RkVideoRenderManager.h"
#include "media/core/testing/RkVideoOutputTestUtil.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "support/testing/ManualClock.h"
#include "support/testing/RunProcess.h"

using namespace rendertest;
using namespace videotest;

namespace {

constexpr int kCheckedFrame = 50;

// Decodes every video frame of a file, in presentation order.
class TestFrameSource {
 public:
  explicit TestFrameSource(const std::string& path) {
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(format_, nullptr) < 0) return;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) return;
    const AVCodecParameters* par = format_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    codec_ = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codec_, par);
    if (avcodec_open2(codec_, codec, nullptr) < 0) avcodec_free_context(&codec_);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~TestFrameSource() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  bool ok() const { return codec_ != nullptr; }

  // The next frame as a core frame with its pts in microseconds, or null at the end.
  RkFrame* next() {
    while (true) {
      const int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        RkFrame* f = RkFFmpegWrapperUtils::AVFrameToRkFrame(frame_);
        if (f) f->pts = av_rescale_q(frame_->best_effort_timestamp, format_->streams[stream_]->time_base, {1, 1000000});
        av_frame_unref(frame_);
        return f;
      }
      if (r == AVERROR_EOF || draining_ == 2) return nullptr;
      if (av_read_frame(format_, packet_) < 0) {
        avcodec_send_packet(codec_, nullptr);
        draining_ = 2;
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

 private:
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int draining_ = 0;
};

class RkVideoOutputE2ETest : public VideoWindowFixture {
 protected:
  static void SetUpTestSuite() {
    clip_ = new vantel::testing::TempDir();
    auto r = vantel::testing::runProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                          "testsrc2=s=320x240:r=25:d=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                          clip_->file("v.mp4")});
    ASSERT_EQ(r.status, 0) << r.describe();
  }
  static void TearDownTestSuite() {
    delete clip_;
    clip_ = nullptr;
  }
  static std::string clip() { return clip_->file("v.mp4"); }
  static vantel::testing::TempDir* clip_;
};

vantel::testing::TempDir* RkVideoOutputE2ETest::clip_ = nullptr;

TEST_F(RkVideoOutputE2ETest, DecodedClipIsDrawnInSyncByEveryRenderer) {
  struct Case {
    int type;
    DeviceKind kind;
    const char* flags;  // ffmpeg's scaler that the renderer's drawing matches
  };
  const Case cases[] = {{105, DeviceKind::D3D9, "bilinear"},
                        {106, DeviceKind::GDI, "neighbor"},
                        {107, DeviceKind::D3D11, "bilinear"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string reference =
        ffmpegRaw({"-i", clip(), "-vf", "select=eq(n\\," + std::to_string(kCheckedFrame) + "),scale=640:480:flags=" +
                                            c.flags,
                   "-frames:v", "1", "-pix_fmt", "bgra"});
    ASSERT_EQ(reference.size(), size_t(640) * 480 * 4);

    IRkVideoDevice* device = open(c.kind, 640, 480);
    vantel::testing::ManualClock clock(1000000);
    RkAVSyncManager sync(1, &clock);
    sync.setAudioStreamExist(false);
    sync.start();
    RkVideoRenderManager manager(&sync, rk_utils::RkCoreContext(1, nullptr), &clock);
    manager.setVideoRenderTarget(device);
    manager.setVideoGravity(0);
    RkVideoRenderManagerConfig config;
    config.videoRendererTypes = {c.type};
    ASSERT_EQ(manager.init(config), 0);

    TestFrameSource source(clip());
    ASSERT_TRUE(source.ok());
    int index = 0;
    int64_t firstPts = 0;
    double db = 0;
    while (RkFrame* decoded = source.next()) {
      FrameRef frame(decoded);
      if (index == 0) firstPts = frame->pts;
      // Time moves to each frame's due time, so none is late however slow the machine.
      clock.advanceTo(1000000 + frame->pts - firstPts);
      RkFrameWrapper wrapper;
      wrapper.frame = frame.get();
      wrapper.unscaledPtsUs = frame->pts;
      ASSERT_EQ(manager.writeFrame(&wrapper), 0) << "frame " << index;
      wrapper.frame = nullptr;
      auto snap = surface();
      EXPECT_EQ(snap.frameCounter, uint32_t(index + 1));
      if (index == kCheckedFrame) {
        db = psnr(pixels(snap), reinterpret_cast<const uint8_t*>(reference.data()), 640 * 480);
        std::printf("renderer %d, frame %d: %.2f dB\n", c.type, index, db);
        EXPECT_GT(db, 30.0);
        RecordProperty("psnr_" + std::to_string(c.type), std::to_string(db));
      }
      ++index;
    }
    EXPECT_EQ(index, 75);
    EXPECT_EQ(surface().frameCounter, 75u);
    manager.unInit();
    sync.stop();
    TearDown();
    SetUp();
  }
}

}  // namespace
