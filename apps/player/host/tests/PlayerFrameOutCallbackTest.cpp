// The shared-memory frame channel as the messenger sees it: the notices its
// window gets and the pixels it reads from its mapping at the announced
// offsets, for the sizes, rotations and failures that matter.
#include "apps/player/host/PlayerFrameOutCallback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/player/host/testing/FakeVideoFrame.h"
#include "platform/filemapping/FileMapping.h"
#include "support/UniqueFd.h"

namespace {

using platform::filemapping::FileMapping;
using platform::filemapping::MappedView;
using player_host::FrameNoticeSink;
using player_host::PlayerFrameOutCallback;
using player_host::testing::FakeVideoFrame;

struct Notice {
  uint32_t window;
  uint32_t code;
  int64_t value;
  bool operator==(const Notice&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Notice& n) {
  return os << "{" << n.window << ", " << n.code << ", " << n.value << "}";
}

class RecordingSink : public FrameNoticeSink {
 public:
  void post(uint32_t window, uint32_t code, int64_t value) override { notices.push_back({window, code, value}); }
  std::vector<Notice> take() { return std::exchange(notices, {}); }
  std::vector<Notice> notices;
};

constexpr uint64_t kFull = PlayerFrameOutCallback::kRingCapacity;

// A window id of this test process, below 2^31 like the stand-in's.
// 64 ids a process: the tests use up to 40, and two test processes running
// at once must never share a window (its mapping is named after the id).
uint32_t windowFor(int n) { return 0x30000000u + (static_cast<uint32_t>(::getpid()) & 0xFFFFF) * 64 + n; }

class FrameChannelTest : public ::testing::Test {
 protected:
  // The messenger's side: creates the window's mapping of `size` bytes.
  void createMapping(uint64_t size) {
    ASSERT_EQ(FileMapping::create(PlayerFrameOutCallback::mappingName(window_), size, mapping_), 0);
    view_ = mapping_->map(false, 0, size);
    ASSERT_TRUE(view_);
  }
  const uint8_t* at(int64_t offset) const { return static_cast<const uint8_t*>(view_.data()) + offset; }

  // Expects the frame just written at `offset` to hold the fake picture turned by
  // `rotation`, each row `stride` bytes after the one before.
  void expectWritten(int64_t offset, int32_t width, int32_t height, int64_t stride, int32_t rotation) {
    const int32_t sourceWidth = rotation == 90 || rotation == 270 ? height : width;
    const int32_t sourceHeight = rotation == 90 || rotation == 270 ? width : height;
    int wrong = 0;
    for (int32_t row = 0; row < height && wrong < 5; ++row)
      for (int32_t col = 0; col < width && wrong < 5; ++col) {
        int32_t x = col, y = row;
        if (rotation == 90) x = row, y = sourceHeight - 1 - col;
        if (rotation == 270) x = sourceWidth - 1 - row, y = col;
        uint8_t want[3];
        FakeVideoFrame::pixelAt(x, y, want);
        const uint8_t* got = at(offset + row * stride + 3 * col);
        if (std::memcmp(got, want, 3) != 0) {
          ADD_FAILURE() << "pixel (" << col << ", " << row << ") at offset " << offset;
          ++wrong;
        }
      }
  }

  uint32_t window_ = windowFor(::testing::UnitTest::GetInstance()->random_seed() % 8);
  RecordingSink sink_;
  std::unique_ptr<FileMapping> mapping_;
  MappedView view_;
};

TEST(FrameChannelNames, TheMappingIsNamedAfterTheSignedHandle) {
  EXPECT_EQ(PlayerFrameOutCallback::mappingName(1), "Lorvax_ShareMemory_1");
  EXPECT_EQ(PlayerFrameOutCallback::mappingName(2147483647u), "Lorvax_ShareMemory_2147483647");
  EXPECT_EQ(PlayerFrameOutCallback::mappingName(0x80000001u), "Lorvax_ShareMemory_-2147483647");
  EXPECT_EQ(PlayerFrameOutCallback::mappingName(0xFFFFFFFFu), "Lorvax_ShareMemory_-1");
}

struct Shape {
  const char* name;
  int32_t width, height, lineSize, rotation;
  int32_t wantWidth, wantHeight;
  int64_t wantStride, wantPixelBytes;
  uint64_t mappingBytes;
  std::vector<int64_t> wantOffsets;
};

// One frame after another of each shape: the four announcements once, then
// each frame's offset, and every frame's pixels where the offset says.
TEST_F(FrameChannelTest, FramesLieWhereTheOffsetNoticesSay) {
  const std::vector<Shape> shapes = {
      {"1280x720", 1280, 720, 0, 0, 1280, 720, 3840, 2764800, kFull, {0, 2764800, 5529600, 8294400, 11059200, 0}},
      {"1282x720 padded rows", 1282, 720, 3904, 0, 1282, 720, 3848, 2769120, kFull, {0, 2770560, 5541120}},
      {"320x240 wraps after 60", 320, 240, 0, 0, 320, 240, 960, 230400, kFull, {}},
      {"322x240 decoder rows 1024 apart", 322, 240, 1024, 0, 322, 240, 968, 231840, kFull, {0, 232320, 464640}},
      {"640x360 turned 90", 640, 360, 1920, 90, 360, 640, 1080, 691200, kFull, {0, 691200}},
      {"64x48 turned 270, rows padded", 64, 48, 200, 270, 48, 64, 144, 9216, kFull, {0, 9216}},
      {"180 is announced, not turned", 32, 16, 0, 180, 32, 16, 96, 1536, kFull, {0}},
      {"a smaller mapping is a smaller ring",
       320,
       240,
       0,
       0,
       320,
       240,
       960,
       230400,
       1000000,
       {0, 230400, 460800, 691200, 0}},
  };
  int n = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    window_ = windowFor(8 + n++);
    createMapping(s.mappingBytes);
    PlayerFrameOutCallback callback(&sink_);
    callback.setTargetWindow(window_);
    std::vector<int64_t> want = s.wantOffsets;
    if (want.empty())
      for (int i = 0; i <= 60; ++i) want.push_back(i < 60 ? i * 230400 : 0);
    FakeVideoFrame frame(s.width, s.height, s.lineSize, s.rotation);
    for (size_t i = 0; i < want.size(); ++i) {
      callback.OnVideoFrameOut(nullptr, &frame);
      std::vector<Notice> got;
      for (const Notice& notice : sink_.take())
        if (notice.code != 5) got.push_back(notice);  // the time notices have a test of their own
      std::vector<Notice> expected;
      if (i == 0)
        expected = {{window_, 2, s.rotation},
                    {window_, 0, s.wantWidth},
                    {window_, 1, s.wantHeight},
                    {window_, 3, s.wantPixelBytes}};
      expected.push_back({window_, 4, want[i]});
      ASSERT_EQ(got, expected) << "frame " << i;
      expectWritten(want[i], s.wantWidth, s.wantHeight, s.wantStride, s.rotation == 180 ? 0 : s.rotation);
    }
    EXPECT_EQ(callback.droppedVideoFrames(), 0u);
    view_ = {};
    mapping_.reset();
  }
}

TEST_F(FrameChannelTest, EveryTwentyFifthFramePostsTheLowBitsOfItsTime) {
  createMapping(kFull);
  PlayerFrameOutCallback callback(&sink_);
  callback.setTargetWindow(window_);
  FakeVideoFrame frame(16, 16);
  std::vector<int64_t> times;
  for (int i = 1; i <= 75; ++i) {
    frame.setPtsMs(0x100000000LL * 3 + 40 * i);
    callback.OnVideoFrameOut(nullptr, &frame);
    for (const Notice& n : sink_.take())
      if (n.code == 5) times.push_back(n.value);
  }
  EXPECT_EQ(times, (std::vector<int64_t>{1000, 2000, 3000}));
}

// The messenger makes its mapping late: each frame before announces and is
// dropped, the first one after is written, and nothing is announced again.
TEST_F(FrameChannelTest, AMissingMappingIsAskedForWithEveryFrame) {
  PlayerFrameOutCallback callback(&sink_);
  FakeVideoFrame frame(8, 4, 0, 0, 0);
  callback.OnVideoFrameOut(nullptr, &frame);  // no window yet
  EXPECT_TRUE(sink_.take().empty());
  callback.setTargetWindow(window_);
  const std::vector<Notice> announced = {{window_, 2, 0}, {window_, 0, 8}, {window_, 1, 4}, {window_, 3, 96}};
  for (int i = 0; i < 2; ++i) {
    callback.OnVideoFrameOut(nullptr, &frame);
    EXPECT_EQ(sink_.take(), announced);
  }
  createMapping(kFull);
  callback.OnVideoFrameOut(nullptr, &frame);
  std::vector<Notice> first = announced;
  first.push_back({window_, 4, 0});
  EXPECT_EQ(sink_.take(), first);
  callback.OnVideoFrameOut(nullptr, &frame);
  EXPECT_EQ(sink_.take(), (std::vector<Notice>{{window_, 4, 96}}));
  EXPECT_EQ(callback.droppedVideoFrames(), 3u);
  EXPECT_EQ(callback.framesWritten(), 2u);
}

// Frames the messenger could not read as announced, or that do not fit,
// are dropped without touching the mapping; good frames go on after them.
TEST_F(FrameChannelTest, FramesThatCannotBeWrittenAsAnnouncedAreDropped) {
  struct Case {
    const char* name;
    int32_t firstWidth, firstHeight;  // the announced size
    int32_t width, height, lineSize, format;
    bool nullRows;
  };
  const std::vector<Case> cases = {
      {"4K is larger than the ring", 3840, 2160, 3840, 2160, 0, 3, false},
      {"another size than announced", 320, 240, 640, 480, 0, 3, false},
      {"rows closer than a row of pixels", 320, 240, 320, 240, 900, 3, false},
      {"no pixel rows", 320, 240, 320, 240, 0, 3, true},
      {"another pixel format", 320, 240, 320, 240, 0, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = windowFor(32 + n++);
    createMapping(kFull);
    PlayerFrameOutCallback callback(&sink_);
    callback.setTargetWindow(window_);
    FakeVideoFrame first(c.firstWidth, c.firstHeight);
    callback.OnVideoFrameOut(nullptr, &first);
    const bool firstFits = c.firstWidth * c.firstHeight * 3 <= static_cast<int64_t>(kFull);
    sink_.take();
    FakeVideoFrame bad(c.width, c.height, c.lineSize);
    bad.format = c.format;
    if (c.nullRows) const_cast<uint8_t**>(bad.GetData())[0] = nullptr;
    for (int i = 0; i < 3; ++i) callback.OnVideoFrameOut(nullptr, &bad);
    EXPECT_TRUE(sink_.take().empty());
    // Where the next frame would go, nothing was written.
    const int64_t next = firstFits ? 230400 : 0;
    EXPECT_EQ(std::vector<uint8_t>(at(next), at(next) + 4096), std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(callback.droppedVideoFrames(), firstFits ? 3u : 4u);
    if (firstFits) {
      callback.OnVideoFrameOut(nullptr, &first);
      EXPECT_EQ(sink_.take(), (std::vector<Notice>{{window_, 4, 230400}}));
    }
    view_ = {};
    mapping_.reset();
  }
}

// The messenger owns the object and may truncate it while a film plays; a
// copy into the pages it cut would raise SIGBUS in the host. Frames that no
// longer fit are dropped, and writing goes on once the object is whole again.
TEST_F(FrameChannelTest, AMappingTruncatedDuringPlayDropsFramesInsteadOfFaulting) {
  createMapping(kFull);
  std::string object;
  ASSERT_EQ(FileMapping::objectName(PlayerFrameOutCallback::mappingName(window_), object), 0);
  support::UniqueFd owner(::shm_open(object.c_str(), O_RDWR, 0));
  ASSERT_TRUE(owner);
  PlayerFrameOutCallback callback(&sink_);
  callback.setTargetWindow(window_);
  FakeVideoFrame frame(320, 240);
  callback.OnVideoFrameOut(nullptr, &frame);
  sink_.take();
  for (const off_t size : {off_t{0}, off_t{4096}, off_t{230400 + 230399}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(::ftruncate(owner.get(), size), 0);
    for (int i = 0; i < 3; ++i) callback.OnVideoFrameOut(nullptr, &frame);
    EXPECT_TRUE(sink_.take().empty());
  }
  EXPECT_EQ(callback.droppedVideoFrames(), 9u);
  ASSERT_EQ(::ftruncate(owner.get(), static_cast<off_t>(kFull)), 0);
  callback.OnVideoFrameOut(nullptr, &frame);
  EXPECT_EQ(sink_.take(), (std::vector<Notice>{{window_, 4, 230400}}));
  expectWritten(230400, 320, 240, 960, 0);
  EXPECT_EQ(callback.framesWritten(), 2u);
}

}  // namespace
