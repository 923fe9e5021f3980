// A stand-in for the desktop's open-with program: a script, named by
// $VANTEL_OPEN_WITH while this object lives, that writes its argument count,
// its arguments one a line and the content of its first argument into a
// FIFO, so that a test sees what the program got and what the copy held when
// it ran.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pagrin::testing {

class OpenWithRecorder {
 public:
  // `folder` exists and is the test's own.
  explicit OpenWithRecorder(const std::string& folder)
      : fifo_(folder + "/open-with.fifo"), script_(folder + "/record-open-with") {
    ok_ = ::mkfifo(fifo_.c_str(), 0600) == 0;
    std::ofstream(script_) << "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$@\"; cat \"$1\"; } > '" << fifo_ << "'\n";
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    ::setenv("VANTEL_OPEN_WITH", script_.c_str(), 1);
  }
  ~OpenWithRecorder() { ::unsetenv("VANTEL_OPEN_WITH"); }
  OpenWithRecorder(const OpenWithRecorder&) = delete;
  OpenWithRecorder& operator=(const OpenWithRecorder&) = delete;

  bool ok() const { return ok_; }

  // What the script reported; empty when it did not run within the guard
  // (a program that never starts must not hang the test).
  std::string reported() const {
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    bool writerSeen = false;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) break;
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
        writerSeen = true;
      } else if (got == 0 && writerSeen) {
        break;
      }
    }
    ::close(fd);
    return text;
  }

 private:
  std::string fifo_, script_;
  bool ok_ = false;
};

}  // namespace pagrin::testing
