/*
 * Passes tasks from posting threads to the loop's thread through a queue. One mutex guards the
 * queue and both flags; a quit request takes precedence over queued tasks, which stay there until
 * close() hands them back.
 */
#include "base/loop/TaskRunner.h"

#include <utility>

namespace base {

bool TaskRunner::PostTask(Task task) {
  if (!task) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    m_tasks.push_back(std::move(task));
  }
  // The lock is released by now, so a wake hook may itself post or take tasks without deadlocking
  // on the mutex.
  m_cond.notify_one();
  if (m_wake) m_wake();
  return true;
}

TaskRunner::Task TaskRunner::takeReady(bool* quit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *quit = m_quit;
  if (m_quit || m_tasks.empty()) return {};
  Task task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

TaskRunner::Task TaskRunner::takeNext() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
  if (m_quit) return {};
  Task task = std::move(m_tasks.front());
  m_tasks.pop_front();
  return task;
}

void TaskRunner::requestQuit() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_cond.notify_all();
  if (m_wake) m_wake();
}

std::deque<TaskRunner::Task> TaskRunner::close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  return std::exchange(m_tasks, {});
}

}  // namespace base
