// The remote presenter: every catalogue row through RkPresentProxy and
// RkPresentStub over a real channel pair into a recording presenter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcChannel.h"
#include "media/multiprocess/RkPresentProxy.h"
#include "media/multiprocess/RkPresentStub.h"
#include "media/multiprocess/RkRefPtr.h"
#include "media/multiprocess/RkRemoteCatalogue.h"
#include "media/multiprocess/testing/RecordingIpcListener.h"
#include "media/multiprocess/testing/RecordingWindowsPresenter.h"
#include "platform/filemapping/FileMapping.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/TextConv.h"
#include "support/testing/ManualClock.h"

using rkmultiprocess::testing::RecordingIpcListener;
using rkmultiprocess::testing::RecordingWindowsPresenter;

namespace {

// Both ends open the pipe under this one name. The second constructor argument tells them apart:
// true for the host's end, false for the child's.
const std::string kPresenterPipe = "\\\\.\\Pipe\\Player7";

// Holds both ends of the link in one process. A call on proxy_ goes out through host_, arrives at
// child_, and is passed by childListener_ to stub_, which calls presenter_; the reply goes back
// the same way. Tests can therefore compare what was sent, what crossed the pipe and what the
// presenter was told.
class RkPresentProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's reply wait runs on a clock the test never moves: a slow
    // machine makes a call slower, never a time-out.
    host_ = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kPresenterPipe, true, clock_));
    // The listener has to be in place before the child connects, because WaitConnected below waits
    // on what it hears.
    host_->SetListener(&hostListener_);
    ASSERT_EQ(host_->Init(), 0);
    child_ = RkRefPtr<RkIpcChannel>::Adopt(new RkIpcChannel(kPresenterPipe, false));
    // The handler's return value is the reply to the request. It captures this and uses stub_, so
    // the channel must lose its listener before the fixture goes away.
    childListener_.SetHandler([this](const RkIpcMessage& request) { return stub_.OnRequest(request); });
    child_->SetListener(&childListener_);
    ASSERT_EQ(child_->Init(), 0);
    // The host's Init comes first, so that the pipe is there to connect to.
    ASSERT_EQ(child_->ConnectServer(), 0);
    ASSERT_TRUE(hostListener_.WaitConnected());
    // The proxy is made only once the host has seen the connection, so a test's first call already
    // has a peer. It gets a raw pointer to the channel.
    proxy_ = std::make_unique<RkPresentProxy>(host_.get());
  }
  void TearDown() override {
    // The proxy goes first because it was built on host_'s raw pointer.
    proxy_.reset();
    for (auto* channel : {&child_, &host_}) {
      // A test may already have dropped its channel, so an empty pointer is skipped. Otherwise the
      // listener is detached before the reference is released.
      if (*channel) (*channel)->SetListener(nullptr);
      channel->reset();
    }
  }
  // The count grows over the whole test and is never cleared, so callers take it before a step and
  // compare afterwards.
  size_t RequestsSeen() { return childListener_.Requests().size(); }
  // Looks for the shared memory object behind a buffer name as a file under /dev/shm. The two
  // parts are joined without a separator, so objectName has to supply the leading slash.
  static bool ObjectExists(const std::u16string& name) {
    std::string object;
    platform::filemapping::FileMapping::objectName(support::utf16ToUtf8(name), object);
    struct stat st;
    return ::stat(("/dev/shm" + object).c_str(), &st) == 0;
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  // Declared before the channels, and so destroyed after them: host_ is constructed with this
  // clock.
  vantel::testing::ManualClock clock_;
  RecordingWindowsPresenter presenter_;
  RkPresentStub stub_{&presenter_};
  RecordingIpcListener hostListener_, childListener_;
  RkRefPtr<RkIpcChannel> host_, child_;
  std::unique_ptr<RkPresentProxy> proxy_;
};

TEST_F(RkPresentProxyTest, EveryRowReachesThePresenterAndAnswers) {
  RkFrame* picture = rkmp::rkFrameAllocVideo(RK_PIX_FMT_YUV420P, 6, 4);
  ASSERT_NE(picture, nullptr);
  // The largest value is 23 * 9 = 207, so no byte wraps and all 24 differ.
  for (int i = 0; i < 24; ++i) picture->data[0][i] = static_cast<uint8_t>(i * 9);
  picture->pts = 77;
  // The brackets hold format, width and height, followed by the pts. The row sum is taken from the
  // source picture, so the strings match only if the pixels arrived unchanged.
  const std::string pictureCall =
      "UpdateLayerData(2,(0,6,4),77," + std::to_string(RecordingWindowsPresenter::RowSum(picture, 0, 6, 4)) + ")";
  // Static, so that the lambda below can use it without a capture; a capturing lambda would not
  // convert to Row's function pointer.
  static const int32_t rect[4] = {-1, 2, 300, 400};
  struct Row {
    RkPresenterCommand command;
    std::optional<bool> (*call)(RkPresentProxy&, RkFrame* picture);  // nullopt: a call without result
    std::string recorded;
  };
  // Rows stand in catalogue order. Those for calls without a result use the comma operator: the
  // call runs first, then nullopt is returned.
  const Row rows[] = {
      {RK_PRESENTER_CMD_SET_MODE, [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetMode(-3); },
       "SetMode(-3)"},
      {RK_PRESENTER_CMD_SET_ADAPTER,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetAdapter(2), std::nullopt; },
       "SetAdapter(2)"},
      {RK_PRESENTER_CMD_SET_FPS,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetFPS(61), std::nullopt; }, "SetFPS(61)"},
      {RK_PRESENTER_CMD_START_RENDER_THREAD,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.StartRenderThread(); }, "StartRenderThread()"},
      {RK_PRESENTER_CMD_ADD_LAYER, [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.AddLayer(3); },
       "AddLayer(3)"},
      {RK_PRESENTER_CMD_REMOVE_LAYER,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.RemoveLayer(3), std::nullopt; },
       "RemoveLayer(3)"},
      {RK_PRESENTER_CMD_SHOW_LAYER, [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.ShowLayer(4); },
       "ShowLayer(4)"},
      {RK_PRESENTER_CMD_HIDE_LAYER, [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.HideLayer(5); },
       "HideLayer(5)"},
      {RK_PRESENTER_CMD_ADD_LAYER_FILTER,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.AddLayerFilter(1, 7); },
       "AddLayerFilter(1,7)"},
      {RK_PRESENTER_CMD_REMOVE_LAYER_FILTER,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.RemoveLayerFilter(1, 7), std::nullopt; },
       "RemoveLayerFilter(1,7)"},
      {RK_PRESENTER_CMD_RESIZE,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.Resize(), std::nullopt; }, "Resize()"},
      {RK_PRESENTER_CMD_RE_PAINT, [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.RePaint(); },
       "RePaint()"},
      {RK_PRESENTER_CMD_SET_LAYER_BLEND,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetLayerBlend(1, 1); }, "SetLayerBlend(1,1)"},
      {RK_PRESENTER_CMD_SET_LAYER_SCALE_MODE,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetLayerScaleMode(1, 2); },
       "SetLayerScaleMode(1,2)"},
      {RK_PRESENTER_CMD_SET_LAYER_DISPLAY_RECT,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetLayerDisplayRect(1, rect); },
       "SetLayerDisplayRect(1,(-1,2,300,400))"},
      {RK_PRESENTER_CMD_SET_LAYER_ROTATION,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetLayerRotation(1, 270); },
       "SetLayerRotation(1,270)"},
      {RK_PRESENTER_CMD_SET_LAYER_FILTER_PARAM,
       [](RkPresentProxy& p, RkFrame*) -> std::optional<bool> { return p.SetLayerFilterParam(1, 2, 3, -4); },
       "SetLayerFilterParam(1,2,3,-4)"},
      {RK_PRESENTER_CMD_UPDATE_LAYER_DATA,
       [](RkPresentProxy& p, RkFrame* picture) -> std::optional<bool> { return p.UpdateLayerData(2, picture); },
       pictureCall},
  };
  // Every catalogue row has its case, and its form of reply.
  ASSERT_EQ(std::size(rows), std::size(kRkPresenterCalls));
  for (size_t i = 0; i < std::size(rows); ++i) ASSERT_EQ(rows[i].command, kRkPresenterCalls[i].command);

  // Both results are needed: true shows that an answer is not just the failure value, false that
  // it is not a fixed success.
  for (bool result : {true, false}) {
    presenter_.SetResult(result);
    for (const Row& row : rows) {
      // The command's value serves as the index here, so the catalogue has to be ordered by
      // command value.
      const RkPresenterCallRow& entry = kRkPresenterCalls[row.command];
      presenter_.ClearCalls();
      const size_t before = RequestsSeen();
      const std::optional<bool> answer = row.call(*proxy_, picture);
      EXPECT_EQ(answer.has_value(), std::string(entry.reply) == "bool") << entry.operation;
      if (answer) {
        EXPECT_EQ(*answer, result) << entry.operation;
      }
      // Checked straight after the call returns, so even a call without a result must have reached
      // the presenter by then.
      EXPECT_EQ(presenter_.Calls(), std::vector<std::string>{row.recorded}) << entry.operation;
      const auto requests = childListener_.Requests();
      ASSERT_EQ(requests.size(), before + 1) << entry.operation;
      EXPECT_EQ(requests.back().category, RK_IPC_CATEGORY_PRESENTER_CALL);
      // Catalogue slots count from one and wire commands from zero: slot 1 travels as command 0.
      EXPECT_EQ(requests.back().command, entry.slot - 1) << entry.operation;
    }
  }
  rkmp::rkFrameRelease(picture);
}

TEST_F(RkPresentProxyTest, ANullRectangleAndFourZerosBothArriveAsNull) {
  const int32_t zeros[4] = {0, 0, 0, 0};
  const int32_t oneSet[4] = {0, 0, 0, 1};
  EXPECT_TRUE(proxy_->SetLayerDisplayRect(1, nullptr));
  EXPECT_TRUE(proxy_->SetLayerDisplayRect(1, zeros));
  // One non-zero edge is enough for the rectangle to be passed on as it is.
  EXPECT_TRUE(proxy_->SetLayerDisplayRect(1, oneSet));
  EXPECT_EQ(presenter_.Calls(), (std::vector<std::string>{"SetLayerDisplayRect(1,null)", "SetLayerDisplayRect(1,null)",
                                                          "SetLayerDisplayRect(1,(0,0,0,1))"}));
}

TEST_F(RkPresentProxyTest, EachLayerHasItsBufferAndAPlanelessPictureSendsNothing) {
  RkFrame* small = rkmp::rkFrameAllocVideo(RK_PIX_FMT_BGRA, 4, 2);
  RkFrame* large = rkmp::rkFrameAllocVideo(RK_PIX_FMT_BGRA, 64, 32);
  ASSERT_TRUE(small && large);
  EXPECT_TRUE(proxy_->UpdateLayerData(1, small));
  // At four bytes a pixel, the picture goes from 4 * 2 * 4 = 32 bytes to 64 * 32 * 4 = 8192.
  EXPECT_TRUE(proxy_->UpdateLayerData(1, large));  // the same buffer grows
  EXPECT_TRUE(proxy_->UpdateLayerData(2, small));
  EXPECT_TRUE(ObjectExists(proxy_->LayerBufferName(1)));
  EXPECT_TRUE(ObjectExists(proxy_->LayerBufferName(2)));
  EXPECT_FALSE(ObjectExists(proxy_->LayerBufferName(3)));
  const auto calls = presenter_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The 29 characters end after the bracketed format and size, leaving out the pts and row sum.
  EXPECT_EQ(calls[1].substr(0, 29), "UpdateLayerData(1,(28,64,32),");

  // A picture in a format without planes: false, and no request goes out.
  RkFrame planeless{};
  // The size set below is valid, so the refusal cannot come from empty dimensions.
  planeless.format = RK_PIX_FMT_VAAPI_VLD;
  planeless.width = 4;
  planeless.height = 4;
  const size_t before = RequestsSeen();
  EXPECT_FALSE(proxy_->UpdateLayerData(1, &planeless));
  EXPECT_FALSE(proxy_->UpdateLayerData(1, nullptr));
  // Had either refused picture sent a request, the count below would be more than one higher.
  EXPECT_TRUE(proxy_->RePaint());  // the next request is the next one seen
  const auto requests = childListener_.Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().command, RK_PRESENTER_CMD_RE_PAINT);
  rkmp::rkFrameRelease(small);
  rkmp::rkFrameRelease(large);
}

TEST_F(RkPresentProxyTest, WithoutTheChildBoolCallsAnswerFalse) {
  child_->SetListener(nullptr);
  child_.reset();  // the child's pipe closes
  // Waits until the host has noticed the closed pipe, so the calls below meet a known broken link.
  // The host's clock never moves, so no time-out could end a wait for a reply.
  ASSERT_TRUE(hostListener_.WaitErrors(1));
  EXPECT_FALSE(proxy_->AddLayer(1));
  proxy_->Resize();  // returns without a result
  EXPECT_FALSE(proxy_->RePaint());
  EXPECT_TRUE(presenter_.Calls().empty());
}

}  // namespace
