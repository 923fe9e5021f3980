/*
 * Holds the current rule for which process may use the pipes and checks connecting peers against
 * it. The starting side changes the rule through Set; a channel's check calls Admits, which blocks
 * while a start is under way, so BeginStart has to be followed by one of the Expect calls.
 */
#include "media/multiprocess/RkLaunchPeer.h"

#include <unistd.h>

#include "media/multiprocess/RkMultiProcessLog.h"

namespace {
constexpr char kPeerTag[] = "RkProcessManager";
}

void RkLaunchPeer::Set(Rule rule, pid_t pid) {
  {
    std::lock_guard lock(mutex_);
    rule_ = rule;
    pid_ = pid;
  }
  // All waiters are woken, since several connections may be waiting for the same decision.
  decided_.notify_all();
}

void RkLaunchPeer::BeginStart() { Set(Rule::kStarting, -1); }
void RkLaunchPeer::ExpectChild(pid_t pid) { Set(Rule::kChild, pid); }
void RkLaunchPeer::ExpectThisProcess() { Set(Rule::kThisProcess, ::getpid()); }
void RkLaunchPeer::ExpectSameUser() { Set(Rule::kSameUser, -1); }
void RkLaunchPeer::ExpectNobody() { Set(Rule::kNobody, -1); }

bool RkLaunchPeer::Admits(const platform::pipe::PeerCredentials& peer) {
  bool admitted = false;
  {
    // The start itself always ends (posix_spawn returns), so this wait does.
    std::unique_lock lock(mutex_);
    decided_.wait(lock, [this] { return rule_ != Rule::kStarting; });
    switch (rule_) {
      case Rule::kChild:
      case Rule::kThisProcess: admitted = peer.pid == pid_ && platform::pipe::isSameUser(peer); break;
      case Rule::kSameUser: admitted = platform::pipe::isSameUser(peer); break;
      // The wait above rules out kStarting here; the case only completes the switch.
      case Rule::kStarting:
      case Rule::kNobody: admitted = false; break;
    }
  }
  if (!admitted) {
    RKMP_LOG(RK_PLAYER_LOG_LEVEL_ERROR, kPeerTag, "pipe peer refused: pid=%d uid=%d", static_cast<int>(peer.pid),
             static_cast<int>(peer.uid));
  }
  return admitted;
}

platform::pipe::PeerCheck RkLaunchPeer::CheckFor(const std::shared_ptr<RkLaunchPeer>& peer) {
  return [peer](const platform::pipe::PeerCredentials& credentials) { return peer->Admits(credentials); };
}
