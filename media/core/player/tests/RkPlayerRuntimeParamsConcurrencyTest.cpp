// The runtime parameters under the threads that use them: stages and the
// worker writing while the API's callers query. The sanitizer builds (ASan,
// UBSan, scripts/tsan.sh) find torn or unguarded accesses; the checks here
// find values that a race corrupted.

#include "media/core/player/RkPlayerRuntimeParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/core/player/RkPlayerQueries.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr int kRounds = 10000;

TEST(RkPlayerRuntimeParamsConcurrency, WritersAndQueriesRunSideBySide) {
  RkPlayerRuntimeParams params(0);
  params.setPlayerId(0);
  IRkPlayerRuntimeParamsCallback& cb = params;
  const RkPlayerQueries queries(params, &params, "player0#PlayerAPI");
  std::latch start(6);
  std::atomic<int> writersLeft{4};
  std::vector<std::thread> threads;

  // Stage threads and the worker.
  threads.emplace_back([&] {  // the demuxer's duration reports, now and then a smaller one
    start.arrive_and_wait();
    for (int r = 1; r <= kRounds; ++r) cb.updateDurationUs(r % 7 == 0 ? r : int64_t{r} * 1000);
    --writersLeft;
  });
  threads.emplace_back([&] {  // the render managers' positions
    start.arrive_and_wait();
    for (int r = 0; r < kRounds; ++r) {
      cb.setVideoPositionUs(int64_t{r} * 40000);
      cb.setAudioPositionUs(int64_t{r} * 40000 + 1000);
    }
    --writersLeft;
  });
  threads.emplace_back([&] {  // two tracks' buffering reports
    start.arrive_and_wait();
    for (int r = 0; r < kRounds; ++r) {
      cb.updateAvailablePlayDurationUs(r % 2, 1000000 + r);
      cb.updateBufferedSizeBytes(r % 2, r);
    }
    --writersLeft;
  });
  threads.emplace_back([&] {  // the demuxer's tracks and the worker's selections, a bounded list
    start.arrive_and_wait();
    std::vector<int> ids;
    for (int r = 0; r < kRounds; ++r) {
      RkMediaTrackRecord record;
      record.trackInfo.trackType = 1 + r % 3;
      record.trackInfo.name = "track" + std::to_string(r);
      ids.push_back(cb.addTrackInfo(record));
      cb.setTrackSelected(ids.back(), true);
      cb.deselectOtherTracks(record.trackInfo.trackType, ids.back());
      if (ids.size() > 16) {
        EXPECT_EQ(cb.removeTrackInfo(ids.front()), RK_OK);
        ids.erase(ids.begin());
      }
    }
    --writersLeft;
  });

  // The API's callers.
  std::atomic<int> queryRounds[2] = {0, 0};
  for (int q = 0; q < 2; ++q) {
    threads.emplace_back([&, q] {
      start.arrive_and_wait();
      int64_t lastDurationMs = 0;
      int rounds = 0;
      while (writersLeft.load() > 0 || rounds < kRounds) {
        const int64_t durationMs = queries.getDurationMs();
        EXPECT_GE(durationMs, lastDurationMs) << "the duration never shrinks";
        lastDurationMs = durationMs;
        EXPECT_GE(queries.getCurrentPositionMs(), 0);
        EXPECT_GE(queries.getAvailablePlayDurationMs(), 0);
        EXPECT_GE(queries.getBufferedSizeBytes(), 0);
        EXPECT_EQ(queries.getPlayerId(), 0);
        std::string info;
        queries.getPropertyString(0, &info);
        EXPECT_FALSE(info.empty());
        RkMediaTrackRecord record;
        if (params.getTrackInfoByIndex(0, &record) == RK_OK) {
          EXPECT_EQ(record.trackInfo.name.rfind("track", 0), 0u);
        }
        ++rounds;
      }
      queryRounds[q] = rounds;
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(params.getDurationUs(), int64_t{kRounds} * 1000);
  EXPECT_EQ(queries.getCurrentPositionMs(), (int64_t{kRounds - 1} * 40000 + 1000) / 1000);
  EXPECT_EQ(params.getBufferedSizeReporter(), 0) << "the first reporter keeps the buffered size";
  EXPECT_EQ(params.getBufferedSizeBytes(), kRounds - 2);
  EXPECT_EQ(params.getAvailablePlayReporter(), 1);
  EXPECT_EQ(params.getTrackCount(), 16);
  EXPECT_GE(queryRounds[0].load(), kRounds);
  EXPECT_GE(queryRounds[1].load(), kRounds);
}

TEST(RkPlayerRuntimeParamsConcurrency, TwoPlayersAddingAtOnceGetDistinctAscendingIds) {
  constexpr int kTracks = 1000;
  RkPlayerRuntimeParams players[2] = {RkPlayerRuntimeParams(0), RkPlayerRuntimeParams(1)};
  std::vector<int> ids[2];
  std::latch start(2);
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      start.arrive_and_wait();
      for (int i = 0; i < kTracks; ++i) {
        RkMediaTrackRecord record;
        ids[p].push_back(players[p].addTrackInfo(record));
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<int> all(ids[0].begin(), ids[0].end());
  all.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(all.size(), 2u * kTracks);
  for (int p = 0; p < 2; ++p) {
    EXPECT_TRUE(std::is_sorted(ids[p].begin(), ids[p].end())) << "each player's own ids rise";
    ASSERT_EQ(players[p].getTrackCount(), kTracks);
    std::vector<int> listed;
    for (int index = 0; index < kTracks; ++index) {
      RkMediaTrackRecord record;
      ASSERT_EQ(players[p].getTrackInfoByIndex(index, &record), RK_OK);
      listed.push_back(record.trackId);
    }
    EXPECT_EQ(listed, ids[p]) << "the list holds its own tracks in ascending id order";
  }
}

}  // namespace
