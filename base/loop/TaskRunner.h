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

 private:
  friend class MessageLoop;

  // The loop's side: the next task, or an empty one when quit was asked for.
  Task takeNext();
  void requestQuit();
  // Refuses further tasks and returns those still queued, to be dropped.
  std::deque<Task> close();

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Task> m_tasks;
  bool m_quit = false;
  bool m_closed = false;
};

}  // namespace base
