/*
 * Runs JSON commands against one loaded plug-in library and the runtime that library talks to.
 * handle() reads a command's name, run() picks the method for it, and the outcome goes out as an
 * optional reply line followed by a "done" line. A method refuses by returning an error line,
 * while a malformed field throws BadCommand, which handle() turns into an error line too. A "load"
 * must succeed before "create", "view", "message" and "sdk" reach the plug-in. The live instances
 * and the clock are kept here from one command to the next.
 */
#include "tools/pepper_host/testing/HostSession.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/imaging/ImageCodecs.h"
#include "platform/pepper/testing/VarJson.h"
#include "plugins/liveplayer/testing/FakeLiveSdkControl.h"
#include "support/ReplacementFile.h"
#include "tools/pepper_host/testing/CommandFields.h"

namespace pepper_host {

namespace {

using platform::pepper::testing::jsonFromVar;
using platform::pepper::testing::varFromJson;
using platform::pepper::testing::VarTree;

// One fixed handle is enough, as a session accepts a single library.
constexpr PP_Module kModuleHandle = 1;
// An element's side in pixels at most: a pbuffer and its read-back picture
// stay at 64 MiB each, whatever a command asks for.
constexpr int32_t kMaxViewSide = 4096;

// The result is a JSON object and so never null, which is what makes handle() print it; callers
// add their fields to it.
Json::Value event(const char* name) {
  Json::Value line(Json::objectValue);
  line["event"] = name;
  return line;
}

Json::Value error(const std::string& message) {
  Json::Value line = event("error");
  line["message"] = message;
  return line;
}

}  // namespace

// graphics_ keeps a reference to browser_, so browser_ must stay declared before it. The callbacks
// capture `this` and read out_ and nowMs_ when they are called, not here.
HostSession::HostSession(JsonLineOutput& out)
    : out_(out), graphics_(browser_, [this](const std::string& message) { out_.write(error(message)); }) {
  browser_.setObserver(this);
  // Kept in whole milliseconds and handed out in seconds: after ticks of 1000 and 500 the plug-in
  // reads 1.5.
  browser_.setTimeTicks([this] { return static_cast<double>(nowMs_) / 1000.0; });
}

// Does nothing to the plug-in when its module never started or a "shutdown" command already ran,
// so the module is not shut down twice.
HostSession::~HostSession() {
  if (moduleUp_) {
    // A copy, because destroy() erases from instances_ and would invalidate the loop's iterator.
    const std::set<PP_Instance> left = instances_;
    for (PP_Instance instance : left) destroy(instance);
    shutdownModule();
  }
  browser_.setObserver(nullptr);
}

// May run on a plug-in's thread while a command is being handled, so it touches no session state
// but out_, whose write takes a lock. Its line can therefore land between a command's reply and
// its "done".
void HostSession::posted(PP_Instance instance, const VarTree& message, const char* via) {
  Json::Value line = event("message");
  line["instance"] = instance;
  line["via"] = via;
  line["value"] = jsonFromVar(message);
  out_.write(line);
}

void HostSession::console(PP_Instance instance, PP_LogLevel level, const VarTree& value) {
  Json::Value line = event("console");
  line["instance"] = instance;
  line["level"] = static_cast<int>(level);
  line["value"] = jsonFromVar(value);
  out_.write(line);
}

// Null both when no library is loaded and when the plug-in lacks the interface; callers that must
// tell the two apart test library_ first.
const void* HostSession::pluginInterface(const char* name) const {
  return library_ && library_->ok() ? library_->getInterface(name) : nullptr;
}

// A driver can wait for "done" after each command, since it is written after a failure as well.
// Its "cmd" is empty when the name itself could not be read. A BadCommand leaves goOn true, so a
// malformed command does not end the host.
bool HostSession::handle(const Json::Value& command) {
  std::string cmd;
  Json::Value reply;
  bool goOn = true;
  try {
    if (!command.isObject()) throw BadCommand("a command is a JSON object");
    cmd = textField(command, "cmd");
    goOn = run(cmd, command, reply);
  } catch (const BadCommand& bad) {
    reply = error(bad.what());
  }
  if (!reply.isNull()) out_.write(reply);
  Json::Value done = event("done");
  done["cmd"] = cmd;
  out_.write(done);
  return goOn;
}

// Leaves `reply` null for a command with nothing to tell, such as "hold" or "destroy"; handle()
// then writes "done" alone.
bool HostSession::run(const std::string& cmd, const Json::Value& command, Json::Value& reply) {
  bool goOn = true;
  if (cmd == "load") {
    reply = load(command);
  } else if (cmd == "interface") {
    const std::string name = textField(command, "name");
    reply = event("interface");
    reply["name"] = name;
    reply["present"] = pluginInterface(name.c_str()) != nullptr;
  } else if (cmd == "create") {
    reply = create(command);
  } else if (cmd == "view") {
    reply = view(command);
  } else if (cmd == "message") {
    reply = message(command);
  } else if (cmd == "run") {
    reply = event("run");
    reply["tasks"] = static_cast<Json::UInt64>(browser_.runPending());
    // Read after the run, so it also counts what the tasks just run have queued and left behind.
    reply["pending"] = static_cast<Json::UInt64>(browser_.pending());
  } else if (cmd == "hold") {
    browser_.hold();
  } else if (cmd == "release") {
    browser_.unhold();
  } else if (cmd == "destroy") {
    destroy(int32Field(command, "instance"));
  } else if (cmd == "shutdown") {
    shutdownModule();
  } else if (cmd == "sdk") {
    reply = sdk(command);
  } else if (cmd == "mapped") {
    reply = mapped(command);
  } else if (cmd == "tick") {
    reply = tick(command);
  } else if (cmd == "lose") {
    reply = lose(command);
  } else if (cmd == "picture") {
    reply = picture(command);
  } else if (cmd == "png") {
    reply = png(command);
  } else if (cmd == "vars") {
    reply = event("vars");
    reply["live"] = static_cast<Json::UInt64>(browser_.liveVars());
  } else if (cmd == "quit") {
    goOn = false;
  } else {
    reply = error("unknown command \"" + cmd + "\"");
  }
  return goOn;
}

Json::Value HostSession::load(const Json::Value& command) {
  if (library_) return error("a plug-in is loaded already");
  const std::string path = textField(command, "path");
  // Checked in full before the library is opened, so that a malformed list leaves the session as
  // it was and the load can be tried again.
  const Json::Value withheld = arrayField(command, "withhold");
  for (const Json::Value& name : withheld) {
    if (!name.isString()) throw BadCommand("\"withhold\" must list interface names");
  }
  auto library = std::make_unique<PluginLibrary>(path);
  // A library that failed to load is not kept: a later load may name a good one.
  if (!library->ok()) return error(library->error());
  library_ = std::move(library);
  // Must come before the module starts, as a plug-in may ask for its browser interfaces while it
  // initializes.
  for (const Json::Value& name : withheld) browser_.withhold(name.asString());
  const int32_t result = library_->initializeModule(kModuleHandle, platform::pepper::testing::TestBrowser::getter());
  // A module that refuses to start stays loaded, so a second "load" is still turned down, but the
  // destructor will not shut it down.
  moduleUp_ = result == PP_OK;
  Json::Value reply = event("load");
  reply["result"] = result;
  return reply;
}

Json::Value HostSession::create(const Json::Value& command) {
  // Names and values as the element has them; JSON null stands for a null text.
  std::vector<std::string> texts;
  // Runs parallel to `texts`, two entries a pair, to tell a null from an empty string: [["id",
  // null]] gives texts "id", "" and present true, false.
  std::vector<bool> present;
  for (const Json::Value& pair : arrayField(command, "attrs")) {
    if (!pair.isArray() || pair.size() != 2) throw BadCommand("\"attrs\" must list [name, value] pairs");
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
      if (!pair[i].isNull() && !pair[i].isString())
        throw BadCommand("an attribute's name or value must be a string or null");
      present.push_back(!pair[i].isNull());
      texts.push_back(pair[i].isNull() ? std::string() : pair[i].asString());
    }
  }
  // A null handle takes the next one, as a null field takes its fallback.
  const bool chosen = !command.get("instance", Json::Value()).isNull();
  // The narrowing can wrap once the counter has passed the largest handle, so the next check must
  // come before `instance` is used.
  const PP_Instance instance = chosen ? int32Field(command, "instance") : static_cast<PP_Instance>(nextInstance_);
  if (!chosen && nextInstance_ > std::numeric_limits<PP_Instance>::max()) return error("no instance handle is free");
  if (instance < 1) return error("instance handles start at 1");
  if (instances_.count(instance) != 0) return error("instance " + std::to_string(instance) + " is live already");
  if (!library_) return error("no plug-in is loaded");
  const auto* table = static_cast<const PPP_Instance_1_1*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  // Moves on even if the plug-in then refuses the instance, so a handle once tried is not picked
  // again. After a create with handle 7 the next is 8, and a later one with handle 3 leaves it at
  // 8.
  if (!table) return error("the plug-in offers no instance interface");
  // Counted wide: a handle of the largest value leaves no next one.
  nextInstance_ = std::max<int64_t>(nextInstance_, int64_t{instance} + 1);
  // The pointers lead into `texts`, which must not grow or change from here until DidCreate
  // returns.
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (size_t i = 0; i < texts.size(); i += 2) {
    names.push_back(present[i] ? texts[i].c_str() : nullptr);
    values.push_back(present[i + 1] ? texts[i + 1].c_str() : nullptr);
  }
  const bool created =
      table->DidCreate(instance, static_cast<uint32_t>(names.size()), names.data(), values.data()) != PP_FALSE;
  // A refused instance is not recorded, so the destructor sends it no DidDestroy and its handle
  // may be named again.
  if (created) instances_.insert(instance);
  Json::Value reply = event("create");
  reply["instance"] = instance;
  reply["result"] = created;
  return reply;
}

// Returns null on success, so the driver sees just "done" unless the plug-in posts something.
Json::Value HostSession::view(const Json::Value& command) {
  const PP_Rect rect{{int32Field(command, "x"), int32Field(command, "y")},
                     {int32Field(command, "width"), int32Field(command, "height")}};
  const PP_Instance instance = int32Field(command, "instance");
  if (rect.size.width > kMaxViewSide || rect.size.height > kMaxViewSide) {
    return error("a view is at most " + std::to_string(kMaxViewSide) + " pixels a side");
  }
  if (!library_) return error("no plug-in is loaded");
  const auto* table = static_cast<const PPP_Instance_1_1*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  if (!table) return error("the plug-in offers no instance interface");
  const PP_Resource resource = browser_.makeView(rect, rect);
  table->DidChangeView(instance, resource);
  // Gives up the host's own reference; a plug-in that wants the view after DidChangeView must have
  // added one of its own.
  browser_.releaseResource(resource);
  return Json::Value();
}

Json::Value HostSession::message(const Json::Value& command) {
  const PP_Instance instance = int32Field(command, "instance");
  if (!library_) return error("no plug-in is loaded");
  const auto* table = static_cast<const PPP_Messaging_1_0*>(pluginInterface(PPP_MESSAGING_INTERFACE_1_0));
  if (!table) return error("the plug-in offers no messaging interface");
  std::string why;
  const auto tree = varFromJson(command["value"], why);
  if (!tree) return error(why);
  // The host owns this reference for the length of the call and releases it below; a plug-in that
  // keeps the value must add its own.
  const PP_Var var = browser_.build(*tree);
  table->HandleMessage(instance, var);
  browser_.release(var);
  return Json::Value();
}

Json::Value HostSession::sdk(const Json::Value& command) {
  if (!library_) return error("no plug-in is loaded");
  // The fake the plug-in loaded from its own folder, if it did.
  const std::string path = library_->folder() + "/libpelora.so";
  // RTLD_NOLOAD finds a library that is already in the process and never loads one, so this
  // reaches the very copy the plug-in uses. It still adds a reference, which the dlclose at the
  // end gives back; that is why a missing control entry does not return early.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return error("no live SDK loaded from " + path);
  auto control = reinterpret_cast<FakeLiveSdkControlFn>(::dlsym(handle, liveplayer::testing::kFakeLiveSdkControlName));
  Json::Value reply = control ? event("sdk") : error("the live SDK has no control entry");
  if (control) {
    Json::FastWriter writer;
    const std::string text = writer.write(command["control"]);
    std::string answer(65536, '\0');
    const int size = control(text.c_str(), answer.data(), static_cast<int>(answer.size()));
    // The fake's count, held to the buffer: a negative one is no answer.
    answer.resize(static_cast<size_t>(std::clamp<int>(size, 0, static_cast<int>(answer.size()) - 1)));
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    reader->parse(answer.data(), answer.data() + answer.size(), &parsed, nullptr);
    reply["reply"] = parsed;
  }
  ::dlclose(handle);
  return reply;
}

Json::Value HostSession::mapped(const Json::Value& command) {
  // Which files of that name the process has mapped, from the kernel's list.
  const std::string name = textField(command, "name");
  Json::Value reply = event("mapped");
  reply["paths"] = Json::Value(Json::arrayValue);
  // A set, because the kernel lists a library once per mapped segment and the reply should name it
  // once.
  std::set<std::string> paths;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    // Compares the end of the path, so `name` may include folders; an empty name would match
    // everything and is made to match nothing.
    if (!name.empty() && path.size() >= name.size() &&
        path.compare(path.size() - name.size(), name.size(), name) == 0) {
      paths.insert(path);
    }
  }
  for (const std::string& path : paths) reply["paths"].append(path);
  return reply;
}

Json::Value HostSession::tick(const Json::Value& command) {
  const int64_t step = int64Field(command, "ms");
  if (step < 0) return error("time only moves forward");
  // Compares with the room left instead of adding first, since signed overflow is undefined. A
  // step of 0 passes and simply reports the time.
  if (step > std::numeric_limits<int64_t>::max() - nowMs_) return error("the runtime's time would run past its end");
  nowMs_ += step;
  Json::Value reply = event("tick");
  reply["now"] = static_cast<Json::Int64>(nowMs_);
  return reply;
}

Json::Value HostSession::lose(const Json::Value& command) {
  const PP_Instance instance = int32Field(command, "instance");
  const auto context = graphics_.boundContext(instance);
  if (!context) return error("the instance shows no 3D context");
  // Before the plug-in is told, so that whatever it tries on the old context inside the callback
  // already meets a lost one.
  context->markLost();
  // The runtime tells the instance, which is then to make a new context.
  const auto* client = static_cast<const PPP_Graphics3D_1_0*>(pluginInterface(PPP_GRAPHICS_3D_INTERFACE_1_0));
  if (client) client->Graphics3DContextLost(instance);
  Json::Value reply = event("lose");
  reply["told"] = client != nullptr;
  return reply;
}

// "contexts" counts those made for all instances together; the size and swap fields appear only
// when "bound" is true.
Json::Value HostSession::picture(const Json::Value& command) {
  const PP_Instance instance = int32Field(command, "instance");
  Json::Value reply = event("picture");
  reply["contexts"] = graphics_.contextsMade();
  const auto context = graphics_.boundContext(instance);
  reply["bound"] = context != nullptr;
  if (context) {
    reply["context"] = graphics_.boundResource(instance);
    reply["width"] = context->width();
    reply["height"] = context->height();
    reply["swaps"] = context->swaps();
  }
  return reply;
}

Json::Value HostSession::png(const Json::Value& command) {
  const PP_Instance instance = int32Field(command, "instance");
  const std::string path = textField(command, "path");
  if (instances_.count(instance) == 0) return error("there is no instance " + std::to_string(instance));
  const auto context = graphics_.boundContext(instance);
  if (!context || context->swaps() == 0) return error("the instance has shown no picture");
  // GL's rows come bottom first; the file's top first.
  platform::imaging::RgbImage image;
  // The size of the picture read back, which is what the row arithmetic below has to match.
  image.width = context->pictureWidth();
  image.height = context->pictureHeight();
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  const std::vector<uint8_t>& rgba = context->picture();
  for (int row = 0; row < image.height; ++row) {
    // In a picture 3 rows high, row 0 of the file comes from GL's row 2. The source has 4 bytes a
    // pixel and the target 3, as alpha is dropped.
    const uint8_t* from = rgba.data() + static_cast<size_t>(image.height - 1 - row) * image.width * 4;
    uint8_t* to = image.rgb.data() + static_cast<size_t>(row) * image.width * 3;
    for (int x = 0; x < image.width; ++x) {
      to[3 * x] = from[4 * x];
      to[3 * x + 1] = from[4 * x + 1];
      to[3 * x + 2] = from[4 * x + 2];
    }
  }
  std::vector<unsigned char> bytes;
  if (!platform::imaging::encodePng(image, bytes)) return error("PNG encoding failed");
  std::string problem;
  if (!support::replaceFileContent(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   problem)) {
    return error("cannot write " + path + ": " + problem);
  }
  Json::Value reply = event("png");
  reply["width"] = image.width;
  reply["height"] = image.height;
  reply["swaps"] = context->swaps();
  return reply;
}

// The handle stays listed until DidDestroy has returned.
void HostSession::destroy(PP_Instance instance) {
  const auto* table = static_cast<const PPP_Instance_1_1*>(pluginInterface(PPP_INSTANCE_INTERFACE_1_1));
  if (table) table->DidDestroy(instance);
  instances_.erase(instance);
}

// Forgets the listed instances without a DidDestroy, so the destructor destroys them before it
// calls this. library_ is kept, and with it the refusal of another "load".
void HostSession::shutdownModule() {
  if (library_ && library_->ok()) library_->shutdownModule();
  moduleUp_ = false;
  instances_.clear();
}

}  // namespace pepper_host
