// Drives the viewer's pipe client from standard input, one command a line,
// and prints what happens as JSON lines on standard output:
//
//   connect [NAME]                  Connect (no NAME: the default channel)
//   request TASK EVENT JSAPI DATA   a common request (app id: the channel
//                                   name), DATA the rest of the line
//   log TAG TEXT | idkey TAG ID KEY VALUE | kv TAG KEY TEXT | open TAG RESULT FLAG
//                                   the exports, found with dlsym
//   threads N M                     N threads call IDKeyReportCallback M times
//                                   each (key = thread, value = call)
//   state                           {"connected", "channel", "heartbeat",
//                                   "peakKb" (the process's peak memory)}
//   release                         (with --page-waits) lets the page double
//                                   return from the file it shows
//   tick                            (with --manual-clock) one heartbeat period
//   advance US                      (with --manual-clock) moves the clock once
//                                   a thread sleeps on it
//   closed                          the viewer has closed (ViewerClosed) and
//                                   ends as the viewer does: the channel let
//                                   go, the log closed, status 3
//   claim                           {"normal": ClaimNormalEnd()}
//   sync                            answers once the UI and JS threads have
//                                   run what was posted before
//   quit
//
// Options: --scene N, --app-id X, --version V (the window's version), --log DIR
// (the log folder), --manual-clock, --close-hook (the heartbeat's end asks
// the viewer to close: prints {"closing": true} and waits), --page-waits (the
// page double, having printed a file, waits for "release"). Events 1, 2, 10000, 10001 and 42 print
// {"event", "task", "answer"}; the window and page doubles print their calls
// (the page a file text over 4096 bytes as {"pageBytes": size}).
#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/exports/ViewerWindowAccess.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/JsonHelpers.h"
#include "base/loop/MessageLoop.h"
#include "support/testing/ManualClock.h"

namespace {

std::mutex g_out;

void emit(const Json::Value& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::cout << docviewer::JsonToString(line) << std::endl;
}

class EventPrinter : public docviewer::PagrinEventBaseObserver {
 public:
  void OnEvent(int eventId, docviewer::EventPayload* payload) override {
    Json::Value line(Json::objectValue);
    line["event"] = eventId;
    if (payload) {
      line["task"] = payload->taskId;
      line["answer"] = payload->answer;
    }
    emit(line);
  }
};

class WindowDouble : public docviewer::ViewerWindowAccess {
 public:
  explicit WindowDouble(uint32_t version) : version_(version) {}
  uint32_t Version() override { return version_; }
  void SetSrcFileType(int state) override {
    Json::Value line(Json::objectValue);
    line["window"] = "type";
    line["state"] = state;
    emit(line);
  }

 private:
  uint32_t version_;
};

template <class F>
F exported(const char* name) {
  void* symbol = ::dlsym(RTLD_DEFAULT, name);
  if (!symbol) {
    std::fprintf(stderr, "pagrin_client_driver: %s is not exported\n", name);
    std::exit(2);
  }
  return reinterpret_cast<F>(symbol);
}

std::string restOf(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

constexpr size_t kLongestPrinted = 4096;

// VmHWM of /proc/self/status, in kB.
Json::Int64 peakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t scene = 10086;
  std::string appId;
  uint32_t version = 0;
  std::string logDir;
  bool manual = false;
  bool closeHook = false;
  bool pageWaits = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--scene")
      scene = std::atoi(next().c_str());
    else if (a == "--app-id")
      appId = next();
    else if (a == "--version")
      version = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--log")
      logDir = next();
    else if (a == "--manual-clock")
      manual = true;
    else if (a == "--close-hook")
      closeHook = true;
    else if (a == "--page-waits")
      pageWaits = true;
  }
  if (!logDir.empty()) docviewer::InitLog(logDir, "");

  vantel::testing::ManualClock manualClock(0, vantel::testing::ManualClock::Wake::kDueSleepers);
  support::Clock& clock = manual ? static_cast<support::Clock&>(manualClock) : support::steadyClock();

  base::MessageLoop ui;
  docviewer::EventServiceCenter& center = docviewer::EventServiceCenter::GetInstance();
  center.SetUiRunner(ui.taskRunner());
  // The process's client, as the exports find it; its clock is the driver's.
  docviewer::PagrinIpcClient* client = &docviewer::PagrinIpcClient::GetInstance();
  client->SetClock(clock);
  center.SetJsRunner(client->SendRunner());
  client->SetLaunchScene(scene);
  client->SetAppId(appId);

  WindowDouble window(version);
  docviewer::SetViewerWindowAccess(&window);
  docviewer::IpcClientHooks hooks;
  hooks.bringWindowToFront = [] { emit(Json::Value("front")); };
  std::mutex pageLock;
  std::condition_variable pageWake;
  bool pageReleased = !pageWaits;
  hooks.openFileInPage = [&](const std::string& path) {
    Json::Value line(Json::objectValue);
    // A long text by its size only.
    if (path.size() <= kLongestPrinted)
      line["page"] = path;
    else
      line["pageBytes"] = static_cast<Json::UInt64>(path.size());
    emit(line);
    std::unique_lock<std::mutex> lock(pageLock);
    pageWake.wait(lock, [&] { return pageReleased; });
  };
  if (closeHook) {
    hooks.closeViewer = [] {
      Json::Value line(Json::objectValue);
      line["closing"] = true;
      emit(line);
    };
  }
  client->SetHooks(hooks);

  EventPrinter printer;
  for (int id : {1, 2, 10000, 10001, 42}) center.AddObserver(&printer, id);

  int exitStatus = 0;
  std::thread commands([&] {
    std::string text;
    while (std::getline(std::cin, text)) {
      std::istringstream in(text);
      std::string op;
      in >> op;
      Json::Value ack(Json::objectValue);
      ack["ok"] = op;
      if (op == "connect") {
        client->Connect(restOf(in));
      } else if (op == "request") {
        docviewer::PagrinHostIpcCommonApiRequest request;
        int eventId = 0;
        in >> request.taskId >> eventId >> request.jsapiName;
        request.reqData = restOf(in);
        request.appId = client->GetChannelName();
        ack["sent"] = client->SendRequest(&request, eventId);
      } else if (op == "log") {
        std::string tag;
        in >> tag;
        exported<void (*)(const char*, const char*)>("LogCallback")(tag.c_str(), restOf(in).c_str());
      } else if (op == "idkey") {
        std::string tag;
        int32_t id = 0, key = 0, value = 0;
        in >> tag >> id >> key >> value;
        exported<void (*)(const char*, int32_t, int32_t, int32_t)>("IDKeyReportCallback")(tag.c_str(), id, key, value);
      } else if (op == "kv") {
        std::string tag;
        int32_t key = 0;
        in >> tag >> key;
        exported<void (*)(const char*, int32_t, const char*)>("KVReportCallback")(tag.c_str(), key, restOf(in).c_str());
      } else if (op == "open") {
        std::string tag;
        int32_t result = 0, flag = 0;
        in >> tag >> result >> flag;
        exported<void (*)(const char*, int32_t, int32_t)>("OpenFileRespCallback")(tag.c_str(), result, flag);
      } else if (op == "threads") {
        int n = 0, m = 0;
        in >> n >> m;
        auto report = exported<void (*)(const char*, int32_t, int32_t, int32_t)>("IDKeyReportCallback");
        const std::string tag = docviewer::defaultChannelName();
        std::vector<std::thread> threads;
        for (int t = 0; t < n; ++t)
          threads.emplace_back([&, t] {
            for (int i = 0; i < m; ++i) report(tag.c_str(), 7000, t, i);
          });
        for (auto& t : threads) t.join();
      } else if (op == "state") {
        ack["connected"] = client->IsConnected();
        ack["channel"] = client->GetChannelName();
        ack["heartbeat"] = client->HeartbeatStarted();
        ack["peakKb"] = peakKb();
      } else if (op == "release") {
        std::lock_guard<std::mutex> lock(pageLock);
        pageReleased = true;
        pageWake.notify_all();
      } else if (op == "tick") {
        manualClock.waitForSleepers(1);
        manualClock.advance(docviewer::PagrinIpcClient::kHeartbeatPeriodUs);
      } else if (op == "advance") {
        int64_t us = 0;
        in >> us;
        manualClock.waitForSleepers(1);
        manualClock.advance(us);
      } else if (op == "claim") {
        ack["normal"] = client->ClaimNormalEnd();
      } else if (op == "closed") {
        client->ViewerClosed();
        exitStatus = docviewer::PagrinIpcClient::kExitStatus;
        emit(ack);
        break;
      } else if (op == "sync") {
        std::mutex m;
        std::condition_variable done;
        int left = 2;
        auto one = [&] {
          std::lock_guard<std::mutex> lock(m);
          --left;
          done.notify_all();
        };
        center.RunTaskInUIThread(one);
        center.RunTaskInJSThread(one);
        std::unique_lock<std::mutex> lock(m);
        done.wait(lock, [&] { return left == 0; });
      } else if (op == "quit") {
        emit(ack);
        break;
      } else {
        ack["ok"] = Json::Value();
        ack["unknown"] = op;
      }
      emit(ack);
    }
    ui.Quit();
  });
  ui.Run();
  commands.join();
  client->DetachChannel();
  docviewer::SetViewerWindowAccess(nullptr);
  if (!logDir.empty()) docviewer::CloseLog();
  return exitStatus;
}
