// Who may talk to the host on the manager and player pipes: the child this
// manager started (its pid, known once the start has returned), this very
// process when the service runs on one of its threads, or, when the manager
// waits for a child that someone else starts, any process of this user.
// Anything else is shut out and logged.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/pipe/PeerCredentials.h"

class RkLaunchPeer {
 public:
  // A peer that connects while the child is being started is checked once
  // the start has returned (and refused if it failed).
  void BeginStart();
  void ExpectChild(pid_t pid);
  void ExpectThisProcess();
  void ExpectSameUser();
  // The start failed: nobody is admitted.
  void ExpectNobody();

  bool Admits(const platform::pipe::PeerCredentials& peer);

  // A check for a channel; it keeps this record alive.
  static platform::pipe::PeerCheck CheckFor(const std::shared_ptr<RkLaunchPeer>& peer);

 private:
  enum class Rule { kStarting, kChild, kThisProcess, kSameUser, kNobody };
  void Set(Rule rule, pid_t pid);

  std::mutex mutex_;
  std::condition_variable decided_;
  Rule rule_ = Rule::kNobody;
  pid_t pid_ = -1;
};
