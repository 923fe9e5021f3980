// Message names and the handler groups the player thread picks by id.

#include "media/core/player/RkPlayerMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/utils/RkMessageQueue.h"

namespace {

TEST(RkPlayerMessages, NamesOfTheTableAndUnknownForUnnamedAndOutsideIds) {
  const struct {
    int32_t id;
    const char* name;
  } cases[] = {
      {0, "RK_PLAYER_MSG_API_MIN"},
      {3, "RK_PLAYER_MSG_API_SET_INIT_CONFIG"},
      {13, "RK_PLAYER_MSG_API_RELEASE"},
      {33, "RK_PLAYER_MSG_API_SELECT_TRACK"},
      {34, "UNKNOWN"},
      {35, "RK_PLAYER_MSG_API_DESELECT_TRACK"},
      {36, "UNKNOWN"},
      {59, "RK_PLAYER_MSG_CB_DEMUXER_AUDIO_PARAMS_CHANGED"},
      {60, "UNKNOWN"},
      {61, "RK_PLAYER_MSG_CB_DEMUXER_PROGRAMINFO"},
      {63, "UNKNOWN"},
      {71, "RK_PLAYER_MSG_CB_DECODER_FRIST_CREATE_BEFORE_RENDER"},
      {102, "RK_PLAYER_MSG_CB_PLAYER_TIMER_THREAD_TIMEOUT"},
      {103, "RK_PLAYER_MSG_CB_MAX"},
      {104, "RK_PLAYER_MSG_CB_SUBTITLE_INFO_OBJECT"},
      {105, "UNKNOWN"},
      {-1, "UNKNOWN"},
      {INT32_MIN, "UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_STREQ(getRkPlayerMessageName(c.id), c.name) << c.id;
}

// Every named id spells its own enumerator: the table and the enum agree
// row by row (a shifted row shows as a mismatch here).
TEST(RkPlayerMessages, NamedIdsMatchTheirEnumerators) {
#define RK_EXPECT_MESSAGE_NAME(id) EXPECT_STREQ(getRkPlayerMessageName(id), #id)
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_API_SEEK);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_API_GET_SUBTITLE_SNAPSHOT);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_API_MAX);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_CB_DEMUXER_FILE_OPEN);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_CB_DECODER_MEDIA_DRM_INFO);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_CB_RENDER_AUDIO_SESSION_ID_CHANGED);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_CB_FRAME_MIXER_ERROR);
  RK_EXPECT_MESSAGE_NAME(RK_PLAYER_MSG_CB_EX_SUBTITLE_LOAD_RESULT);
#undef RK_EXPECT_MESSAGE_NAME
  int named = 0;
  for (int32_t id = 0; id <= RK_PLAYER_MSG_CB_MAX; ++id) {
    const std::string name = getRkPlayerMessageName(id);
    if (name == "UNKNOWN") continue;
    ++named;
    EXPECT_EQ(name.rfind("RK_PLAYER_MSG_", 0), 0u) << id;
  }
  EXPECT_EQ(named, 100);
}

TEST(RkPlayerMessages, DispatchGroupsFollowTheIdRanges) {
  using G = RkPlayerMessageGroup;
  const struct {
    int32_t first, last;
    G group;
  } ranges[] = {
      {INT32_MIN, -1, G::kMisc}, {0, 1, G::kMisc},           {2, 14, G::kState},    {15, 43, G::kOthers},
      {44, 45, G::kMisc},        {46, 68, G::kDemuxer},      {69, 78, G::kDecoder}, {79, 95, G::kRender},
      {96, 103, G::kMisc},       {104, INT32_MAX, G::kMisc},
  };
  for (const auto& r : ranges) {
    EXPECT_EQ(rkPlayerMessageGroupOf(r.first), r.group) << r.first;
    EXPECT_EQ(rkPlayerMessageGroupOf(r.last), r.group) << r.last;
  }
}

// A parameter object that a queue clear drops is deleted with its block,
// exactly once (the address sanitizer reports a second delete or a leak).
class RkCountedParams : public RkPlayerMessageParamsDataSource {
 public:
  explicit RkCountedParams(int* deletions) : m_deletions(deletions) {}
  ~RkCountedParams() override { ++*m_deletions; }

 private:
  int* m_deletions;
};

TEST(RkPlayerMessageParams, ADroppedBlockDeletesItsObjectOnce) {
  int deletions = 0;
  {
    RkMessageQueue queue("paramsQ", &getRkPlayerMessageName, nullptr);
    for (int i = 0; i < 2; ++i) {
      RkMessageQueue::MessageBlock block;
      block.msgType = RK_PLAYER_MSG_API_SET_DATA_SOURCE;
      block.pParamsObject = new RkCountedParams(&deletions);
      ASSERT_EQ(queue.postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend), 0);
    }
    RkMessageQueue::MessageBlock stop;
    stop.msgType = RK_PLAYER_MSG_API_SEEK;
    ASSERT_EQ(queue.postMessage(stop, RkMessageQueue::kNormalList, RkMessageQueue::kClearAll), 0);
    EXPECT_EQ(deletions, 2);
  }
  EXPECT_EQ(deletions, 2);
}

TEST(RkPlayerMessageParams, ReadersRecoverTheClassAndSeeAMismatchAsMissing) {
  std::unique_ptr<IRkMessageParamsObject> object = std::make_unique<RkPlayerMessageParamsFFmpegFilter>();
  EXPECT_NE(dynamic_cast<RkPlayerMessageParamsFFmpegFilter*>(object.get()), nullptr);
  EXPECT_EQ(dynamic_cast<RkPlayerMessageParamsDataSource*>(object.get()), nullptr);
  const RkPlayerMessageParamsMediaDrmInfo drm;
  EXPECT_EQ(drm.value, -1);
  EXPECT_EQ(drm.byteValue1, 0);
  const RkPlayerMessageParamsAVDataEndingEvent ending;
  EXPECT_EQ(ending.event.sliceEos, -1);
}

}  // namespace
