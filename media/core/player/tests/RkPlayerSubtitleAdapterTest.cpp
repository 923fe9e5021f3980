// The player's subtitle adapter over real subtitle threads and an SRT file
// the suite writes. The test thread plays the player thread: it hands the
// load results the tracks report back to the adapter, as the worker does.

#include "media/core/player/RkPlayerSubtitleAdapter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/subtitle/IRkSubtitleParserCallback.h"
#include "media/core/subtitle/IRkSubtitleSendTextCallback.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

// One answer seen by the host, reduced to call type, opaque and error code. WorkerSide drops the
// callback's error type, so a change in that value alone would not fail these tests.
struct AsyncResult {
  int32_t call;
  int64_t opaque;
  int32_t code;
  bool operator==(const AsyncResult& o) const { return call == o.call && opaque == o.opaque && code == o.code; }
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// AsyncResult. It makes a mismatch print its three numbers.
std::ostream& operator<<(std::ostream& os, const AsyncResult& r) {
  return os << "{" << r.call << ", " << r.opaque << ", " << r.code << "}";
}

// The worker's side: records the load results of the subtitle threads and
// the client's asynchronous results.
class WorkerSide final : public IRkSubtitleParserCallback,
                         public IRkSubtitleSendTextCallback,
                         public IRkPlayerMessageCallback {
 public:
  // Called on a subtitle thread, so it only stores the code under the lock and wakes the waiter.
  // The adapter is not touched here; deliverLoad does that on the test thread.
  void onSubtitleLoadResult(int trackIndex, int errorCode) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loads[trackIndex].push_back(errorCode);
    m_cond.notify_all();
  }
  void onSubtitleSelectResult(int, int, int64_t) override {}
  int64_t getCurrentPositionMs() override { return 0; }
  void onSubtitleText(const std::string&) override {}
  void onSubtitleFrame(RkFrame*, int) override {}
  void onSubtitleNote(const std::string&) override {}
  // Takes no lock, unlike onSubtitleLoadResult: the tests read results without one, so the answers
  // have to arrive on the test thread.
  void onASyncCallResult(int32_t callType, int64_t opaque, int32_t, int32_t errorCode) override {
    results.push_back({callType, opaque, errorCode});
  }
  void onInfoLong(int32_t, int64_t, int64_t) override {}
  void onInfoObject(int32_t, void*) override {}
  void onError(int32_t, int32_t) override {}
  void onDetailInfo(RkPlayerDetailInfo*) override {}

  // Waits for the track's next load result and hands it to the adapter.
  int32_t deliverLoad(RkPlayerSubtitleAdapter& adapter, int32_t id) {
    int32_t code;
    {
      // The lock covers the queue only and is released before the adapter is called, so a subtitle
      // thread can go on reporting while the adapter handles this result.
      std::unique_lock<std::mutex> lock(m_mutex);
      // There is no timeout, so call this only after a select that starts a load. Indexing the map
      // creates an empty entry for a track that has not reported yet, which simply keeps the wait
      // going.
      m_cond.wait(lock, [&] { return !m_loads[id].empty(); });
      code = m_loads[id].front();
      // Takes the result out, oldest first, so a second deliverLoad for the same track waits for a
      // new report instead of reading this one again.
      m_loads[id].erase(m_loads[id].begin());
    }
    adapter.OnSubtitleLoadResult(id, code);
    return code;
  }

  std::vector<AsyncResult> results;  // test thread only

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  // Kept per track and never cleared between table cases. A result nobody collects, as may happen
  // with track 11, stays here, so a new case that calls deliverLoad needs a track id not left over
  // from an earlier one.
  std::map<int32_t, std::vector<int32_t>> m_loads;
};

class RkPlayerSubtitleAdapterTest : public rk_test::RkSubtitleSuite<> {
 public:
  // Builds a subtitle track on a file in the suite's directory. The file is not checked here, so a
  // name that was never written, such as missing.srt, gives a track whose load fails.
  RkMediaTrackRecord external(int32_t id, const std::string& file = "a.srt") {
    RkMediaTrackRecord track;
    track.trackId = id;
    track.url = dir_->path() + "/" + file;
    track.trackInfo.trackType = RkMediaTrackInfo::kSubtitle;
    return track;
  }
  // Has to run before Init, which refuses to work without the worker callbacks, and again after
  // each Reset, which forgets them.
  void wire(RkPlayerSubtitleAdapter& adapter) {
    adapter.SetWorkerCallbacks(&side, &side);
    adapter.SetMessageCallback(&side);
  }

  // A fixture member, so it outlives the adapters, which are locals of the test bodies and hold
  // pointers to it.
  WorkerSide side;
};

constexpr int32_t kTextMode = 0;
constexpr int32_t kRenderMode = 1;
constexpr int32_t kSel = ASYNC_CALL_SELECT_TRACK;
constexpr int32_t kDesel = ASYNC_CALL_DESELECT_TRACK;
// An expected code that stands for whatever failure the subtitle thread's
// load reported (any code but 0).
constexpr int32_t kLoadFailure = -1;

struct AdapterCase {
  const char* name;
  int32_t outputMode;
  // A plain function pointer, so the lambdas can't capture anything; fixture, adapter and worker
  // side come in as arguments.
  void (*run)(RkPlayerSubtitleAdapterTest&, RkPlayerSubtitleAdapter&, WorkerSide&);
  std::vector<AsyncResult> results;
};

TEST_F(RkPlayerSubtitleAdapterTest, EdgeCases) {
  using T = RkPlayerSubtitleAdapterTest;
  using A = RkPlayerSubtitleAdapter;
  using W = WorkerSide;
  const AdapterCase cases[] = {
      {"a select before Init is applied by Init and answered after its load",
       kTextMode,
       [](T& t, A& a, W& w) {
         a.SelectSubtitle(t.external(5), 11, 0, false);
         EXPECT_EQ(a.trackCount(), 0);
         // A failing ASSERT leaves only this lambda, not the test: the loop still compares the
         // results and goes on with the next case.
         ASSERT_EQ(a.Init(kTextMode), 0);
         EXPECT_EQ(a.trackCount(), 1);
         EXPECT_EQ(w.deliverLoad(a, 5), 0);
       },
       {{kSel, 11, 0}}},
      {"a deselect of the pending select answers both with 0",
       kTextMode,
       [](T& t, A& a, W&) {
         a.SelectSubtitle(t.external(5), 11, 0, false);
         a.DeselectSubtitle(5, 12);
         // Init finds nothing left to apply, because the deselect named the same track 5 as the
         // waiting select. The track count therefore stays 0 here, where the case above gets 1.
         ASSERT_EQ(a.Init(kTextMode), 0);
         EXPECT_EQ(a.trackCount(), 0);
       },
       {{kSel, 11, 0}, {kDesel, 12, 0}}},
      {"a second select while loading only replaces the opaque",
       kTextMode,
       [](T& t, A& a, W& w) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         a.SelectSubtitle(t.external(6), 21, 0, false);
         // Opaque 21 never gets an answer of its own; the single load result is reported with 22.
         a.SelectSubtitle(t.external(6), 22, 0, false);
         EXPECT_EQ(w.deliverLoad(a, 6), 0);
       },
       {{kSel, 22, 0}}},
      {"a select of a loaded track answers at once with its load result",
       kRenderMode,
       [](T& t, A& a, W& w) {
         ASSERT_EQ(a.Init(kRenderMode), 0);
         a.SelectSubtitle(t.external(7), 31, 0, false);
         EXPECT_TRUE(a.hasRenderManager());
         EXPECT_EQ(w.deliverLoad(a, 7), 0);
         // No load is delivered after this select, so the answer for 32 has to come from within
         // the call, using the result stored for 31.
         a.SelectSubtitle(t.external(7), 32, 0, false);
       },
       {{kSel, 31, 0}, {kSel, 32, 0}}},
      {"a failed load answers the select; the track stays",
       kTextMode,
       [](T& t, A& a, W& w) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         a.SelectSubtitle(t.external(8, "missing.srt"), 41, 0, false);
         EXPECT_NE(w.deliverLoad(a, 8), 0);
         EXPECT_EQ(a.trackCount(), 1);
       },
       {{kSel, 41, kLoadFailure}}},
      {"internal selects never reach the host",
       kTextMode,
       [](T& t, A& a, W& w) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         // The last argument marks the select as internal. The load still runs and succeeds, but
         // its opaque 51 must not show up in the results.
         a.SelectSubtitle(t.external(9), 51, 0, true);
         EXPECT_EQ(w.deliverLoad(a, 9), 0);
       },
       {}},
      {"a stream of the media in text mode is refused with 11000012",
       kTextMode,
       [](T& t, A& a, W&) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         RkMediaTrackRecord embedded = t.external(10);
         // This flag is the only difference from the external tracks of the other cases, so the
         // refusal depends on it. No load is waited for.
         embedded.trackInfo.isInternal = true;
         a.SelectSubtitle(embedded, 61, 0, false);
       },
       {{kSel, 61, RK_ERROR_GENERAL_INVALID_ARG}}},
      {"deselecting a loading track answers its select, then the deselect",
       kTextMode,
       [](T& t, A& a, W&) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         a.SelectSubtitle(t.external(11), 71, 0, false);
         // The load result is never handed over, so the 0 for opaque 71 comes from the deselect
         // and says nothing about the file.
         a.DeselectSubtitle(11, 72);
         EXPECT_EQ(a.trackCount(), 0);
       },
       {{kSel, 71, 0}, {kDesel, 72, 0}}},
      {"a drain of an unknown id does nothing; a deselect of one answers 0",
       kTextMode,
       [](T&, A& a, W&) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         a.DrainSubtitle(99);
         a.DeselectSubtitle(99, 81);
       },
       {{kDesel, 81, 0}}},
      {"a drained track is gone without a report",
       kTextMode,
       [](T& t, A& a, W& w) {
         ASSERT_EQ(a.Init(kTextMode), 0);
         a.SelectSubtitle(t.external(12), 91, 0, false);
         EXPECT_EQ(w.deliverLoad(a, 12), 0);
         a.DrainSubtitle(12);
         EXPECT_EQ(a.trackCount(), 0);
       },
       {{kSel, 91, 0}}},
      {"wrong states answer 11000013 and change nothing",
       kTextMode,
       [](T&, A& a, W&) {
         EXPECT_EQ(a.Pause(), RK_ERROR_GENERAL_INVALID_STATE);
         EXPECT_EQ(a.Stop(), RK_ERROR_GENERAL_INVALID_STATE);
         ASSERT_EQ(a.Init(kTextMode), 0);
         EXPECT_EQ(a.Init(kTextMode), RK_ERROR_GENERAL_INVALID_STATE);
         // Init alone is not enough for Pause or Resume; both are refused until Start has run.
         EXPECT_EQ(a.Pause(), RK_ERROR_GENERAL_INVALID_STATE);
         EXPECT_EQ(a.Resume(), RK_ERROR_GENERAL_INVALID_STATE);
         a.Start();
         EXPECT_EQ(a.state(), RkPlayerSubtitleAdapter::kStarted);
         a.Start();  // only a warning
         EXPECT_EQ(a.state(), RkPlayerSubtitleAdapter::kStarted);
         EXPECT_EQ(a.Pause(), 0);
         EXPECT_EQ(a.Resume(), 0);
         EXPECT_EQ(a.Stop(), 0);
         EXPECT_EQ(a.Stop(), RK_ERROR_GENERAL_INVALID_STATE);
         EXPECT_EQ(a.state(), RkPlayerSubtitleAdapter::kStopped);
       },
       {}},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    side.results.clear();
    // A fresh adapter for each case keeps state and tracks from leaking into the next one; only
    // side is shared, hence the clear above.
    RkPlayerSubtitleAdapter adapter(3);
    wire(adapter);
    c.run(*this, adapter, side);
    std::vector<AsyncResult> seen = side.results;
    for (size_t i = 0; i < seen.size() && i < c.results.size(); ++i) {
      // The exact failure code is left open. An expected -1 accepts any code but 0: a seen code of
      // 7 is rewritten to -1 and matches, while 0 stays 0 and fails.
      if (c.results[i].code == kLoadFailure && seen[i].code != 0) seen[i].code = kLoadFailure;
    }
    EXPECT_EQ(seen, c.results);
  }
}

TEST_F(RkPlayerSubtitleAdapterTest, InitNeedsTheWorkersCallbacks) {
  RkPlayerSubtitleAdapter adapter(3);
  EXPECT_EQ(adapter.Init(kTextMode), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(adapter.state(), RkPlayerSubtitleAdapter::kIdle);
  // One missing callback is enough for a refusal. The refused Init leaves the adapter idle, so the
  // same object can be tried again below.
  adapter.SetWorkerCallbacks(&side, nullptr);
  EXPECT_EQ(adapter.Init(kTextMode), RK_ERROR_GENERAL_INVALID_ARG);
  adapter.SetWorkerCallbacks(&side, &side);
  // Succeeds although no message callback was set; only the two worker callbacks are required.
  EXPECT_EQ(adapter.Init(kTextMode), 0);
}

// After a stop the adapter is reset, as the player's stop does; a later
// prepare initialises it again and a select is answered.
TEST_F(RkPlayerSubtitleAdapterTest, AfterStopAndResetItInitialisesAgainAndAnswersASelect) {
  for (int32_t mode : {kTextMode, kRenderMode}) {
    SCOPED_TRACE(mode);
    side.results.clear();
    RkPlayerSubtitleAdapter adapter(3);
    wire(adapter);
    ASSERT_EQ(adapter.Init(mode), 0);
    adapter.SelectSubtitle(external(1), 100, 0, false);
    EXPECT_EQ(side.deliverLoad(adapter, 1), 0);
    adapter.Start();
    EXPECT_EQ(adapter.Stop(), 0);
    EXPECT_EQ(adapter.Init(mode), RK_ERROR_GENERAL_INVALID_STATE);  // stopped is not idle
    adapter.Reset();
    EXPECT_EQ(adapter.trackCount(), 0);
    EXPECT_FALSE(adapter.hasRenderManager());
    EXPECT_EQ(adapter.Init(mode), RK_ERROR_GENERAL_INVALID_ARG);  // the reset forgot the callbacks
    wire(adapter);
    ASSERT_EQ(adapter.Init(mode), 0);
    // A new track id and opaque keep this answer apart from the first one. The results are not
    // cleared in between, so the final check also proves that Stop and Reset added no answers.
    adapter.SelectSubtitle(external(2), 101, 0, false);
    EXPECT_EQ(side.deliverLoad(adapter, 2), 0);
    EXPECT_EQ(side.results, (std::vector<AsyncResult>{{kSel, 100, 0}, {kSel, 101, 0}}));
  }
}

}  // namespace
