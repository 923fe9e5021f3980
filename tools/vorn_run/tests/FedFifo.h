// A FIFO whose writer, a thread of the test, writes given bytes once a
// reader opens it and then closes: a pipe standing for a file argument.
#pragma once

#include <string>
#include <thread>

namespace vorn_run_test {

class FedFifo {
 public:
  FedFifo(std::string path, std::string bytes);
  // A reader that never came is stood in for, so that the writer ends.
  ~FedFifo();
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::thread writer_;
};

}  // namespace vorn_run_test
