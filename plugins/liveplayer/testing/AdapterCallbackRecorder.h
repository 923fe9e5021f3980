// An adapter callback that writes down what reaches it, for tests. What it
// saw lives in a Journal the test keeps, so the test can still read it (and
// see that nothing came later) once the callback itself is gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/liveplayer/IHnLiveAdapterCallback.h"

namespace liveplayer::testing {

class AdapterCallbackRecorder : public IHnLiveAdapterCallback {
 public:
  struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    // "event <id> <evtID> <msg>", "status <id> <msg>"; frames are only counted.
    std::vector<std::string> lines;
    int64_t events = 0;
    int64_t statuses = 0;
    int64_t frames = 0;
    LiveVideoFrame lastFrame;
    std::set<std::thread::id> threads;
    bool destroyed = false;
    int64_t forwardsAtDestruction = -1;

    int64_t forwards() const { return events + statuses + frames; }
  };

  explicit AdapterCallbackRecorder(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  ~AdapterCallbackRecorder() override {
    std::lock_guard lock(journal_->mutex);
    journal_->destroyed = true;
    journal_->forwardsAtDestruction = journal_->forwards();
    journal_->changed.notify_all();
  }

  void onNetStatus(int32_t id, std::string msg) override {
    record("status " + std::to_string(id) + " " + msg, &Journal::statuses);
  }
  void onEventMsg(int32_t id, int32_t evtID, std::string msg) override {
    record("event " + std::to_string(id) + " " + std::to_string(evtID) + " " + msg, &Journal::events);
  }
  void onVideoFrame(int32_t, const LiveVideoFrame* frame) override {
    std::lock_guard lock(journal_->mutex);
    ++journal_->frames;
    journal_->lastFrame = *frame;
    journal_->threads.insert(std::this_thread::get_id());
    journal_->changed.notify_all();
  }

 private:
  void record(std::string line, int64_t Journal::*counter) {
    std::lock_guard lock(journal_->mutex);
    if (journal_->lines.size() < 1000) journal_->lines.push_back(std::move(line));
    ++(journal_.get()->*counter);
    journal_->threads.insert(std::this_thread::get_id());
    journal_->changed.notify_all();
  }

  std::shared_ptr<Journal> journal_;
};

}  // namespace liveplayer::testing
