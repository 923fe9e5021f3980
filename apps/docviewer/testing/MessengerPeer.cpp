/*
 * Runs the peer as a child process and sorts the lines it prints into heartbeats and other frames.
 * The constructor reads the first line; from then on only the reader thread reads, counting and
 * answering heartbeats and queueing the rest for next(). One mutex guards the queue, the counters,
 * the flags and the writes to the child, and the condition variable is signalled for each line and
 * at the end.
 */
#include "apps/docviewer/testing/MessengerPeer.h"

#include <signal.h>

#include <chrono>
#include <utility>

#include "apps/docviewer/testing/PeerFrames.h"

namespace docviewer::testing {

namespace {

constexpr int kControlType = 0x4F001A;
// The reader waits for the peer's lines as long as the peer lives.
constexpr int kReadForeverMs = 24 * 3600 * 1000;

}  // namespace

MessengerPeer::MessengerPeer(const std::string& peerScript, const std::string& settings)
    : peer_(std::make_unique<vantel::testing::ChildProcess>(
          std::vector<std::string>{"/usr/bin/python3", peerScript, "--settings", settings})) {
  listening_ = parseJson(peer_->readLine().value_or("")).isMember("listening");
  if (listening_) reader_ = std::thread([this] { readLines(); });
}

MessengerPeer::~MessengerPeer() {
  // The reader waits on the peer's output, which ends with the peer.
  if (reader_.joinable()) {
    // Without the kill, the join could last until the reader's 24-hour limit.
    if (peer_->pid() > 0) ::kill(peer_->pid(), SIGKILL);
    reader_.join();
  }
}

void MessengerPeer::readLines() {
  for (;;) {
    // Read before the lock is taken; otherwise next() and send() would block until the peer prints
    // something.
    const auto line = peer_->readLine(kReadForeverMs);
    std::lock_guard<std::mutex> lock(lock_);
    if (!line) {
      ended_ = true;
      changed_.notify_all();
      return;
    }
    Json::Value frame = parseJson(*line);
    // Looking up a member turns a null value into an object, so a line that was not JSON is queued
    // as a non-null frame. A null from next() thus means the end or the guard.
    if (frame["type"].asInt() == kControlType && frame["event"].asInt() == kHeartbeatEvent) {
      ++heartbeats_;
      changed_.notify_all();
      // Counted first, so waitForHeartbeat also works while answers are switched off.
      if (!answer_) continue;
      Json::Value answer;
      answer["op"] = "control";
      answer["event"] = kHeartbeatEvent;
      // Written directly because send() would take the mutex this thread already holds.
      peer_->write(oneLine(answer) + "\n");
      continue;
    }
    frames_.push_back(std::move(frame));
    changed_.notify_all();
  }
}

Json::Value MessengerPeer::next(int guardMs) {
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait_for(lock, std::chrono::milliseconds(guardMs), [this] { return !frames_.empty() || ended_; });
  // The queue is tested, not ended_, so frames that arrived before the end are still handed out.
  if (frames_.empty()) return Json::Value();
  Json::Value frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

void MessengerPeer::send(const Json::Value& command) {
  // Under the lock: the reader writes heartbeat answers to the same pipe.
  std::lock_guard<std::mutex> lock(lock_);
  peer_->write(oneLine(command) + "\n");
}

void MessengerPeer::control(int event, const std::string& data) {
  Json::Value command;
  command["op"] = "control";
  command["event"] = event;
  command["data"] = data;
  send(command);
}

std::vector<std::string> MessengerPeer::countersUntil(const std::string& last, int guardMs) {
  std::vector<std::string> counters;
  for (;;) {
    const Json::Value frame = next(guardMs);
    if (frame.isNull() || frame.isMember("closed")) return counters;
    const std::string counter = counterOf(frame);
    // Frames without a counter are dropped here and cannot be had from next() later.
    if (counter.empty()) continue;
    counters.push_back(counter);
    if (counter == last) return counters;
  }
}

void MessengerPeer::answerHeartbeats(bool answer) {
  std::lock_guard<std::mutex> lock(lock_);
  answer_ = answer;
}

bool MessengerPeer::waitForHeartbeat(int guardMs) {
  std::unique_lock<std::mutex> lock(lock_);
  // Counts from the start of the peer: a heartbeat seen before the call satisfies it at once.
  changed_.wait_for(lock, std::chrono::milliseconds(guardMs), [this] { return heartbeats_ > 0 || ended_; });
  return heartbeats_ > 0;
}

int MessengerPeer::heartbeats() {
  std::lock_guard<std::mutex> lock(lock_);
  return heartbeats_;
}

}  // namespace docviewer::testing
