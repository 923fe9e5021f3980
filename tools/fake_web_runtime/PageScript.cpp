// The steps a test asks of the "page" and of the user, one JSON object a line
// in $FAKE_WEB_RUNTIME_SCRIPT, run in order on the UI thread once the web
// view exists:
//   {"op": "page_command", "text": "996"}          a command as a page sends it
//   {"op": "click", "id": "fullscreen"}             the user clicks an element of
//                                                   the page shown (PageRun.h)
//   {"op": "inspect", "code": "..."}                the inspector runs code in it
//   {"op": "fetch", "url": "vantel://...", "save": "name"}
//                                                   a request on the scheme;
//                                                   the bytes into <dir>/name
//   {"op": "sync_call", "name": "...", "arg": "..."}
//   {"op": "native_call", "name": "...", "args": [2019, "orm", {"Hollund": 1}]}
//   {"op": "download", "key": "...", "name": "report.docx"}
//   {"op": "download_updated", "key": "...", "state": 1}
//   {"op": "message", "type": 4, "text": "..."}     a process message
//   {"op": "menu", "command": 27001, "text": "..."}
//   {"op": "wait", "call": "LoadUrl"}               until the viewer made the call,
//                                                   or the page's record or add-on
//                                                   call of that name came
//                                                   (a guard of 30 s against a hang)
//   {"op": "close"}                                 WM_CLOSE to the parent window
//   {"op": "crash"}
// Each answer is a JSON line in calls.jsonl.
#include <openssl/evp.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/window/WindowMessages.h"
#include "tools/fake_web_runtime/CallRecorder.h"
#include "tools/fake_web_runtime/FakeRuntime.h"
#include "tools/fake_web_runtime/PageRun.h"

namespace fake_web_runtime {
namespace {

constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
constexpr int kWaitGuardMs = 30000;

void runStep(Manager& manager, const Json::Value& step) {
  orm::IOrmWebViewHandler* handler = manager.handler();
  const std::string op = step["op"].asString();
  Json::Value entry;
  entry["call"] = "Script";
  entry["op"] = op;
  if (op == "page_command") {
    const std::u16string text = wide(step["text"].asString());
    handler->OnPageCommand(kWebViewId, text.c_str());
  } else if (op == "inspect") {
    Json::Value event;
    event["op"] = "script";
    event["code"] = step["code"];
    SendToPage(event);
  } else if (op == "click") {
    Json::Value event;
    event["op"] = "click";
    event["id"] = step["id"];
    SendToPage(event);
  } else if (op == "fetch") {
    std::string bytes;
    entry["response"] = Served(manager.factory(), step["url"].asString(), &bytes);
    if (step.isMember("save")) {
      const char* dir = std::getenv("FAKE_WEB_RUNTIME_DIR");
      if (dir != nullptr) std::ofstream(std::string(dir) + "/" + step["save"].asString(), std::ios::binary) << bytes;
    }
  } else if (op == "sync_call") {
    StringWriter result;
    const std::u16string name = wide(step["name"].asString());
    const std::u16string argument = wide(step["arg"].asString());
    handler->OnSyncNativeCall(name.c_str(), argument.c_str(), &result);
    entry["result"] = narrow(result.text_);
  } else if (op == "native_call") {
    auto* arguments = new ArgumentList(step["args"]);
    auto* result = new ResultReceiver();
    const std::u16string name = wide(step["name"].asString());
    handler->OnNativeCall(kWebViewId, kFrameKey, kContextKey, name.c_str(), arguments, result);
    entry["result"] = result->result_;
    arguments->Release();
    result->Release();
  } else if (op == "download") {
    auto* callback = new DownloadCallback();
    const std::u16string key = wide(step["key"].asString());
    const std::u16string name = wide(step["name"].asString());
    entry["handled"] = handler->OnBeforeDownload(0, key.c_str(), name.c_str(), callback);
    entry["continued"] = callback->continued_;
    entry["path"] = narrow(callback->path_);
    entry["show_dialog"] = callback->showDialog_;
    callback->Release();
  } else if (op == "download_updated") {
    const std::u16string key = wide(step["key"].asString());
    handler->OnDownloadUpdated(0, key.c_str(), step["state"].asInt());
  } else if (op == "message") {
    auto* message = new ProcessMessage(step["type"].asInt(), wide(step["text"].asString()));
    handler->OnProcessMessageReceived(message);
    message->Release();
  } else if (op == "menu") {
    orm::IOrmContextMenuHandler* menu = nullptr;
    if (handler->QueryInterface(orm::kIidContextMenuHandler, reinterpret_cast<void**>(&menu)) == orm::kOk) {
      auto* params = new MenuParams(wide(step["text"].asString()));
      entry["answer"] = menu->OnContextMenuCommand(kWebViewId, 0, 0, params, step["command"].asInt(), 0);
      params->Release();
      menu->Release();
    }
  } else if (op == "wait") {
    entry["came"] = manager.WaitForCall(step["call"].asString(), kWaitGuardMs);
  } else if (op == "close") {
    entry["posted"] =
        platform::window::PostMessage(static_cast<platform::window::WindowId>(manager.parent()), kCloseMessage, 0, 0);
  } else if (op == "crash") {
    record(entry);
    ::raise(SIGSEGV);
  } else {
    entry["unknown"] = true;
  }
  record(entry);
}

}  // namespace

std::string Md5Hex(const void* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

void RunScript(Manager& manager) {
  const char* path = std::getenv("FAKE_WEB_RUNTIME_SCRIPT");
  if (path == nullptr || path[0] == '\0' || manager.handler() == nullptr) return;
  std::ifstream in(path);
  Json::CharReaderBuilder builder;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    Json::Value step;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &step, &errors) || !step.isObject()) {
      Json::Value bad;
      bad["call"] = "Script";
      bad["bad_line"] = line;
      record(bad);
      continue;
    }
    runStep(manager, step);
  }
}

}  // namespace fake_web_runtime
