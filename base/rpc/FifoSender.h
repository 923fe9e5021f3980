// The one thread that makes an entity's asynchronous calls, one after the other
// in the order they were handed over. A thread per call would let a later call
// overtake an earlier one on its way to the other side (a completion notice
// before the notice that preparing is done).
//
// The queue is bounded: a call handed over while `limit` calls wait is dropped,
// its drop action runs on the caller's thread, and the drop is logged (once per
// run of drops, with the count when calls are taken again). The thread starts
// with the first call; the destructor lets the call in progress end, drops
// the calls still waiting (their drop actions run) and joins the thread (or,
// on the sender thread itself, lets it end by itself).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace rpc {

class FifoSender {
 public:
  static constexpr size_t kDefaultLimit = 1024;

  struct Job {
    std::string name;            // the operation, for the log
    std::function<void()> run;   // makes the call, on the sender thread
    std::function<void()> drop;  // the call is not made (may be empty)
  };

  enum class Posted { Queued, Dropped };

  FifoSender();
  ~FifoSender();
  FifoSender(const FifoSender&) = delete;
  FifoSender& operator=(const FifoSender&) = delete;

  // Queues the job, or drops it (running its drop action here) when the queue
  // is full, the sender is stopping or its thread cannot start.
  Posted post(Job job);

  // Calls that may wait at most; set before the first call. For tests.
  void setLimit(size_t limit);
  size_t waiting() const;

 private:
  // What the thread shares with the sender; it outlives a sender that a
  // completion destroys on the sender thread itself.
  struct State;
  static void loop(std::shared_ptr<State> state);

  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace rpc
