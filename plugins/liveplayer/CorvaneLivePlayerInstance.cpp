/*
 * Turns the page's messages into calls on the player adapter. HandleMessage stores the dictionary
 * in lastMessage_, looks the command up in a table of member functions and runs the handler, which
 * reads its arguments from the stored message. The adapter is made by "initPlayer" or a test
 * command, whichever comes first; play operations before that do nothing. The callback is the way
 * back from the library to this object, so it is attached once the adapter exists and detached
 * before the adapter is stopped.
 */
#include "plugins/liveplayer/CorvaneLivePlayerInstance.h"

#include <exception>
#include <new>

#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/LiveTestSettings.h"
#include "plugins/liveplayer/RuntimeMainThreadPoster.h"

namespace liveplayer {

namespace {

// Player instances made in this process; only the main thread counts.
int32_t g_playerInstances = 0;

}  // namespace

// The count is raised before it is read, so the first instance gets 1. It is never lowered, so a
// new instance does not take over the number of a destroyed one.
CorvaneLivePlayerInstance::CorvaneLivePlayerInstance(PP_Instance instance)
    : StreamVideoInstance(instance), playerId_(++g_playerInstances) {}

CorvaneLivePlayerInstance::~CorvaneLivePlayerInstance() {
  // The callback was made with a pointer to this object and events arrive on the library's
  // threads, so the link is cut before the adapter is stopped and before the base class goes away.
  if (callback_) callback_->detach();
  if (adapter_) {
    adapter_->uninitLivePlayer();
    adapter_.reset();
  }
  callback_.reset();
}

const std::map<std::string_view, CorvaneLivePlayerInstance::Handler>& CorvaneLivePlayerInstance::commands() {
  // The keys are views of string literals, which live as long as the static table.
  static const std::map<std::string_view, Handler> table = {
      {"initPlayer", &CorvaneLivePlayerInstance::initPlayer},
      {"updatePlayer", &CorvaneLivePlayerInstance::updatePlayer},
      {"startPlay", &CorvaneLivePlayerInstance::startPlay},
      {"stopPlay", &CorvaneLivePlayerInstance::stopPlay},
      {"pause", &CorvaneLivePlayerInstance::pause},
      {"resume", &CorvaneLivePlayerInstance::resume},
      {"setMute", &CorvaneLivePlayerInstance::setMute},
      {"setRenderMode", &CorvaneLivePlayerInstance::acceptWithoutEffect},
      {"setRotation", &CorvaneLivePlayerInstance::acceptWithoutEffect},
      {"setRenderYMirror", &CorvaneLivePlayerInstance::acceptWithoutEffect},
      {"setOutputVideoFormat", &CorvaneLivePlayerInstance::acceptWithoutEffect},
      {"setEnableMessage", &CorvaneLivePlayerInstance::acceptWithoutEffect},
      {"isPlaying", &CorvaneLivePlayerInstance::isPlaying},
      {"testPlay", &CorvaneLivePlayerInstance::testPlay},
      {"testFlvPlay", &CorvaneLivePlayerInstance::testFlvPlay},
      {"getFps", &CorvaneLivePlayerInstance::getFps},
  };
  return table;
}

void CorvaneLivePlayerInstance::HandleMessage(const pp::Var& message) {
  if (!message.is_dictionary()) {
    LogToConsole(PP_LOGLEVEL_ERROR, pp::Var("Invalid message!"));
    return;
  }
  lastMessage_ = pp::VarDictionary(message);
  const std::string command = textArgument("command");
  debugLog("command = %s", command.c_str());
  const auto& table = commands();
  if (auto it = table.find(command); it != table.end()) {
    try {
      (this->*(it->second))();
    } catch (const std::exception& e) {
      debugLog("%s err=-1: %s", command.c_str(), e.what());
    }
    return;
  }
  if (command == "format") {
    textArgument("format");
  } else if (command == "size") {
    numberArgument("width");
    numberArgument("height");
  } else {
    PostMessage(pp::Var("Invalid command!"));
  }
}

int32_t CorvaneLivePlayerInstance::numberArgument(const char* key) const { return lastMessage_.Get(key).AsInt(); }

std::string CorvaneLivePlayerInstance::textArgument(const char* key) const { return lastMessage_.Get(key).AsString(); }

// The library is loaded before the adapter is constructed. The members are set only after the
// allocation has succeeded, so a null adapter_ means that no callback is attached either, and the
// next call may try again.
bool CorvaneLivePlayerInstance::ensureAdapter() {
  if (adapter_) return true;
  const auto loader = HnLiveLoadSDKManage::getInstance();
  loader->loadPeloraPlugin();
  std::unique_ptr<HnLivePlayJSAdapter> adapter(new (std::nothrow) HnLivePlayJSAdapter(runtimeMainThreadPoster()));
  if (!adapter) {
    debugLog("createHnLivePlayer fail.");
    return false;
  }
  adapter_ = std::move(adapter);
  callback_ = std::make_shared<PlayerCallback>(this);
  adapter_->setPlayListener(callback_);
  return true;
}

// Only code 0 sets initialised_. After a failure the adapter stays, and the next "updatePlayer"
// runs the initialisation again with its own config.
void CorvaneLivePlayerInstance::initStep(const std::string& config) {
  const AdapterResult result = adapter_->initLivePlayer(playerId_, config);
  debugLog("initLivePlayer err=%d.", result.code);
  if (result.code == 0) initialised_ = true;
}

void CorvaneLivePlayerInstance::operate(const char* operation) {
  if (adapter_) adapter_->operateLivePlayer(operation, "");
}

void CorvaneLivePlayerInstance::initPlayer() {
  // An existing adapter makes a repeated "initPlayer" do nothing, even when the first one failed;
  // "updatePlayer" is the way to try again.
  if (adapter_) return;
  if (!ensureAdapter()) return;
  const std::string config = textArgument("config");
  const int32_t id = numberArgument("player_id");
  // A missing or non-numeric id reads as 0 and keeps the constructor's number: the third instance
  // stays 3 with player_id 0 and becomes 7 with player_id 7.
  if (id > 0) playerId_ = id;
  initStep(config);
}

void CorvaneLivePlayerInstance::updatePlayer() {
  if (!adapter_) return;
  const std::string config = textArgument("config");
  if (initialised_) {
    const AdapterResult result = adapter_->updateLivePlayer(config);
    debugLog("updatePlayer err=%d.", result.code);
  } else {
    initStep(config);
  }
}

void CorvaneLivePlayerInstance::isPlaying() {
  // Without an adapter the page gets no answer at all.
  if (!adapter_) return;
  pp::VarDictionary reply;
  reply.Set(pp::Var("command"), pp::Var("isPlaying"));
  reply.Set(pp::Var("message"), pp::Var(true));
  PostMessage(reply);
}

// Needs adapter_ to be set; both callers run ensureAdapter first.
void CorvaneLivePlayerInstance::playTestStream() {
  adapter_->initLivePlayer(playerId_, testPlayConfig());
  adapter_->operateLivePlayer("play", "");
}

void CorvaneLivePlayerInstance::testPlay() {
  if (!ensureAdapter()) return;
  debugLog("### testPlay");
  playTestStream();
}

void CorvaneLivePlayerInstance::testFlvPlay() {
  if (!ensureAdapter()) return;
  playTestStream();
}

// Answers even before an adapter exists, since the figure comes from the base class.
void CorvaneLivePlayerInstance::getFps() {
  pp::VarDictionary reply;
  reply.Set(pp::Var("command"), pp::Var("fps"));
  reply.Set(pp::Var("fps"), pp::Var(fps()));
  PostMessage(reply);
}

}  // namespace liveplayer
