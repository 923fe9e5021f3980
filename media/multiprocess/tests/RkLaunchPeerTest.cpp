// Who may talk on the manager and player pipes of a launch.
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "media/multiprocess/RkLaunchPeer.h"
#include "support/testing/AsyncCall.h"

namespace {

using platform::pipe::PeerCredentials;

// Checks the rule that decides, from a process's pid and user id, who is admitted to a launch's
// pipes. An Expect call sets the rule and Admits applies it. Between BeginStart and the next
// Expect call there is no outcome yet, so a check made in that time waits.
PeerCredentials Peer(pid_t pid, uid_t uid = ::getuid()) {
  PeerCredentials peer;
  peer.pid = pid;
  peer.uid = uid;
  return peer;
}

TEST(RkLaunchPeer, RulesTable) {
  // The rule lambdas repeat 4242 because they convert to plain function pointers and so cannot
  // capture `child`.
  const pid_t child = 4242, other = 4343, self = ::getpid();
  const uid_t stranger = ::getuid() + 1;
  RkLaunchPeer peer;
  struct Row {
    void (*rule)(RkLaunchPeer&);
    PeerCredentials credentials;
    bool admitted;
  };
  const Row rows[] = {
      {[](RkLaunchPeer& p) { p.ExpectChild(4242); }, Peer(child), true},
      {[](RkLaunchPeer& p) { p.ExpectChild(4242); }, Peer(other), false},
      {[](RkLaunchPeer& p) { p.ExpectChild(4242); }, Peer(child, stranger), false},
      {[](RkLaunchPeer& p) { p.ExpectChild(4242); }, Peer(self), false},
      {[](RkLaunchPeer& p) { p.ExpectThisProcess(); }, Peer(self), true},
      {[](RkLaunchPeer& p) { p.ExpectThisProcess(); }, Peer(child), false},
      {[](RkLaunchPeer& p) { p.ExpectSameUser(); }, Peer(other), true},
      {[](RkLaunchPeer& p) { p.ExpectSameUser(); }, Peer(other, stranger), false},
      {[](RkLaunchPeer& p) { p.ExpectNobody(); }, Peer(self), false},
      {[](RkLaunchPeer& p) { p.ExpectNobody(); }, Peer(child), false},
  };
  // One object goes through all rows, so the table also shows that each new rule replaces the one
  // before it.
  for (size_t i = 0; i < std::size(rows); ++i) {
    rows[i].rule(peer);
    EXPECT_EQ(peer.Admits(rows[i].credentials), rows[i].admitted) << "row " << i;
  }
}

TEST(RkLaunchPeer, APeerDuringTheStartIsJudgedOnceTheStartHasReturned) {
  auto peer = std::make_shared<RkLaunchPeer>();
  peer->BeginStart();
  const platform::pipe::PeerCheck check = RkLaunchPeer::CheckFor(peer);
  auto early = vantel::testing::asyncCall([&] { return check(Peer(4242)); });
  // The check waits for the start's outcome; the child's pid then admits it.
  EXPECT_EQ(early.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  peer->ExpectChild(4242);
  EXPECT_TRUE(early.get());
  // A new start makes checks wait again, even though the previous one admitted this pid.
  peer->BeginStart();
  auto failed = vantel::testing::asyncCall([&] { return check(Peer(4242)); });
  // Ends the start without a child. The check is refused whether it was already waiting or runs
  // only after this call.
  peer->ExpectNobody();
  EXPECT_FALSE(failed.get());
}

}  // namespace
