#include "apps/docviewer/office_view/startup/ClientThread.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <utility>

namespace docviewer {

ClientThread::ClientThread() {
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), "applet_client");
    started.set_value();
    loop_.Run();
  });
  ready.wait();
}

ClientThread::~ClientThread() {
  loop_.Quit();
  if (thread_.joinable()) thread_.join();
}

bool ClientThread::Post(std::function<void()> task) { return loop_.taskRunner()->PostTask(std::move(task)); }

bool ClientThread::RunAndWait(std::function<void()> task, std::chrono::milliseconds limit) {
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  if (!Post([finished, task = std::move(task)] {
        task();
        finished->set_value();
      }))
    return false;
  return done.wait_for(limit) == std::future_status::ready;
}

}  // namespace docviewer
