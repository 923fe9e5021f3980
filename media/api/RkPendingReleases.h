// The player work an API thread still has to do when a host may think it is
// over. A queued player task holds its player, so the player's end, and with
// it the end of its core player, may come with that task; a player released
// on one of the core's threads (inside a frame callback) hands its adapter's
// last release to the API thread without waiting, since the core's release
// joins that very thread. A host may return from main meanwhile, and process
// exit destroys the statics that work uses (the core library's exports, the
// log, the core's caches). So this process-wide count of such work is waited
// for, with a bound, by the library's teardown before those statics go.
//
// Statics end in the reverse order of their making, whichever library they
// belong to. The teardown's wait is made when a player first ends (its
// destructor or ReleasePlayer), after it was made and played, so every static
// its end uses was made before and ends after the wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace support {
class Clock;
}

class RkPendingReleases {
 public:
  // One piece of pending work, counted from Begin until End (or the token's
  // end); moving it moves the count.
  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : m_owner(other.m_owner) { other.m_owner = nullptr; }
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { End(); }
    // The work is done: the count goes down once.
    void End();

   private:
    friend class RkPendingReleases;
    explicit Token(RkPendingReleases* owner) : m_owner(owner) {}
    RkPendingReleases* m_owner = nullptr;
  };

  // The teardown's bound: long enough for a core player to stop its threads
  // on a loaded machine, short enough that a stuck one does not keep a
  // finished process from ending.
  static constexpr int64_t kTeardownBoundUs = 10'000'000;

  RkPendingReleases() = default;
  RkPendingReleases(const RkPendingReleases&) = delete;
  RkPendingReleases& operator=(const RkPendingReleases&) = delete;

  // The process's tracker; never destroyed, since work the teardown stopped
  // waiting for still ends on it.
  static RkPendingReleases& Get();
  // Makes the library's teardown (process exit or unload) wait for the
  // process's tracker, once; later calls do nothing.
  static void ArmTeardownWait();

  Token Begin();
  int Pending() const;
  // Until nothing is pending or `boundUs` passed on `clock`; true when
  // nothing is pending.
  bool WaitUntilNone(support::Clock& clock, int64_t boundUs);
  // The teardown's wait: a warning line with what is left when the bound passes.
  bool WaitAtTeardown(support::Clock& clock, int64_t boundUs);

 private:
  void Finish();

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  int m_pending = 0;
};
