#include "platform/window/MessageOutbox.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/runtime/RuntimeDir.h"
#include "platform/window/MessageFrame.h"
#include "platform/window/MessageLog.h"
#include "platform/window/WindowMessages.h"

namespace platform::window {
namespace {

// How long a closing sender keeps writing frames still queued to an owner that
// does not read them; frames are small, so a reading owner takes them at once.
constexpr auto kCloseDrainGuard = std::chrono::seconds(2);

// Sends or receives `size` bytes in as many calls as it takes (`io` gets the
// count done so far); false when the connection fails or closes.
template <typename Io>
bool transferAll(size_t size, Io io) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = io(done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<MessageOutbox> MessageOutbox::connect(WindowId id) {
  std::string path;
  try {
    path = runtime::socketPath("windows", std::to_string(id));
  } catch (const runtime::RuntimeError&) {
    return nullptr;
  }
  // Non-blocking, so that an owner whose backlog is full refuses at once
  // instead of holding the poster.
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  // The writer thread may block on a full socket; the poster never does.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  return std::unique_ptr<MessageOutbox>(new MessageOutbox(id, std::move(fd)));
}

MessageOutbox::MessageOutbox(WindowId id, support::UniqueFd fd) : id_(id), fd_(std::move(fd)) {
  thread_ = std::thread([this] { run(); });
}

MessageOutbox::~MessageOutbox() {
  {
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, kCloseDrainGuard, [this] { return dead_ || (queue_.empty() && !writing_); });
    stopping_ = true;
  }
  wake_.notify_all();
  // Ends a write or an answer the owner never takes.
  ::shutdown(fd_.get(), SHUT_RDWR);
  thread_.join();
}

bool MessageOutbox::alive() {
  std::lock_guard lock(mutex_);
  return !dead_;
}

bool MessageOutbox::post(std::string frame) {
  {
    std::lock_guard lock(mutex_);
    if (dead_ || stopping_) return false;
    if (queue_.size() >= kMessageQueueCapacity) {
      if (!overflowReported_)
        logMessageProblem("messages to window " + std::to_string(id_) + ": queue full (" +
                          std::to_string(kMessageQueueCapacity) + "), messages dropped");
      overflowReported_ = true;
      return false;
    }
    overflowReported_ = false;
    queue_.push_back(Item{std::move(frame), nullptr});
  }
  wake_.notify_one();
  return true;
}

bool MessageOutbox::send(std::string frame, int64_t* result) {
  auto answer = std::make_shared<std::promise<std::pair<bool, int64_t>>>();
  auto future = answer->get_future();
  {
    std::lock_guard lock(mutex_);
    if (dead_ || stopping_) return false;
    queue_.push_back(Item{std::move(frame), answer});
  }
  wake_.notify_one();
  const auto [ok, value] = future.get();
  if (ok) *result = value;
  return ok;
}

bool MessageOutbox::writeAll(const std::string& bytes) {
  return transferAll(bytes.size(), [&](size_t done) {
    return ::send(fd_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
  });
}

bool MessageOutbox::readAnswer(int64_t* result) {
  unsigned char bytes[kAnswerSize];
  const bool whole =
      transferAll(sizeof bytes, [&](size_t done) { return ::recv(fd_.get(), bytes + done, sizeof bytes - done, 0); });
  return whole && decodeAnswer(bytes, result);
}

void MessageOutbox::fail(const std::string& why) {
  std::deque<Item> lost;
  {
    std::lock_guard lock(mutex_);
    if (!dead_ && !stopping_) logMessageProblem("messages to window " + std::to_string(id_) + ": " + why);
    dead_ = true;
    writing_ = false;
    lost.swap(queue_);
  }
  for (Item& item : lost)
    if (item.answer) item.answer->set_value({false, 0});
  drained_.notify_all();
}

void MessageOutbox::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || (!dead_ && !queue_.empty()); });
      if (stopping_ || dead_) break;
      item = std::move(queue_.front());
      queue_.pop_front();
      writing_ = true;
    }
    // The outbox is marked dead before a waiting sender learns of the loss,
    // so that its next post already fails.
    if (!writeAll(item.frame)) {
      fail("connection lost, queued messages dropped");
      if (item.answer) item.answer->set_value({false, 0});
      continue;
    }
    if (item.answer) {
      int64_t result = 0;
      const bool answered = readAnswer(&result);
      if (!answered) fail("no answer to a sent message, connection closed");
      item.answer->set_value({answered, result});
      if (!answered) continue;
    }
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
    drained_.notify_all();
  }
  fail("closed");
}

}  // namespace platform::window
