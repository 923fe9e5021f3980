#include "tools/fake_web_runtime/PageRun.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "tools/fake_web_runtime/CallRecorder.h"

extern char** environ;

namespace fake_web_runtime {
namespace {

constexpr int kForwardFd = 3;

std::mutex runLock;
std::thread pageThread;

std::string ownFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&StartPageRun), &info) == 0 || info.dli_fname == nullptr) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

template <typename Fn>
Fn viewerExport(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

// One forwarded call into the viewer, as the add-on made it.
void callViewer(const Json::Value& call) {
  const std::string fn = call["fn"].asString();
  const std::string tag = call["tag"].asString();
  if (fn == "LogCallback") {
    if (auto f = viewerExport<void (*)(const char*, const char*)>("LogCallback"))
      f(tag.c_str(), call["text"].asString().c_str());
  } else if (fn == "IDKeyReportCallback") {
    if (auto f = viewerExport<void (*)(const char*, int32_t, int32_t, int32_t)>("IDKeyReportCallback"))
      f(tag.c_str(), call["id"].asInt(), call["key"].asInt(), call["value"].asInt());
  } else if (fn == "KVReportCallback") {
    if (auto f = viewerExport<void (*)(const char*, int32_t, const char*)>("KVReportCallback"))
      f(tag.c_str(), call["key"].asInt(), call["text"].asString().c_str());
  } else if (fn == "OpenFileRespCallback") {
    if (auto f = viewerExport<void (*)(const char*, int32_t, int32_t)>("OpenFileRespCallback"))
      f(tag.c_str(), call["result"].asInt(), call["flag"].asInt());
  }
}

void pageLoop(int socket, pid_t node) {
  Json::CharReaderBuilder builder;
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(socket, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Json::Value call;
      std::string errors;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      if (!reader->parse(line.data(), line.data() + line.size(), &call, &errors)) continue;
      Json::Value entry;
      entry["call"] = "PageCall";
      entry["fn"] = call["fn"];
      record(entry);
      callViewer(call);
    }
  }
  ::close(socket);
  int status = 0;
  ::waitpid(node, &status, 0);
  Json::Value entry;
  entry["call"] = "PageRunEnded";
  entry["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  record(entry);
}

}  // namespace

void StartPageRun(const std::string& address) {
  const char* preload = std::getenv("FAKE_WEB_RUNTIME_PRELOAD");
  const char* outFolder = std::getenv("FAKE_WEB_RUNTIME_DIR");
  if (preload == nullptr || outFolder == nullptr) return;
  std::lock_guard<std::mutex> guard(runLock);
  if (pageThread.joinable()) return;  // one page run per process
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
  const char* nodeSetting = std::getenv("FAKE_WEB_RUNTIME_NODE");
  const std::string node = nodeSetting != nullptr ? nodeSetting : "node";
  const std::string script = ownFolder() + "/page_host.js";
  std::vector<std::string> args{node, script, address, outFolder};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item = *e;
    if (item.rfind("LD_PRELOAD=", 0) == 0 || item.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    env.push_back(item);
  }
  env.push_back(std::string("LD_PRELOAD=") + preload);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  env.push_back("ADDON_SHIM_FORWARD_FD=" + std::to_string(kForwardFd));
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy open across exec.
  posix_spawn_file_actions_adddup2(&actions, sockets[1], kForwardFd);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, node.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(sockets[1]);
  Json::Value entry;
  entry["call"] = "PageRun";
  entry["started"] = spawned == 0;
  record(entry);
  if (spawned != 0) {
    ::close(sockets[0]);
    return;
  }
  pageThread = std::thread(pageLoop, sockets[0], pid);
}

void StopPageRun() {
  std::lock_guard<std::mutex> guard(runLock);
  if (pageThread.joinable()) pageThread.join();
}

}  // namespace fake_web_runtime
