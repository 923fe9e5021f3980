// The core's misbehaving file server (media/core/testing/fault_http_server.py)
// serving one folder on 127.0.0.1 for an end-to-end test: started with
// /usr/bin/python3, its port read from its first line, stopped by SIGTERM to
// its pid. The program that uses it defines RKLORVEX_FAULT_HTTP_SERVER.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"

namespace rk_lorvex::testing {

struct FaultHttpServer {
  explicit FaultHttpServer(const std::string& folder)
      : child(std::make_unique<vantel::testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-u", RKLORVEX_FAULT_HTTP_SERVER, folder})) {
    if (auto line = child->waitForLine("port ")) port = std::stoi(line->substr(5));
  }
  ~FaultHttpServer() {
    ::kill(child->pid(), SIGTERM);
    child->wait();
  }
  FaultHttpServer(const FaultHttpServer&) = delete;
  FaultHttpServer& operator=(const FaultHttpServer&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

  std::unique_ptr<vantel::testing::ChildProcess> child;
  int port = 0;  // 0 when the server did not start
};

}  // namespace rk_lorvex::testing
