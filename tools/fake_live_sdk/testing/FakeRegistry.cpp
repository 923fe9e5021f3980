/*
 * Keeps the live fake players and pushers by name and by interface pointer, and runs the threads
 * that deliver made-up events, statuses, volumes and video frames to them. A raise command finds
 * its target, starts its threads and returns without waiting for them; they stay in a shared list
 * until joinAll, or the removal of their object, joins them. With pauseAfter the threads stop at a
 * gate, where waitGate sees them arrive and openGate lets them go on. One mutex guards the
 * registry and each gate has its own, taken second where both are held.
 */
#include "tools/fake_live_sdk/testing/FakeRegistry.h"

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/fake_live_sdk/testing/FakeCallLog.h"

namespace fake_live_sdk {

namespace {

// Where the threads of one "raise" with "pauseAfter" wait.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int threads = 0;
  // Threads held at the gate right now. A thread whose rounds run out before the pause shows up in
  // ended alone.
  int waiting = 0;
  int ended = 0;
  bool open = false;
};

struct Raised {
  std::shared_ptr<FakeObject> object;
  std::shared_ptr<Gate> gate;
  std::thread thread;
};

struct Registry {
  std::mutex mutex;
  int players = 0;
  int pushers = 0;
  std::map<std::string, std::shared_ptr<FakeObject>> objects;
  std::map<const void*, std::string> names;  // by the interface pointer handed out
  // Not reset on removal: a raise without an object name then fails with "no live object" and does
  // not fall back to an older player.
  std::string newestPlayer;
  std::string newestPusher;
  std::vector<Raised> threads;
  std::shared_ptr<Gate> lastGate;
};

// Allocated once and not destroyed, so threads still listed at process exit do not meet the
// destructor of a joinable std::thread, which would abort.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

Json::Value failure(const std::string& error) {
  Json::Value reply(Json::objectValue);
  reply["ok"] = false;
  reply["error"] = error;
  return reply;
}

Json::Value success() {
  Json::Value reply(Json::objectValue);
  reply["ok"] = true;
  return reply;
}

// Joins the threads that `pick` selects; the registry's lock is not held
// while joining, since the threads' callbacks may call back into the fake.
template <typename Pick>
void joinThreads(Pick pick) {
  std::vector<Raised> taken;
  {
    std::lock_guard lock(registry().mutex);
    auto& all = registry().threads;
    for (auto it = all.begin(); it != all.end();) {
      if (pick(*it)) {
        // Moving the entry out under the lock leaves its join to this call alone, so two callers
        // cannot join the same thread.
        taken.push_back(std::move(*it));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Raised& raised : taken) raised.thread.join();
}

// Forgets the object first, then stops and joins its threads. Since raise looks up its target and
// lists its threads under the same lock, no thread can be added for this object once the entries
// are gone.
std::string remove(const void* handle) {
  std::shared_ptr<FakeObject> object;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().names.find(handle);
    if (it == registry().names.end()) return std::string();
    object = registry().objects[it->second];
    registry().objects.erase(it->second);
    registry().names.erase(it);
  }
  object->stopping = true;
  {
    std::lock_guard lock(registry().mutex);
    for (Raised& raised : registry().threads) {
      if (raised.object == object && raised.gate) {
        // The flag was set without the gate's mutex. Taking it here means a thread is either yet
        // to test the flag or already waiting, so the wake-up is not lost.
        std::lock_guard gateLock(raised.gate->mutex);
        raised.gate->changed.notify_all();
      }
    }
  }
  joinThreads([&](const Raised& raised) { return raised.object == object; });
  return object->name();
}

struct FrameSource {
  std::vector<uint8_t> bytes;
  size_t frameSize = 0;
  size_t frames = 0;
  int32_t length = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
};

std::shared_ptr<FrameSource> readFrames(const Json::Value& spec, std::string& error) {
  auto source = std::make_shared<FrameSource>();
  source->width = spec.get("width", 0).asInt();
  source->height = spec.get("height", 0).asInt();
  source->format = spec.get("format", 0).asInt();
  if (source->width <= 0 || source->height <= 0) {
    error = "frames need a width and a height";
    return nullptr;
  }
  source->frameSize = static_cast<size_t>(static_cast<double>(source->width * source->height) * 1.5);
  source->length = spec.get("length", static_cast<Json::Int>(source->frameSize)).asInt();
  // Read here, not with the test-support reader: this shared library stands in
  // for an outside one the plug-in loads, and links no test-support library.
  // Read in one piece: raw frames run to megabytes, and a stream iterator costs a call per byte.
  std::ifstream in(spec.get("file", "").asString(), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size > 0) {
    in.seekg(0);
    source->bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(source->bytes.data()), size);
    source->bytes.resize(static_cast<size_t>(in.gcount()));
  }
  // Counted before the padding below, so padding does not pass for a frame; a partial frame at the
  // end is not counted.
  source->frames = source->bytes.size() / source->frameSize;
  if (source->frames == 0) {
    error = "the frame file holds no whole frame";
    return nullptr;
  }
  // A longer stated length reads past the last frame: pad so it stays inside.
  if (source->length > 0 && static_cast<size_t>(source->length) > source->frameSize) {
    // With 36 bytes, a frame size of 12 and a length of 20, this adds 8 bytes: the last frame
    // starts at 24 and its 20 bytes end at 44.
    source->bytes.resize(source->bytes.size() + static_cast<size_t>(source->length) - source->frameSize);
  }
  return source;
}

void runRaise(std::shared_ptr<FakeObject> object, std::shared_ptr<Gate> gate, const Json::Value commandCopy,
              std::shared_ptr<FrameSource> frames, int threadIndex) {
  markSdkThread();
  const Json::Value& command = commandCopy;
  const int repeat = command.get("repeat", 1).asInt();
  // Rounds count from 0, so -1 matches none of them and the thread runs without a pause.
  const int pauseAfter = gate ? command["pauseAfter"].asInt() : -1;
  const bool hasEvent = command.isMember("event");
  const bool hasStatus = command.isMember("status");
  const bool hasVolume = command.isMember("volume");
  const int32_t eventId = command["event"].get("id", 0).asInt();
  const Json::Value& eventMsg = command["event"]["msg"];
  const Json::Value& statusMsg = command["status"]["msg"];
  // Held outside the loop so that c_str() stays valid through all rounds. A msg that is no string
  // is delivered as a null pointer.
  const std::string eventText = eventMsg.isString() ? eventMsg.asString() : "";
  const std::string statusText = statusMsg.isString() ? statusMsg.asString() : "";
  const int32_t volume = command["volume"].get("value", 0).asInt();
  for (int round = 0; round < repeat && !object->stopping; ++round) {
    if (round == pauseAfter) {
      std::unique_lock lock(gate->mutex);
      ++gate->waiting;
      gate->changed.notify_all();
      // The mutex is free during the wait and again after this block, so the deliveries below run
      // without it.
      gate->changed.wait(lock, [&] { return gate->open || object->stopping; });
      --gate->waiting;
      if (object->stopping) break;
    }
    if (hasEvent) object->deliverEvent(eventId, eventMsg.isString() ? eventText.c_str() : nullptr);
    if (hasStatus) object->deliverStatus(statusMsg.isString() ? statusText.c_str() : nullptr);
    if (hasVolume) object->deliverVolume(volume);
    if (frames) {
      // Spreads rounds and threads over the frames without shared state: with 5 frames, thread 1
      // sends frames 1, 3 and 0 in its first three rounds.
      const size_t index = static_cast<size_t>(round * 7 + threadIndex) % frames->frames;
      HnLiveSdkVideoFrame frame{};
      frame.format = frames->format;
      frame.data = frames->bytes.data() + index * frames->frameSize;
      frame.length = frames->length;
      frame.width = frames->width;
      frame.height = frames->height;
      object->deliverFrame(frame);
    }
  }
  if (gate) {
    // Reached after an early stop too, so waitGate does not hang on a thread that will not come to
    // the gate.
    std::lock_guard lock(gate->mutex);
    ++gate->ended;
    gate->changed.notify_all();
  }
}

}  // namespace

std::shared_ptr<FakePlayer> addPlayer() {
  std::lock_guard lock(registry().mutex);
  const std::string name = "player" + std::to_string(++registry().players);
  auto player = std::make_shared<FakePlayer>(name);
  registry().objects[name] = player;
  // The key must be the interface pointer, because remove gets that one back; its address may
  // differ from that of the FakePlayer itself.
  registry().names[static_cast<IHnLivePlayer*>(player.get())] = name;
  registry().newestPlayer = name;
  return player;
}

std::shared_ptr<FakePusher> addPusher() {
  std::lock_guard lock(registry().mutex);
  const std::string name = "pusher" + std::to_string(++registry().pushers);
  auto pusher = std::make_shared<FakePusher>(name);
  registry().objects[name] = pusher;
  registry().names[static_cast<IHnLivePusher*>(pusher.get())] = name;
  registry().newestPusher = name;
  return pusher;
}

std::string removePlayer(IHnLivePlayer* player) { return remove(player); }

std::string removePusher(IHnLivePusher* pusher) { return remove(pusher); }

Json::Value objectNames() {
  Json::Value reply = success();
  reply["objects"] = Json::Value(Json::arrayValue);
  std::lock_guard lock(registry().mutex);
  // The map sorts names as text, so player10 comes before player2.
  for (const auto& [name, object] : registry().objects) reply["objects"].append(name);
  return reply;
}

// Checks the command and reads the frame file before taking the lock, so a slow read does not
// block other calls and a bad command starts no thread.
Json::Value raise(const Json::Value& command) {
  const std::string target = command.get("target", "player").asString();
  if (target != "player" && target != "pusher") return failure("target is player or pusher");
  std::shared_ptr<FrameSource> frames;
  if (command.isMember("frames")) {
    std::string error;
    frames = readFrames(command["frames"], error);
    if (!frames) return failure(error);
  }
  const int threads = command.get("threads", 1).asInt();
  if (threads < 1 || threads > 64) return failure("threads from 1 to 64");
  std::lock_guard lock(registry().mutex);
  std::string name = command.get("object", "").asString();
  if (name.empty()) name = target == "player" ? registry().newestPlayer : registry().newestPusher;
  auto it = registry().objects.find(name);
  if (it == registry().objects.end()) return failure("no live object " + name);
  std::shared_ptr<Gate> gate;
  if (command.isMember("pauseAfter")) {
    gate = std::make_shared<Gate>();
    gate->threads = threads;
    registry().lastGate = gate;
  }
  for (int t = 0; t < threads; ++t) {
    registry().threads.push_back(Raised{it->second, gate, std::thread(runRaise, it->second, gate, command, frames, t)});
  }
  Json::Value reply = success();
  reply["object"] = name;
  return reply;
}

Json::Value waitGate() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(registry().mutex);
    gate = registry().lastGate;
  }
  if (!gate) return failure("no gated raise");
  std::unique_lock lock(gate->mutex);
  // Ended threads count as arrived. Once the gate is open a thread leaves waiting before it adds
  // to ended, so a call made then may block until the threads finish.
  gate->changed.wait(lock, [&] { return gate->waiting + gate->ended >= gate->threads; });
  Json::Value reply = success();
  reply["waiting"] = gate->waiting;
  return reply;
}

Json::Value openGate() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(registry().mutex);
    gate = registry().lastGate;
  }
  if (!gate) return failure("no gated raise");
  std::lock_guard lock(gate->mutex);
  // The gate stays open, so a thread that arrives later passes without stopping.
  gate->open = true;
  gate->changed.notify_all();
  return success();
}

Json::Value joinAll() {
  joinThreads([](const Raised&) { return true; });
  return success();
}

}  // namespace fake_live_sdk
