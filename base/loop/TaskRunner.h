// Where other threads hand work to a message loop's thread. A runner belongs
// to one MessageLoop; it accepts tasks while that loop can still run them and
// refuses them (false, the task destroyed unrun) once the loop has ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class TaskRunner {
 public:
  using Task = std::function<void()>;

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Queues the task behind every task posted before it; false (the task
  // dropped) once the loop has ended.
  bool PostTask(Task task);

  // Runs after each accepted task and after a quit request, on the posting
  // thread: a loop that also waits for something else (a window message
  // pump) uses it to wake up. Set once, before other threads post.
  void SetWakeHook(std::function<void()> hook) { m_wake = std::move(hook); }

 private:
  friend class MessageLoop;

  // The loop's side: the next task, or an empty one when quit was asked for.
  Task takeNext();
  // The next task without waiting: empty when none is queued; *quit tells
  // that quit was asked for (no task is then answered).
  Task takeReady(bool* quit);
  void requestQuit();
  // Refuses further tasks and returns those still queued, to be dropped.
  std::deque<Task> close();

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Task> m_tasks;
  bool m_quit = false;
  bool m_closed = false;
  std::function<void()> m_wake;
};

}  // namespace base
