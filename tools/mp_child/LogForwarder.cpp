#include "LogForwarder.h"

#include "media/multiprocess/IRkProcessService.h"
#include "support/TextConv.h"

namespace {

// The tag the host's log shows for the child's lines (each line keeps its
// own tag and position inside).
constexpr char kChildTag[] = "mp_child";

// True on the sending thread: what it logs itself is not queued again.
thread_local bool t_sending = false;

}  // namespace

LogForwarder::LogForwarder() : sender_([this] { SendLoop(); }) {}

LogForwarder::~LogForwarder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  sender_.join();
}

void LogForwarder::DoLogW(RkPlayerLogLevel level, const char16_t* line) {
  if (t_sending || !line) return;
  std::string text = support::utf16ToUtf8(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queue_.size() >= kMaxQueued) return;
  queue_.push_back({RkGetCoreLogLevelFromLorviLogLevel(level), std::move(text)});
  changed_.notify_one();
}

void LogForwarder::SendLoop() {
  t_sending = true;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Line line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    IRkProcessService::GetInstance()->SendLogMessage(line.coreLevel, kChildTag, line.text.c_str());
    lock.lock();
  }
}
