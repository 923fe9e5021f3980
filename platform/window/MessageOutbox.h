// The sending side towards one window of another process: one connection and
// a bounded queue of frames that a thread of its own writes in order, so that
// posting never waits for the owner. Internal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window/Window.h"
#include "support/UniqueFd.h"

namespace platform::window {

class MessageOutbox {
 public:
  // Connects to the window's socket; null when it is missing or refuses.
  static std::unique_ptr<MessageOutbox> connect(WindowId id);
  // Writes what is still queued (for a short while, should the owner not
  // read), then closes the connection.
  ~MessageOutbox();
  MessageOutbox(const MessageOutbox&) = delete;
  MessageOutbox& operator=(const MessageOutbox&) = delete;

  // Queues a post frame. False when the queue is full (logged once per run of
  // drops) or the connection was lost.
  bool post(std::string frame);
  // Queues a send frame behind the posts and waits for the owner's answer;
  // false when the connection is or gets lost.
  bool send(std::string frame, int64_t* result);

  // False once a write or an answer failed: the owner went away.
  bool alive();

 private:
  struct Item {
    std::string frame;
    std::shared_ptr<std::promise<std::pair<bool, int64_t>>> answer;  // sends only
  };

  MessageOutbox(WindowId id, support::UniqueFd fd);
  void run();
  bool writeAll(const std::string& bytes);
  bool readAnswer(int64_t* result);
  void fail(const std::string& why);

  WindowId id_;
  support::UniqueFd fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Item> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  bool dead_ = false;
  bool overflowReported_ = false;
  std::thread thread_;
};

}  // namespace platform::window
