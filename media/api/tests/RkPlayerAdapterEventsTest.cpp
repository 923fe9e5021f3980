// The core's reports through the adapter: state changes, translated ids,
// message objects, frames, and the threads they arrive on.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "media/api/RkFrameOps.h"
#include "media/api/testing/AdapterTestBench.h"
#include "media/core/player/IRkPlayerMessageCallback.h"

namespace {

using rk_lorvex::testing::AdapterTestBench;

// Rows are plain data (captureless reports, literal texts): a closure type
// and a vector of strings per row would generate a std::function and a
// string table per row, sanitised, for one loop over the rows.
struct EventRow {
  // Goes into the trace of the loop, so that a failure names its row.
  const char* name;
  // The state forced on the adapter before the report is made.
  RkPlayerState state;
  // A plain function pointer cannot capture, so what a report passes on must be a literal, a local
  // of the report or a global such as g_privateTag.
  void (*report)(IRkPlayerMessageCallback&);
  // The exact texts the listener must record, in order; an empty list means the report has to be
  // dropped. The list only refers to its array, so a row must not be copied out of the table and
  // outlive it.
  std::initializer_list<const char*> events;
  RkPlayerState after;
  // The clip index expected afterwards. It stays 0 except in the row for info 153, where a clip
  // end with 2 moves it to 3.
  int clipIndex = 0;
};

// The object of the tag row: the adapter reads it after the report returns.
std::string g_privateTag = "#EXT-X-PRIVATE:caf\xc3\xa9";

// Each row puts a new adapter into a state, makes the core's report, and compares the recorded
// texts, the state and the clip index. Several reports appear twice with different states, which
// shows that the state, and not the id, decides whether they are dropped.
TEST(RkPlayerAdapterEvents, ReportsTable) {
  // In the async rows, type 1 becomes OnPrepared, type 2 OnSeekComplete, and the others OnInfo.
  // The message text lists type, error type, code and the caller's value: (3, -5, 1700, 11000001)
  // gives msg3/-1/11000001/-5. The unknown error type 1700 turns into -1 inside the message, while
  // the info's own argument keeps 1700.
  const EventRow rows[] = {
      {"prepare result while preparing",
       RK_PLAYER_STATE_PREPARING,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(1, 0, 0, 0); },
       {"OnPrepared"},
       RK_PLAYER_STATE_PREPARED},
      {"prepare result after Stop",
       RK_PLAYER_STATE_STOPPED,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(1, 0, 0, 0); },
       {},
       RK_PLAYER_STATE_STOPPED},
      {"seek result while paused",
       RK_PLAYER_STATE_PAUSED,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(2, 9, 1000, 5); },
       {"OnSeekComplete"},
       RK_PLAYER_STATE_PAUSED},
      {"seek result once complete",
       RK_PLAYER_STATE_COMPLETE,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(2, 9, 0, 0); },
       {},
       RK_PLAYER_STATE_COMPLETE},
      {"seek result while preparing",
       RK_PLAYER_STATE_PREPARING,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(2, 9, 0, 0); },
       {},
       RK_PLAYER_STATE_PREPARING},
      {"select-track result",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(4, 77, 1101, 11010001); },
       {"OnInfo(4,1101,11010001,msg4/1101/11010001/77)"},
       RK_PLAYER_STATE_STARTED},
      {"switch result with an unknown error type, in any state",
       RK_PLAYER_STATE_IDLE,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(3, -5, 1700, 11000001); },
       {"OnInfo(3,1700,11000001,msg3/-1/11000001/-5)"},
       RK_PLAYER_STATE_IDLE},
      {"async result of type 9",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onASyncCallResult(9, 1, 1200, 12); },
       {"OnInfo(0,1200,12,null)"},
       RK_PLAYER_STATE_STARTED},
      {"clip end 153 with 2",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onInfoLong(153, 2, 44); },
       {"OnInfo(152,2,44,null)"},
       RK_PLAYER_STATE_STARTED,
       3},
      {"clip start 152",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onInfoLong(152, 4, 5); },
       {"OnInfo(0,4,5,null)"},
       RK_PLAYER_STATE_STARTED},
      {"kept infos",
       RK_PLAYER_STATE_PAUSED,
       [](IRkPlayerMessageCallback& c) {
         // The first ten ids pass unchanged; 108, 209 and 253 arrive as id 0 but are still
         // delivered with their arguments.
         for (int info : {101, 107, 150, 151, 200, 201, 205, 208, 251, 252, 108, 209, 253}) c.onInfoLong(info, 1, 2);
       },
       {"OnInfo(101,1,2,null)", "OnInfo(107,1,2,null)", "OnInfo(150,1,2,null)", "OnInfo(151,1,2,null)",
        "OnInfo(200,1,2,null)", "OnInfo(201,1,2,null)", "OnInfo(205,1,2,null)", "OnInfo(208,1,2,null)",
        "OnInfo(251,1,2,null)", "OnInfo(252,1,2,null)", "OnInfo(0,1,2,null)", "OnInfo(0,1,2,null)",
        "OnInfo(0,1,2,null)"},
       RK_PLAYER_STATE_PAUSED},
      {"decoder types",
       RK_PLAYER_STATE_PREPARED,
       [](IRkPlayerMessageCallback& c) {
         // Decoder type 106 is translated to -1, while 101 in the next report passes as it is.
         c.onInfoLong(204, 106, 0);
         c.onInfoLong(204, 101, 0);
         c.onInfoLong(203, 1, 0);
         // The upper half of the 64-bit argument is cut off: (1 << 32) | 1 arrives as 1. The video
         // size row checks the same with (7 << 32) | 320, which arrives as 320.
         c.onInfoLong(203, (1LL << 32) | 1, 0);
         c.onInfoLong(204, -1, 0);
       },
       {"OnInfo(204,-1,0,null)", "OnInfo(204,101,0,null)", "OnInfo(203,1,0,null)", "OnInfo(203,1,0,null)",
        "OnInfo(204,-1,0,null)"},
       RK_PLAYER_STATE_PREPARED},
      {"infos while initialized are dropped",
       RK_PLAYER_STATE_INITIALIZED,
       [](IRkPlayerMessageCallback& c) {
         // Other rows deliver 101 while paused and 250 while preparing, so it is the initialized
         // state that drops both here.
         c.onInfoLong(101, 1, 2);
         c.onInfoLong(250, 320, 240);
       },
       {},
       RK_PLAYER_STATE_INITIALIZED},
      {"video size",
       RK_PLAYER_STATE_PREPARING,
       [](IRkPlayerMessageCallback& c) { c.onInfoLong(250, (7LL << 32) | 320, 240); },
       {"OnVideoSizeChanged(320,240)"},
       RK_PLAYER_STATE_PREPARING},
      {"end of stream while started",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onInfoLong(154, 0, 0); },
       {"OnCompletion"},
       RK_PLAYER_STATE_COMPLETE},
      {"end of stream once completed",
       RK_PLAYER_STATE_COMPLETE,
       [](IRkPlayerMessageCallback& c) { c.onInfoLong(154, 0, 0); },
       {},
       RK_PLAYER_STATE_COMPLETE},
      {"error while idle",
       RK_PLAYER_STATE_IDLE,
       [](IRkPlayerMessageCallback& c) { c.onError(1100, 3); },
       {},
       RK_PLAYER_STATE_IDLE},
      {"error once complete",
       RK_PLAYER_STATE_COMPLETE,
       [](IRkPlayerMessageCallback& c) { c.onError(1100, 3); },
       {},
       RK_PLAYER_STATE_COMPLETE},
      {"a second error",
       RK_PLAYER_STATE_ERROR,
       [](IRkPlayerMessageCallback& c) { c.onError(1100, 3); },
       {},
       RK_PLAYER_STATE_ERROR},
      {"error after Stop",
       RK_PLAYER_STATE_STOPPED,
       [](IRkPlayerMessageCallback& c) { c.onError(1100, 3); },
       {},
       RK_PLAYER_STATE_STOPPED},
      {"error of type 1700 while started",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onError(1700, 11000001); },
       {"OnError(-1,11000001)"},
       RK_PLAYER_STATE_ERROR},
      {"kept error type while preparing",
       RK_PLAYER_STATE_PREPARING,
       [](IRkPlayerMessageCallback& c) { c.onError(1231, 17); },
       {"OnError(1231,17)"},
       RK_PLAYER_STATE_ERROR},
      {"object info 502",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onInfoObject(502, nullptr); },
       {"OnInfo(0,0,0,null)"},
       RK_PLAYER_STATE_STARTED},
      {"object info 501 without its object",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) { c.onInfoObject(501, nullptr); },
       {"OnInfo(501,0,0,null)"},
       RK_PLAYER_STATE_STARTED},
      {"object info 501 with a tag",
       RK_PLAYER_STATE_PAUSED,
       [](IRkPlayerMessageCallback& c) { c.onInfoObject(501, &g_privateTag); },
       {"OnInfo(501,0,0,msg501/#EXT-X-PRIVATE:caf\xc3\xa9)"},
       RK_PLAYER_STATE_PAUSED},
      {"object infos 500 and 503",
       RK_PLAYER_STATE_PREPARING,
       [](IRkPlayerMessageCallback& c) {
         // Object infos without an object are still delivered, with a null message.
         c.onInfoObject(500, nullptr);
         c.onInfoObject(503, nullptr);
       },
       {"OnInfo(500,0,0,null)", "OnInfo(503,0,0,null)"},
       RK_PLAYER_STATE_PREPARING},
      {"object info once completed",
       RK_PLAYER_STATE_COMPLETE,
       [](IRkPlayerMessageCallback& c) { c.onInfoObject(500, nullptr); },
       {},
       RK_PLAYER_STATE_COMPLETE},
      {"detail infos",
       RK_PLAYER_STATE_STARTED,
       [](IRkPlayerMessageCallback& c) {
         // The object lives only as long as this report, which ends before the drain, so nothing
         // queued could use it later. The row expects no event at all.
         RkPlayerDetailInfo info;
         c.onDetailInfo(&info);
       },
       {},
       RK_PLAYER_STATE_STARTED},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A bench per row keeps the state, the clip index and the recorded events of one row out of
    // the next.
    AdapterTestBench bench;
    bench.make();
    // Forcing the state reaches cases such as error or complete without playing up to them.
    bench.setState(row.state);
    ASSERT_NE(bench.core().messageCallback, nullptr);
    row.report(*bench.core().messageCallback);
    // Most reports are handled by a task on the scheduler; without the drain the texts and the
    // state could be read before that task ran.
    bench.drain();
    // Compares the whole list, so an extra event or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(bench.listener.texts(), std::vector<std::string>(row.events.begin(), row.events.end()));
    EXPECT_EQ(bench.adapter->GetPlayerState(), row.after);
    EXPECT_EQ(bench.adapter->GetPlayingClipIndex(), row.clipIndex);
  }
}

// Checks two paths from one reporting thread: number infos are queued and keep their order on a
// single scheduler thread, while object infos reach the listener inside the report itself.
TEST(RkPlayerAdapterEvents, HandlersRunOnTheSchedulerInPostingOrderObjectInfosOnTheCaller) {
  AdapterTestBench bench;
  bench.make();
  bench.setState(RK_PLAYER_STATE_STARTED);
  IRkPlayerMessageCallback& core = *bench.core().messageCallback;
  std::thread::id reporter;
  std::thread thread([&] {
    // Written on the reporting thread and read only after the join, which orders the two accesses.
    reporter = std::this_thread::get_id();
    for (int index = 0; index < 200; ++index) {
      core.onInfoLong(101, index, 0);
      // Fires at 0, 50, 100 and 150, so 200 number infos and 4 object infos make the 204 events
      // expected below.
      if (index % 50 == 0) core.onInfoObject(500, nullptr);
    }
  });
  thread.join();
  // The join ensures that each info has been posted, and the drain that each posted one has been
  // handled, before the events are read.
  bench.drain();
  const auto events = bench.listener.events();
  ASSERT_EQ(events.size(), 204u);
  int next = 0;
  std::thread::id schedulerThread;
  for (const auto& event : events) {
    // An object info may overtake queued number infos, so only its thread is checked and not its
    // place in the list.
    if (event.text == "OnInfo(500,0,0,null)") {
      EXPECT_EQ(event.thread, reporter) << "object infos are handed over synchronously";
      continue;
    }
    EXPECT_EQ(event.text, "OnInfo(101," + std::to_string(next++) + ",0,null)");
    // A default thread id stands for no thread; the first queued event sets the thread that the
    // later ones must match.
    if (schedulerThread == std::thread::id()) schedulerThread = event.thread;
    EXPECT_EQ(event.thread, schedulerThread);
    EXPECT_NE(event.thread, reporter);
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
  // Together with the total of 204 this proves that no number info was lost and that the other
  // four were object infos.
  EXPECT_EQ(next, 200);
}

// The posted task holds the adapter: released at once after the core
// reported, it lives until the task ran (ASan sees any use after free).
TEST(RkPlayerAdapterEvents, AnAdapterReleasedRightAfterPostingLivesUntilItsTaskRan) {
  AdapterTestBench bench;
  bench.make();
  bench.setState(RK_PLAYER_STATE_STARTED);
  // Taken now because the bench's adapter pointer is cleared before the gate opens.
  IRkPlayerMessageCallback* core = bench.core().messageCallback;
  // Hold the scheduler until the adapter is gone from the caller's side.
  std::promise<void> gate;
  // A shared future can be copied, which the std::function below requires of its capture.
  std::shared_future<void> opened = gate.get_future().share();
  // The scheduler takes a bare function and a context pointer, so the callable goes on the heap.
  // The task takes ownership in its unique_ptr and frees it after running.
  auto* hold = new std::function<void()>([opened] { opened.wait(); });
  bench.scheduler->schedule(
      [](void* context) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(context));
        (*task)();
      },
      hold);
  // Both reports queue up behind the held task, so neither can have run when the adapter is
  // released.
  core->onInfoLong(101, 1, 2);
  core->onError(1100, 5);
  bench.adapter->Release();
  // The bench must not keep a pointer to an adapter whose reference has been given up.
  bench.adapter = nullptr;
  EXPECT_EQ(bench.library.destroyedPlayers, 0) << "the posted tasks still hold it";
  // Has to come before the drain, which would otherwise wait behind a task that waits for this
  // gate.
  gate.set_value();
  bench.drain();
  // The listener was never cleared, so both reports still arrive after the caller's Release. The
  // player and its configuration are destroyed once, after the tasks have run.
  EXPECT_EQ(bench.listener.texts(), (std::vector<std::string>{"OnInfo(101,1,2,null)", "OnError(1100,5)"}));
  EXPECT_EQ(bench.library.destroyedPlayers, 1);
  EXPECT_EQ(bench.library.destroyedConfigs, 1);
}

// Calls the frame callbacks directly in each state from 0 to 10 and checks delivery, thread and
// reference count. There is no drain, because frames are handed over inside the call.
TEST(RkPlayerAdapterEvents, FramesOnTheReportingThreadInTheirStatesTable) {
  AdapterTestBench bench;
  bench.make();
  RkFrame* video = rk_lorvex::rkFrameAllocVideo(0, 16, 8);
  // The audio path gets a video frame as well; the test only looks at the value passed along with
  // it.
  RkFrame* audio = rk_lorvex::rkFrameAllocVideo(0, 2, 2);
  ASSERT_NE(video, nullptr);
  for (int state = 0; state <= 10; ++state) {
    SCOPED_TRACE("state " + std::to_string(state));
    bench.listener.clear();
    bench.setState(static_cast<RkPlayerState>(state));
    int32_t countInside = 0;
    bench.listener.videoFrameHook = [&](IRkVideoFrameBuffer* buffer) {
      // Read while the listener has the buffer: one reference is the test's own and one the
      // buffer's, hence 2. It stays 0 in states where no frame is delivered.
      countInside = video->ownership->refCount->count;
      EXPECT_EQ(buffer->GetWidth(), 16);
    };
    bench.core().videoCallback->onRkFrame(video, 3, 4);
    bench.core().audioCallback->onRkFrame(audio, 9);
    // State 6 takes no frames although its neighbours 5 and 7 do, so this is not a simple range.
    const bool taken = state == 3 || state == 4 || state == 5 || state == 7;
    const auto events = bench.listener.events();
    const std::vector<std::string> delivered = {"OnVideoFrame(3,4)", "OnAudioFrame(9)"};
    EXPECT_EQ(bench.listener.texts(), taken ? delivered : std::vector<std::string>{});
    for (const auto& event : events) EXPECT_EQ(event.thread, std::this_thread::get_id());
    if (taken) {
      EXPECT_EQ(countInside, 2) << "the buffer shares the frame";
    }
    // Checked in the refusing states too, where the count must never have changed for good.
    EXPECT_EQ(video->ownership->refCount->count, 1) << "the buffer was released after the call";
  }
  // Without a frame listener nothing is made.
  bench.adapter->SetPlayerVideoFrameListener(nullptr);
  // Clearing the listener takes the callback away from the core, so there is nothing left to call.
  EXPECT_EQ(bench.core().videoCallback, nullptr);
  // Gives back the test's own references, the only ones left according to the counts above.
  rk_lorvex::rkFrameRelease(video);
  rk_lorvex::rkFrameRelease(audio);
}

// The core's callbacks follow the listeners: clearing the player listener removes the message
// callback, and clearing the audio listener removes the audio callback. The frames test above
// checks the video side.
TEST(RkPlayerAdapterEvents, ListenersClearedReachTheCore) {
  AdapterTestBench bench;
  bench.make();
  EXPECT_NE(bench.core().messageCallback, nullptr);
  EXPECT_NE(bench.core().audioCallback, nullptr);
  bench.adapter->SetPlayerListener(nullptr);
  bench.adapter->SetPlayerAudioFrameListener(nullptr);
  EXPECT_EQ(bench.core().messageCallback, nullptr);
  EXPECT_EQ(bench.core().audioCallback, nullptr);
}

}  // namespace
