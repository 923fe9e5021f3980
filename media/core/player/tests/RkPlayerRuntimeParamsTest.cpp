// The runtime parameters of a core player and its track list: starting
// values, the duration and reporter rules, the pending seek, track selection,
// lookups, what reset keeps, the track list's dump lines and deep copies.

#include "media/core/player/RkPlayerRuntimeParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/core/player/RkMediaTrackInfoArray.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

struct Expected {
  const char* name;
  int64_t (*read)(const RkPlayerRuntimeParams&);
  int64_t value;
};

// Every value with its start, as a fresh player and a reset player hold it
// (the player id is -1 in both until the owner stores its id).
const std::vector<Expected>& startValues() {
  static const std::vector<Expected> values = {
      {"playerId", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getPlayerId(); }, -1},
      {"duration", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getDurationUs(); }, 0},
      {"videoPosition", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoPositionUs(); }, -1},
      {"audioPosition", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioPositionUs(); }, -1},
      {"bufferedValue", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getBufferedValue(); }, 0},
      {"videoCodecId", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoCodecId(); }, -1},
      {"videoWidth", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoWidth(); }, 0},
      {"videoHeight", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoHeight(); }, 0},
      {"videoProfile", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoProfile(); }, 0},
      {"videoLevel", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoLevel(); }, 0},
      {"videoBitRate", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoBitRate(); }, 0},
      {"rotation", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoRotation(); }, 0},
      {"frameRate", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoFrameRate(); }, 0},
      {"aspectNum", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoAspectRatioNum(); }, 0},
      {"aspectDen", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoAspectRatioDen(); }, 1},
      {"colorSpace", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoColorSpace(); }, 2},
      {"framesReceived", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoFrameReceivedCount(); }, 0},
      {"framesRendered", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getVideoFrameRenderedCount(); }, 0},
      {"audioCodecId", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioCodecId(); }, -1},
      {"audioBitRate", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioBitRate(); }, 0},
      {"audioProfile", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioProfile(); }, 0},
      {"audioLevel", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioLevel(); }, 0},
      {"sampleRate", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioSampleRate(); }, 0},
      {"channels", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioChannels(); }, 0},
      {"audioSessionId", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getAudioSessionId(); }, -1},
      {"lastPacketPosition", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getLastPacketPosition(); }, -1},
      {"trackCount", [](const RkPlayerRuntimeParams& p) -> int64_t { return p.getTrackCount(); }, 0},
  };
  return values;
}

// Writes a value different from its start into every field, through the
// interface the stages and the worker use.
void publishEverything(IRkPlayerRuntimeParamsCallback& cb) {
  cb.updateDurationUs(9000000);
  cb.setVideoPositionUs(100);
  cb.setAudioPositionUs(200);
  cb.setBufferedValue(77);
  cb.updateAvailablePlayDurationUs(1, 3000000);
  cb.updateBufferedSizeBytes(1, 4096);
  cb.setProgramInfos({RkProgramInfo{1, 7, 800000, "p.m3u8", "640x360"}});
  cb.setContainerFormat("mov,mp4,m4a,3gp,3g2,mj2");
  cb.setVideoCodecId(26);
  cb.setVideoWidth(320);
  cb.setVideoHeight(240);
  cb.setVideoProfile(100);
  cb.setVideoLevel(13);
  cb.setVideoBitRate(500000);
  cb.setVideoRotation(90);
  cb.setVideoFrameRate(25);
  cb.setVideoAspectRatio(4, 3);
  cb.setVideoColorSpace(1);
  cb.setAudioCodecId(5002);
  cb.setAudioBitRate(128000);
  cb.setAudioProfile(1);
  cb.setAudioLevel(2);
  cb.setAudioSampleRate(48000);
  cb.setAudioChannels(2);
  cb.setAudioSessionId(5);
  cb.setSubtitleValue(3);
  cb.setLastPacketPosition(123456);
  RkMediaTrackRecord track;
  cb.addTrackInfo(track);
}

TEST(RkPlayerRuntimeParams, FreshValuesAreTheStartValues) {
  RkPlayerRuntimeParams params(4);
  for (const Expected& e : startValues()) EXPECT_EQ(e.read(params), e.value) << e.name;
  EXPECT_EQ(params.getContainerFormat(), "Unknown");
  EXPECT_EQ(params.getProgramCount(), 0);
  int64_t target = 0, opaque = 0;
  params.getPendingSeek(&target, &opaque);
  EXPECT_EQ(target, -1);
  EXPECT_EQ(opaque, -1);
  EXPECT_EQ(params.getAvailablePlayDurationUs(), 0);
  EXPECT_EQ(params.getAvailablePlayReporter(), -1);
  EXPECT_EQ(params.getBufferedSizeBytes(), 0);
  EXPECT_EQ(params.getBufferedSizeReporter(), -1);
  EXPECT_EQ(params.getSubtitleValue(), -1);
  params.setPlayerId(4);
  EXPECT_EQ(params.getPlayerId(), 4);
}

TEST(RkPlayerRuntimeParams, ResetClearsTheSourceValuesAndKeepsWhatStagesReportOnce) {
  RkPlayerRuntimeParams params(4);
  params.setPlayerId(4);
  publishEverything(params);
  params.setPendingSeek(30000000, 9);
  params.setVideoFrameReceivedCount(10);
  params.setVideoFrameRenderedCount(8);
  for (const Expected& e : startValues()) EXPECT_NE(e.read(params), e.value) << "not published: " << e.name;

  params.reset();
  for (const Expected& e : startValues()) EXPECT_EQ(e.read(params), e.value) << e.name;
  // Kept until a stage reports again.
  int64_t target = 0, opaque = 0;
  params.getPendingSeek(&target, &opaque);
  EXPECT_EQ(target, 30000000);
  EXPECT_EQ(opaque, 9);
  EXPECT_EQ(params.getAvailablePlayDurationUs(), 3000000);
  EXPECT_EQ(params.getAvailablePlayReporter(), 1);
  EXPECT_EQ(params.getBufferedSizeBytes(), 4096);
  EXPECT_EQ(params.getBufferedSizeReporter(), 1);
  EXPECT_EQ(params.getContainerFormat(), "mov,mp4,m4a,3gp,3g2,mj2");
  ASSERT_EQ(params.getProgramCount(), 1);
  RkProgramInfo program;
  ASSERT_EQ(params.getProgramInfo(0, &program), RK_OK);
  EXPECT_EQ(program.programId, 7);
  EXPECT_EQ(program.url, "p.m3u8");
  EXPECT_EQ(params.getSubtitleValue(), 3);
  // The duration starts over: a smaller report than before is taken.
  params.updateDurationUs(4000000);
  EXPECT_EQ(params.getDurationUs(), 4000000);
}

TEST(RkPlayerRuntimeParams, DurationOnlyGrows) {
  const struct {
    const char* name;
    std::vector<int64_t> reports;
    int64_t stored;
  } cases[] = {
      {"larger then smaller", {5000000, 4000000}, 5000000},
      {"equal", {5000000, 5000000}, 5000000},
      {"zero", {0}, 0},
      {"negative", {-1000}, 0},
      {"negative after positive", {3000, -1}, 3000},
      {"largest", {1, INT64_MAX}, INT64_MAX},
  };
  for (const auto& c : cases) {
    RkPlayerRuntimeParams params(0);
    for (int64_t report : c.reports) params.updateDurationUs(report);
    EXPECT_EQ(params.getDurationUs(), c.stored) << c.name;
  }
}

struct Report {
  int reporter;
  int64_t value;
  int64_t stored;      // after the report
  int storedReporter;  // after the report
};

TEST(RkPlayerRuntimeParams, AvailablePlayDurationFollowsOneReporterAndDropsOnAChange) {
  const std::vector<Report> reports = {
      {0, 8000000, 8000000, 0},
      {0, 6000000, 6000000, 0},   // the same reporter: taken as it is
      {1, 7000000, 6000000, 1},   // another reporter: the smaller figure
      {1, 9000000, 9000000, 1},   // that reporter alone again
      {0, 10000000, 9000000, 0},  // a change never raises it
      {0, -5, -5, 0},
  };
  RkPlayerRuntimeParams params(0);
  for (const Report& r : reports) {
    params.updateAvailablePlayDurationUs(r.reporter, r.value);
    EXPECT_EQ(params.getAvailablePlayDurationUs(), r.stored) << r.reporter << " " << r.value;
    EXPECT_EQ(params.getAvailablePlayReporter(), r.storedReporter) << r.reporter << " " << r.value;
  }
}

TEST(RkPlayerRuntimeParams, BufferedSizeBelongsToTheFirstReporterForGood) {
  const std::vector<Report> reports = {
      {0, 100, 100, 0},
      {1, 500, 100, 0},  // ignored
      {0, 300, 300, 0},
  };
  RkPlayerRuntimeParams params(0);
  for (const Report& r : reports) {
    params.updateBufferedSizeBytes(r.reporter, r.value);
    EXPECT_EQ(params.getBufferedSizeBytes(), r.stored) << r.reporter << " " << r.value;
    EXPECT_EQ(params.getBufferedSizeReporter(), r.storedReporter);
  }
  params.reset();
  params.updateBufferedSizeBytes(1, 900);  // reset does not free the figure
  EXPECT_EQ(params.getBufferedSizeBytes(), 300);
  params.updateBufferedSizeBytes(0, 50);
  EXPECT_EQ(params.getBufferedSizeBytes(), 50);
}

TEST(RkPlayerRuntimeParams, ClearPendingSeekEndsOnlyTheSeekWithThatOpaque) {
  const struct {
    int64_t target, opaque, clearWith, targetAfter;
  } cases[] = {
      {30000000, 9, 9, -1},
      {30000000, 9, 8, 30000000},
      {0, -1, -1, -1},
      {5, INT64_MIN, INT64_MIN, -1},
  };
  for (const auto& c : cases) {
    RkPlayerRuntimeParams params(0);
    params.setPendingSeek(c.target, c.opaque);
    static_cast<IRkPlayerRuntimeParamsCallback&>(params).clearPendingSeek(c.clearWith);
    int64_t target = 0, opaque = 0;
    params.getPendingSeek(&target, &opaque);
    EXPECT_EQ(target, c.targetAfter) << c.clearWith;
    EXPECT_EQ(opaque, c.opaque) << "the opaque stays";
  }
}

RkMediaTrackRecord trackOf(int type, const std::string& name, bool selected) {
  RkMediaTrackRecord record;
  record.trackInfo.trackType = type;
  record.trackInfo.name = name;
  record.trackInfo.isSelected = selected;
  return record;
}

bool isSelected(const IRkPlayerRuntimeParamsCallback& params, int trackId) {
  RkMediaTrackRecord record;
  EXPECT_EQ(params.getTrackInfoById(trackId, &record), RK_OK);
  return record.trackInfo.isSelected;
}

TEST(RkPlayerRuntimeParams, DeselectOtherTracksTouchesOnlyTheTypeAndKeepsOne) {
  const struct {
    const char* name;
    int type;
    int keep;  // index into the tracks below, or -1 for an id no track has
    std::vector<bool> selectedAfter;
  } cases[] = {
      {"audio, keep the second audio", RkMediaTrackInfo::kAudio, 2, {true, false, true, false, true}},
      {"audio, keep none", RkMediaTrackInfo::kAudio, -1, {true, false, false, false, true}},
      {"video, keep it", RkMediaTrackInfo::kVideo, 0, {true, true, true, true, true}},
      {"subtitle, keep video", RkMediaTrackInfo::kSubtitle, 0, {true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    RkPlayerRuntimeParams params(1);
    IRkPlayerRuntimeParamsCallback& cb = params;
    std::vector<int> ids;
    for (RkMediaTrackRecord track :
         {trackOf(RkMediaTrackInfo::kVideo, "v", true), trackOf(RkMediaTrackInfo::kAudio, "a1", true),
          trackOf(RkMediaTrackInfo::kAudio, "a2", true), trackOf(RkMediaTrackInfo::kAudio, "a3", true),
          trackOf(RkMediaTrackInfo::kSubtitle, "s", true)}) {
      ids.push_back(cb.addTrackInfo(track));
      EXPECT_EQ(track.trackId, ids.back()) << "the id is written into the caller's record";
    }
    cb.deselectOtherTracks(c.type, c.keep < 0 ? -1 : ids[static_cast<size_t>(c.keep)]);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(isSelected(cb, ids[i]), c.selectedAfter[i]) << c.name << " " << i;
  }
}

TEST(RkPlayerRuntimeParams, LookupsRemovalAndSelectionOfMissingTracksFailWithoutTouchingTheOutput) {
  RkPlayerRuntimeParams params(1);
  IRkPlayerRuntimeParamsCallback& cb = params;
  std::vector<int> ids;
  for (const char* name : {"a", "b", "c"}) {
    RkMediaTrackRecord track = trackOf(RkMediaTrackInfo::kAudio, name, false);
    ids.push_back(cb.addTrackInfo(track));
  }
  ASSERT_EQ(params.getTrackCount(), 3);
  for (int index = 0; index < 3; ++index) {
    RkMediaTrackRecord record;
    ASSERT_EQ(cb.getTrackInfoByIndex(index, &record), RK_OK);
    EXPECT_EQ(record.trackId, ids[static_cast<size_t>(index)]) << "index order is ascending id order";
  }
  RkMediaTrackRecord untouched = trackOf(RkMediaTrackInfo::kVideo, "untouched", true);
  for (int index : {-1, 3, 4, INT_MIN, INT_MAX}) {
    EXPECT_EQ(cb.getTrackInfoByIndex(index, &untouched), RK_ERROR_GENERAL_INVALID_ARG) << index;
  }
  const int missing = ids.back() + 1000;
  EXPECT_EQ(cb.getTrackInfoById(missing, &untouched), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(cb.getTrackInfoByIndex(0, nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(cb.getTrackInfoById(ids[0], nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(untouched.trackInfo.name, "untouched");
  EXPECT_EQ(untouched.trackId, -1);
  EXPECT_EQ(cb.setTrackSelected(missing, true), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(cb.removeTrackInfo(missing), RK_ERROR_GENERAL_FAILED);

  EXPECT_EQ(cb.removeTrackInfo(ids[1]), RK_OK);
  EXPECT_EQ(cb.removeTrackInfo(ids[1]), RK_ERROR_GENERAL_FAILED);
  RkMediaTrackRecord second;
  ASSERT_EQ(cb.getTrackInfoByIndex(1, &second), RK_OK);
  EXPECT_EQ(second.trackId, ids[2]);
  EXPECT_EQ(cb.getTrackInfoByIndex(2, &second), RK_ERROR_GENERAL_INVALID_ARG);

  // Programs: copies by index, the same bounds.
  params.setProgramInfos({RkProgramInfo{0, 1, 100, "", ""}, RkProgramInfo{1, 2, 200, "", ""}});
  RkProgramInfo program;
  for (int index : {-1, 2}) EXPECT_EQ(params.getProgramInfo(index, &program), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(program.programId, -1);
  ASSERT_EQ(params.getProgramInfo(1, &program), RK_OK);
  EXPECT_EQ(program.bandwidth, 200);
  params.setProgramInfos({});
  EXPECT_EQ(params.getProgramCount(), 0);
}

// Exits with 0 when the first two tracks of the process, added by two
// players, get ids 1 and 2.
[[noreturn]] void addFirstTracksOfTheProcess() {
  RkPlayerRuntimeParams first(0);
  RkPlayerRuntimeParams second(1);
  RkMediaTrackRecord a;
  RkMediaTrackRecord b;
  const int idA = first.addTrackInfo(a);
  const int idB = second.addTrackInfo(b);
  std::exit(idA == 1 && idB == 2 ? 0 : 1);
}

TEST(RkPlayerRuntimeParams, TrackIdsAreSharedByEveryPlayerAndTheFirstIsOne) {
  // The death-test child runs this test again in a fresh process, so that no
  // other test has taken an id yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(addFirstTracksOfTheProcess(), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(RkMediaTrackInfoArray, DumpsAHeaderAndOneLinePerTrackUnderThePlayersTag) {
  RkCoreLogCapture capture;
  RkMediaTrackInfoArray tracks(3);
  RkMediaTrackRecord video = trackOf(RkMediaTrackInfo::kVideo, "main", true);
  video.trackInfo.isInternal = true;
  video.trackInfo.bandwidth = 1500000;
  RkMediaTrackRecord audio = trackOf(RkMediaTrackInfo::kAudio, "dub", false);
  audio.url = "https://user:secret@cdn.example/a.m4a?token=abc#t=3";
  RkMediaTrackRecord subtitle = trackOf(RkMediaTrackInfo::kSubtitle, "en", false);
  subtitle.trackInfo.isExclusive = false;
  subtitle.url = "/tmp/en.srt";
  const int v = tracks.add(video);
  const int a = tracks.add(audio);
  const int s = tracks.add(subtitle);
  capture.take();
  ASSERT_EQ(tracks.setTrackSelected(s, true), RK_OK);
  const auto lines = capture.take();
  const std::vector<std::string> want = {
      "======= (RkMediaTrackInfoArray::setTrackSelected) dumping media track info, total:3 "
      "========================\n",
      "TRACK_TYPE_VIDEO#" + std::to_string(v) +
          ", name:main, bw:1500000, isSelected:1, isExclusive:1, isInternal:1, url:\n",
      // The log shows where the track comes from, never its credentials or
      // signed query.
      "TRACK_TYPE_AUDIO#" + std::to_string(a) +
          ", name:dub, bw:-1, isSelected:0, isExclusive:1, isInternal:0, url:https://cdn.example/a.m4a\n",
      "TRACK_TYPE_SUBTITLE#" + std::to_string(s) +
          ", name:en, bw:-1, isSelected:1, isExclusive:0, isInternal:0, url:/tmp/en.srt\n",
  };
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(RkCoreLogCapture::messageOf(lines[i]), want[i]);
    EXPECT_EQ(RkCoreLogCapture::tagOf(lines[i]), "player#3");
    EXPECT_EQ(lines[i].level, RK_LOG_LEVEL_INFO);
  }
  RkMediaTrackRecord stored;
  ASSERT_EQ(tracks.getById(a, &stored), RK_OK);
  EXPECT_EQ(stored.url, audio.url) << "only the log line is cut";

  tracks.reset();
  const auto resetLines = capture.take();
  ASSERT_EQ(resetLines.size(), 1u);
  EXPECT_EQ(RkCoreLogCapture::messageOf(resetLines[0]),
            "======= (RkMediaTrackInfoArray::reset) dumping media track info, total:0 ========================\n");
  EXPECT_EQ(tracks.remove(a), RK_ERROR_GENERAL_FAILED);
  EXPECT_TRUE(capture.take().empty()) << "remove and failed lookups log nothing";
  const int other = [] {
    RkMediaTrackRecord r;
    RkMediaTrackInfoArray elsewhere(4);
    return elsewhere.add(r);
  }();
  EXPECT_GT(other, s);
}

TEST(RkMediaTrackRecord, CopiesAreDeep) {
  auto original = std::make_unique<RkMediaTrackRecord>();
  original->url = std::string(64, 'u');
  original->httpHeaders = {{"Cookie", std::string(40, 'c')}, {"Referer", "r"}};
  original->trackInfo.name = std::string(50, 'n');
  original->trackInfo.language = "deu";
  original->trackInfo.secondTexts[3] = std::string(30, 's');
  RkMediaTrackRecord copy = *original;
  RkMediaTrackInfo info;
  info = original->trackInfo;
  original.reset();  // ASan reports any string still pointing into it
  EXPECT_EQ(copy.url, std::string(64, 'u'));
  ASSERT_EQ(copy.httpHeaders.size(), 2u);
  EXPECT_EQ(copy.httpHeaders[0].second, std::string(40, 'c'));
  EXPECT_EQ(copy.trackInfo.name, std::string(50, 'n'));
  EXPECT_EQ(info.secondTexts[3], std::string(30, 's'));
  EXPECT_EQ(info.language, "deu");
  RkMediaTrackRecord& self = copy;
  copy = self;
  EXPECT_EQ(copy.url, std::string(64, 'u'));

  // The list keeps its own copy and hands out copies.
  RkMediaTrackInfoArray tracks(0);
  const int id = tracks.add(copy);
  copy.trackInfo.name = "changed";
  RkMediaTrackRecord out;
  ASSERT_EQ(tracks.getById(id, &out), RK_OK);
  EXPECT_EQ(out.trackInfo.name, std::string(50, 'n'));
  out.httpHeaders.clear();
  ASSERT_EQ(tracks.getByIndex(0, &out), RK_OK);
  EXPECT_EQ(out.httpHeaders.size(), 2u);
}

}  // namespace
