// The fake library's entries (the six the plug-in resolves, without
// setPeloraLogDirPath in the build that lacks it) and its control entry.
#include <json/json.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plugins/liveplayer/HnLiveSdk.h"
#include "plugins/liveplayer/testing/FakeLiveSdkControl.h"
#include "tools/fake_live_sdk/testing/FakeCallLog.h"
#include "tools/fake_live_sdk/testing/FakeObjects.h"
#include "tools/fake_live_sdk/testing/FakeRegistry.h"

namespace fake_live_sdk {

namespace {

// The objects stay owned by the registry; the pointers handed out name them.
Json::Value createEntry(const char* call, const std::string& name) {
  Json::Value entry(Json::objectValue);
  entry["call"] = call;
  entry["result"] = name;
  logCall(entry);
  return entry;
}

// Logs a destruction; an empty name, as for a null object pointer, is written as null.
void destroyEntry(const char* call, const std::string& name) {
  Json::Value entry(Json::objectValue);
  entry["call"] = call;
  entry["obj"] = name.empty() ? Json::Value() : Json::Value(name);
  logCall(entry);
}

// Null and an empty array mean different things: null gives no list at all, [] a list with zero
// devices. A missing or non-string member stays unset, so [{"id":"a"}] yields one device with an
// id and no name.
std::optional<std::vector<Device>> devices(const Json::Value& list) {
  if (list.isNull()) return std::nullopt;
  std::vector<Device> result;
  for (const Json::Value& entry : list) {
    Device device;
    if (entry["name"].isString()) device.name = entry["name"].asString();
    if (entry["id"].isString()) device.id = entry["id"].asString();
    result.push_back(device);
  }
  return result;
}

// Only a JSON true or false forces an answer. Anything else, including a missing "value", removes
// the override, and the object's own state answers again.
std::optional<bool> answer(const Json::Value& value) {
  if (value.isBool()) return value.asBool();
  return std::nullopt;
}

// Parses one command and runs it by its "op". Operations that set something share the plain
// {"ok":true} reply, while those that return directly supply their own. Text that does not parse
// to an object and unknown operations give "ok":false with an "error".
Json::Value control(const std::string& text) {
  Json::Value command;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value reply(Json::objectValue);
  reply["ok"] = true;
  if (!reader->parse(text.data(), text.data() + text.size(), &command, &errors) || !command.isObject()) {
    reply["ok"] = false;
    reply["error"] = "not a JSON object: " + errors;
    return reply;
  }
  const std::string op = command.get("op", "").asString();
  if (op == "log") {
    setCallLogPath(command.get("path", "").asString());
  } else if (op == "playing") {
    setPlayingAnswer(answer(command["value"]));
  } else if (op == "pushing") {
    setPushingAnswer(answer(command["value"]));
  } else if (op == "cameras") {
    setCameras(devices(command["list"]));
  } else if (op == "microphones") {
    setMicrophones(devices(command["list"]));
  } else if (op == "objects") {
    return objectNames();
  } else if (op == "raise") {
    return raise(command);
  } else if (op == "waitGate") {
    return waitGate();
  } else if (op == "openGate") {
    return openGate();
  } else if (op == "join") {
    return joinAll();
  } else {
    reply["ok"] = false;
    reply["error"] = "unknown op " + op;
  }
  return reply;
}

// Runs while the library is being loaded, before a "log" command can arrive, so this line reaches
// a file only if the environment names one. A later "log" command still replaces the path.
__attribute__((constructor)) void announceLoad() {
  Json::Value entry(Json::objectValue);
  entry["call"] = "load";
  logCall(entry);
}

}  // namespace

}  // namespace fake_live_sdk

using namespace fake_live_sdk;

extern "C" {

__attribute__((visibility("default"))) IHnLivePusher* createHnLivePusher2() {
  auto pusher = addPusher();
  createEntry("createHnLivePusher2", pusher->name());
  return pusher.get();
}

// A null `pusher` returns without a log line, but a pointer to a null object is logged with a null
// "obj". The name has to come from removePusher, because the object may be gone afterwards, and
// the caller's pointer is cleared last.
__attribute__((visibility("default"))) void destroyHnLivePusher2(IHnLivePusher** pusher) {
  if (!pusher) return;
  destroyEntry("destroyHnLivePusher2", *pusher ? removePusher(*pusher) : std::string());
  *pusher = nullptr;
}

__attribute__((visibility("default"))) IHnLivePlayer* createHnLivePlayer2() {
  auto player = addPlayer();
  createEntry("createHnLivePlayer2", player->name());
  return player.get();
}

// Follows the same order as the pusher's: remove, log under the returned name, then clear the
// caller's pointer.
__attribute__((visibility("default"))) void destroyHnLivePlayer2(IHnLivePlayer** player) {
  if (!player) return;
  destroyEntry("destroyHnLivePlayer2", *player ? removePlayer(*player) : std::string());
  *player = nullptr;
}

__attribute__((visibility("default"))) void setPeloraLogCompressEnabled(int32_t enabled) {
  Json::Value entry(Json::objectValue);
  entry["call"] = "setPeloraLogCompressEnabled";
  // Appending to the still missing "args" member turns it into an array.
  entry["args"].append(enabled);
  logCall(entry);
}

#ifndef FAKE_LIVE_SDK_WITHOUT_LOG_DIR
__attribute__((visibility("default"))) void setPeloraLogDirPath(const char* path) {
  Json::Value entry(Json::objectValue);
  entry["call"] = "setPeloraLogDirPath";
  entry["args"].append(textArg(path));
  logCall(entry);
}
#endif

// Runs a command and copies the reply as a terminated string, cut to fit. The return value is the
// full length without the terminator, so a result of replySize or more means the text was cut:
// {"ok":true} in a buffer of 8 gives 7 characters and returns 11. A null command is treated as
// empty text and gets the error reply.
__attribute__((visibility("default"))) int fakeLiveSdkControl(const char* command, char* reply, int replySize) {
  Json::FastWriter writer;
  std::string text = writer.write(control(command ? command : ""));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (reply && replySize > 0) {
    const size_t n = std::min(text.size(), static_cast<size_t>(replySize - 1));
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // extern "C"
