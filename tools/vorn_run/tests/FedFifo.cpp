/*
 * Feeds bytes through a FIFO from a thread started by the constructor, whose open waits for a
 * reader; the destructor joins that thread.
 */
#include "tools/vorn_run/tests/FedFifo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace vorn_run_test {

FedFifo::FedFifo(std::string path, std::string bytes) : path_(std::move(path)) {
  ::mkfifo(path_.c_str(), 0600);
  writer_ = std::thread([path = path_, bytes = std::move(bytes)] {
    // A reader that leaves early makes a write fail, not end the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd) (void)support::writeAll(fd.get(), bytes.data(), bytes.size());
  });
}

FedFifo::~FedFifo() {
  // O_NONBLOCK lets this open return without a writer, while it releases a writer still waiting in
  // its own open.
  const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer_.join();
  if (reader >= 0) ::close(reader);
}

}  // namespace vorn_run_test
