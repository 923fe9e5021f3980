// The subtitle demuxer threads driven by messages as the track worker drives
// them: what reaches the packet queue, seeks, repeated read failures, and the
// pass-through thread of embedded tracks.
#include "media/core/subtitle/RkSubtitleDemuxerThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/subtitle/RkSubtitleDemuxerThreadAPI.h"
#include "media/core/subtitle/RkSubtitleLoadParams.h"
#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"

namespace {

// Records every report of a demuxer thread.
class Reports : public IRkSubtitleDemuxerThreadAPI::IDemuxerCallback {
 public:
  // Keeps only the number of tracks, so "prepared 3 1" means track index 3 with one track found.
  void OnPrepareSuccess(int trackIndex, std::vector<RkDemuxerTrackInfo>* tracks) override {
    add("prepared " + std::to_string(trackIndex) + " " + std::to_string(tracks->size()));
  }
  void OnPrepareFailed(int trackIndex, int errorCode) override {
    add("failed " + std::to_string(trackIndex) + " " + std::to_string(errorCode));
  }
  void OnPauseComplete(int trackIndex) override { add("paused " + std::to_string(trackIndex)); }
  void OnSeekComplete(int trackIndex) override { add("seeked " + std::to_string(trackIndex)); }
  void OnDemuxerEofReached(int trackIndex, int errorCode) override {
    add("end " + std::to_string(trackIndex) + " " + std::to_string(errorCode));
  }
  // Blocks until the total since construction reaches count, not until that many new reports
  // arrive. A test that has waited for 2 and expects three more waits for 5.
  void waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return lines_.size() >= count; });
  }
  // Returns a copy made under the lock, as the demuxer thread may still be adding reports.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Opens like the real demuxer and then fails every read.
class FailingReads : public RkFFmpegDemuxer {
 public:
  // Only reading is replaced. Opening is inherited, so prepare succeeds and the failure first
  // appears after MSG_START.
  int readOnePacket(RkPacket** packet) override {
    *packet = nullptr;
    return RK_ERROR_FFMPEG_IO;
  }
};

// The threads under test are locals of each test while reports_ and queue_ belong to the fixture,
// so the threads are destroyed before the objects they point to.
class RkSubtitleDemuxerThreadTest : public rk_test::RkSubtitleSuite<> {
 protected:
  // Appends to the normal list, so messages posted in a row keep their order. For MSG_SEEK, l1 is
  // the position in microseconds.
  static void post(RkSubtitleDemuxerThreadBase& thread, int32_t type, int64_t l1 = 0,
                   IRkMessageParamsObject* params = nullptr) {
    RkMessageQueue::MessageBlock block;
    block.msgType = type;
    block.lParam1 = l1;
    block.pParamsObject = params;
    thread.messageQueue()->postMessage(block, RkMessageQueue::kNormalList, RkMessageQueue::kAppend);
  }
  void prepare(RkSubtitleDemuxerThreadBase& thread, const std::string& url, RkDemuxerPacketQueue* sink) {
    // Not deleted here: the object leaves with the message that carries it.
    auto* params = new RkSubtitleDemuxerThreadBase::OpenParamsWrapper();
    params->url = url;
    params->sink = sink;
    params->callback = &reports_;
    post(thread, RkSubtitleDemuxerThreadBase::MSG_PREPARE, 0, params);
  }
  // Every item queued so far: "params" for a codec-parameter item, else the
  // packet's pts in ms.
  static std::vector<std::string> drain(RkDemuxerPacketQueue& queue) {
    std::vector<std::string> items;
    // Checks the count first, so no read is tried on an empty queue. Reading removes the items,
    // and a later call returns only what was queued since.
    while (queue.getSubtitlePacketCnt(0) > 0) {
      RkPacketWrapper wrapper;
      if (queue.readSubtitlePacket(0, wrapper) != 0) break;
      // Packet times are in microseconds: 3000000 becomes "3000".
      items.push_back(wrapper.packet ? std::to_string(wrapper.packet->pts / 1000) : "params");
    }
    return items;
  }

  Reports reports_;
  RkDemuxerPacketQueue queue_{0, 1, RK_TRACK_TYPE_SUBTITLE, RkDemuxerPacketQueue::kSubtitleMaxBufferDurationUs,
                              RkDemuxerPacketQueue::kSubtitleMaxBufferDurationLimitUs};
};

TEST_F(RkSubtitleDemuxerThreadTest, QueuesParametersThenEveryPacketAndAgainAfterASeek) {
  // Started before the thread is told to read. PrepareFailures never gets as far as reading and
  // does without it.
  queue_.start();
  RkSubtitleDemuxerThread thread(0, 3, std::make_unique<RkFFmpegDemuxer>());
  prepare(thread, dir_->file("a.srt"), &queue_);
  post(thread, RkSubtitleDemuxerThreadBase::MSG_SETLOOPBACK);  // accepted, changes nothing
  post(thread, RkSubtitleDemuxerThreadBase::MSG_START);
  // The second report is the end of the file, the sign that every packet is in the queue and can
  // be drained.
  reports_.waitFor(2);
  EXPECT_EQ(reports_.lines(), (std::vector<std::string>{"prepared 3 1", "end 3 0"}));
  EXPECT_EQ(drain(queue_), (std::vector<std::string>{"params", "1000", "3000", "5000"}));

  post(thread, RkSubtitleDemuxerThreadBase::MSG_PAUSE);
  // 3.5 seconds lies between the packets at 3000 and 5000 ms. Reading resumes at the earlier one,
  // so a cue that began before the target is delivered again, while the one at 1000 is not.
  post(thread, RkSubtitleDemuxerThreadBase::MSG_SEEK, 3500000);
  post(thread, RkSubtitleDemuxerThreadBase::MSG_START);
  // The two reports from before, then paused, seeked and a second end.
  reports_.waitFor(5);
  EXPECT_EQ(reports_.lines()[2], "paused 3");
  EXPECT_EQ(reports_.lines()[3], "seeked 3");
  EXPECT_EQ(reports_.lines()[4], "end 3 0");
  // The parameters are queued again ahead of the first packet after the seek, so a reader meets
  // them before any data.
  EXPECT_EQ(drain(queue_), (std::vector<std::string>{"params", "3000", "5000"}));
}

TEST_F(RkSubtitleDemuxerThreadTest, PrepareFailures) {
  struct Case {
    const char* what;
    std::string url;
    bool sink;
    bool demuxer;
    int expected;  // 0: the open's own failure
  };
  const Case cases[] = {
      {"empty url", "", true, true, RK_ERROR_GENERAL_INVALID_ARG},
      {"no sink", dir_->file("a.srt"), false, true, RK_ERROR_GENERAL_INVALID_ARG},
      {"no demuxer", dir_->file("a.srt"), true, false, RK_ERROR_GENERAL_NO_MEMORY},
      {"missing file", dir_->file("missing.srt"), true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so that waitFor(1) cannot be met by the previous one. Declared before
    // the thread, it also outlives it.
    Reports reports;
    RkSubtitleDemuxerThread thread(0, 2, c.demuxer ? std::make_unique<RkFFmpegDemuxer>() : nullptr);
    // Built by hand because the prepare helper takes no other callback than reports_. No MSG_START
    // follows: preparing alone must report the failure.
    auto* params = new RkSubtitleDemuxerThreadBase::OpenParamsWrapper();
    params->url = c.url;
    params->sink = c.sink ? &queue_ : nullptr;
    params->callback = &reports;
    post(thread, RkSubtitleDemuxerThreadBase::MSG_PREPARE, 0, params);
    reports.waitFor(1);
    const std::string line = reports.lines()[0];
    if (c.expected != 0) {
      EXPECT_EQ(line, "failed 2 " + std::to_string(c.expected));
    } else {
      // The code comes from the failed open and is left open; only the start of the line is fixed.
      // With position 0, rfind matches nowhere but at the beginning.
      EXPECT_EQ(line.rfind("failed 2 ", 0), 0u) << line;
    }
  }
}

TEST_F(RkSubtitleDemuxerThreadTest, RepeatedReadFailuresAreReportedWithTheirCode) {
  queue_.start();
  RkSubtitleDemuxerThread thread(0, 5, std::make_unique<FailingReads>());
  prepare(thread, dir_->file("a.srt"), &queue_);
  post(thread, RkSubtitleDemuxerThreadBase::MSG_START);
  reports_.waitFor(2);
  // The end report carries the read error, where a normal end of file carries 0.
  EXPECT_EQ(reports_.lines()[1], "end 5 " + std::to_string(RK_ERROR_FFMPEG_IO));
}

TEST_F(RkSubtitleDemuxerThreadTest, PassThroughAnswersAtOnceWithoutATrack) {
  // The facade picks the thread by source type: an embedded track's packets
  // come from the player's own queue.
  RkSubtitleDemuxerThreadAPI api(RkSubtitleLoadParams::kEmbedded, 0, 9);
  // The empty URL that makes the other thread fail is accepted here. Although the facade was built
  // with 9, the reports carry -1 and no tracks.
  api.PrepareAsync("", {}, nullptr, &reports_, nullptr);
  api.PauseAsync();
  api.SeekAsync(1000000);
  api.StartAsync();
  // Three reports for four calls: the start adds none to the expected list, and no end is
  // reported.
  reports_.waitFor(3);
  EXPECT_EQ(reports_.lines(), (std::vector<std::string>{"prepared -1 0", "paused -1", "seeked -1"}));
  api.Stop();
}

}  // namespace
