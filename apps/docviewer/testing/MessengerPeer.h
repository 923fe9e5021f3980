// The messenger as the viewer's end-to-end tests play it: the Python pipe
// peer (tools/pagrin_peer), whose lines are read on a thread of their own.
// That thread answers the viewer's heartbeats as the messenger does (the
// viewer runs on the real clock and ends after three silent rounds) while a
// test looks elsewhere, and keeps every other frame for the test.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/docviewer/testing/ViewerRun.h"
#include "support/testing/ChildProcess.h"

namespace docviewer::testing {

// The messenger's control events the tests send.
inline constexpr int kCloseEvent = 2;
inline constexpr int kHeartbeatEvent = 10002;

class MessengerPeer {
 public:
  // Starts `peerScript` on the pipe settings file `settings`; listening()
  // says whether it came up.
  MessengerPeer(const std::string& peerScript, const std::string& settings);
  // Kills the peer and waits for its reader.
  ~MessengerPeer();

  MessengerPeer(const MessengerPeer&) = delete;
  MessengerPeer& operator=(const MessengerPeer&) = delete;

  bool listening() const { return listening_; }
  pid_t pid() const { return peer_->pid(); }
  std::string output() const { return peer_->output(); }

  // The next frame other than a heartbeat; null once the peer ended or
  // nothing came within the guard.
  Json::Value next(int guardMs = kGuardMs);

  // One command line to the peer.
  void send(const Json::Value& command);
  // A control event of the messenger, with its data.
  void control(int event, const std::string& data = "");

  // The counters the viewer reports up to and including `last`; fewer when
  // the channel closes or the guard passes between two frames.
  std::vector<std::string> countersUntil(const std::string& last, int guardMs = kGuardMs);

  // Whether heartbeats are answered from now on (they are at the start).
  void answerHeartbeats(bool answer);
  // Until the peer has seen a heartbeat of the viewer; false when none came
  // within the guard.
  bool waitForHeartbeat(int guardMs = kGuardMs);
  int heartbeats();

 private:
  void readLines();

  std::unique_ptr<vantel::testing::ChildProcess> peer_;
  bool listening_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Json::Value> frames_;
  bool ended_ = false;
  bool answer_ = true;
  int heartbeats_ = 0;
  std::thread reader_;
};

}  // namespace docviewer::testing
