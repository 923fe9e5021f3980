// The fake download proxy's way of feeding the player from a host's loader
// callback: a loopback HTTP server per loader task. Each GET (with or without
// a byte range) becomes a start request, data polls until the range is sent
// or the player goes away, and a close request. The callback is asked only on
// the server's own threads, never after the server's destruction returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/api/IRkDLProxyFactory.h"
#include "support/UniqueFd.h"

namespace fake_dlproxy {

class LoaderHttpServer {
 public:
  // Listens on 127.0.0.1 at a port the system picks; `valid()` tells whether it could.
  explicit LoaderHttpServer(int32_t taskId);
  // Ends the connections and waits for every thread.
  ~LoaderHttpServer();
  LoaderHttpServer(const LoaderHttpServer&) = delete;
  LoaderHttpServer& operator=(const LoaderHttpServer&) = delete;

  bool valid() const { return m_listener.valid(); }
  // "http://127.0.0.1:PORT/task/ID".
  std::u16string url() const;
  // The loader to serve from; the task starts (OnStartTask) on the server's thread.
  void setCallback(rkdlproxy::RkProxyLoaderBaseCallback* callback);

 private:
  void acceptLoop();
  void serve(int fd);
  // Waits `ms` or until the server stops; false once it stops.
  bool pause(int ms);
  rkdlproxy::RkProxyLoaderBaseCallback* waitForCallback();

  const int32_t m_taskId;
  support::UniqueFd m_listener;
  int m_port = 0;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  rkdlproxy::RkProxyLoaderBaseCallback* m_callback = nullptr;
  std::vector<int> m_connections;  // open connection sockets, shut down at the end
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace fake_dlproxy
