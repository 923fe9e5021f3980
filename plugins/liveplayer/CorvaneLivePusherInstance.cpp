/*
 * Turns the page's messages into calls on the pusher adapter. Init must find the browser's console
 * first, or the instance is not created. After that HandleMessage stores each dictionary in
 * lastMessage_ and runs the handler its command names, which reads its arguments from there.
 * "initPusher" or "testPlay" makes the adapter and its callback; the other pusher operations do
 * nothing until one of them has. Results other than 0 go to the debug log, while device lists are
 * posted back to the page with the stored pusher id.
 */
#include "plugins/liveplayer/CorvaneLivePusherInstance.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "platform/pepper/Module.h"
#include "plugins/liveplayer/DebugLog.h"
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"
#include "plugins/liveplayer/LiveTestSettings.h"
#include "plugins/liveplayer/RuntimeMainThreadPoster.h"

namespace liveplayer {

namespace {

constexpr size_t kConsoleLineSize = 512;
// The pusher id "testPlay" initialises with; the stored id stays.
constexpr int32_t kTestPusherId = 1;

// A null pointer for %s is undefined in the printf family, so a null attribute name or value is
// logged as empty text.
const char* orEmpty(const char* text) { return text ? text : ""; }

}  // namespace

CorvaneLivePusherInstance::CorvaneLivePusherInstance(PP_Instance instance) : StreamVideoInstance(instance) {}

CorvaneLivePusherInstance::~CorvaneLivePusherInstance() {
  // Events may still arrive on the library's threads while the adapter stops, so the callback
  // loses its link to this object first.
  if (callback_) callback_->detach();
  if (adapter_) {
    adapter_->uninitLivePusher();
    adapter_.reset();
  }
  callback_.reset();
}

// The attributes go to the debug log before the console is looked up, so they are recorded even
// when the lookup fails. A null module and an unavailable interface both leave console_ null and
// end in false.
bool CorvaneLivePusherInstance::Init(uint32_t argc, const char* argn[], const char* argv[]) {
  for (uint32_t i = 0; i < argc; ++i) {
    debugLog("%d param= %s=%s", static_cast<int>(i), orEmpty(argn[i]), orEmpty(argv[i]));
  }
  pp::Module* module = pp::Module::Get();
  console_ =
      module ? static_cast<const PPB_Console_1_0*>(module->GetBrowserInterface(PPB_CONSOLE_INTERFACE_1_0)) : nullptr;
  if (!console_) return false;
  logToConsole("args =%d\n", static_cast<int>(argc));
  logToConsole("scroll get console success\n");
  return true;
}

// The text is built on the stack; vsnprintf cuts it to the buffer and ends it with a zero. Without
// a console the line is dropped.
void CorvaneLivePusherInstance::logToConsole(const char* format, ...) {
  char text[kConsoleLineSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (console_) console_->Log(pp_instance(), PP_LOGLEVEL_LOG, pp::Var(text).pp_var());
}

void CorvaneLivePusherInstance::HandleMessage(const pp::Var& message) {
  if (!message.is_dictionary()) {
    LogToConsole(PP_LOGLEVEL_ERROR, pp::Var("Invalid message!"));
    return;
  }
  lastMessage_ = pp::VarDictionary(message);
  const std::string command = textArgument("command");
  debugLog("command = %s", command.c_str());
  using Handler = void (CorvaneLivePusherInstance::*)();
  static constexpr std::pair<std::string_view, Handler> kCommands[] = {
      {"initPusher", &CorvaneLivePusherInstance::initPusher},
      {"updatePusher", &CorvaneLivePusherInstance::updatePusher},
      {"operatePusher", &CorvaneLivePusherInstance::operatePusher},
      {"operatePusherEnhanced", &CorvaneLivePusherInstance::operatePusherEnhanced},
      {"testPlay", &CorvaneLivePusherInstance::testPlay},
      {"crash", &CorvaneLivePusherInstance::crash},
  };
  // Names are compared byte by byte, so "InitPusher" matches no entry, leaves the loop and is
  // answered with "Invalid command!". A match returns inside the loop, also after an exception.
  for (const auto& [name, handler] : kCommands) {
    if (command != name) continue;
    try {
      (this->*handler)();
    } catch (const std::exception& e) {
      debugLog("%s err=-1: %s", command.c_str(), e.what());
    }
    return;
  }
  PostMessage(pp::Var("Invalid command!"));
}

int32_t CorvaneLivePusherInstance::numberArgument(const char* key) const { return lastMessage_.Get(key).AsInt(); }

std::string CorvaneLivePusherInstance::textArgument(const char* key) const { return lastMessage_.Get(key).AsString(); }

// Makes the adapter and attaches the callback but does not initialise the pusher; a caller that
// gets true for a new adapter still has to call initLivePusher. When the allocation fails, both
// members stay null and a later command can try again.
bool CorvaneLivePusherInstance::ensureAdapter() {
  if (adapter_) return true;
  HnLiveLoadSDKManage::getInstance()->loadPeloraPlugin();
  std::unique_ptr<HnLivePushJSAdapter> adapter(new (std::nothrow) HnLivePushJSAdapter(runtimeMainThreadPoster()));
  if (!adapter) {
    debugLog("create pusher fail.");
    return false;
  }
  adapter_ = std::move(adapter);
  callback_ = std::make_shared<PusherCallback>(this);
  adapter_->setPushListener(callback_);
  return true;
}

void CorvaneLivePusherInstance::initPusher() {
  if (adapter_) return;
  if (!ensureAdapter()) return;
  // Unlike the player's id, this one is taken as it comes: a missing "pusher_id" gives 0. It is
  // stored before the initialisation and stays stored if that fails.
  pusherId_ = numberArgument("pusher_id");
  const AdapterResult result = adapter_->initLivePusher(pusherId_, textArgument("config"));
  if (result.code != 0) debugLog("initLivePusher err=%d. ", result.code);
}

void CorvaneLivePusherInstance::updatePusher() {
  if (!adapter_) return;
  const AdapterResult result = adapter_->updateLivePusher(textArgument("config"));
  if (result.code != 0) debugLog("updateLivePusher err=%d", result.code);
}

void CorvaneLivePusherInstance::operatePusher() {
  if (!adapter_) return;
  const AdapterResult result = adapter_->operateLivePusher(textArgument("operate"), textArgument("data"));
  if (result.code != 0) debugLog("operateLivePusher operat err=%d ", result.code);
}

// The list goes out as one text under "data", just as the adapter returned it; the id tells the
// page which pusher answered.
void CorvaneLivePusherInstance::postDeviceList(const char* command, const std::string& list) {
  pp::VarDictionary reply;
  reply.Set(pp::Var("command"), pp::Var(command));
  reply.Set(pp::Var("id"), pp::Var(pusherId_));
  reply.Set(pp::Var("data"), pp::Var(list));
  PostMessage(reply);
}

// The two switch operations send no reply, the two list operations do. An operation outside these
// four falls through without a reply or a log line.
void CorvaneLivePusherInstance::operatePusherEnhanced() {
  if (!adapter_) return;
  const std::string operation = textArgument("operate");
  if (operation == "switchCamera") {
    adapter_->switchCamera("");
  } else if (operation == "switchMicrophone") {
    adapter_->switchMicrophone("");
  } else if (operation == "enumCameraDevices") {
    postDeviceList("enumCameraDevices_callback", adapter_->enumCameraDevices());
  } else if (operation == "enumMicrophoneDevices") {
    postDeviceList("enumMicrophoneDevices_callback", adapter_->enumMicrophoneDevices());
  }
}

// Initialises only when this call makes the adapter. After an "initPusher" the existing adapter
// keeps its id and config and just gets "start". A failed initialisation is logged and "start"
// still follows, so one command can log two errors.
void CorvaneLivePusherInstance::testPlay() {
  if (!adapter_) {
    if (!ensureAdapter()) return;
    const AdapterResult result = adapter_->initLivePusher(kTestPusherId, testPushConfig());
    if (result.code != 0) debugLog("initLivePusher err=%d. ", result.code);
  }
  const AdapterResult result = adapter_->operateLivePusher("start", "");
  if (result.code != 0) debugLog("operateLivePusher operate=%d", result.code);
}

void CorvaneLivePusherInstance::crash() {
  // Kept as a command the page may send; it harms nothing.
  debugLog("crash command ignored");
}

}  // namespace liveplayer
