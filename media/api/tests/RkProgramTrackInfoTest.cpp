// Program and track descriptions as the adapter makes them from the core's
// records: a caller that keeps its own reference keeps the texts after the
// array that held them is gone, and track types outside the SDK's read 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkProgramInfo.h"
#include "media/api/IRkTrackInfo.h"
#include "media/api/testing/AdapterTestBench.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;

// Element `index` of `array` with a reference for the caller.
template <class Info>
Info* takeElement(IRkArray* array, uint32_t index) {
  IRkRoot* root = nullptr;
  if (!array || array->GetInterface(index, &root) != 0) return nullptr;
  auto* info = dynamic_cast<Info*>(root);
  if (!info && root) root->Release();
  return info;
}

TEST(RkProgramTrackInfo, DescriptionsKeepTheirTextsAfterTheArrayIsReleased) {
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  ::RkProgramInfo program;
  program.active = 1;
  program.programId = 3;
  program.bandwidth = 2500000;
  program.url = "http://host/\xe8\xa7\x86\xe9\xa2\x91/720p.m3u8";
  program.resolution = "1280x720";
  bench.core().programs = {program};
  RkMediaTrackInfo track;
  track.trackType = 2;
  track.name = "English \xe2\x80\x94 commentary";
  track.isSelected = true;
  bench.core().tracks = {track};

  IRkArray* programs = nullptr;
  IRkArray* tracks = nullptr;
  adapter.GetProgramInfo(&programs);
  adapter.GetTrackInfo(&tracks);
  IRkProgramInfo* programInfo = takeElement<IRkProgramInfo>(programs, 0);
  IRkTrackInfo* trackInfo = takeElement<IRkTrackInfo>(tracks, 0);
  ASSERT_NE(programInfo, nullptr);
  ASSERT_NE(trackInfo, nullptr);
  EXPECT_EQ(programs->Release(), 0);
  EXPECT_EQ(tracks->Release(), 0);

  // ASan would see a text freed with the array.
  EXPECT_EQ(std::u16string(programInfo->GetUrl()), u"http://host/\u89c6\u9891/720p.m3u8");
  EXPECT_EQ(std::u16string(programInfo->GetResolution()), u"1280x720");
  EXPECT_EQ(programInfo->GetBandwidth(), 2500000);
  EXPECT_EQ(std::u16string(trackInfo->GetName()), u"English \u2014 commentary");
  EXPECT_EQ(trackInfo->GetTrackType(), 2);
  EXPECT_EQ(programInfo->Release(), 0) << "the caller held the last reference";
  EXPECT_EQ(trackInfo->Release(), 0);
}

TEST(RkProgramTrackInfo, CoreTrackTypesOutsideTheSdksReadZero) {
  // The core's types: 0 unknown, 1 video, 2 audio, 3 subtitle; anything else
  // the core may add later reads as unknown too.
  const std::vector<std::pair<int32_t, int32_t>> types = {{0, 0}, {1, 1}, {2, 2},  {3, 3},
                                                          {4, 0}, {5, 0}, {-1, 0}, {100, 0}};
  AdapterTestBench bench;
  IRkPlayerAdapter& adapter = bench.make();
  for (const auto& [coreType, sdkType] : types) {
    RkMediaTrackInfo record;
    record.trackType = coreType;
    bench.core().tracks.push_back(record);
  }
  IRkArray* tracks = nullptr;
  adapter.GetTrackInfo(&tracks);
  ASSERT_NE(tracks, nullptr);
  ASSERT_EQ(tracks->GetCount(), static_cast<int32_t>(types.size()));
  for (uint32_t index = 0; index < types.size(); ++index) {
    IRkTrackInfo* info = takeElement<IRkTrackInfo>(tracks, index);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetTrackType(), types[index].second) << "core type " << types[index].first;
    info->Release();
  }
  tracks->Release();
}

}  // namespace
