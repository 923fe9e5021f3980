/*
 * Runs a page in a child process and carries its traffic to and from the viewer. StartPageRun ends
 * the earlier page, starts the child with three socket pairs and gives two of them a reading
 * thread: one turns forwarded calls into calls of the viewer's exports, the other answers the
 * page's requests through the manager's handler and factory. SendToPage writes events on the
 * third. Messages on the sockets are JSON, one per line. The running page sits in `current` under
 * runLock, and closing its event socket is what tells it to end.
 */
#include "tools/fake_web_runtime/PageRun.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/fake_web_runtime/CallRecorder.h"
#include "tools/fake_web_runtime/FakeRuntime.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fake_web_runtime {
namespace {

// The descriptor numbers under which the child finds its three socket ends, just above the
// standard streams. The first is also told to it in ADDON_SHIM_FORWARD_FD.
constexpr int kForwardFd = 3;
constexpr int kRequestFd = 4;
constexpr int kEventFd = 5;

// A socket descriptor that closes with its owner.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  // Not copyable, as two owners would close the same descriptor twice, and the second close could
  // hit a number already in use again.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }
  int get() const { return fd_; }
  // Closes the held descriptor before taking the new one; without an argument it only closes.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Its threads must be joined before it is destroyed, since destroying a joinable std::thread ends
// the process; finish does this.
struct Run {
  pid_t pid = -1;
  Socket forward, requests, events;
  std::thread forwardThread, requestThread;
};

std::mutex runLock;  // guards `current` and writes on its event socket
std::unique_ptr<Run> current;

// Looks up which loaded file contains StartPageRun, so page_host.js is found beside this library
// whatever the working directory is. "/a/b/lib.so" gives "/a/b"; a name without a slash gives ".".
std::string ownFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&StartPageRun), &info) == 0 || info.dli_fname == nullptr) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A send may take only part of the text, so it goes on from `done` until all is out. False means
// the other end is gone or the send failed.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A page that is gone must not end the viewer with SIGPIPE.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string oneLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // Without indentation the writer puts no line breaks inside the value, so the newline added
  // below marks the end of a message.
  builder["indentation"] = "";
  return Json::writeString(builder, value) + "\n";
}

// Calls `onLine` with each JSON line read from `fd` until its end.
void readLines(int fd, const std::function<void(const Json::Value&)>& onLine) {
  Json::CharReaderBuilder builder;
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several lines or part of one. After {"a":1}, a newline and {"b" the first
    // object is delivered and the rest stays in `pending` for the next read. Lines that do not
    // parse are skipped.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      Json::Value value;
      std::string errors;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      if (reader->parse(line.data(), line.data() + line.size(), &value, &errors)) onLine(value);
    }
  }
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes: 5 bytes give 4 * 2 + 1 = 9, and the resize below cuts that to 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Searches the libraries loaded in this process, not a particular one. Null means there is no such
// export, and callers then skip the call. Fn must match the export's real signature, as nothing
// checks it.
template <typename Fn>
Fn viewerExport(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

// One forwarded call into the viewer, as the add-on made it.
void callViewer(Manager& manager, const Json::Value& call) {
  const std::string fn = call["fn"].asString();
  const std::string tag = call["tag"].asString();
  Json::Value entry;
  entry["call"] = "PageCall";
  entry["fn"] = fn;
  record(entry);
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
  // Noted after the export has returned, so whoever WaitForCall wakes can count on the call being
  // finished.
  manager.NoteCall(fn);
}

// One request of the page; the answer goes back on the same socket.
Json::Value answer(Manager& manager, const Json::Value& request) {
  const std::string op = request["op"].asString();
  orm::IOrmWebViewHandler* handler = manager.handler();
  Json::Value reply(Json::objectValue);
  if (op == "fetch") {
    std::string bytes;
    const Json::Value served = Served(manager.factory(), request["url"].asString(), &bytes);
    record(served);
    // Without a factory there is no "data" member; that reads as null and gives false.
    reply["ok"] = served["data"].asBool();
    reply["mime"] = served["mime"];
    // As base64, because a JSON string cannot carry arbitrary bytes.
    reply["data"] = base64(bytes);
  } else if (op == "command") {
    Json::Value entry;
    entry["call"] = "PageCommand";
    entry["text"] = request["text"];
    record(entry);
    manager.NoteCall("PageCommand");
    // The page's commands reach the handler on the runtime's UI thread.
    const std::u16string text = wide(request["text"].asString());
    manager.service().ui().Post([&manager, text] {
      // The handler is fetched again when the task runs: ReleaseAll may have cleared it since the
      // command was posted.
      if (orm::IOrmWebViewHandler* h = manager.handler()) h->OnPageCommand(kWebViewId, text.c_str());
    });
  } else if (op == "sync_call") {
    StringWriter result;
    const std::u16string name = wide(request["name"].asString());
    const std::u16string argument = wide(request["arg"].asString());
    // Called right here and not posted, since the reply needs the result. Without a handler the
    // result is an empty string.
    if (handler != nullptr) handler->OnSyncNativeCall(name.c_str(), argument.c_str(), &result);
    reply["result"] = narrow(result.text_);
    Json::Value entry;
    entry["call"] = "PageSyncCall";
    entry["name"] = request["name"];
    entry["result"] = reply["result"];
    record(entry);
  } else if (op == "native_call") {
    auto* arguments = new ArgumentList(request["args"]);
    auto* result = new ResultReceiver();
    const std::u16string name = wide(request["name"].asString());
    if (handler != nullptr) handler->OnNativeCall(kWebViewId, kFrameKey, kContextKey, name.c_str(), arguments, result);
    // Copied before the receiver is released; it is null when the handler set no result.
    reply["result"] = result->result_;
    arguments->Release();
    result->Release();
    Json::Value entry;
    entry["call"] = "PageNativeCall";
    entry["name"] = request["name"];
    entry["result"] = reply["result"];
    record(entry);
  } else if (op == "record") {
    record(request["entry"]);
    // Lets a script wait for an entry the page itself records, by that entry's "call" name.
    manager.NoteCall(request["entry"]["call"].asString());
  }
  return reply;
}

// Unloads the page of `run` and waits for its end.
void finish(std::unique_ptr<Run> run) {
  if (!run) return;
  run->events.reset();  // the page's runtime connection ends: it unloads
  // The reading threads end when the child closes its socket ends, so everything it still sends
  // while unloading is handled before its exit is collected.
  if (run->forwardThread.joinable()) run->forwardThread.join();
  if (run->requestThread.joinable()) run->requestThread.join();
  int status = 0;
  ::waitpid(run->pid, &status, 0);
  Json::Value entry;
  entry["call"] = "PageRunEnded";
  // -1 stands for an end without an exit code, such as by a signal.
  entry["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  record(entry);
}

}  // namespace

bool PageRunWanted() {
  // Both must be set; an empty value counts as set.
  return std::getenv("FAKE_WEB_RUNTIME_PRELOAD") != nullptr && std::getenv("FAKE_WEB_RUNTIME_DIR") != nullptr;
}

void StartPageRun(Manager& manager, const std::string& address) {
  if (!PageRunWanted()) return;
  std::unique_ptr<Run> previous;
  {
    std::lock_guard<std::mutex> guard(runLock);
    previous = std::move(current);
  }
  // Finished outside runLock: a request still being answered may lead the viewer to
  // ExecuteJavaScript, and SendToPage would then wait for a lock held by the thread that is
  // joining it.
  finish(std::move(previous));

  auto run = std::make_unique<Run>();
  Socket childEnds[3];
  Socket* ownEnds[3] = {&run->forward, &run->requests, &run->events};
  for (int i = 0; i < 3; ++i) {
    int pair[2];
    // Close-on-exec keeps the viewer's ends out of the child. If the child held a copy of the
    // viewer's event end, closing it here would not show up as the end of the connection.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    ownEnds[i]->reset(pair[0]);
    childEnds[i].reset(pair[1]);
  }
  const char* nodeSetting = std::getenv("FAKE_WEB_RUNTIME_NODE");
  const std::string node = nodeSetting != nullptr ? nodeSetting : "node";
  const std::string script = ownFolder() + "/page_host.js";
  std::vector<std::string> args{node, script, address, std::getenv("FAKE_WEB_RUNTIME_DIR")};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item = *e;
    // Drops the inherited settings, so the ones added below are the only ones the child sees.
    if (item.rfind("LD_PRELOAD=", 0) == 0 || item.rfind("ASAN_OPTIONS=", 0) == 0) continue;
    env.push_back(item);
  }
  env.push_back(std::string("LD_PRELOAD=") + std::getenv("FAKE_WEB_RUNTIME_PRELOAD"));
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  env.push_back("ADDON_SHIM_FORWARD_FD=" + std::to_string(kForwardFd));
  // These pointers lead into the strings of `args` and `env`, so neither list may change between
  // here and the spawn. Both arrays must end with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves each copy open across exec.
  posix_spawn_file_actions_adddup2(&actions, childEnds[0].get(), kForwardFd);
  posix_spawn_file_actions_adddup2(&actions, childEnds[1].get(), kRequestFd);
  posix_spawn_file_actions_adddup2(&actions, childEnds[2].get(), kEventFd);
  const int spawned = ::posix_spawnp(&run->pid, node.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The viewer must not keep the child's ends, or the reading threads would never see the end of
  // the stream once the child exits.
  for (auto& end : childEnds) end.reset();
  Json::Value entry;
  entry["call"] = "PageRun";
  entry["url"] = address;
  entry["started"] = spawned == 0;
  record(entry);
  // No threads have been started yet; dropping the run just closes its sockets, and `current`
  // stays empty.
  if (spawned != 0) return;
  const int forwardFd = run->forward.get();
  const int requestFd = run->requests.get();
  // The threads hold plain descriptor numbers. These stay valid because finish joins both threads
  // before the run is destroyed and closes the sockets.
  run->forwardThread = std::thread([&manager, forwardFd] {
    readLines(forwardFd, [&manager](const Json::Value& call) { callViewer(manager, call); });
  });
  run->requestThread = std::thread([&manager, requestFd] {
    readLines(requestFd, [&manager, requestFd](const Json::Value& request) {
      writeAll(requestFd, oneLine(answer(manager, request)));
    });
  });
  std::lock_guard<std::mutex> guard(runLock);
  current = std::move(run);
}

void SendToPage(const Json::Value& event) {
  // The lock keeps two events from mixing within a line and the run from being taken away during
  // the write. With no page running the event is dropped.
  std::lock_guard<std::mutex> guard(runLock);
  if (current && current->events.get() >= 0) writeAll(current->events.get(), oneLine(event));
}

// Returns when the child has ended; with no page running it does nothing.
void StopPageRun() {
  std::unique_ptr<Run> run;
  {
    std::lock_guard<std::mutex> guard(runLock);
    run = std::move(current);
  }
  finish(std::move(run));
}

}  // namespace fake_web_runtime
