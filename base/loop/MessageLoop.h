// The programs' UI message loop: the thread that runs Run() performs the
// tasks that any thread posts through the loop's TaskRunner, one at a time
// in post order, until Quit() is asked for. A loop runs once: when Run()
// returns, its runner refuses further tasks and the tasks still queued are
// dropped unrun. A task that throws is caught and reported, and the loop
// goes on, so that one failing operation never ends the program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/loop/TaskRunner.h"

namespace base {

class MessageLoop {
 public:
  // Hears what a throwing task threw (its what(), or a fixed text for a
  // non-standard exception), on the loop's thread.
  using TaskErrorSink = std::function<void(const std::string& what)>;

  // Without a sink, a throwing task becomes an error line of the process log
  // (tag "MessageLoop").
  explicit MessageLoop(TaskErrorSink sink = {});
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Shared, so that a poster may keep it after the loop is gone; posting then fails.
  const std::shared_ptr<TaskRunner>& taskRunner() const { return m_runner; }

  // Runs tasks on the calling thread until Quit(); then closes the runner.
  void Run();
  // Ends Run() after the task in progress; from any thread, also before Run().
  void Quit();

  // For a thread that waits elsewhere (a window message pump woken by the
  // runner's wake hook): runs the tasks queued now, without waiting. False
  // once quit was asked for; the loop has then ended as Run() ends.
  bool RunPendingTasks();

 private:
  void runOne(TaskRunner::Task& task);
  void finish();

  std::shared_ptr<TaskRunner> m_runner = std::make_shared<TaskRunner>();
  TaskErrorSink m_sink;
};

}  // namespace base
