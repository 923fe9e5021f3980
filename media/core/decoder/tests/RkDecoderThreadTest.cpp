// The decoder thread and its facade with a scripted track decoder and a
// scripted frame sink on a real worker thread: what the worker does with each
// answer of getOneFrame and of writeFrame, how often it logs try-agains, the
// first-frame reports, idling at the end of stream, and that stop returns
// while the worker is blocked in a packet read. A worker whose thread cannot
// start refuses start and returns from everything else at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/decoder/IRkTrackDecoderInterruptCallback.h"
#include "media/core/decoder/RkDecoderThreadAPI.h"
#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/testing/FailingThreadStart.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkScriptedDecoding.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kGuard = 60s;

// Everything the test doubles saw, under one lock, with a wait for a condition.
struct Journal {
  // Guards entries. The test thread and the worker thread both reach the journal, so code that
  // walks entries directly, as EachWriteResult does, has to take this lock itself.
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> entries;

  void add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
    cond.notify_all();
  }
  // Counts whole-string matches at this moment and does not wait. A check that something did not
  // happen therefore needs a stop, or a call the worker has to answer, in front of it.
  int count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
  }
  // Entries recorded before the call count too, so waitFor("get", 121) returns at once if 121 are
  // already there. After kGuard without enough of them it returns false rather than hanging.
  bool waitFor(const std::string& entry, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, kGuard,
                         [&] { return std::count(entries.begin(), entries.end(), entry) >= times; });
  }
};

struct Answer {
  int result;
  int64_t pts = RK_NOPTS;  // RK_NOPTS: no frame
  uint32_t ending = 0;
};

// Answers getOneFrame from a script (RK_ERROR_GENERAL_EOF once it runs out).
class ScriptedTrackDecoder : public IRkTrackDecoder {
 public:
  explicit ScriptedTrackDecoder(Journal& journal) : journal_(journal) {}
  ~ScriptedTrackDecoder() override { journal_.add("deleted"); }
  int start(IRkPacketRead* reader, IRkTrackDecoderEventCallback* events, IRkTrackDecoderInterruptCallback* interrupt,
            const RkTrackDecoderConfig&) override {
    events_ = events;
    journal_.add(std::string("start reader:") + (reader ? "set" : "null") + " events:" + (events ? "set" : "null") +
                 " interrupt:" + (interrupt ? "set" : "null"));
    return startResult;
  }
  // Takes one answer off the script per call. The "get" entry is written before the script is
  // looked at, so the final EOF call counts as well: two scripted frames give three entries.
  int getOneFrame(RkFrameWrapper* out) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Runs before "get" is recorded, so during the first call the hook still counts zero of them,
    // and a test that has waited for "get" knows the hook has returned. mutex_ is held here: a
    // hook that called script() would lock it twice.
    if (hook) hook(events_);
    journal_.add("get");
    if (answers.empty()) return RK_ERROR_GENERAL_EOF;
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.pts != RK_NOPTS) {
      out->frame = rkFrameAlloc();
      rkFrameReset(out->frame);
      out->frame->pts = answer.pts;
    }
    out->endingEvent.typeFlags = answer.ending;
    return answer.result;
  }
  int flush() override {
    journal_.add("flush");
    return RK_OK;
  }
  int stop() override {
    journal_.add("stop");
    return RK_OK;
  }
  int setPlaybackRate(float, int) override { return RK_OK; }
  int setAudioOutputReferenceLevel(int) override { return RK_OK; }
  int renderFrame(RkFrame* frame, bool render) override {
    journal_.add("render " + std::to_string(frame ? frame->pts : -1) + (render ? " shown" : " dropped"));
    return RK_OK;
  }
  int setMediaCodecSurface(void*, int) override { return RK_OK; }
  int skipCurrentGOP() override {
    journal_.add("skipGOP");
    return RK_OK;
  }
  bool bDecoderSupportWithResolution(int width, int) override { return width <= 1920; }

  void script(std::vector<Answer> list) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers.insert(answers.end(), list.begin(), list.end());
  }

  std::deque<Answer> answers;
  // start reads this without the lock, and hook is also set without it, so both are to be set
  // before the worker is started.
  int startResult = RK_OK;
  std::function<void(IRkTrackDecoderEventCallback*)> hook;

 private:
  Journal& journal_;
  std::mutex mutex_;
  IRkTrackDecoderEventCallback* events_ = nullptr;
};

// Answers each write from a script (0 once it runs out) and records it.
class ScriptedSink : public IRkFrameWrite {
 public:
  explicit ScriptedSink(Journal& journal) : journal_(journal) {}
  // Leaves the frame in the wrapper and neither frees nor keeps it, since the worker still has to
  // pass it to renderFrame afterwards.
  int32_t writeFrame(RkFrameWrapper* wrapper) override {
    std::lock_guard<std::mutex> lock(mutex_);
    int result = RK_OK;
    if (!results_.empty()) {
      result = results_.front();
      results_.pop_front();
    }
    const int64_t pts = wrapper->frame ? wrapper->frame->pts : -1;
    journal_.add("write " + std::to_string(pts) + " starting:" + std::to_string(wrapper->startingEvent.typeFlags) +
                 " -> " + std::to_string(result));
    return result;
  }
  void unblockCurrentWrite() override {}
  void script(std::vector<int> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.insert(results_.end(), results.begin(), results.end());
  }

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::deque<int> results_;
};

class Events : public IRkDecoderEventCallback {
 public:
  explicit Events(Journal& journal) : journal_(journal) {}
  void onDecoderError(int, int errorCode, int mediaType) override {
    journal_.add("error " + std::to_string(errorCode) + " " + std::to_string(mediaType));
  }
  void onFirstFrameRendered(int, int, int mediaType) override { journal_.add("first " + std::to_string(mediaType)); }
  void onDecoderFirstCreate(int type) override { journal_.add("created " + std::to_string(type)); }
  void onDecoderTypeChanged(int mediaType, int type) override {
    journal_.add("changed " + std::to_string(mediaType) + " " + std::to_string(type));
  }
  void onBufferEmpty(int) override {}
  void onBufferedBytes(int, int64_t bytes) override { lastBytes = bytes; }
  void onBufferedDurationUs(int, int64_t us) override { lastDurationUs = us; }
  void onAudioPassThroughEvent(int) override {}
  void onMediaCodecReady(int, const std::string&) override {}
  void onMediaCodecException(int, const std::string&) override {}
  void onMediaDrmInfo(int, const RkMediaDrmRecord*) override {}
  std::atomic<int64_t> lastBytes{0};
  std::atomic<int64_t> lastDurationUs{0};

 private:
  Journal& journal_;
};

class EventRecorder : public rk_event_center::RkFlowRecorderBase {
 public:
  explicit EventRecorder(Journal& journal) : journal_(journal) {}
  void reset() override {}
  void getParams(rk_event_center::RkFlowRecordHolder&) override {}

 protected:
  void recordLocked(const rk_event_center::RkEvent& event) override {
    const int32_t* value = event.value.asInt32();
    journal_.add("event " + std::to_string(event.eventType) + " " + std::to_string(value ? *value : 0));
  }

 private:
  Journal& journal_;
};

// A facade over a scripted track decoder, with its sink, packet source and
// event receivers set, and an event centre recording tracking events.
struct Worker {
  explicit Worker(int mediaType = RK_MEDIA_TYPE_VIDEO)
      : sink(journal), events(journal), center(std::make_shared<rk_event_center::RkEventCenter>()),
        recorder(std::make_shared<EventRecorder>(journal)) {
    center->subscribe(recorder);
    // The tests script decoder right after construction, which works because the facade calls this
    // maker inside its own constructor. The maker holds this, so a Worker has to stay where it was
    // built.
    api = std::make_unique<RkDecoderThreadAPI>(
        rk_utils::RkCoreContext(3, center), 2, RK_TRACK_TYPE_AV, mediaType,
        [this](const std::string&, int, const rk_utils::RkCoreContext&) {
          decoder = new ScriptedTrackDecoder(journal);
          return decoder;
        });
  }
  // To be called before start, which hands these receivers on. The interrupt callback that the
  // track decoder is given is not among them: it comes from the facade's side.
  void wire() {
    api->setEventCallback(&events);
    api->setPacketReadCallback(&source);
    api->setFrameWriteCallback(&sink);
  }

  // Declared first and api last: members are destroyed in reverse, so the worker and its track
  // decoder are gone before the sink, the source and the journal they write to. The constructor
  // needs the same order, since sink and events take the journal.
  Journal journal;
  ScriptedSink sink;
  Events events;
  rkcore::testing::ScriptedPacketSource source;
  std::shared_ptr<rk_event_center::RkEventCenter> center;
  std::shared_ptr<EventRecorder> recorder;
  ScriptedTrackDecoder* decoder = nullptr;  // owned by the worker
  std::unique_ptr<RkDecoderThreadAPI> api;
};

TEST(RkDecoderThread, StartSeesTheCallbacksSetBeforeIt) {
  Worker w;
  w.wire();
  const RkTrackDecoderConfig config;
  EXPECT_EQ(w.api->start(&config), RK_OK);
  // No wait is needed, because start returns the track decoder's own result and so cannot return
  // before it was asked.
  EXPECT_EQ(w.journal.count("start reader:set events:set interrupt:set"), 1);
  EXPECT_TRUE(w.journal.waitFor("get"));
  EXPECT_EQ(w.events.lastBytes.load(), 110) << "video and audio bytes";
  EXPECT_EQ(w.events.lastDurationUs.load(), 3000) << "the larger duration";
  // A track decoder that cannot start keeps the worker idle.
  Worker refused;
  refused.decoder->startResult = RK_ERROR_GENERAL_INVALID_ARG;
  refused.wire();
  EXPECT_EQ(refused.api->start(&config), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(refused.journal.count("get"), 0);
}

TEST(RkDecoderThread, TryAgainsAreLoggedAtOneFiftyAndAHundred) {
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  Worker w;
  // 120 answers reach past the last expected line at 100, so a worker that went on logging at 101
  // or 110 would be caught as well.
  std::vector<Answer> answers(120, Answer{RK_ERROR_GENERAL_TRY_AGAIN});
  w.decoder->script(answers);
  w.wire();
  const RkTrackDecoderConfig config;
  ASSERT_EQ(w.api->start(&config), RK_OK);
  ASSERT_TRUE(w.journal.waitFor("get", 121));  // the 121st answers EOF: the worker idles
  w.api->stop();
  std::vector<std::string> counts;
  const std::string prefix = "getFrame returns RK_ERROR_GENERAL_TRY_AGAIN, times:";
  for (const RkCoreLogLine& line : log.take()) {
    const size_t at = line.text.find(prefix);
    // Keeps what follows the prefix, which is the number and the line's end: a text ending in
    // "times:50\n" gives "50\n".
    if (at != std::string::npos) counts.push_back(line.text.substr(at + prefix.size()));
  }
  EXPECT_EQ(counts, (std::vector<std::string>{"1\n", "50\n", "100\n"}));
}

// What the worker does with each answer of the sink.
TEST(RkDecoderThread, EachWriteResult) {
  // Each row is the sink's answer to the first write only; later writes find the script used up
  // and get 0, which is why the try-again row ends in a second, accepted write of the same frame.
  struct Row {
    int result;
    std::vector<std::string> expected;  // journal entries after the frame, in order
    bool idle;                          // the worker stopped asking for frames
  } rows[] = {
      {RK_OK, {"write 40 starting:0 -> 0", "render 40 shown"}, false},
      {RK_ERROR_GENERAL_TRY_AGAIN, {"write 40 starting:0 -> 11000030", "write 40 starting:0 -> 0", "render 40 shown"}, false},
      {RK_ERROR_GENERAL_USER_INTERRUPT, {"write 40 starting:0 -> 11000031", "render 40 dropped"}, true},
      {RK_ERROR_GENERAL_SKIP_FRAME, {"write 40 starting:0 -> 11000033", "render 40 dropped"}, false},
      {RK_ERROR_GENERAL_SKIP_GOP, {"write 40 starting:0 -> 11000034", "render 40 dropped", "skipGOP"}, false},
      {RK_ERROR_GENERAL_FAILED, {"write 40 starting:0 -> 11000001", "render 40 dropped"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    Worker w;
    w.decoder->script({{RK_OK, 40}, {RK_OK, 80}});
    w.sink.script({row.result});
    w.wire();
    const RkTrackDecoderConfig config;
    ASSERT_EQ(w.api->start(&config), RK_OK);
    // The script ends with EOF, after which the worker idles.
    ASSERT_TRUE(w.journal.waitFor("get", row.idle ? 1 : 3));
    // In the idling row the wait above ends at the first get, which is recorded before that
    // frame's write. Stopping first lets the journal settle before it is read.
    w.api->stop();
    std::vector<std::string> seen;
    {
      std::lock_guard<std::mutex> lock(w.journal.mutex);
      for (const std::string& e : w.journal.entries)
        if (e.rfind("write 40", 0) == 0 || e.rfind("render 40", 0) == 0 || e == "skipGOP") seen.push_back(e);
    }
    EXPECT_EQ(seen, row.expected);
    if (row.result == RK_ERROR_GENERAL_TRY_AGAIN) {
      // Three gets are frame 40, frame 80 and the EOF: the retry wrote the frame already in hand.
      EXPECT_EQ(w.journal.count("get"), 3) << "no new frame asked for";
    }
    EXPECT_EQ(w.journal.count("write 80 starting:0 -> 0"), row.idle ? 0 : 1);
  }
}

TEST(RkDecoderThread, EndOfStreamIdlesAndFlushResumes) {
  Worker w;
  // Frame 40 carries the end-of-stream flag, so it is still delivered, but frame 80 stays in the
  // script until the flush.
  w.decoder->script({{RK_OK, 0}, {RK_OK, 40, RkAVDataEndingEvent::EOS}, {RK_OK, 80}});
  w.wire();
  const RkTrackDecoderConfig config;
  ASSERT_EQ(w.api->start(&config), RK_OK);
  ASSERT_TRUE(w.journal.waitFor("write 40 starting:0 -> 0"));
  w.api->setPlaybackRateAsync(1.0f, 1);  // a message the idle worker handles without resuming
  // Used as a barrier: its answer comes from the worker, so once it returns the message before it
  // has been handled, and the count below is taken after that.
  w.api->bDecoderSupportWithResolution(640, 480);
  EXPECT_EQ(w.journal.count("get"), 2) << "idle after the end of stream";
  w.api->flush();
  EXPECT_EQ(w.journal.count("flush"), 1);
  ASSERT_TRUE(w.journal.waitFor("write 80 starting:0 -> 0"));
  EXPECT_TRUE(w.api->bDecoderSupportWithResolution(1920, 1080));
  EXPECT_FALSE(w.api->bDecoderSupportWithResolution(3840, 2160));
}

TEST(RkDecoderThread, FirstFrameIsReportedOncePerTrack) {
  for (int mediaType : {RK_MEDIA_TYPE_VIDEO, RK_MEDIA_TYPE_AUDIO}) {
    Worker w(mediaType);
    // Three frames give the worker three chances to report a first one; the fourth get, answered
    // with EOF, shows that all three were handled.
    w.decoder->script({{RK_OK, 0}, {RK_OK, 40}, {RK_OK, 80}});
    w.wire();
    const RkTrackDecoderConfig config;
    ASSERT_EQ(w.api->start(&config), RK_OK);
    ASSERT_TRUE(w.journal.waitFor("get", 4));
    w.api->stop();
    EXPECT_EQ(w.journal.count("first " + std::to_string(mediaType)), 1);
    const std::string event = mediaType == RK_MEDIA_TYPE_VIDEO ? "event 213 -1" : "event 215 -1";
    EXPECT_EQ(w.journal.count(event), 1);
  }
}

TEST(RkDecoderThread, DecoderErrorsGoToThePlayerAndTheWorkerWaits) {
  Worker w(RK_MEDIA_TYPE_AUDIO);
  // The error comes without a frame. The frame behind it, at pts 0, is there to show that the
  // worker asks again only after the flush.
  w.decoder->script({{RK_ERROR_DECODE_SEND_PACKET_FAILED}, {RK_OK, 0}});
  w.wire();
  const RkTrackDecoderConfig config;
  ASSERT_EQ(w.api->start(&config), RK_OK);
  ASSERT_TRUE(w.journal.waitFor("error 11030406 1"));
  w.api->bDecoderSupportWithResolution(1, 1);  // handled only after the report
  EXPECT_EQ(w.journal.count("get"), 1);
  w.api->flush();
  EXPECT_TRUE(w.journal.waitFor("write 0 starting:0 -> 0"));
}

TEST(RkDecoderThread, DecoderTypeReports) {
  Worker w;
  // Runs on the worker thread inside getOneFrame. The count check limits the reports to the first
  // call, since "get" is recorded only after the hook returns.
  w.decoder->hook = [&](IRkTrackDecoderEventCallback* events) {
    if (!events || w.journal.count("get") > 0) return;
    events->onDecoderTypeWillChange(-1, 101);
    events->onDecoderTypeChanged(-1, 101);
    events->onDecoderTypeWillChange(-1, 102);  // first creation of the surface decoder: no marker
    events->onDecoderTypeWillChange(101, 102);  // software to surface decoder: a marker frame
  };
  w.wire();
  const RkTrackDecoderConfig config;
  ASSERT_EQ(w.api->start(&config), RK_OK);
  ASSERT_TRUE(w.journal.waitFor("get"));
  w.api->stop();
  EXPECT_EQ(w.journal.count("created 101"), 1);
  EXPECT_EQ(w.journal.count("changed 0 101"), 1);
  // Four reports, three of them announcements of a change, leave two events 212 and one event 555;
  // the latter carries the new decoder type 101.
  EXPECT_EQ(w.journal.count("event 212 -1"), 2);
  EXPECT_EQ(w.journal.count("event 555 101"), 1);
  EXPECT_EQ(w.journal.count("write -1 starting:8 -> 0"), 1) << "one marker carrying SW_TO_MC";
}

TEST(RkDecoderThread, StopReturnsWhileTheWorkerIsBlockedInARead) {
  // The real audio track decoder reading an empty, blocking packet source.
  Journal journal;
  ScriptedSink sink(journal);
  rkcore::testing::ScriptedPacketSource source;
  source.setBlocking(true);
  RkDecoderThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_AUDIO);
  api.setPacketReadCallback(&source);
  api.setFrameWriteCallback(&sink);
  const RkTrackDecoderConfig config;
  ASSERT_EQ(api.start(&config), RK_OK);
  // Without this wait stop could arrive before the worker enters the read, and the test would pass
  // without covering the blocked case.
  ASSERT_TRUE(source.waitForBlockedRead());
  api.stop();  // returns: the post unblocks the read
  // Nothing is left to compare: a stop that did not unblock the read would hang above instead of
  // failing here.
  SUCCEED();
}

TEST(RkDecoderThread, AWorkerWhoseThreadDidNotStartRefusesStart) {
  std::unique_ptr<RkDecoderThreadAPI> api;
  Journal journal;
  {
    // Thread starts fail only while this object lives. The facade starts its thread in its
    // constructor, so the scope closes right after it and the rest runs normally.
    failing_thread_start::Scope failing;
    api = std::make_unique<RkDecoderThreadAPI>(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_VIDEO);
  }
  ScriptedSink sink(journal);
  api->setFrameWriteCallback(&sink);
  const RkTrackDecoderConfig config;
  EXPECT_EQ(api->start(&config), RK_ERROR_GENERAL_FAILED);
  api->flush();
  EXPECT_FALSE(api->bDecoderSupportWithResolution(640, 480));
  api->stop();
  api->stopAsync();
  api.reset();  // returns at once
  // The sink is the one writer to this journal, so an empty one means no frame or marker reached
  // it. It is read without the lock, as no worker thread exists.
  EXPECT_TRUE(journal.entries.empty());
}

TEST(RkDecoderThread, WithoutATrackDecoderNothingStarts) {
  RkDecoderThreadAPI api(rk_utils::RkCoreContext(), 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_VIDEO,
                         [](const std::string&, int, const rk_utils::RkCoreContext&) { return nullptr; });
  const RkTrackDecoderConfig config;
  // The thread does run here; what is lacking is the track decoder, so start has its own code and
  // the support query answers no even for 640x480.
  EXPECT_EQ(api.start(&config), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_FALSE(api.bDecoderSupportWithResolution(640, 480));
}

}  // namespace
