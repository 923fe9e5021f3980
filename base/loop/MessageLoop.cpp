#include "base/loop/MessageLoop.h"

#include <exception>
#include <utility>

#include "base/processlog/ProcessLog.h"

namespace base {

namespace {

void logTaskError(const std::string& what) {
  writeProcessLog(4, __FILE__, __LINE__, "MessageLoop::Run", "MessageLoop", "a task threw: %s",
                  LogArg::fromString(what.c_str()));
}

}  // namespace

MessageLoop::MessageLoop(TaskErrorSink sink) : m_sink(sink ? std::move(sink) : TaskErrorSink(logTaskError)) {}

MessageLoop::~MessageLoop() {
  // A loop that never ran still stops accepting work; queued tasks are
  // destroyed here, outside the runner's lock.
  m_runner->close();
}

void MessageLoop::runOne(TaskRunner::Task& task) {
  try {
    task();
  } catch (const std::exception& e) {
    m_sink(e.what());
  } catch (...) {
    m_sink("unknown exception");
  }
}

void MessageLoop::finish() {
  // Destroy what was left behind after the runner's lock is released: a task's
  // destructor may post.
  std::deque<TaskRunner::Task> dropped = m_runner->close();
  dropped.clear();
}

void MessageLoop::Run() {
  for (;;) {
    TaskRunner::Task task = m_runner->takeNext();
    if (!task) break;
    runOne(task);
  }
  finish();
}

bool MessageLoop::RunPendingTasks() {
  for (;;) {
    bool quit = false;
    TaskRunner::Task task = m_runner->takeReady(&quit);
    if (quit) {
      finish();
      return false;
    }
    if (!task) return true;
    runOne(task);
  }
}

void MessageLoop::Quit() { m_runner->requestQuit(); }

}  // namespace base
